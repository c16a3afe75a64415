// The platform of an unattended run ("/q", "/passive"): no one is there to answer a message box.
#pragma once

#include "platform/forwarding_platform.h"

namespace sfx {

// Passes every call on to the real platform except ShowMessage, which shows nothing and answers as
// a user who wants the installation would: Yes to a question, OK to any other box.
class QuietPlatform final : public ForwardingPlatform {
 public:
  explicit QuietPlatform(Platform& next) : ForwardingPlatform(next) {}
  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) noexcept override;
};

}  // namespace sfx
