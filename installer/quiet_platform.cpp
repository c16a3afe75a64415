#include "installer/quiet_platform.h"

namespace sfx {

int QuietPlatform::ShowMessage(const std::string&, const std::string&, unsigned style) noexcept {
  return (style & kMbTypeMask) == kMbYesNo ? kIdYes : kIdOk;
}

}  // namespace sfx
