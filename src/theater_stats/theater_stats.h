#pragma once
// Plays counted per local day: in total, per effect and per hour. The counts live behind one
// lock, are written to theater-stats.json a few seconds after they change (never while the lock
// is held), and are read back at start-up, with a bad file set aside under a dated name of its
// own ("theater-stats.json.<time>.bak") and a rebuild from the close list that older versions
// kept in settings.json.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/local_date.h"
#include "settings/legacy_stats.h"

namespace bw {

class WriteQueue;

inline constexpr const char* THEATER_STATS_FILE_NAME = "theater-stats.json";
// The largest theater-stats.json read. A day of every effect at every hour is about 500 bytes,
// so twenty years of daily plays stay under 4 MiB; a larger file is set aside unread.
inline constexpr uint64_t THEATER_STATS_FILE_MAX_BYTES = 8u << 20;
inline constexpr const char* THEATER_STATS_SAVE_FAILED = "谢幕剧场统计保存失败";
inline constexpr std::chrono::milliseconds THEATER_STATS_SAVE_QUIET{4000};
inline constexpr std::chrono::milliseconds THEATER_STATS_SAVE_MAX_DELAY{12000};

// Maps ordered by the bytes of their keys ("10" before "2").
struct TheaterDayStats {
  std::map<std::string, uint64_t> by_effect;
  std::map<std::string, uint64_t> by_hour;  // "0" .. "23"
  uint64_t total_played = 0;
  bool operator==(const TheaterDayStats&) const = default;
};

using TheaterDays = std::map<std::string, TheaterDayStats>;  // day key "YYYY-MM-DD"

struct TheaterStatsSnapshot {
  TheaterDays days;
  uint64_t all_time_total = 0;
};

struct TheaterStatsState {
  TheaterDays days;
  uint64_t all_time_total = 0;
  std::optional<Instant> first_unsaved_at;
  std::optional<Instant> last_change_at;
};

// The statistics behind their lock, shared by everything on the main thread that reads them.
struct TheaterStatsCell {
  std::mutex mutex;
  TheaterStatsState state;
};

// Adds one play of the effect on that day and hour.
void count_theater_play(TheaterStatsState& stats, std::string_view effect, const LocalDate& date,
                        int hour);

// A played close, counted now at its local date and hour, with the save instants moved.
void note_theater_play(TheaterStatsCell& cell, std::string_view effect, const Clock& clock);
// The same for a play whose local date and hour the caller read at `now`.
void note_theater_play_at(TheaterStatsCell& cell, std::string_view effect, const LocalDate& date,
                          int hour, Instant now);

// The main loop's check: a snapshot when a save is due (4 s after the last play or 12 s after the
// first unsaved one), with both instants cleared.
std::optional<TheaterStatsSnapshot> take_due_theater_stats(TheaterStatsCell& cell, Instant now);

// Queues the snapshot's file in place of any queued one and returns at once.
void save_theater_stats(WriteQueue& writer, const std::filesystem::path& data_dir,
                        TheaterStatsSnapshot snapshot);

// The check and, when due, the save.
void run_theater_stats_turn(TheaterStatsCell& cell, WriteQueue& writer,
                            const std::filesystem::path& data_dir, Instant now);

// When plays are unsaved: queues them and waits until they are on disk.
void flush_theater_stats(TheaterStatsCell& cell, WriteQueue& writer,
                         const std::filesystem::path& data_dir);

uint64_t total_plays(TheaterStatsCell& cell);

// Compact JSON: {"days":{key:{"byEffect":{},"byHour":{},"totalPlayed":n}},"version":1}.
std::string write_theater_stats_json(const TheaterStatsSnapshot& snapshot);

// A non-negative integer up to 2^63 - 1, or an integral non-negative float up to 2147483647.
std::optional<uint64_t> read_stats_count(const JsonNode& v);
// A missing or non-object member gives an empty map; entries that are not counts are skipped.
std::map<std::string, uint64_t> read_count_map(const JsonNode* v);
// None when the value is not an object or totalPlayed is not a count.
std::optional<TheaterDayStats> read_theater_day(const JsonNode& v);

// The days of a file's bytes (byte-order marks skipped); none when the file must be set aside.
std::optional<TheaterDays> parse_theater_stats(std::string_view bytes);
// Whether the bytes are statistics the program wrote: they parse, and hold nothing but the days
// and the version.
bool theater_stats_reads_as_ours(std::string_view bytes);
// The registry's row of theater-stats.json (settings/program_file.h).
struct ProgramFile;
extern const ProgramFile THEATER_STATS_ROW;

// Start-up: reads `data_dir`/theater-stats.json into the cell. A bad file is moved to
// a set-aside of its own; a missing or bad one is rebuilt from the legacy plays, which are saved
// when there was at least one.
void load_theater_stats(TheaterStatsCell& cell, const std::filesystem::path& data_dir,
                        const std::vector<CloseHistoryEntry>& legacy, WriteQueue& writer);

}  // namespace bw
