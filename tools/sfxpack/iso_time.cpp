#include "tools/sfxpack/iso_time.h"

#include <chrono>
#include <cstdio>

#include "platform/host/host_platform.h"

namespace sfx::pack {

std::string IsoTime(std::uint64_t filetime) {
  namespace chrono = std::chrono;
  const host::UnixTime t = host::FiletimeToUnix(filetime);
  // The calendar of the C++ library, the same on every system (gmtime is not).
  const chrono::sys_seconds time{chrono::seconds{t.seconds}};
  const chrono::sys_days day = chrono::floor<chrono::days>(time);
  const chrono::year_month_day date{day};
  const chrono::hh_mm_ss clock{time - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  std::string out = text;
  if (t.nanoseconds != 0) {
    char fraction[32];
    std::snprintf(fraction, sizeof fraction, ".%07lld", static_cast<long long>(t.nanoseconds / 100));
    out += fraction;
  }
  return out + "Z";
}

}  // namespace sfx::pack
