#include "history/history_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <limits>
#include <map>
#include <span>
#include <unordered_set>

#include "base/file_change.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "base/uuid.h"
#include "history/history_file.h"
#include "settings/dev_log.h"
#include "settings/program_file.h"
#include "settings/write_queue.h"

namespace bw {
namespace fs = std::filesystem;

namespace {

int64_t floor_seconds(int64_t ms) { return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); }

void mark_changed(HistoryStore& store, Instant now) {
  if (!store.first_unsaved_at) store.first_unsaved_at = now;
  store.last_change_at = now;
}

// Adds the record unless its id was seen; the first occurrence wins.
void add_unique(std::vector<CloseRecord>& out, std::unordered_set<std::string>& ids,
                CloseRecord record) {
  if (!ids.insert(record.id).second) return;
  out.push_back(std::move(record));
}

// The JSON objects and arrays that follow each other in `text`, brackets inside strings aside.
std::vector<std::string_view> top_level_values(std::string_view text) {
  std::vector<std::string_view> values;
  size_t depth = 0;
  size_t start = 0;
  bool in_string = false;
  bool escaped = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (depth++ == 0) start = i;
    } else if ((c == '}' || c == ']') && depth > 0 && --depth == 0) {
      values.push_back(text.substr(start, i + 1 - start));
    }
  }
  return values;
}

// Every record the program wrote starts so; no JSON string holds it unescaped.
constexpr std::string_view RECORD_START = R"({"id":)";

// The whole records on a line that is not one record: two joined by a lost newline (a user
// joined lines), or a write cut short with the next one appended to it. The values on the line
// are read first; what is left between those that read is searched for the program's own
// records, one from each record start to the next.
void read_joined_line(std::string_view line, std::vector<CloseRecord>& out,
                      std::unordered_set<std::string>& ids) {
  std::vector<std::string_view> left;
  size_t from = 0;
  for (std::string_view value : top_level_values(line)) {
    auto record = read_history_line(value);
    if (!record) continue;
    const size_t at = size_t(value.data() - line.data());
    left.push_back(line.substr(from, at - from));
    from = at + value.size();
    add_unique(out, ids, std::move(*record));
  }
  left.push_back(line.substr(from));
  for (std::string_view part : left) {
    for (size_t at = part.find(RECORD_START); at != std::string_view::npos;) {
      const size_t next = part.find(RECORD_START, at + 1);
      // To the next start, or to the end (npos less anything is still past it).
      for (std::string_view value : top_level_values(part.substr(at, next - at))) {
        if (auto record = read_history_line(value)) add_unique(out, ids, std::move(*record));
      }
      at = next;
    }
  }
}

// Counts the non-empty lines and reads each; a line that is not one record is read for the whole
// records on it, and counted in `damaged`.
void read_lines(std::string_view bytes, std::vector<CloseRecord>& out,
                std::unordered_set<std::string>& ids, uint64_t& lines, uint64_t& damaged) {
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    ++lines;
    if (auto record = read_history_line(line)) {
      add_unique(out, ids, std::move(*record));
    } else {
      ++damaged;
      read_joined_line(line, out, ids);
    }
  }
}

// Keeps the file as it was beside it, under a set-aside's name of its own, before a rewrite
// replaces it: renamed unread when it could not be read (`bytes` none), else copied. Says so on
// standard error and in the log.
bool set_history_aside(const fs::path& path, const std::string* bytes, const std::string& why,
                       const Clock& clock) {
  const auto now =
      std::chrono::system_clock::time_point(std::chrono::milliseconds(clock.utc_now_ms()));
  const Result<fs::path> aside = set_file_aside(in_its_folder(path), bytes, now);
  const std::string line =
      aside ? HISTORY_SET_ASIDE + path.string() + "（" + why + "）已另存为 " + aside->string()
            : HISTORY_SET_ASIDE_FAILED + path.string() + "（" + why + "）：" + aside.error();
  say_set_aside(line);
  return aside.ok();
}

// The legacy file: {"records": [record objects]}. True when its record list was read.
bool read_legacy_file(const fs::path& path, std::vector<CloseRecord>& out,
                      std::unordered_set<std::string>& ids) {
  const Result<std::string> read = read_regular_file(path, HISTORY_FILE_MAX_BYTES);
  if (!read) return false;
  auto root = parse_json_strict(*read);
  if (!root || !root->is_object()) return false;
  const JsonNode* records = nullptr;
  for (size_t i = 0; i < root->names.size(); ++i) {
    if (root->names[i] == "records") records = &root->items[i];
  }
  if (!records || !records->is_array()) return false;
  for (const JsonNode& item : records->items) {
    if (!item.is_object()) continue;
    if (auto record = read_close_record(item)) add_unique(out, ids, std::move(*record));
  }
  return true;
}

// Drops the records older than the cutoff and the oldest beyond the limit; returns how many.
size_t drop_old_records(std::deque<CloseRecord>& records, int64_t cutoff,
                        std::vector<CloseRecord>* dropped = nullptr) {
  size_t n = 0;
  while (n < records.size() && records[n].closed_at < cutoff) ++n;
  const size_t remaining = records.size() - n;
  if (remaining > HISTORY_MAX_RECORDS) n += remaining - HISTORY_MAX_RECORDS;
  if (dropped) {
    dropped->insert(dropped->end(), std::make_move_iterator(records.begin()),
                    std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(n)));
  }
  records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

std::optional<LocalDate> local_date_of_ms(int64_t utc_ms) {
  const auto t = local_time_of(floor_seconds(utc_ms));
  if (!t) return std::nullopt;
  return t->date;
}

WriteProducer history_write_job(std::vector<CloseRecord> records) {
  return [records = std::move(records)]() -> std::optional<std::string> {
    return write_history_lines(records);
  };
}

// Tells the store, through its reports, how the job with this ticket ended.
WriteDone report_to(const std::shared_ptr<HistoryWriteReports>& reports, uint64_t ticket) {
  return [reports, ticket](bool written) {
    std::lock_guard guard(reports->lock);
    reports->ended.emplace_back(ticket, written);
  };
}

bool save_due(const HistoryStore& store, Instant now) {
  if (store.retry_at && now >= *store.retry_at) return true;
  if (!store.last_change_at) return false;
  const auto quiet =
      now > *store.last_change_at ? now - *store.last_change_at : Instant::duration{};
  const bool overdue =
      now >= *store.first_unsaved_at && now - *store.first_unsaved_at >= HISTORY_SAVE_MAX_DELAY;
  return quiet >= HISTORY_SAVE_QUIET || overdue;
}

// Waits for the file, then takes what the writer said about it.
void wait_for_file(HistoryStore& store, WriteQueue& writer, const Clock& clock) {
  writer.wait_pending_write(store.path);
  take_history_write_reports(store, clock.steady_now());
}

}  // namespace

namespace {

// history.jsonl as the program writes it: every line one record.
bool history_text_reads_as_ours(std::string_view bytes) {
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && !read_history_line(line)) return false;
  }
  return true;
}

// The legacy history.json: {"records": [...]}, as its reader takes it, and nothing else.
bool legacy_history_reads_as_ours(std::string_view bytes) {
  auto root = parse_json_strict(bytes);
  if (!root || !root->is_object()) return false;
  for (size_t i = 0; i < root->names.size(); ++i) {
    if (root->names[i] != "records" || !root->items[i].is_array()) return false;
  }
  return true;
}

OwnFormat history_file_format() { return HISTORY_ROW.format(); }
OwnFormat legacy_history_format() { return LEGACY_HISTORY_ROW.format(); }

}  // namespace

constexpr ProgramFile HISTORY_ROW{.folder = ProgramFolder::Data,
                                  .place = HISTORY_FILE_NAME,
                                  .reads_as_ours = history_text_reads_as_ours,
                                  .limit = HISTORY_FILE_MAX_BYTES,
                                  .writer = "the history store's rewrites and appends",
                                  .cleaned_at_start = true,
                                  .wiped = true,
                                  .at_start = AtStart::SetAside,
                                  .user_link = true};

constexpr ProgramFile LEGACY_HISTORY_ROW{.folder = ProgramFolder::Data,
                                         .place = "history.json",
                                         .reads_as_ours = legacy_history_reads_as_ours,
                                         .limit = HISTORY_FILE_MAX_BYTES,
                                         .writer = "an earlier version (removed once read)",
                                         .cleaned_at_start = false,
                                         .wiped = true,
                                         .at_start = AtStart::Left};

fs::path history_legacy_path(const fs::path& path) {
  if (path.extension() != ".jsonl") return {};
  fs::path legacy = path;
  legacy.replace_extension(".json");
  return legacy;
}

HistoryStore read_history_file(const fs::path& path, const Clock& clock) {
  HistoryStore store;
  store.path = path;
  if (fs::path legacy = history_legacy_path(path); !legacy.empty()) store.legacy_path = legacy;

  std::vector<CloseRecord> loaded;
  std::unordered_set<std::string> ids;
  const Result<std::string> read = read_regular_file(path, HISTORY_FILE_MAX_BYTES);
  const bool file_read = read.ok();
  uint64_t damaged = 0;
  if (file_read) {
    // An editor may have saved the file with byte-order marks; the first line is a record all
    // the same.
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    std::string_view bytes = *read;
    while (bytes.starts_with(BOM)) bytes.remove_prefix(BOM.size());
    read_lines(bytes, loaded, ids, store.lines_on_disk, damaged);
  }
  // A file that could not be read (not a regular file, past the cap, no permission) is moved
  // aside unread and replaced by the first save: an append would go nowhere or grow it further.
  // A damaged one is copied aside, and the rewrite keeps its whole records. Should the file not
  // go aside, it stays as it is: nothing of it is overwritten.
  const bool unreadable = !file_read && read.error_code() != ErrCode::FileMissing;
  bool kept_aside = true;
  if (unreadable) {
    kept_aside = set_history_aside(path, nullptr, read.error(), clock);
  } else if (damaged > 0) {
    kept_aside = set_history_aside(path, &*read,
                                   std::to_string(damaged) + " 行不是一条完整记录，读出 " +
                                       std::to_string(loaded.size()) + " 条记录",
                                   clock);
  }
  if (store.legacy_path) {
    std::error_code ec;
    const fs::file_status status = fs::status(*store.legacy_path, ec);
    if (!ec && fs::exists(status)) {
      store.legacy_present = true;
      store.legacy_readable = read_legacy_file(*store.legacy_path, loaded, ids);
    }
  }

  const int64_t now_ms = clock.utc_now_ms();
  std::erase_if(loaded, [cutoff = now_ms - HISTORY_MAX_AGE_MS](const CloseRecord& r) {
    return r.closed_at < cutoff;
  });
  std::stable_sort(loaded.begin(), loaded.end(), [](const CloseRecord& a, const CloseRecord& b) {
    return a.closed_at < b.closed_at;
  });
  const size_t skip = loaded.size() > HISTORY_MAX_RECORDS ? loaded.size() - HISTORY_MAX_RECORDS : 0;
  store.records.assign(std::make_move_iterator(loaded.begin() + static_cast<std::ptrdiff_t>(skip)),
                       std::make_move_iterator(loaded.end()));
  recount_today(store, now_ms);

  if (kept_aside && (store.legacy_present || unreadable || damaged > 0 ||
                     (file_read && store.records.size() != store.lines_on_disk))) {
    store.needs_rewrite = true;
    mark_changed(store, clock.steady_now());
  }
  return store;
}

void recount_today(HistoryStore& store, int64_t now_utc_ms) {
  store.today_date.reset();
  store.today_start = store.today_end = 0;
  store.today_count = 0;
  const auto today = local_date_of_ms(now_utc_ms);
  if (!today) return;
  const auto start = local_midnight_utc(*today);
  const auto end = local_midnight_utc(add_days(*today, 1));
  if (!start || !end) return;
  store.today_date = today;
  store.today_start = *start * 1000;
  store.today_end = *end * 1000;
  for (auto it = store.records.rbegin(); it != store.records.rend(); ++it) {
    if (it->closed_at < store.today_start) break;
    if (it->closed_at < store.today_end) ++store.today_count;
  }
}

void insert_close_record(HistoryStore& store, CloseRecord record, const Clock& clock,
                         std::vector<CloseRecord>* dropped) {
  const int64_t now_ms = clock.utc_now_ms();
  const int64_t cutoff = now_ms - HISTORY_MAX_AGE_MS;
  std::optional<CloseRecord> copy;
  if (record.closed_at >= cutoff) copy = record;
  const int64_t closed_at = record.closed_at;

  if (!store.records.empty() && closed_at < store.records.back().closed_at) {
    auto pos = std::upper_bound(store.records.begin(), store.records.end(), closed_at,
                                [](int64_t t, const CloseRecord& r) { return t < r.closed_at; });
    store.records.insert(pos, std::move(record));
    store.needs_rewrite = true;
  } else {
    store.records.push_back(std::move(record));
  }

  std::vector<CloseRecord> dropped_here;
  std::vector<CloseRecord>& gone = dropped ? *dropped : dropped_here;
  const size_t gone_before = gone.size();
  const size_t dropped_count = drop_old_records(store.records, cutoff, &gone);
  if (copy) {
    store.pending_appends.push_back(std::move(*copy));
    ++store.appended_since_rewrite;
  }
  if (store.appended_since_rewrite >= HISTORY_REWRITE_APPENDS &&
      (dropped_count > 0 || store.lines_on_disk > HISTORY_REWRITE_LINES)) {
    store.needs_rewrite = true;
  }

  // Kept current in place: a recount walks every record of the day.
  if (local_date_of_ms(now_ms) != store.today_date) {
    recount_today(store, now_ms);
  } else {
    auto today = [&](int64_t t) { return t >= store.today_start && t < store.today_end; };
    if (today(closed_at)) ++store.today_count;
    for (size_t i = gone_before; i < gone.size(); ++i) {
      if (today(gone[i].closed_at)) --store.today_count;
    }
  }
  ++store.revision;
  mark_changed(store, clock.steady_now());
}

void prune_history(HistoryStore& store, const Clock& clock) {
  const int64_t now_ms = clock.utc_now_ms();
  const int64_t cutoff = now_ms - HISTORY_MAX_AGE_MS;
  if (store.records.empty() || store.records.front().closed_at >= cutoff) return;
  drop_old_records(store.records, cutoff);
  recount_today(store, now_ms);
  ++store.revision;
  store.needs_rewrite = true;
  mark_changed(store, clock.steady_now());
}

void take_history_write_reports(HistoryStore& store, Instant now) {
  std::vector<std::pair<uint64_t, bool>> ended;
  {
    std::lock_guard guard(store.write_reports->lock);
    ended.swap(store.write_reports->ended);
  }
  std::vector<CloseRecord> unwritten;
  bool failed = false;
  for (const auto& [ticket, written] : ended) {
    auto it =
        std::find_if(store.handovers.begin(), store.handovers.end(),
                     [ticket = ticket](const HistoryHandover& h) { return h.ticket == ticket; });
    // Not there: a later rewrite or a clearing took its place.
    if (it == store.handovers.end()) continue;
    HistoryHandover handover = std::move(*it);
    store.handovers.erase(it);
    if (written) continue;
    failed = true;
    if (handover.rewrite) {
      // The old file stands as it was; the next save writes every record again.
      store.needs_rewrite = true;
      store.legacy_present = store.legacy_present || handover.legacy_present;
      store.legacy_readable = store.legacy_readable || handover.legacy_readable;
    } else {
      store.lines_on_disk -= std::min<uint64_t>(store.lines_on_disk, handover.appended.size());
      std::move(handover.appended.begin(), handover.appended.end(), std::back_inserter(unwritten));
    }
  }
  if (!failed) return;
  // Older than what is pending, so first in line.
  store.pending_appends.insert(store.pending_appends.begin(),
                               std::make_move_iterator(unwritten.begin()),
                               std::make_move_iterator(unwritten.end()));
  if (!store.retry_at) store.retry_at = now + HISTORY_SAVE_RETRY;
}

void save_history(HistoryStore& store, bool force, WriteQueue& writer, const Clock& clock) {
  take_history_write_reports(store, clock.steady_now());
  const bool unsaved = store.last_change_at || store.retry_at;
  if (!unsaved || (!force && !save_due(store, clock.steady_now()))) {
    if (force) wait_for_file(store, writer, clock);
    return;
  }
  store.first_unsaved_at.reset();
  store.last_change_at.reset();
  store.retry_at.reset();

  const uint64_t ticket = store.next_ticket++;
  if (store.needs_rewrite) {
    std::vector<CloseRecord> copies(store.records.begin(), store.records.end());
    WriteAction after;
    if (store.legacy_present && store.legacy_readable && store.legacy_path) {
      after = remove_file_job(*store.legacy_path, legacy_history_format());
    }
    store.handovers.clear();
    store.handovers.push_back(
        HistoryHandover{ticket, true, {}, store.legacy_present, store.legacy_readable});
    store.pending_appends.clear();
    store.needs_rewrite = false;
    store.legacy_present = false;
    store.legacy_readable = false;
    store.appended_since_rewrite = 0;
    store.lines_on_disk = store.records.size();
    writer.queue_write(WriteJob::replace(store.path, HISTORY_SAVE_FAILED,
                                         history_write_job(std::move(copies)), {}, std::move(after),
                                         report_to(store.write_reports, ticket))
                           .owned_as(history_file_format()));
  } else if (!store.pending_appends.empty()) {
    std::vector<CloseRecord> batch = std::move(store.pending_appends);
    store.pending_appends.clear();
    store.lines_on_disk += batch.size();
    store.handovers.push_back(HistoryHandover{ticket, false, batch});
    writer.queue_append(store.path, HISTORY_APPEND_FAILED, history_write_job(std::move(batch)),
                        report_to(store.write_reports, ticket));
  }
  if (force) wait_for_file(store, writer, clock);
}

void clear_history_store(HistoryStore& store, WriteQueue& writer, const Clock& clock) {
  store.records.clear();
  store.pending_appends.clear();
  store.needs_rewrite = false;
  store.legacy_present = false;
  store.legacy_readable = false;
  store.appended_since_rewrite = 0;
  store.lines_on_disk = 0;
  store.handovers.clear();
  store.retry_at.reset();
  store.first_unsaved_at.reset();
  store.last_change_at.reset();
  ++store.revision;
  recount_today(store, clock.utc_now_ms());
  writer.queue_remove(store.path, history_file_format());
  if (store.legacy_path) writer.queue_remove(*store.legacy_path, legacy_history_format());
}

CloseRecord legacy_close_record(const CloseHistoryEntry& entry, std::string id) {
  CloseRecord r;
  r.id = std::move(id);
  // Saturated: a damaged timestamp must not overflow.
  constexpr int64_t LIMIT = std::numeric_limits<int64_t>::max() / 1000;
  r.closed_at = std::clamp(entry.timestamp_unix, -LIMIT, LIMIT) * 1000;
  if (!entry.exe_name.empty()) r.exe = ascii_lower(entry.exe_name);
  r.app_name = entry.exe_name.empty() ? "\u2014" : app_name_from_exe(entry.exe_name).value_or("");
  r.width = entry.width;
  r.height = entry.height;
  r.outcome = PlayedOutcome{entry.effect, entry.style, true};
  if (entry.skipped_reason) {
    if (auto kind = skip_reason_kind_from_tag(*entry.skipped_reason)) {
      r.outcome = SkippedOutcome{{*kind, {}}};
    }
  }
  r.loaded_from_disk = true;
  return r;
}

std::vector<std::string> legacy_close_ids(const std::vector<CloseHistoryEntry>& entries) {
  std::vector<std::string> ids;
  ids.reserve(entries.size());
  std::map<std::string, uint32_t> seen;  // an entry's bytes, how often they came so far
  for (const CloseHistoryEntry& e : entries) {
    std::string key = std::to_string(e.timestamp_unix);
    for (std::string_view part :
         {std::string_view(e.exe_name), std::string_view(e.effect), std::string_view(e.style)}) {
      key += '\0';
      key += part;
    }
    key += '\0' + std::to_string(e.width) + 'x' + std::to_string(e.height);
    key += '\0';
    key += e.skipped_reason ? "skipped:" + *e.skipped_reason : std::string("played");
    const uint32_t occurrence = seen[key]++;
    key += '\0' + std::to_string(occurrence);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(key.data()), key.size());
    // Shaped like the ids of new records: the 16 bytes of two keyed hashes.
    const uint64_t halves[2] = {siphash(0x6c65676163792d31, 0x636c6f7365732d31, bytes, 2, 4),
                                siphash(0x6c65676163792d32, 0x636c6f7365732d32, bytes, 2, 4)};
    uint8_t raw[16];
    for (int i = 0; i < 16; ++i) raw[i] = uint8_t(halves[i / 8] >> (8 * (i % 8)));
    ids.push_back(uuid_text(raw));
  }
  return ids;
}

bool history_holds(const HistoryStore& store, int64_t closed_at, std::string_view id) {
  auto it = std::lower_bound(store.records.begin(), store.records.end(), closed_at,
                             [](const CloseRecord& r, int64_t t) { return r.closed_at < t; });
  for (; it != store.records.end() && it->closed_at == closed_at; ++it) {
    if (it->id == id) return true;
  }
  return false;
}

}  // namespace bw
