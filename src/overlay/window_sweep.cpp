#include "overlay/window_sweep.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/main_wake.h"
#include "base/text.h"
#include "base/thread_priority.h"
#include "overlay/auto_reset_event.h"
#include "settings/program_names.h"

namespace bw {

namespace {

constexpr int32_t SNAPSHOT_MIN = 16;
constexpr int32_t SNAPSHOT_MAX_W = 7680;
constexpr int32_t SNAPSHOT_MAX_H = 4320;
constexpr size_t BLANK_STRIDE = 64;
constexpr int BLANK_ENOUGH = 8;
constexpr int BLANK_NEEDED = 4;

struct SweptWindow {
  WindowHandle hwnd = 0;
  TrackedWindow record;
  bool pictured = true;  // a candidate large enough to be worth a picture
  bool top = false;      // one of the two top-most candidates
  bool picture = false;  // to be pictured in this pass
  bool keep_old = true;  // a window pictured earlier keeps that picture when it gets no new one
};

// Chooses the windows this pass pictures (see PICTURED_WINDOWS and the constants after it).
void choose_pictures(std::vector<SweptWindow>& records,
                     const std::unordered_map<WindowHandle, Instant>& pictured_at) {
  size_t budget = LOWER_SNAPSHOTS_BUDGET;
  std::vector<std::pair<Instant, SweptWindow*>> stale;
  for (SweptWindow& s : records) {
    if (!s.pictured) {
      s.keep_old = false;
      continue;
    }
    if (s.top) {
      s.picture = true;
      continue;
    }
    const size_t bytes = size_t(std::max(s.record.rect.width(), 0)) *
                         size_t(std::max(s.record.rect.height(), 0)) * 4;
    if (bytes > budget) {
      s.keep_old = false;
      continue;
    }
    budget -= bytes;
    if (auto it = pictured_at.find(s.hwnd); it != pictured_at.end()) {
      stale.emplace_back(it->second, &s);
    } else {
      s.picture = true;
    }
  }
  const size_t refreshed = std::min(stale.size(), REFRESHED_PER_PASS);
  std::partial_sort(stale.begin(), stale.begin() + ptrdiff_t(refreshed), stale.end(),
                    [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < refreshed; ++i) stale[i].second->picture = true;
}

// Whether the close of a window of record `b` would be judged as one of record `a`.
bool same_standing(const TrackedWindow& a, const TrackedWindow& b) {
  return a.exe == b.exe && a.title == b.title && a.rect == b.rect && a.standing == b.standing &&
         a.full_screen == b.full_screen && a.scale == b.scale;
}

}  // namespace

bool snapshot_is_blank(const uint8_t* bgra, size_t pixel_count) {
  int lit = 0;
  for (size_t i = 0; i < pixel_count && lit < BLANK_ENOUGH; i += BLANK_STRIDE) {
    const uint8_t* p = bgra + i * 4;
    if (p[0] != 0 || p[1] != 0 || p[2] != 0) ++lit;
  }
  return lit < BLANK_NEEDED;
}

SharedSnapshot take_snapshot(WindowSystem& windows, WindowHandle w) {
  const auto outer = windows.window_outer_rect(w);
  if (!outer) return nullptr;
  const int32_t ow = outer->width();
  const int32_t oh = outer->height();
  if (ow < SNAPSHOT_MIN || ow > SNAPSHOT_MAX_W || oh < SNAPSHOT_MIN || oh > SNAPSHOT_MAX_H) {
    return nullptr;
  }
  const WindowRect frame = windows.window_frame_rect(w).value_or(*outer);

  auto picture = windows.capture_window(w);
  if (!picture || picture->width == 0 || picture->height == 0) return nullptr;
  // The picture may differ from the rectangle asked a moment ago; crop within what was read.
  const int32_t pw = static_cast<int32_t>(std::min<uint32_t>(picture->width, SNAPSHOT_MAX_W));
  const int32_t ph = static_cast<int32_t>(std::min<uint32_t>(picture->height, SNAPSHOT_MAX_H));
  if (picture->pixels.size() < static_cast<size_t>(picture->width) * picture->height * 4) {
    return nullptr;
  }
  if (snapshot_is_blank(picture->pixels.data(),
                        static_cast<size_t>(picture->width) * picture->height)) {
    return nullptr;
  }

  const int32_t x0 = std::clamp(frame.left - outer->left, 0, pw - 1);
  const int32_t y0 = std::clamp(frame.top - outer->top, 0, ph - 1);
  const int32_t cw = std::clamp(frame.width(), 1, pw - x0);
  const int32_t ch = std::clamp(frame.height(), 1, ph - y0);

  auto snap = std::make_shared<BgraPicture>();
  snap->width = static_cast<uint32_t>(cw);
  snap->height = static_cast<uint32_t>(ch);
  snap->pixels.resize(static_cast<size_t>(cw) * ch * 4);
  const size_t src_stride = static_cast<size_t>(picture->width) * 4;
  const size_t row_bytes = static_cast<size_t>(cw) * 4;
  for (int32_t y = 0; y < ch; ++y) {
    const uint8_t* src = picture->pixels.data() + (y0 + y) * src_stride + x0 * 4;
    uint8_t* dst = snap->pixels.data() + y * row_bytes;
    std::copy_n(src, row_bytes, dst);
    for (size_t a = 3; a < row_bytes; a += 4) dst[a] = 255;
  }
  return snap;
}

void watcher_sweep(WatcherCell& cell, WindowSystem& windows, uint32_t own_pid, Instant now) {
  std::vector<std::string> meeting_exes;
  bool skip_fullscreen_games = false;
  bool capture_enabled = false;
  uint64_t start_seq = 0;
  std::unordered_map<WindowHandle, Instant> pictured_at;
  {
    std::lock_guard<std::mutex> lock(cell.mutex);
    meeting_exes = cell.state.skip_rules.meeting_exes;
    skip_fullscreen_games = cell.state.skip_rules.skip_fullscreen_games;
    capture_enabled = cell.state.capture_enabled;
    start_seq = cell.state.close_seq;
    for (const auto& [w, tracked] : cell.state.windows) {
      if (tracked.pictured_at) pictured_at.emplace(w, *tracked.pictured_at);
    }
  }

  // Windows that are no candidates are tracked too, so that their closes reach the diagnostics
  // with the reason they are left out.
  std::vector<WindowHandle> candidates;
  std::vector<std::pair<WindowHandle, WindowStanding>> left_out;
  for (WindowHandle w : windows.client_windows()) {
    const WindowStanding standing = windows.window_standing(w);
    if (standing == WindowStanding::Candidate) {
      candidates.push_back(w);
    } else if (standing != WindowStanding::Unseen) {
      left_out.emplace_back(w, standing);
    }
  }
  windows.watch_changes(candidates);
  const bool busy = skip_fullscreen_games && windows.full_screen_busy();

  // What every tracked window records; none for our own windows and windows that are gone.
  auto describe = [&](WindowHandle w, WindowStanding standing) -> std::optional<SweptWindow> {
    const uint32_t pid = windows.window_pid(w);
    if (pid == own_pid) return std::nullopt;
    const auto frame = windows.window_frame_rect(w);
    if (!frame) return std::nullopt;
    SweptWindow s;
    s.hwnd = w;
    TrackedWindow& r = s.record;
    r.exe = pid != 0 ? windows.exe_name_for_pid(pid) : std::string();
    r.scale = std::max(windows.monitor_scale(*frame), 1.0);
    r.class_name = windows.window_class_name(w);
    r.title = windows.window_title(w);
    r.last_seen = now;
    r.rect = *frame;
    r.pid = pid;
    r.topmost = windows.is_topmost(w);
    r.standing = standing;
    return s;
  };

  std::vector<SweptWindow> records;
  std::optional<std::string> meeting_app;
  for (size_t k = 0; k < candidates.size(); ++k) {
    std::optional<SweptWindow> s = describe(candidates[k], WindowStanding::Candidate);
    if (!s) continue;
    TrackedWindow& r = s->record;
    r.full_screen = windows.is_full_screen_window(s->hwnd, r.rect, r.class_name);
    if (!meeting_app && !meeting_exes.empty()) {
      const bool meeting =
          std::any_of(meeting_exes.begin(), meeting_exes.end(),
                      [&](const std::string& m) { return program_names_match(r.exe, m); });
      if (meeting) meeting_app = r.exe;
    }
    s->pictured = r.rect.width() >= PICTURE_MIN_WIDTH && r.rect.height() >= PICTURE_MIN_HEIGHT;
    // The top two are counted before any candidate was skipped.
    s->top = k < PICTURED_WINDOWS;
    records.push_back(std::move(*s));
  }
  for (const auto& [w, standing] : left_out) {
    std::optional<SweptWindow> s = describe(w, standing);
    if (!s) continue;
    s->pictured = false;
    records.push_back(std::move(*s));
  }
  if (capture_enabled) {
    choose_pictures(records, pictured_at);
    for (SweptWindow& s : records) {
      if (!s.picture) continue;
      s.record.snapshot = take_snapshot(windows, s.hwnd);
      s.record.pictured_at = now;
    }
  } else {
    // Pictures are no longer allowed: those already taken go too.
    for (SweptWindow& s : records) s.keep_old = false;
  }

  // Pictures of replaced and expired records are freed after the lock is released.
  std::vector<TrackedWindow> dropped;
  bool foreground_changed = false;
  {
    std::lock_guard<std::mutex> lock(cell.mutex);
    WatcherState& st = cell.state;
    const WindowHandle foreground = st.foreground ? st.foreground->hwnd : 0;
    st.full_screen_busy = busy;
    st.meeting_active = meeting_app.has_value();
    st.active_meeting_app = meeting_app;

    for (SweptWindow& s : records) {
      if (auto seq = st.close_seq_by_window.find(s.hwnd);
          seq != st.close_seq_by_window.end() && seq->second > start_seq) {
        // Closed while this pass ran unlocked: the record would bring the window back.
        dropped.push_back(std::move(s.record));
        continue;
      }
      auto old = st.windows.find(s.hwnd);
      if (s.hwnd == foreground)
        foreground_changed = old == st.windows.end() || !same_standing(old->second, s.record);
      if (take_unjudged_focus(st, s.hwnd, s.record)) foreground_changed = true;
      if (old != st.windows.end()) {
        // A failed or skipped picture leaves the last good one (shared, not copied).
        if (s.keep_old && !s.record.snapshot) s.record.snapshot = old->second.snapshot;
        if (s.keep_old && !s.record.pictured_at) s.record.pictured_at = old->second.pictured_at;
        // What the main loop said of a picture beneath it holds until the window goes.
        s.record.picture_may_stand = old->second.picture_may_stand;
        // A program that has just exited leaves its window for a moment with no /proc entry:
        // keep the name already known, or the close would lose its rules and history name.
        if (s.record.exe.empty() && (s.record.pid == 0 || s.record.pid == old->second.pid)) {
          s.record.exe = old->second.exe;
          s.record.pid = old->second.pid;
        }
        dropped.push_back(std::move(old->second));
        old->second = std::move(s.record);
      } else {
        st.windows.emplace(s.hwnd, std::move(s.record));
      }
    }
    for (auto it = st.windows.begin(); it != st.windows.end();) {
      const bool expired =
          now >= it->second.last_seen && now - it->second.last_seen >= TRACKED_WINDOW_EXPIRY;
      if (expired) {
        left_without_close(st, it->first, it->second);
        dropped.push_back(std::move(it->second));
        it = st.windows.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(st.cloaked_at, [&](const auto& e) { return !st.windows.contains(e.first); });
    std::erase_if(st.close_seq_by_window, [&](const auto& e) { return e.second <= start_seq; });
  }
  // What the main loop knows of the foreground window decides whether its close would play, and
  // so whether a picture of it stands beneath it: a loop asleep is told at once.
  if (foreground_changed) wake_main_loop();
}

void snapshot_thread_main(std::shared_ptr<WatcherCell> cell, std::shared_ptr<WindowSystem> windows,
                          std::stop_token stop) {
  // A close shows the picture this thread took last, and the watcher waits for the lock it takes:
  // on a busy machine it runs first, as the watcher does (beside a hog, pictures came late
  // without it).
  (void)prioritize_this_thread(ThreadPriority::Raised);
  const auto own_pid = static_cast<uint32_t>(getpid());
  AutoResetEvent stopping;
  std::stop_callback on_stop(stop, [&stopping] { stopping.signal(); });
  const int period_ms = int(SWEEP_PERIOD.count());
  while (!stop.stop_requested()) {
    // What changed up to now is seen by this pass.
    (void)windows->take_changes();
    (void)cell->settings_changed.consume();
    watcher_sweep(*cell, *windows, own_pid, std::chrono::steady_clock::now());
    wait_readable({stopping.fd()}, period_ms);
    const int changes = windows->change_fd();
    if (changes < 0) continue;
    // The next pass waits for a change: an unchanging desktop costs no wake-ups at all.
    while (!stop.stop_requested() && !windows->take_changes() &&
           !cell->settings_changed.consume()) {
      wait_readable({changes, cell->settings_changed.fd(), stopping.fd()}, -1);
    }
  }
}

}  // namespace bw
