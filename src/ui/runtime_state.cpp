#include "ui/runtime_state.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/file_read.h"
#include "base/local_date.h"
#include "base/text.h"
#include "history/records.h"
#include "settings/autostart.h"
#include "settings/install_files.h"

namespace bw {
namespace {

using json = nlohmann::json;

json app_entries(const std::vector<std::string>& exes) {
  json list = json::array();
  for (const std::string& exe : exes) {
    list.push_back({{"exe", exe}, {"name", app_name_from_exe(exe).value_or(exe)}});
  }
  return list;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

std::string launch_at_login_status(const std::filesystem::path& entry) {
  if (entry.empty()) return "off";
  // Read on the main thread whenever a page asks: a FIFO or a device there must neither hold it
  // nor fill the memory. The desktop starts only what it can read as an entry, so anything the
  // reader refuses counts as no entry. Links are followed: dotfiles are often kept as links.
  const Result<std::string> read = read_regular_file(entry, AUTOSTART_ENTRY_LIMIT);
  if (!read) return "off";
  // Only the program's own entry is the switch's; one of the user's of that name (or a link of
  // theirs there), switched off or not, is left as it is, and the pages say it is theirs.
  std::error_code ec;
  if (std::filesystem::is_symlink(entry, ec)) return "theirs";
  if (!is_own_autostart_entry(*read)) {
    const Result<std::string> exe = current_exe_path();
    const std::filesystem::path folder =
        exe ? std::filesystem::path(*exe).parent_path() : std::filesystem::path();
    if (folder.empty() ||
        judge_desktop_entry(entry, {folder}, InstallOwnership{}) != EntryVerdict::Ours) {
      return "theirs";
    }
  }
  bool main_group = false;
  std::string_view rest = *read;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view text = trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (text.starts_with('[')) {
      main_group = text == "[Desktop Entry]";
      continue;
    }
    const size_t eq = text.find('=');
    if (!main_group || eq == std::string_view::npos) continue;
    const std::string_view key = trim(text.substr(0, eq));
    const std::string_view value = trim(text.substr(eq + 1));
    if ((key == "Hidden" && value == "true") ||
        (key == "X-GNOME-Autostart-enabled" && value == "false")) {
      return "needs_approval";
    }
  }
  return "on";
}

json runtime_json(const AppSettings& settings, WatcherCell* watcher, const RuntimeFacts& facts) {
  std::optional<std::string> meeting;
  bool watching = false;
  if (watcher) {
    std::lock_guard lock(watcher->mutex);
    if (watcher->state.meeting_active) meeting = watcher->state.active_meeting_app;
    watching = watcher->state.watching_enabled;
  }
  json runtime = json::object();
  runtime["is_watching"] = watching;
  runtime["active_meeting_app"] =
      meeting ? json(app_name_from_exe(*meeting).value_or(*meeting)) : json(nullptr);
  runtime["reduce_motion"] = facts.reduce_motion;
  runtime["closes_today"] = facts.closes_today;
  runtime["theater_total_plays"] = facts.theater_total_plays;
  runtime["excluded_apps"] = app_entries(settings.excluded_apps);
  runtime["meeting_quiet_custom_apps"] = app_entries(settings.meeting_quiet_custom_apps);
  runtime["can_relaunch"] = true;
  runtime["launch_at_login"] = launch_at_login_status(facts.autostart_entry);
  return runtime;
}

uint64_t closes_today(const HistoryStore& store, int64_t now_utc_ms) {
  const auto now = local_time_of(now_utc_ms / 1000);
  if (!now) return 0;
  if (store.today_date == now->date) return store.today_count;
  const auto start = local_midnight_utc(now->date);
  const auto end = local_midnight_utc(add_days(now->date, 1));
  if (!start || !end) return 0;
  uint64_t count = 0;
  for (auto it = store.records.rbegin(); it != store.records.rend(); ++it) {
    if (it->closed_at < *start * 1000) break;
    if (it->closed_at < *end * 1000) ++count;
  }
  return count;
}

json list_running_apps(WatcherCell* watcher, WindowSystem* windows, bool mark_frontmost,
                       const OwnProcess& own) {
  struct Seen {
    std::string exe;
    uint32_t pid = 0;
    bool topmost = false;
  };
  std::vector<std::string> exes;
  std::unordered_map<WindowHandle, Seen> tracked;
  if (watcher) {
    std::lock_guard lock(watcher->mutex);
    for (const auto& [hwnd, window] : watcher->state.windows) {
      // Panels, docks and menus are tracked only for the diagnostics: no program to pick.
      if (window.standing == WindowStanding::Subrole) continue;
      std::string exe = ascii_lower(window.exe);
      if (mark_frontmost) tracked[hwnd] = Seen{exe, window.pid, window.topmost};
      exes.push_back(std::move(exe));
    }
  }
  std::sort(exes.begin(), exes.end());
  exes.erase(std::unique(exes.begin(), exes.end()), exes.end());

  std::optional<std::string> frontmost;
  if (mark_frontmost && windows) {
    for (WindowHandle hwnd : windows->client_windows()) {
      auto it = tracked.find(hwnd);
      if (it == tracked.end()) continue;
      const Seen& seen = it->second;
      if (seen.topmost || seen.pid == own.pid || seen.exe.empty()) continue;
      if (!windows->is_candidate_window(hwnd) || windows->is_minimized(hwnd)) continue;
      frontmost = seen.exe;
      break;
    }
  }

  json apps = json::array();
  for (const std::string& exe : exes) {
    if (exe.empty() || exe == own.exe) continue;
    json entry{{"exe", exe}, {"name", app_name_from_exe(exe).value_or(exe)}};
    if (exe == frontmost) entry["frontmost"] = true;
    apps.push_back(std::move(entry));
  }
  return apps;
}

}  // namespace bw
