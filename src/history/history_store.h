#pragma once
// The main thread's close history: the records of the last 30 days (at most 8000) in close-time
// order, the revision the pages follow, today's count, and the rules that keep history.jsonl
// current with little disk traffic: one appended line per close, batched over a quiet period,
// and a full rewrite only when enough lines have piled up.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/local_date.h"
#include "history/records.h"
#include "settings/legacy_stats.h"
#include "settings/write_queue.h"

namespace bw {

class WriteQueue;

inline constexpr int64_t HISTORY_MAX_AGE_MS = 2'592'000'000;  // 30 days
inline constexpr size_t HISTORY_MAX_RECORDS = 8000;
// A full rewrite follows once this many lines were appended since the last one, while the file
// holds more than HISTORY_REWRITE_LINES lines or records have started to age out.
inline constexpr uint64_t HISTORY_REWRITE_APPENDS = 500;
inline constexpr uint64_t HISTORY_REWRITE_LINES = 8500;
// The largest history file read (history.jsonl, and the legacy history.json). The program's own
// stays below HISTORY_REWRITE_LINES plus one batch of appends, lines of about 200 bytes and
// never much more than 1 KiB (program names are capped at 255 bytes): under 10 MiB however
// heavy the use. A larger file is moved aside unread and replaced by the next save.
inline constexpr uint64_t HISTORY_FILE_MAX_BYTES = 16u << 20;
inline constexpr std::chrono::milliseconds HISTORY_SAVE_QUIET{2500};
inline constexpr std::chrono::milliseconds HISTORY_SAVE_MAX_DELAY{10000};
// A save that failed (a full disk) is tried again this long after the failure came back, or with
// the next change, whichever comes first.
inline constexpr std::chrono::milliseconds HISTORY_SAVE_RETRY{30000};
inline constexpr const char* HISTORY_SAVE_FAILED = "关窗记录保存失败";
inline constexpr const char* HISTORY_APPEND_FAILED = "关窗记录追加失败";
// Said once, when a history that did not read whole is kept aside before it is replaced.
inline constexpr const char* HISTORY_SET_ASIDE = "读不全的关窗记录文件 ";
inline constexpr const char* HISTORY_SET_ASIDE_FAILED = "无法另存读不全的关窗记录文件 ";

// How the writer's history jobs ended, by ticket, in the order they ended; filled on the writer
// thread and taken by the main thread.
struct HistoryWriteReports {
  std::mutex lock;
  std::vector<std::pair<uint64_t, bool>> ended;  // ticket, written
};

// A save handed to the writer whose end has not come back yet: what to undo should it fail.
struct HistoryHandover {
  uint64_t ticket = 0;
  bool rewrite = false;
  std::vector<CloseRecord> appended;  // an append's records: pending again after a failure
  bool legacy_present = false;        // a rewrite's legacy flags, kept until it is written
  bool legacy_readable = false;
};

struct HistoryStore {
  std::filesystem::path path;
  std::deque<CloseRecord> records;  // non-decreasing closed_at, oldest first
  std::vector<CloseRecord> pending_appends;
  std::optional<std::filesystem::path> legacy_path;  // history.json beside a ".jsonl" path
  bool legacy_present = false;
  // The legacy file's records were read, so the first full rewrite may remove it. A file that
  // could not be read stays for the user to recover.
  bool legacy_readable = false;
  std::optional<Instant> first_unsaved_at;
  std::optional<Instant> last_change_at;
  uint64_t revision = 0;
  uint64_t appended_since_rewrite = 0;
  uint64_t lines_on_disk = 0;
  bool needs_rewrite = false;
  // Saves in the writer's hands. A full rewrite covers every earlier one, so queuing it forgets
  // them; a failure puts the store back as it was before the save (records pending again, the
  // rewrite still needed) and sets `retry_at`.
  std::shared_ptr<HistoryWriteReports> write_reports = std::make_shared<HistoryWriteReports>();
  std::vector<HistoryHandover> handovers;
  uint64_t next_ticket = 0;
  std::optional<Instant> retry_at;
  // Closes of the local day: [today_start, today_end) in UTC milliseconds.
  std::optional<LocalDate> today_date;
  int64_t today_start = 0;
  int64_t today_end = 0;
  uint64_t today_count = 0;
};

std::filesystem::path history_legacy_path(const std::filesystem::path& path);

// The registry's rows (settings/program_file.h): history.jsonl is the program's when every line
// reads as one record; the legacy history.json, which is only ever removed, when it holds a
// record list and nothing else.
struct ProgramFile;
extern const ProgramFile HISTORY_ROW;
extern const ProgramFile LEGACY_HISTORY_ROW;

// Loads history.jsonl and the legacy history.json beside it: repeated ids skipped, records older
// than 30 days dropped, the newest 8000 kept in close-time order. A line that is not one record
// gives the whole records on it (two joined by a lost newline). A store whose file did not hold
// exactly these records is marked for a full rewrite. A file that could not be read, or held a
// line that was not one record, is first set aside beside it under a name of its own
// (set_file_aside: renamed unread, or copied), said on standard error and in the log with the
// set-aside's path; when that fails, it is not rewritten.
HistoryStore read_history_file(const std::filesystem::path& path, const Clock& clock);

// Adds a record; the records it pushes out (too old, or beyond 8000) go to `dropped` when given.
void insert_close_record(HistoryStore& store, CloseRecord record, const Clock& clock,
                         std::vector<CloseRecord>* dropped = nullptr);
// Drops the records older than 30 days.
void prune_history(HistoryStore& store, const Clock& clock);
void recount_today(HistoryStore& store, int64_t now_utc_ms);

// Hands the changes to the writer: forced at once (then waits until the file is written),
// otherwise 2.5 s after the last change or 10 s after the first unsaved one. Saves that failed
// since the last call are first put back to be tried again.
void save_history(HistoryStore& store, bool force, WriteQueue& writer, const Clock& clock);

// Takes the writer's news of earlier saves: a failed append's records are pending again and its
// lines no longer counted, a failed rewrite is needed again (with the legacy file still to
// remove), and a retry is planned.
void take_history_write_reports(HistoryStore& store, Instant now);

// Empties the store and removes the file and the legacy file.
void clear_history_store(HistoryStore& store, WriteQueue& writer, const Clock& clock);

// An entry of the close list older versions kept in settings.json, as a record loaded from disk
// with the given id. Its outcome is the play it names; an entry whose reason is one of the skip
// kinds stays a skip.
CloseRecord legacy_close_record(const CloseHistoryEntry& entry, std::string id);

// The ids of the list's entries as records, made from each entry itself (its title aside) and
// how many equal entries came before it in the list: a move of the list that is run again gives
// its records the same ids.
std::vector<std::string> legacy_close_ids(const std::vector<CloseHistoryEntry>& entries);

// True when the store holds a record with this close time and id.
bool history_holds(const HistoryStore& store, int64_t closed_at, std::string_view id);

}  // namespace bw
