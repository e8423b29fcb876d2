#include "settings/settings_load.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "base/file_change.h"
#include "base/file_read.h"
#include "base/text.h"
#include "settings/defaults.h"
#include "settings/dev_log.h"
#include "settings/write_queue.h"

namespace bw {
namespace {

using Json = nlohmann::json;

bool reads_alone(const std::string& name, const Json& value) {
  Json one = Json::object();
  one[name] = value;
  return app_settings_from_json_value(one).ok();
}

// "{" then the members up to the matching "}", cut at the commas of the outer level. Each piece
// that reads as an object on its own gives its members; later pieces win.
Json split_salvage(std::string_view text) {
  Json members = Json::object();
  size_t i = 0;
  while (i < text.size()) {
    size_t next = i;
    if (!is_unicode_white_space(next_code_point(text, next))) break;
    i = next;
  }
  if (i >= text.size() || text[i] != '{') return members;
  ++i;

  std::vector<std::string_view> pieces;
  bool in_string = false;
  bool escape = false;
  int depth = 0;
  size_t piece_start = i;
  bool closed = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escape) {
        escape = false;
      } else if (c == '\\') {
        escape = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']') {
      if (depth > 0) --depth;
    } else if (c == '}') {
      if (depth > 0) {
        --depth;
      } else {
        pieces.push_back(text.substr(piece_start, i - piece_start));
        closed = true;
        break;
      }
    } else if (c == ',' && depth == 0) {
      pieces.push_back(text.substr(piece_start, i - piece_start));
      piece_start = i + 1;
    }
  }
  if (!closed && piece_start < text.size()) pieces.push_back(text.substr(piece_start));

  for (std::string_view piece : pieces) {
    auto value = parse_json_value(std::string("{").append(piece).append("}"));
    if (!value || !value->is_object()) continue;
    for (auto& [name, member] : value->items()) members[name] = member;
  }
  return members;
}

// One level down: the elements or inner members that read alone survive; nothing inside them
// is repaired.
std::optional<Json> filter_member(const std::string& name, const Json& value) {
  Json filtered;
  if (value.is_array()) {
    filtered = Json::array();
    for (const Json& element : value) {
      if (reads_alone(name, Json::array({element}))) filtered.push_back(element);
    }
  } else if (value.is_object()) {
    filtered = Json::object();
    for (const auto& [key, inner] : value.items()) {
      Json one = Json::object();
      one[key] = inner;
      if (reads_alone(name, one)) filtered[key] = inner;
    }
  } else {
    return std::nullopt;
  }
  if (!reads_alone(name, filtered)) return std::nullopt;
  return filtered;
}

// A repaired file is a new install wherever the repair found nothing to keep: the default lists
// of excluded and meeting programs then name the desktop's own programs, as a new install's do.
// (A file cut off inside the lists leaves no trace of them among the salvaged members.)
void fill_missing_lists(const Json& kept, AppSettings& s) {
  const SkipRules fresh = new_install_settings().skip_rules;
  const auto rules = kept.find("skip_rules");
  if (rules == kept.end()) {
    s.skip_rules = fresh;
    return;
  }
  if (!rules->contains("excluded_exes")) s.skip_rules.excluded_exes = fresh.excluded_exes;
  if (!rules->contains("meeting_exes")) s.skip_rules.meeting_exes = fresh.meeting_exes;
}

struct PendingBackups {
  std::mutex lock;
  std::vector<std::filesystem::path> paths;
};

PendingBackups& pending_backups() {
  // Never destroyed: the writer thread may run a guard while the program returns from main.
  static PendingBackups* set = new PendingBackups;
  return *set;
}

}  // namespace

LoadedSettings parse_settings(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  bool lossy = false;
  const std::string text = lossy_utf8(bytes, &lossy);

  if (auto strict = app_settings_from_text(text)) return {std::move(*strict), lossy};

  LoadedSettings out{new_install_settings(), true};
  Json candidates;
  if (auto generic = parse_json_value(text)) {
    if (!generic->is_object()) return out;
    candidates = std::move(*generic);
    out.needs_backup = lossy;
  } else {
    candidates = split_salvage(text);
  }

  // nlohmann's object keeps its members in ascending byte order of the names.
  Json kept = Json::object();
  for (const auto& [name, value] : candidates.items()) {
    if (reads_alone(name, value)) {
      kept[name] = value;
      continue;
    }
    out.needs_backup = true;
    if (auto filtered = filter_member(name, value)) kept[name] = std::move(*filtered);
  }
  if (auto final_read = app_settings_from_json_value(kept)) {
    out.settings = std::move(*final_read);
    fill_missing_lists(kept, out.settings);
  }
  return out;
}

void mark_settings_for_backup(const std::filesystem::path& path) {
  PendingBackups& set = pending_backups();
  std::lock_guard guard(set.lock);
  for (const auto& p : set.paths) {
    if (same_path(p, path)) return;
  }
  set.paths.push_back(path);
}

bool settings_backup_pending(const std::filesystem::path& path) {
  PendingBackups& set = pending_backups();
  std::lock_guard guard(set.lock);
  for (const auto& p : set.paths) {
    if (same_path(p, path)) return true;
  }
  return false;
}

void announce_settings_backup(const std::filesystem::path& backup) {
  // Damaged, a newer version's or a file of the user's: the one thing true of each is that this
  // version does not read it back as it stands.
  say_set_aside("这一版本不能原样读回的设置文件已备份到 " + backup.string());
}

SettingsBackupAttempt attempt_settings_backup(const std::filesystem::path& path) {
  PendingBackups& set = pending_backups();
  std::lock_guard guard(set.lock);
  auto it = set.paths.begin();
  while (it != set.paths.end() && !same_path(*it, path)) ++it;
  SettingsBackupAttempt attempt;
  if (it == set.paths.end()) return attempt;

  const Result<std::string> original = read_regular_file(path, SETTINGS_FILE_MAX_BYTES);
  if (original.error_code() == ErrCode::FileMissing) {
    attempt.outcome = SettingsBackupAttempt::Outcome::SourceMissing;
    set.paths.erase(it);
    return attempt;
  }
  if (!original && original.error_code() != ErrCode::FileRefused) {
    attempt.outcome = SettingsBackupAttempt::Outcome::Failed;
    attempt.error = original.error();
    return attempt;
  }
  // What the reader refuses is moved, never read (the settings file is written anew right
  // after); the rest is copied, and the copy is on disk before the settings file is replaced.
  // Either goes to a name of its own, never over an earlier set-aside.
  const Result<std::filesystem::path> aside = set_file_aside(
      in_its_folder(path), original ? &*original : nullptr, std::chrono::system_clock::now());
  if (!aside) {
    attempt.outcome = SettingsBackupAttempt::Outcome::Failed;
    attempt.error = aside.error();
    return attempt;
  }
  attempt.backup = *aside;
  attempt.outcome = SettingsBackupAttempt::Outcome::Copied;
  set.paths.erase(it);
  return attempt;
}

bool backup_unreadable_settings(std::filesystem::path path) {
  const SettingsBackupAttempt attempt = attempt_settings_backup(path);
  if (attempt.outcome == SettingsBackupAttempt::Outcome::Copied) {
    announce_settings_backup(attempt.backup);
  } else if (attempt.outcome == SettingsBackupAttempt::Outcome::Failed) {
    say_set_aside("备份读不出来的设置文件 " + path.string() + " 失败：" + attempt.error);
  }
  return attempt.may_write();
}

}  // namespace bw
