#pragma once
// Local calendar dates and local midnights, through the C library's time zone (localtime_r and
// mktime), and the "YYYY-MM-DD" day keys the stores use.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

struct LocalDate {
  int year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  auto operator<=>(const LocalDate&) const = default;
};

struct LocalDateTime {
  LocalDate date;
  int hour = 0;  // 0..23, the local clock's hour
};

bool is_valid_date(const LocalDate& date);

// The local date and hour of an instant, with the zone's offset of that moment; none when the
// system cannot convert it.
std::optional<LocalDateTime> local_time_of(int64_t utc_seconds);

// UTC seconds of the local midnight that starts `date`. Where the clocks skip midnight the first
// instant after it counts; where midnight happens twice, the earlier one.
std::optional<int64_t> local_midnight_utc(const LocalDate& date);

// Calendar arithmetic, no time zone involved.
LocalDate add_days(const LocalDate& date, int64_t days);

// Year zero-padded to 4 digits, month and day to 2, joined by "-".
std::string day_key(const LocalDate& date);

// "%Y-%m-%d": year, month and day in decimal digits joined by "-", nothing else; none when the
// text does not name a real calendar day (30 February).
std::optional<LocalDate> parse_date_ymd(std::string_view text);

}  // namespace bw
