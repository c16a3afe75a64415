#include "tools/sfxpack/iso_time.h"

#include <cstdio>
#include <ctime>

#include "platform/host/host_platform.h"

namespace sfx::pack {

std::string IsoTime(std::uint64_t filetime) {
  const host::UnixTime t = host::FiletimeToUnix(filetime);
  const time_t seconds = static_cast<time_t>(t.seconds);
  std::tm tm{};
  if (::gmtime_r(&seconds, &tm) == nullptr) return "?";
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = text;
  if (t.nanoseconds != 0) {
    char fraction[32];
    std::snprintf(fraction, sizeof fraction, ".%07lld", static_cast<long long>(t.nanoseconds / 100));
    out += fraction;
  }
  return out + "Z";
}

}  // namespace sfx::pack
