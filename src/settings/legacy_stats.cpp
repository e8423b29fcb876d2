#include "settings/legacy_stats.h"

#include "base/json_read.h"

namespace bw {
namespace {

using EntryField = JsonField<CloseHistoryEntry>;
const EntryField ENTRY_FIELDS[] = {
    {"timestamp_unix", true,
     [](const JsonNode& v, CloseHistoryEntry& r) {
       return assign_json(r.timestamp_unix, read_json_i64(v));
     }},
    {"exe_name", true,
     [](const JsonNode& v, CloseHistoryEntry& r) {
       return assign_json(r.exe_name, read_json_string(v));
     }},
    {"title", false,
     [](const JsonNode& v, CloseHistoryEntry& r) {
       return assign_json(r.title, read_json_string(v));
     }},
    {"width", true,
     [](const JsonNode& v, CloseHistoryEntry& r) {
       return assign_json(r.width, read_json_i32(v));
     }},
    {"height", true,
     [](const JsonNode& v, CloseHistoryEntry& r) {
       return assign_json(r.height, read_json_i32(v));
     }},
    {"effect", true,
     [](const JsonNode& v, CloseHistoryEntry& r) {
       return assign_json(r.effect, read_json_string(v));
     }},
    {"style", true,
     [](const JsonNode& v, CloseHistoryEntry& r) {
       return assign_json(r.style, read_json_string(v));
     }},
    {"skipped_reason", false,
     [](const JsonNode& v, CloseHistoryEntry& r) {
       return assign_json(r.skipped_reason, read_json_optional_string(v));
     }},
};

using StatsField = JsonField<TheaterStats>;
const StatsField STATS_FIELDS[] = {
    {"recent_history", false,
     [](const JsonNode& v, TheaterStats& r) {
       return assign_json(r.recent_history, close_history_entry_from_json_value(v));
     }},
};

}  // namespace

std::optional<size_t> close_history_entry_field(std::string_view name) {
  return json_field_index<CloseHistoryEntry>(ENTRY_FIELDS, name);
}

Result<CloseHistoryEntry> read_close_history_entry(const JsonNode& v) {
  // The array form always carries all eight values.
  return read_json_record<CloseHistoryEntry>(v, "struct CloseHistoryEntry", ENTRY_FIELDS, 8,
                                             CloseHistoryEntry{});
}

Result<std::vector<CloseHistoryEntry>> close_history_entry_from_json_value(const JsonNode& v) {
  return read_json_list<CloseHistoryEntry>(v, read_close_history_entry);
}

Result<std::vector<CloseHistoryEntry>> close_history_entry_from_text(std::string_view text) {
  return read_json_text(text,
                        [](const JsonNode& n) { return close_history_entry_from_json_value(n); });
}

Result<TheaterStats> theater_stats_from_json_value(const JsonNode& v) {
  return read_json_record<TheaterStats>(v, "struct TheaterStats", STATS_FIELDS, 0, TheaterStats{});
}

Result<TheaterStats> theater_stats_from_text(std::string_view text) {
  return read_json_text(text, [](const JsonNode& n) { return theater_stats_from_json_value(n); });
}

void write_json(PrettyJsonWriter& w, const CloseHistoryEntry& e) {
  w.begin_object();
  w.key("timestamp_unix");
  w.int_value(e.timestamp_unix);
  w.key("exe_name");
  w.string_value(e.exe_name);
  w.key("title");
  w.string_value(e.title);
  w.key("width");
  w.int_value(e.width);
  w.key("height");
  w.int_value(e.height);
  w.key("effect");
  w.string_value(e.effect);
  w.key("style");
  w.string_value(e.style);
  w.key("skipped_reason");
  write_optional_string(w, e.skipped_reason);
  w.end_object();
}

void write_json(PrettyJsonWriter& w, const TheaterStats& stats) {
  w.begin_object();
  w.key("recent_history");
  w.begin_array();
  for (const auto& e : stats.recent_history) write_json(w, e);
  w.end_array();
  w.end_object();
}

}  // namespace bw
