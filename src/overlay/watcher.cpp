#include "overlay/watcher.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "base/text.h"
#include "random/random_model.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "settings/program_names.h"

namespace bw {

WatcherState initial_watcher_state() {
  WatcherState s;
  s.skip_rules = default_skip_rules();
  return s;
}

void apply_runtime_settings(WatcherState& state, const AppSettings& s) {
  state.notice_accepted = privacy_notice_accepted(s);
  state.watching_enabled = s.enabled && state.notice_accepted;
  state.capture_enabled = s.capture_window_content && state.notice_accepted;
  state.skip_rules = clone_skip_rules(s.skip_rules);
  state.skip_rules.meeting_exes.insert(state.skip_rules.meeting_exes.end(),
                                       s.meeting_quiet_custom_apps.begin(),
                                       s.meeting_quiet_custom_apps.end());
  state.skip_rules.skip_meetings =
      s.skip_rules.skip_meetings && s.meeting_quiet_mode != "mute_only";
  state.skip_meetings = s.skip_rules.skip_meetings;
  state.skip_late_close = s.skip_late_close;
  state.late_close_threshold_ms = s.late_close_threshold_ms;
}

void update_watcher_settings(WatcherCell& cell, const AppSettings& settings) {
  {
    std::lock_guard<std::mutex> lock(cell.mutex);
    apply_runtime_settings(cell.state, settings);
  }
  cell.settings_changed.signal();
}

bool skip_rule_matches(const SkipRule& rule, std::string_view name, std::string_view title,
                       double width, double height) {
  if (!rule.enabled) return false;
  // A rule naming only an executable would silence every window of it; the pages never mean that.
  const bool has_condition = rule.max_width.has_value() || rule.title_contains.has_value() ||
                             rule.title_is_empty || rule.max_height.has_value();
  if (!has_condition) return false;
  if (!program_names_match(name, rule.exe)) return false;
  const std::string_view trimmed = trim_unicode(title);
  if (rule.title_is_empty) {
    if (!trimmed.empty()) return false;
  } else if (rule.title_contains) {
    if (unicode_lower(trimmed).find(unicode_lower(*rule.title_contains)) == std::string::npos) {
      return false;
    }
  }
  if (rule.max_width && width > *rule.max_width) return false;
  if (rule.max_height && height > *rule.max_height) return false;
  return true;
}

const char* left_out_reason(WindowStanding standing) {
  switch (standing) {
    case WindowStanding::Minimized:
      return "minimized";
    case WindowStanding::OtherDesktop:
      return "other_space";
    case WindowStanding::Subrole:
      return "excluded_subrole";
    case WindowStanding::Unseen:
    case WindowStanding::Candidate:
      return nullptr;
  }
  return nullptr;
}

std::optional<std::string_view> watcher_decision(std::string_view exe, std::string_view title,
                                                 double width, double height,
                                                 const SkipRules& rules) {
  if (width < MIN_WINDOW_WIDTH_DIP || height < MIN_WINDOW_HEIGHT_DIP) return "too_small";
  for (const auto& excluded : rules.excluded_exes) {
    if (program_names_match(exe, excluded)) return "excluded_subrole";
  }
  const std::string lower_title = unicode_lower(title);
  for (const auto& keyword : rules.excluded_title_keywords) {
    const std::string k = unicode_lower(trim_unicode(keyword));
    if (!k.empty() && lower_title.find(k) != std::string::npos) return "excluded_subrole";
  }
  return std::nullopt;
}

// Entries from later than `now` stay: the clock is monotonic, but instants come from callers.
static bool older_than(Instant t, Instant now, std::chrono::nanoseconds age) {
  return now >= t && now - t >= age;
}

bool allow_process_play(std::unordered_map<uint32_t, std::vector<Instant>>& plays, uint32_t pid,
                        Instant now) {
  if (pid == 0) return true;
  for (auto it = plays.begin(); it != plays.end();) {
    auto& list = it->second;
    std::erase_if(list, [&](Instant t) { return older_than(t, now, PROCESS_PLAY_WINDOW); });
    it = list.empty() ? plays.erase(it) : std::next(it);
  }
  auto& list = plays[pid];
  if (list.size() >= PROCESS_PLAY_LIMIT) return false;
  list.push_back(now);
  return true;
}

std::optional<TrackedWindow> take_closed_window(WatcherState& state, WindowHandle hwnd,
                                                Instant now) {
  state.close_seq += 1;
  state.close_seq_by_window[hwnd] = state.close_seq;
  std::erase_if(state.recent_closes, [&](const auto& entry) {
    return older_than(entry.second, now, RECENT_CLOSE_KEEP);
  });
  if (state.recent_closes.contains(hwnd)) return std::nullopt;
  auto it = state.windows.find(hwnd);
  if (it == state.windows.end()) return std::nullopt;
  TrackedWindow window = std::move(it->second);
  state.windows.erase(it);
  return window;
}

void left_without_close(WatcherState& state, WindowHandle window, const TrackedWindow& record) {
  if (record.picture_may_stand) state.pictures_unclaimed.push_back(window);
}

void build_watcher_diagnostic_event(WatcherState& state, const TrackedWindow& window,
                                    std::string_view decision, const char* trigger, bool minimized,
                                    bool full_screen, Instant now) {
  if (!state.diagnostics.deadline) return;  // nobody is capturing: spare the UUID
  DiagnosticEvent e;
  e.id = new_uuid();
  e.at = utc_now_ms();
  e.app_name = app_name_from_exe(window.exe).value_or("");
  if (!window.exe.empty()) e.exe = ascii_lower(window.exe);
  e.width = dip_extent(window.rect.width(), window.scale);
  e.height = dip_extent(window.rect.height(), window.scale);
  e.class_name = window.class_name;
  e.layer = window_layer(window.topmost);
  e.minimized = minimized;
  e.full_screen = full_screen;
  e.source = trigger;
  e.watcher_decision = std::string(decision);
  e.skipped = true;
  record_diagnostic_event(state.diagnostics, std::move(e), now);
}

namespace {

void on_focus_or_location(const WatcherContext& ctx, const WindowEvent& event, Instant now) {
  const WindowHandle w = event.window;
  bool relevant = false;
  bool tracked = false;
  std::string class_name;
  {
    std::lock_guard<std::mutex> lock(ctx.cell->mutex);
    const auto& st = ctx.cell->state;
    relevant =
        event.kind == WindowEventKind::Foreground || (st.foreground && st.foreground->hwnd == w);
    if (auto it = st.windows.find(w); it != st.windows.end()) {
      tracked = true;
      class_name = it->second.class_name;
    }
  }
  const bool candidate = relevant && ctx.windows->is_candidate_window(w);
  if (event.kind == WindowEventKind::Foreground) {
    // Focused as it maps, a window may not be a candidate yet: the sweep names it once it is.
    std::lock_guard<std::mutex> lock(ctx.cell->mutex);
    ctx.cell->state.focused_unjudged = candidate ? 0 : w;
  }
  if (!candidate && !tracked) return;
  const auto rect = ctx.windows->window_frame_rect(w);
  if (!rect || rect->width() < FOREGROUND_MIN_WIDTH || rect->height() < FOREGROUND_MIN_HEIGHT) {
    return;
  }
  bool full_screen = false;
  double scale = 1.0;
  if (tracked) {
    full_screen = ctx.windows->is_full_screen_window(w, *rect, class_name);
    scale = std::max(ctx.windows->monitor_scale(*rect), 1.0);
  }
  std::lock_guard<std::mutex> lock(ctx.cell->mutex);
  auto& st = ctx.cell->state;
  if (candidate) st.foreground = ForegroundWindow{w, *rect};
  if (auto it = st.windows.find(w); it != st.windows.end() && tracked) {
    it->second.rect = *rect;
    it->second.scale = scale;
    it->second.full_screen = full_screen;
    it->second.last_seen = now;
  }
}

}  // namespace

bool take_unjudged_focus(WatcherState& state, WindowHandle window, const TrackedWindow& record) {
  if (window == 0 || state.focused_unjudged != window) return false;
  if (record.standing != WindowStanding::Candidate) return false;
  if (record.rect.width() < FOREGROUND_MIN_WIDTH || record.rect.height() < FOREGROUND_MIN_HEIGHT) {
    return false;
  }
  state.focused_unjudged = 0;
  state.foreground = ForegroundWindow{window, record.rect};
  return true;
}

namespace {

// The watcher's part of the close decision for the window taken out of the table: whether its
// close goes on to the main loop.
bool close_goes_on(const WatcherContext& ctx, WatcherState& st, const WindowEvent& event,
                   const TrackedWindow& win, const char* trigger, Instant now) {
  const WindowHandle w = event.window;

  if (const char* reason = left_out_reason(win.standing)) {
    const bool minimized = win.standing == WindowStanding::Minimized;
    build_watcher_diagnostic_event(st, win, reason, trigger, minimized, false, now);
    return false;
  }

  const bool minimizing = win.minimized_at && now < *win.minimized_at + MINIMIZE_GRACE;
  if (minimizing || ctx.windows->is_minimized(w)) {
    build_watcher_diagnostic_event(st, win, "minimized", trigger, true, false, now);
    return false;
  }

  // A recorded cloak decides on its own; the live query is only for windows cloaked before we
  // saw the event.
  bool cloaked = false;
  if (auto it = st.cloaked_at.find(w); it != st.cloaked_at.end()) {
    cloaked = static_cast<uint32_t>(event.time_ms - it->second) >= CLOAK_HIDE_MS;
  } else {
    cloaked = event.elsewhere || ctx.windows->is_cloaked(w);
  }
  if (event.kind == WindowEventKind::Hide && cloaked) {
    build_watcher_diagnostic_event(st, win, "other_space", trigger, false, false, now);
    return false;
  }

  st.recent_closes[w] = now;
  if (!st.notice_accepted) return false;

  if (st.skip_rules.skip_fullscreen_games && !win.full_screen && st.full_screen_busy) {
    build_watcher_diagnostic_event(st, win, "full_screen", trigger, false, false, now);
    return false;
  }

  const double divisor = std::max(win.scale, 1.0);
  const double width = std::max(0, win.rect.width()) / divisor;
  const double height = std::max(0, win.rect.height()) / divisor;
  if (auto decision = watcher_decision(win.exe, win.title, width, height, st.skip_rules)) {
    build_watcher_diagnostic_event(st, win, *decision, trigger, false, win.full_screen, now);
    return false;
  }

  if (!allow_process_play(st.process_plays, win.pid, now)) {
    std::ostream& err = ctx.err ? *ctx.err : std::cerr;
    char hex[24];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(w));
    err << "窗口关闭 [" << escape_controls(win.exe) << " hwnd=0x" << hex << "] 同一进程 "
        << PROCESS_PLAY_WINDOW.count() << " 秒内已播 " << PROCESS_PLAY_LIMIT << " 个，不再播放\n";
    err.flush();
    return false;
  }
  return true;
}

// The closed window when its close goes on to the main loop.
std::optional<TrackedWindow> decide_close(const WatcherContext& ctx, WatcherState& st,
                                          const WindowEvent& event, const char* trigger,
                                          Instant now) {
  std::optional<TrackedWindow> taken = take_closed_window(st, event.window, now);
  if (!taken) return std::nullopt;
  if (close_goes_on(ctx, st, event, *taken, trigger, now)) return taken;
  left_without_close(st, event.window, *taken);
  return std::nullopt;
}

void on_close(const WatcherContext& ctx, const WindowEvent& event, Instant now) {
  const char* trigger = event.kind == WindowEventKind::Destroy ? TRIGGER_DESTROY : TRIGGER_HIDE;
  std::optional<TrackedWindow> win;
  {
    std::lock_guard<std::mutex> lock(ctx.cell->mutex);
    win = decide_close(ctx, ctx.cell->state, event, trigger, now);
  }
  if (!win) return;
  // The cursor and the clock are round trips to the X server: read them with the lock released.
  CloseEvent close;
  close.cursor = ctx.windows->cursor_position().value_or(CursorPos{});
  close.latency_ms = ctx.windows->event_clock_ms() - event.time_ms;
  close.exe = std::move(win->exe);
  close.title = std::move(win->title);
  close.class_name = std::move(win->class_name);
  close.snapshot = std::move(win->snapshot);
  close.trigger = trigger;
  close.hwnd = event.window;
  close.rect = win->rect;
  close.scale = win->scale;
  close.topmost = win->topmost;
  close.full_screen = win->full_screen;
  if (ctx.closes) ctx.closes->send(std::move(close));
}

}  // namespace

void handle_window_event(const WatcherContext& ctx, const WindowEvent& event, Instant now) {
  if (event.window == 0 || event.own || !ctx.cell || !ctx.windows) return;
  switch (event.kind) {
    case WindowEventKind::Foreground:
    case WindowEventKind::Location:
      on_focus_or_location(ctx, event, now);
      return;
    case WindowEventKind::MinimizeStart: {
      std::lock_guard<std::mutex> lock(ctx.cell->mutex);
      auto& st = ctx.cell->state;
      if (auto it = st.windows.find(event.window); it != st.windows.end()) {
        it->second.minimized_at = now;
      }
      return;
    }
    case WindowEventKind::Cloaked: {
      std::lock_guard<std::mutex> lock(ctx.cell->mutex);
      auto& st = ctx.cell->state;
      if (st.windows.contains(event.window)) st.cloaked_at[event.window] = event.time_ms;
      return;
    }
    case WindowEventKind::Uncloaked: {
      std::lock_guard<std::mutex> lock(ctx.cell->mutex);
      ctx.cell->state.cloaked_at.erase(event.window);
      return;
    }
    case WindowEventKind::Destroy:
    case WindowEventKind::Hide:
      on_close(ctx, event, now);
      return;
    case WindowEventKind::Show: {
      // The server hands a destroyed window's id to later windows within moments: a window shown
      // under an id is a new window, and its close must not pass for the old one's echo.
      std::lock_guard<std::mutex> lock(ctx.cell->mutex);
      auto& st = ctx.cell->state;
      st.recent_closes.erase(event.window);
      // Shown again, a window is neither minimized nor elsewhere; the next sweep judges it anew.
      if (auto it = st.windows.find(event.window); it != st.windows.end()) {
        WindowStanding& standing = it->second.standing;
        if (standing == WindowStanding::Minimized || standing == WindowStanding::OtherDesktop) {
          standing = WindowStanding::Candidate;
        }
      }
      return;
    }
  }
}

CloseWatcher start_close_watcher(const AppSettings& settings, WindowSystem& windows) {
  CloseWatcher w;
  w.cell = std::make_shared<WatcherCell>();
  apply_runtime_settings(w.cell->state, settings);
  w.closes = std::make_shared<Channel<CloseEvent>>();
  w.context = WatcherContext{w.cell, w.closes, &windows, nullptr};
  return w;
}

}  // namespace bw
