#pragma once
// The older statistics block kept inside settings.json under "stats": a short close history that
// start-up hands over to the newer stores. Every save writes it back, by then empty.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace bw {

struct CloseHistoryEntry {
  int64_t timestamp_unix = 0;  // seconds since 1970-01-01 UTC
  std::string exe_name;
  std::string title;
  int32_t width = 0;
  int32_t height = 0;
  std::string effect;
  std::string style;
  std::optional<std::string> skipped_reason;  // none when the close played

  bool operator==(const CloseHistoryEntry&) const = default;
};

struct TheaterStats {
  std::vector<CloseHistoryEntry> recent_history;

  bool operator==(const TheaterStats&) const = default;
};

Result<TheaterStats> theater_stats_from_json_value(const JsonNode& v);
Result<TheaterStats> theater_stats_from_text(std::string_view text);
// The member number (0 for "timestamp_unix" .. 7 for "skipped_reason") a name names.
std::optional<size_t> close_history_entry_field(std::string_view name);

Result<CloseHistoryEntry> read_close_history_entry(const JsonNode& v);
// A JSON array of entries; one bad entry fails the list.
Result<std::vector<CloseHistoryEntry>> close_history_entry_from_json_value(const JsonNode& v);
Result<std::vector<CloseHistoryEntry>> close_history_entry_from_text(std::string_view text);

void write_json(PrettyJsonWriter& w, const TheaterStats& stats);
void write_json(PrettyJsonWriter& w, const CloseHistoryEntry& entry);

}  // namespace bw
