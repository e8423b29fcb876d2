#include "theater_stats/theater_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/file_change.h"
#include "base/file_read.h"
#include "base/text.h"
#include "settings/dev_log.h"
#include "settings/program_file.h"
#include "settings/write_queue.h"

namespace bw {
namespace fs = std::filesystem;

namespace {

constexpr double MAX_FLOAT_COUNT = 2147483647.0;

const JsonNode* member(const JsonNode& object, std::string_view name) {
  const JsonNode* found = nullptr;
  for (size_t i = 0; i < object.names.size(); ++i) {
    if (object.names[i] == name) found = &object.items[i];  // the last one stands
  }
  return found;
}

TheaterStatsSnapshot snapshot_and_clear(TheaterStatsState& state) {
  state.first_unsaved_at.reset();
  state.last_change_at.reset();
  return {state.days, state.all_time_total};
}

}  // namespace

void count_theater_play(TheaterStatsState& stats, std::string_view effect, const LocalDate& date,
                        int hour) {
  TheaterDayStats& day = stats.days[day_key(date)];
  ++day.total_played;
  ++day.by_effect[std::string(effect)];
  ++day.by_hour[std::to_string(hour)];
  ++stats.all_time_total;
}

void note_theater_play(TheaterStatsCell& cell, std::string_view effect, const Clock& clock) {
  const int64_t ms = clock.utc_now_ms();
  const auto local = local_time_of(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
  if (!local) return;
  note_theater_play_at(cell, effect, local->date, local->hour, clock.steady_now());
}

void note_theater_play_at(TheaterStatsCell& cell, std::string_view effect, const LocalDate& date,
                          int hour, Instant now) {
  std::lock_guard<std::mutex> lock(cell.mutex);
  count_theater_play(cell.state, effect, date, hour);
  if (!cell.state.first_unsaved_at) cell.state.first_unsaved_at = now;
  cell.state.last_change_at = now;
}

std::optional<TheaterStatsSnapshot> take_due_theater_stats(TheaterStatsCell& cell, Instant now) {
  std::lock_guard<std::mutex> lock(cell.mutex);
  TheaterStatsState& s = cell.state;
  if (!s.last_change_at) return std::nullopt;
  const Instant first = s.first_unsaved_at.value_or(*s.last_change_at);
  const bool quiet = now - *s.last_change_at >= THEATER_STATS_SAVE_QUIET;
  const bool overdue = now - first >= THEATER_STATS_SAVE_MAX_DELAY;
  if (!quiet && !overdue) return std::nullopt;
  return snapshot_and_clear(s);
}

constexpr ProgramFile THEATER_STATS_ROW{.folder = ProgramFolder::Data,
                                        .place = THEATER_STATS_FILE_NAME,
                                        .reads_as_ours = theater_stats_reads_as_ours,
                                        .limit = THEATER_STATS_FILE_MAX_BYTES,
                                        .writer = "the theater statistics save",
                                        .cleaned_at_start = true,
                                        .wiped = true,
                                        .at_start = AtStart::SetAside};

void save_theater_stats(WriteQueue& writer, const fs::path& data_dir,
                        TheaterStatsSnapshot snapshot) {
  WriteProducer producer = [snapshot = std::move(snapshot)]() -> std::optional<std::string> {
    return write_theater_stats_json(snapshot);
  };
  writer.queue_write(WriteJob::replace(data_dir / THEATER_STATS_FILE_NAME,
                                       THEATER_STATS_SAVE_FAILED, std::move(producer))
                         .owned_as(THEATER_STATS_ROW.format()));
}

void run_theater_stats_turn(TheaterStatsCell& cell, WriteQueue& writer, const fs::path& data_dir,
                            Instant now) {
  if (auto snapshot = take_due_theater_stats(cell, now)) {
    save_theater_stats(writer, data_dir, std::move(*snapshot));
  }
}

void flush_theater_stats(TheaterStatsCell& cell, WriteQueue& writer, const fs::path& data_dir) {
  std::optional<TheaterStatsSnapshot> snapshot;
  {
    std::lock_guard<std::mutex> lock(cell.mutex);
    if (cell.state.last_change_at) snapshot = snapshot_and_clear(cell.state);
  }
  if (!snapshot) return;
  save_theater_stats(writer, data_dir, std::move(*snapshot));
  writer.wait_pending_write(data_dir / THEATER_STATS_FILE_NAME);
}

uint64_t total_plays(TheaterStatsCell& cell) {
  std::lock_guard<std::mutex> lock(cell.mutex);
  return cell.state.all_time_total;
}

std::string write_theater_stats_json(const TheaterStatsSnapshot& snapshot) {
  std::string out = "{\"days\":{";
  bool first = true;
  for (const auto& [key, day] : snapshot.days) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, key);
    out += ":{\"byEffect\":";
    append_json_count_map(out, day.by_effect);
    out += ",\"byHour\":";
    append_json_count_map(out, day.by_hour);
    out += ",\"totalPlayed\":";
    out += std::to_string(day.total_played);
    out += '}';
  }
  out += "},\"version\":1}";
  return out;
}

std::optional<uint64_t> read_stats_count(const JsonNode& v) {
  switch (v.kind) {
    case JsonNode::Kind::UInt:
      if (v.uint_value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return v.uint_value;
      }
      return std::nullopt;
    case JsonNode::Kind::Float: {
      const double f = v.float_value;
      if (!std::isfinite(f) || f < 0 || f > MAX_FLOAT_COUNT || std::floor(f) != f) {
        return std::nullopt;
      }
      return static_cast<uint64_t>(f);
    }
    default:
      return std::nullopt;
  }
}

std::map<std::string, uint64_t> read_count_map(const JsonNode* v) {
  std::map<std::string, uint64_t> out;
  if (!v || !v->is_object()) return out;
  for (size_t i = 0; i < v->items.size(); ++i) {
    if (auto count = read_stats_count(v->items[i])) out.insert_or_assign(v->names[i], *count);
  }
  return out;
}

std::optional<TheaterDayStats> read_theater_day(const JsonNode& v) {
  if (!v.is_object()) return std::nullopt;
  const JsonNode* total = member(v, "totalPlayed");
  if (!total) return std::nullopt;
  const auto total_played = read_stats_count(*total);
  if (!total_played) return std::nullopt;
  TheaterDayStats day;
  day.total_played = *total_played;
  day.by_effect = read_count_map(member(v, "byEffect"));
  day.by_hour = read_count_map(member(v, "byHour"));
  return day;
}

std::optional<TheaterDays> parse_theater_stats(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return std::nullopt;
  constexpr std::string_view BOM = "\xEF\xBB\xBF";
  while (bytes.starts_with(BOM)) bytes.remove_prefix(BOM.size());
  auto root = parse_json_strict(bytes);
  if (!root || !root->is_object()) return std::nullopt;
  TheaterDays days;
  const JsonNode* days_node = member(*root, "days");
  if (!days_node) return days;
  if (!days_node->is_object()) return std::nullopt;
  for (size_t i = 0; i < days_node->items.size(); ++i) {
    if (auto day = read_theater_day(days_node->items[i])) {
      days.insert_or_assign(days_node->names[i], std::move(*day));
    }
  }
  return days;
}

bool theater_stats_reads_as_ours(std::string_view bytes) {
  auto root = parse_json_strict(bytes);
  return root && root->is_object() &&
         std::all_of(root->names.begin(), root->names.end(),
                     [](const std::string& n) { return n == "days" || n == "version"; }) &&
         parse_theater_stats(bytes).has_value();
}

void load_theater_stats(TheaterStatsCell& cell, const fs::path& data_dir,
                        const std::vector<CloseHistoryEntry>& legacy, WriteQueue& writer) {
  const fs::path path = data_dir / THEATER_STATS_FILE_NAME;
  std::unique_lock<std::mutex> lock(cell.mutex);
  TheaterStatsState loaded;
  std::optional<TheaterDays> days;
  const Result<std::string> read = read_regular_file(path, THEATER_STATS_FILE_MAX_BYTES);
  if (read) days = parse_theater_stats(*read);
  // A file that does not read (a FIFO, a device, past the cap, unreadable) or does not parse is
  // set aside by a rename, which never reads it, under a name no earlier set-aside has.
  if (!days && read.error_code() != ErrCode::FileMissing) {
    const Result<fs::path> aside = set_file_aside({data_dir, THEATER_STATS_FILE_NAME}, nullptr,
                                                  std::chrono::system_clock::now());
    say_set_aside(aside ? "读不出来的播放统计已另存为 " + aside->string()
                        : "无法另存读不出来的播放统计 " + path.string() + "：" + aside.error());
  }
  if (days) {
    loaded.days = std::move(*days);
    for (const auto& [key, day] : loaded.days) {
      const uint64_t sum = loaded.all_time_total + day.total_played;
      loaded.all_time_total = sum < loaded.all_time_total ? UINT64_MAX : sum;
    }
  } else {
    for (const CloseHistoryEntry& entry : legacy) {
      if (entry.skipped_reason) continue;
      if (auto local = local_time_of(entry.timestamp_unix)) {
        count_theater_play(loaded, entry.effect, local->date, local->hour);
      }
    }
  }
  const bool rebuilt = !days && loaded.all_time_total > 0;
  cell.state = std::move(loaded);
  if (!rebuilt) return;
  TheaterStatsSnapshot snapshot{cell.state.days, cell.state.all_time_total};
  lock.unlock();
  save_theater_stats(writer, data_dir, std::move(snapshot));
}

}  // namespace bw
