#include "theater_stats/stats_period.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>

namespace bw {
namespace {

struct PeriodId {
  std::string_view id;
  StatsPeriod period;
  int64_t offset_days;  // start relative to today
};

constexpr std::array<PeriodId, 7> PERIODS{{
    {"day", StatsPeriod::Day, 0},
    {"week", StatsPeriod::Week, -6},
    {"biweek", StatsPeriod::Biweek, -13},
    {"month", StatsPeriod::Month, -29},
    {"quarter", StatsPeriod::Quarter, -89},
    {"year", StatsPeriod::Year, -364},
    {"custom", StatsPeriod::Custom, 0},
}};

// An hour key: an optional "+", then decimal digits (leading zeros allowed), below 24.
std::optional<int> hour_of_key(std::string_view key) {
  if (key.starts_with('+')) key.remove_prefix(1);
  if (key.empty()) return std::nullopt;
  int value = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min(value * 10 + (c - '0'), 100);  // anything past 23 is out anyway
  }
  if (value >= 24) return std::nullopt;
  return value;
}

uint64_t add_saturated(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

}  // namespace

std::optional<StatsPeriod> parse_stats_period(std::string_view id) {
  for (const PeriodId& p : PERIODS) {
    if (p.id == id) return p.period;
  }
  return std::nullopt;
}

std::string_view stats_period_id(StatsPeriod period) {
  return PERIODS[static_cast<size_t>(period)].id;
}

std::optional<LocalDate> read_date_param(const nlohmann::json& message, std::string_view field,
                                         const LocalDate& today) {
  if (!message.is_object()) return std::nullopt;
  const auto it = message.find(std::string(field));
  if (it == message.end() || !it->is_string()) return std::nullopt;
  const auto date = parse_date_ymd(it->get_ref<const std::string&>());
  if (!date) return std::nullopt;
  return std::min(*date, today);
}

StatsSummary summarize_theater_days(const TheaterDays& days, StatsPeriod period,
                                    const LocalDate& today, const LocalDate& custom_from,
                                    const LocalDate& custom_to) {
  LocalDate start = custom_from;
  LocalDate end = custom_to;
  if (period != StatsPeriod::Custom) {
    end = today;
    start = add_days(today, PERIODS[static_cast<size_t>(period)].offset_days);
  }
  if (end < start) std::swap(start, end);

  StatsSummary s;
  s.period = period;
  s.start_iso = day_key(start);
  s.end_iso = day_key(end);
  uint64_t total = 0;
  std::map<std::string, uint64_t> effects;
  std::array<uint64_t, 24> hours{};
  for (auto it = days.lower_bound(s.start_iso); it != days.end() && it->first <= s.end_iso; ++it) {
    const TheaterDayStats& day = it->second;
    if (day.total_played == 0) continue;
    total = add_saturated(total, day.total_played);
    ++s.active_days;
    for (const auto& [effect, n] : day.by_effect) {
      if (n > 0) effects[effect] = add_saturated(effects[effect], n);
    }
    for (const auto& [key, n] : day.by_hour) {
      if (auto hour = hour_of_key(key); hour && n > 0)
        hours[*hour] = add_saturated(hours[*hour], n);
    }
  }
  s.total = static_cast<int64_t>(std::min<uint64_t>(total, std::numeric_limits<int64_t>::max()));

  s.top.assign(effects.begin(), effects.end());  // already in byte order of the ids
  std::stable_sort(s.top.begin(), s.top.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (s.top.size() > STATS_TOP_EFFECTS) s.top.resize(STATS_TOP_EFFECTS);

  for (int h = 0; h < 24; ++h) {
    if (hours[h] > 0 && (!s.peak_hour || hours[h] > hours[*s.peak_hour])) s.peak_hour = h;
  }
  return s;
}

StatsSummary aggregate_theater_stats(TheaterStatsCell& cell, StatsPeriod period,
                                     const LocalDate& today, const LocalDate& custom_from,
                                     const LocalDate& custom_to) {
  TheaterDays days;
  {
    std::lock_guard<std::mutex> lock(cell.mutex);
    days = cell.state.days;
  }
  return summarize_theater_days(days, period, today, custom_from, custom_to);
}

}  // namespace bw
