#include "base/local_date.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <tuple>

namespace bw {
namespace {

std::chrono::year_month_day ymd_of(const LocalDate& d) {
  return std::chrono::year{d.year} / std::chrono::month{d.month} / std::chrono::day{d.day};
}

// The local clock reading of an instant as comparable fields.
std::optional<std::tuple<int, int, int, int, int, int>> local_fields(time_t t) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::nullopt;
  return std::make_tuple(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                         tm.tm_sec);
}

std::optional<int> read_digits(std::string_view& s, size_t min, size_t max) {
  size_t n = 0;
  int value = 0;
  while (n < s.size() && n < max && s[n] >= '0' && s[n] <= '9') value = value * 10 + (s[n++] - '0');
  if (n < min) return std::nullopt;
  s.remove_prefix(n);
  return value;
}

bool take(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

}  // namespace

bool is_valid_date(const LocalDate& date) { return ymd_of(date).ok(); }

std::optional<LocalDateTime> local_time_of(int64_t utc_seconds) {
  const time_t t = static_cast<time_t>(utc_seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::nullopt;
  return LocalDateTime{
      {tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday)},
      tm.tm_hour};
}

std::optional<int64_t> local_midnight_utc(const LocalDate& date) {
  if (!is_valid_date(date)) return std::nullopt;
  const auto midnight =
      std::make_tuple(date.year, static_cast<int>(date.month), static_cast<int>(date.day), 0, 0, 0);
  // Each reading of the daylight flag finds one occurrence of an existing midnight; taking the
  // least of them picks the earlier of a doubled one.
  std::optional<int64_t> best;
  for (int dst : {-1, 0, 1}) {
    std::tm tm{};
    tm.tm_year = date.year - 1900;
    tm.tm_mon = static_cast<int>(date.month) - 1;
    tm.tm_mday = static_cast<int>(date.day);
    tm.tm_isdst = dst;
    const time_t t = std::mktime(&tm);
    if (local_fields(t) == midnight && (!best || t < *best)) best = t;
  }
  if (best) return best;

  // Skipped midnight: the first instant whose local reading is past it. Offsets stay within
  // -12 h and +14 h, so the local reading crosses midnight inside this bracket.
  const int64_t local_seconds =
      std::chrono::sys_days{ymd_of(date)}.time_since_epoch().count() * int64_t{86400};
  int64_t lo = local_seconds - 26 * 3600;
  int64_t hi = local_seconds + 26 * 3600;
  auto reached = [&](int64_t t) {
    const auto f = local_fields(static_cast<time_t>(t));
    return f && *f >= midnight;
  };
  if (reached(lo) || !reached(hi)) return std::nullopt;
  while (hi - lo > 1) {
    const int64_t mid = lo + (hi - lo) / 2;
    (reached(mid) ? hi : lo) = mid;
  }
  return hi;
}

LocalDate add_days(const LocalDate& date, int64_t days) {
  const std::chrono::year_month_day ymd{std::chrono::sys_days{ymd_of(date)} +
                                        std::chrono::days{days}};
  return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
          static_cast<unsigned>(ymd.day())};
}

std::string day_key(const LocalDate& date) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", date.year, date.month, date.day);
  return buf;
}

std::optional<LocalDate> parse_date_ymd(std::string_view text) {
  std::string_view s = text;
  const auto year = read_digits(s, 1, 6);
  if (!year || !take(s, '-')) return std::nullopt;
  const auto month = read_digits(s, 1, 2);
  if (!month || !take(s, '-')) return std::nullopt;
  const auto day = read_digits(s, 1, 2);
  if (!day || !s.empty()) return std::nullopt;
  const LocalDate date{*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)};
  if (!is_valid_date(date)) return std::nullopt;
  return date;
}

}  // namespace bw
