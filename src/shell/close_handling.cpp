#include "shell/close_handling.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

#include "base/local_date.h"
#include "base/text.h"
#include "gtk/desktop_probe.h"
#include "random/random_pick.h"
#include "settings/app_settings.h"
#include "settings/catalog.h"
#include "settings/catalog_lookup.h"
#include "settings/play_choice.h"
#include "settings/program_names.h"
#include "shell/standby.h"

namespace bw {

bool follows_cursor(const AppSettings& s, EffectKind effect, const std::string& style) {
  if (!find_style(effect, style).follow_cursor) return false;
  const std::string key = variant_key(effect, style);
  return std::find(s.follow_cursor_variants.begin(), s.follow_cursor_variants.end(), key) !=
         s.follow_cursor_variants.end();
}

std::optional<SkipReason> decide_skip(const AppSettings& s, const CloseEvent& close,
                                      const MeetingView& meeting, bool reduce_motion) {
  if (!s.enabled) return SkipReason{SkipReasonKind::Paused, {}};
  if (close.full_screen && !s.play_full_screen_windows) {
    return SkipReason{SkipReasonKind::FullScreen, {}};
  }
  const bool excluded =
      std::any_of(s.excluded_apps.begin(), s.excluded_apps.end(),
                  [&](const std::string& e) { return program_names_match(e, close.exe); });
  if (excluded) return SkipReason{SkipReasonKind::AppExcluded, {}};

  const std::string exe = ascii_lower(close.exe);
  const double divisor = std::max(close.scale, 1.0);
  const double width = std::max(0, close.rect.width()) / divisor;
  const double height = std::max(0, close.rect.height()) / divisor;
  for (const auto& rule : s.app_skip_rules) {
    if (skip_rule_matches(rule, exe, close.title, width, height)) {
      return SkipReason{SkipReasonKind::Rule, rule.id};
    }
  }
  if (s.skip_late_close && close.latency_ms > s.late_close_threshold_ms) {
    return SkipReason{SkipReasonKind::Delayed, {}};
  }
  if (meeting.in_progress && meeting.skip) return SkipReason{SkipReasonKind::MeetingQuiet, {}};
  if (reduce_motion) return SkipReason{SkipReasonKind::ReduceMotion, {}};
  return std::nullopt;
}

nlohmann::json skip_app_decision(const SkipReason& reason, const MeetingView& meeting) {
  nlohmann::json j;  // keys sorted
  j["kind"] = skip_reason_tag(reason.kind);
  if (reason.kind == SkipReasonKind::Rule) j["id"] = reason.rule_id;
  if (reason.kind == SkipReasonKind::MeetingQuiet) {
    std::optional<std::string> name;
    if (meeting.app) name = app_name_from_exe(*meeting.app);
    j["app"] = name ? nlohmann::json(*name) : nlohmann::json(nullptr);
  }
  return j;
}

namespace {

std::ostream& out_of(const ClosePipeline& p) { return p.out ? *p.out : std::cout; }
std::ostream& err_of(const ClosePipeline& p) { return p.err ? *p.err : std::cerr; }
const Clock& clock_of(const ClosePipeline& p) { return p.clock ? *p.clock : system_clock(); }

MeetingView read_meeting(ClosePipeline& p) {
  MeetingView m;
  if (!p.watcher) return m;
  std::lock_guard<std::mutex> lock(p.watcher->mutex);
  const WatcherState& st = p.watcher->state;
  m.in_progress = st.meeting_active;
  m.skip = st.skip_rules.skip_meetings;
  m.app = st.active_meeting_app;
  return m;
}

void record_diagnostics(ClosePipeline& p, const CloseEvent& close, nlohmann::json decision,
                        bool skipped) {
  if (!p.watcher) return;
  const Clock& clock = clock_of(p);
  DiagnosticEvent e =
      build_diagnostic_event(close, std::move(decision), skipped, clock.utc_now_ms());
  std::lock_guard<std::mutex> lock(p.watcher->mutex);
  record_diagnostic_event(p.watcher->state.diagnostics, std::move(e), clock.steady_now());
}

// "窗口关闭 [exe hwnd=0x1a2b]": the start of both close lines. Outside texts are escaped so a
// title cannot forge lines of its own.
std::string close_line_head(const CloseEvent& close) {
  char hex[24];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(close.hwnd));
  return "窗口关闭 [" + escape_controls(close.exe) + " hwnd=0x" + hex + "]";
}

bool dark_theme(const AppSettings& s, const ClosePipeline& p) {
  // The desktop is asked only when the setting follows it.
  if (s.appearance != Appearance::System) return dark_theme_for(s.appearance, false);
  return dark_theme_for(s.appearance, p.prefers_dark ? p.prefers_dark() : desktop_prefers_dark());
}

// The local day ("YYYY-MM-DD") and hour of the play; none when the system cannot convert it.
std::optional<LocalDateTime> local_day_and_hour(const ClosePipeline& p) {
  return local_time_of(clock_of(p).utc_now_ms() / 1000);
}

// A close on its way: decided, and when it plays, sent to the overlay thread.
struct CloseStep {
  CloseEvent close;
  MeetingView meeting;
  std::optional<SkipReason> skip;
  PlayChoice choice;
  float speed = 1.0f;
  bool had_snapshot = false;
  PendingPlay reply;
};

CloseStep send_close(ClosePipeline& p, CloseEvent close) {
  const AppSettings& s = *p.settings;
  CloseStep step;
  const bool animations =
      p.animations_enabled ? p.animations_enabled() : desktop_animations_enabled();
  step.meeting = read_meeting(p);
  step.skip = decide_skip(s, close, step.meeting, !animations);
  if (step.skip) {
    step.close = std::move(close);
    return step;
  }

  p.close_counter += 1;
  const std::string exe = ascii_lower(close.exe);
  step.choice = resolve_play_choice(s, exe, p.close_counter, pick_random_variant);
  step.speed = speed_factor_for_step(variant_speed_step(s, step.choice.effect, step.choice.style));

  PlayRequest request;
  request.play_token.reset();  // a close is never exclusive
  request.kind = step.choice.effect;
  request.style_id = step.choice.style;
  request.window_rect = close.rect;
  request.cursor = close.cursor;
  request.snapshot = close.snapshot;
  request.speed = step.speed;
  request.slowdown = 1.0f;
  request.follow = follows_cursor(s, step.choice.effect, step.choice.style);
  request.preview = false;
  step.had_snapshot = close.snapshot != nullptr;
  close.snapshot.reset();  // the play holds the picture now

  EFFECT_DARK_THEME.store(dark_theme(s, p) ? 1 : 0);
  step.reply = send_overlay_play(p.overlay, std::move(request), close.hwnd);
  step.close = std::move(close);
  return step;
}

// A close that plays nothing leaves no picture of its window behind: the one the stand-in keeps
// for a play goes at once.
void forget_standby_of(ClosePipeline& p, WindowHandle window) {
  // A window in front before the prepared one keeps a picture too, left where it closed for a
  // play that will not come.
  if (!p.last_standby || p.last_standby->window_key != window) {
    send_take_down_picture(p.overlay, window);
    return;
  }
  send_cancel_prepare(p.overlay, window);
  p.last_standby.reset();
}

void record_skip(ClosePipeline& p, const CloseStep& step) {
  forget_standby_of(p, step.close.hwnd);
  record_diagnostics(p, step.close, skip_app_decision(*step.skip, step.meeting), true);
  if (!p.records) return;
  p.records->append_close_record(p.settings->history_enabled, step.close,
                                 SkippedOutcome{*step.skip});
  p.records->broadcast_state();
}

void finish_play(ClosePipeline& p, CloseStep& step) {
  const AppSettings& s = *p.settings;
  const CloseEvent& close = step.close;
  auto reply = await_overlay_play(step.reply);
  // The closed window's standby is used up or dead. X11 soon hands its id to a new window, often
  // at the same place; that one must get a fresh Prepare, not be taken for the old target.
  if (p.last_standby && p.last_standby->window_key == close.hwnd) p.last_standby.reset();
  if (!reply) {
    err_of(p) << close_line_head(close) << " 起播失败：" << reply.error() << "\n";
    err_of(p).flush();
    return;
  }
  const PlayReply& r = *reply;

  // The overlay plays tv while the chosen effect's shaders still compile; tv has its own sound.
  const std::string sound_id =
      r.effect_id == effect_id(step.choice.effect) ? step.choice.sound : "click";
  bool muted = p.mute || !s.sound_enabled;
  if (!muted && s.skip_rules.skip_meetings && s.meeting_quiet_mode == "mute_only") {
    muted = read_meeting(p).in_progress;
  }
  if (!muted && p.sound) p.sound->play(sound_id, s.volume, step.speed, r.sound_lead_ms);

  char setup[32];
  std::snprintf(setup, sizeof setup, "%.1f", static_cast<double>(r.setup_ms));
  out_of(p) << close_line_head(close) << " \"" << escape_controls(close.title) << "\" ("
            << std::max(0, close.rect.width()) << "x" << std::max(0, close.rect.height()) << ") -> "
            << r.effect_id << "(" << r.style_id << ") "
            << (r.path == OverlayPath::Standby ? "复用预备窗" : "现建") << "，首帧 " << setup
            << "ms\n";
  out_of(p).flush();

  nlohmann::json decision;
  decision["kind"] = "played";
  decision["effect"] = r.effect_id;
  decision["style"] = r.style_id;
  record_diagnostics(p, close, std::move(decision), false);

  if (!p.records) return;
  p.records->append_close_record(s.history_enabled, close,
                                 PlayedOutcome{r.effect_id, r.style_id, step.had_snapshot});
  if (s.history_enabled) {
    if (auto local = local_day_and_hour(p)) {
      p.records->count_theater_play(r.effect_id, day_key(local->date), local->hour);
    }
  }
  if (auto key = resolve_effect_variant(r.effect_id, r.style_id)) p.records->count_usage(*key);
  p.records->broadcast_state();
}

void finish_close(ClosePipeline& p, CloseStep& step) {
  // Its picture goes with its play, or with the skip.
  if (step.skip) {
    record_skip(p, step);
  } else {
    finish_play(p, step);
  }
}

}  // namespace

bool pictures_allowed(ClosePipeline& p) {
  if (!p.settings || !p.watcher || !p.settings->enabled) return false;
  {
    std::lock_guard<std::mutex> lock(p.watcher->mutex);
    const WatcherState& st = p.watcher->state;
    if (!st.capture_enabled || !st.watching_enabled) return false;
  }
  return p.animations_enabled ? p.animations_enabled() : desktop_animations_enabled();
}

bool close_would_play(ClosePipeline& p, WindowHandle window) {
  if (!pictures_allowed(p)) return false;
  CloseEvent close;
  MeetingView meeting;
  {
    std::lock_guard<std::mutex> lock(p.watcher->mutex);
    const WatcherState& st = p.watcher->state;
    auto it = st.windows.find(window);
    if (it == st.windows.end() || it->second.standing != WindowStanding::Candidate) return false;
    const TrackedWindow& w = it->second;
    if (st.skip_rules.skip_fullscreen_games && !w.full_screen && st.full_screen_busy) return false;
    const double divisor = std::max(w.scale, 1.0);
    if (watcher_decision(w.exe, w.title, std::max(0, w.rect.width()) / divisor,
                         std::max(0, w.rect.height()) / divisor, st.skip_rules)) {
      return false;
    }
    close.exe = w.exe;
    close.title = w.title;
    close.rect = w.rect;
    close.scale = w.scale;
    close.full_screen = w.full_screen;
    meeting = {st.meeting_active, st.skip_rules.skip_meetings, st.active_meeting_app};
  }
  const bool animations =
      p.animations_enabled ? p.animations_enabled() : desktop_animations_enabled();
  return !decide_skip(*p.settings, close, meeting, !animations);
}

void handle_close(ClosePipeline& p, CloseEvent close) {
  if (!p.settings) return;
  CloseStep step = send_close(p, std::move(close));
  finish_close(p, step);
}

void handle_closes(ClosePipeline& p) {
  if (!p.closes) return;
  // Every waiting close is sent before any answer is awaited: the overlay thread then starts
  // them back to back, where one at a time each waited for a frame of the plays already running.
  std::vector<CloseStep> steps;
  while (auto close = p.closes->try_recv()) {
    if (p.settings) steps.push_back(send_close(p, std::move(*close)));
  }
  for (CloseStep& step : steps) finish_close(p, step);
}

void settle_pictures(ClosePipeline& p) {
  const bool allowed = pictures_allowed(p);
  const bool stand_down = !allowed && p.pictures_allowed != false;
  p.pictures_allowed = allowed;
  std::vector<WindowHandle> unclaimed;
  if (p.watcher) {
    std::lock_guard<std::mutex> lock(p.watcher->mutex);
    WatcherState& st = p.watcher->state;
    unclaimed.swap(st.pictures_unclaimed);
    // The stand-down takes every picture: none stands until its window is named again.
    if (stand_down) {
      for (auto& [window, tracked] : st.windows) tracked.picture_may_stand = false;
    }
  }
  if (stand_down) send_stand_down_pictures(p.overlay);
  if (!allowed) return;
  for (WindowHandle w : unclaimed) {
    // The prepared window's picture goes with its preparation.
    if (p.last_standby && p.last_standby->window_key == w) {
      send_cancel_prepare(p.overlay, w);
      p.last_standby.reset();
    } else {
      send_take_down_picture(p.overlay, w);
    }
  }
}

void run_close_pipeline(ClosePipeline& p) {
  handle_closes(p);
  settle_pictures(p);
  prepare_standby(p);
}

}  // namespace bw
