/*
 * Formats a millisecond count as a UTC time stamp by integer arithmetic, without the C library's
 * calendar or time zone. FileRegistry::save compares these texts, so equal times must always give
 * equal text.
 */
#include "local/files/wopi_time.h"

#include <cstdint>
#include <cstdio>

namespace qm::local {
namespace {

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

// The proleptic Gregorian date of a day count since 1970-01-01 (Howard Hinnant's algorithm).
Civil civil_from_days(std::int64_t z) {
  // Counts from 0000-03-01 instead, so a leap day falls at the end of its year. Day 0 becomes
  // 719468: era 4, day 135080 of the era, year 369, day 306 of that year, which gives 1970-01-01.
  z += 719468;
  // An era is 400 years or 146097 days; the subtraction makes negative counts round down.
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

}  // namespace

std::string wopi_time(std::uint64_t unix_ms) {
  const std::uint64_t seconds = unix_ms / 1000;
  const auto days = static_cast<std::int64_t>(seconds / 86400);
  const std::uint64_t in_day = seconds % 86400;
  const Civil c = civil_from_days(days);
  char out[64];
  std::snprintf(out, sizeof out, "%04lld-%02u-%02uT%02u:%02u:%02u.%03uZ",
                static_cast<long long>(c.year), c.month, c.day,
                static_cast<unsigned>(in_day / 3600), static_cast<unsigned>(in_day / 60 % 60),
                static_cast<unsigned>(in_day % 60), static_cast<unsigned>(unix_ms % 1000));
  return out;
}

}  // namespace qm::local
