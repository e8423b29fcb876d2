#pragma once
// The theater's periods (the last day, week, ... year, or a custom range of dates) and the sum
// of the per-day statistics over one of them.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/local_date.h"
#include "theater_stats/theater_stats.h"

namespace bw {

enum class StatsPeriod : uint8_t { Day = 0, Week, Biweek, Month, Quarter, Year, Custom };

struct StatsSummary {
  StatsPeriod period = StatsPeriod::Day;
  std::string start_iso;  // day keys, start <= end
  std::string end_iso;
  int64_t total = 0;
  uint64_t active_days = 0;
  std::vector<std::pair<std::string, uint64_t>> top;  // at most 5 effects, most played first
  std::optional<int> peak_hour;
  bool is_sample = false;
};

inline constexpr size_t STATS_TOP_EFFECTS = 5;

std::optional<StatsPeriod> parse_stats_period(std::string_view id);
// "day", "week", "biweek", "month", "quarter", "year" or "custom".
std::string_view stats_period_id(StatsPeriod period);

// The message's date field ("%Y-%m-%d"); a date after today reads as today.
std::optional<LocalDate> read_date_param(const nlohmann::json& message, std::string_view field,
                                         const LocalDate& today);

// A period's summary of these days; `custom_from` and `custom_to` (either order) only count
// for the custom period.
StatsSummary summarize_theater_days(const TheaterDays& days, StatsPeriod period,
                                    const LocalDate& today, const LocalDate& custom_from = {},
                                    const LocalDate& custom_to = {});

// The same over the cell's days, copied under its lock.
StatsSummary aggregate_theater_stats(TheaterStatsCell& cell, StatsPeriod period,
                                     const LocalDate& today, const LocalDate& custom_from = {},
                                     const LocalDate& custom_to = {});

}  // namespace bw
