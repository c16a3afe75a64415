/*
 * Turns a FILETIME, counted in 100-nanosecond ticks from 1601, into ISO 8601 text by integer
 * arithmetic alone. DateOf splits off the whole days and moves them to the 1970 epoch for
 * DateOfDay. IsoTime takes the time of day from the remainder, after HasCalendarDate has ruled out
 * years of five digits.
 */
#include "tools/sfxpack/iso_time.h"

#include <cstdio>

namespace sfx::pack {

namespace {

constexpr std::uint64_t kTicksPerSecond = 10000000;
constexpr std::uint64_t kSecondsPerDay = 86400;
constexpr std::int64_t kDaysFrom1601To1970 = 134774;
constexpr std::int64_t kLastYear = 9999;

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The proleptic Gregorian date of a day counted from 1970-01-01 (H. Hinnant's algorithm). All in
// 64 bits: a FILETIME reaches the year 60056, past what the C library's time functions take.
CivilDate DateOfDay(std::int64_t z) {
  // Days now count from 0000-03-01; with years starting in March, the leap day comes last. Day
  // 19675 becomes 739143: era 5, day 8658 in it, year 23, day 258, mp 8, hence 2023-11-14.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

CivilDate DateOf(std::uint64_t filetime) {
  const auto days = static_cast<std::int64_t>(filetime / kTicksPerSecond / kSecondsPerDay);
  return DateOfDay(days - kDaysFrom1601To1970);
}

}  // namespace

bool HasCalendarDate(std::uint64_t filetime) { return DateOf(filetime).year <= kLastYear; }

std::string IsoTime(std::uint64_t filetime) {
  if (!HasCalendarDate(filetime)) return std::to_string(filetime);
  const CivilDate date = DateOf(filetime);
  const auto seconds = static_cast<unsigned>(filetime / kTicksPerSecond % kSecondsPerDay);
  // The ticks left within the second are below 10000000, so seven digits hold them: half a second
  // prints as .5000000.
  const auto fraction = static_cast<unsigned>(filetime % kTicksPerSecond);
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u", static_cast<long long>(date.year),
                date.month, date.day, seconds / 3600, seconds / 60 % 60, seconds % 60);
  std::string out = text;
  if (fraction != 0) {
    std::snprintf(text, sizeof text, ".%07u", fraction);
    out += text;
  }
  return out + "Z";
}

}  // namespace sfx::pack
