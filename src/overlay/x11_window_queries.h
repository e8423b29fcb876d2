#pragma once
// Questions about top-level windows and monitors that the watcher, the window sweep and the
// overlay share. `WindowQueries` is what they program against (tests give it a fake);
// `X11WindowQueries` answers from the X server.
//
// A window handle is the X id of the client window (the one the program created), never the
// window manager's frame. Every answer comes from the current server state and never fails:
// a vanished window or a failed request gives the documented fallback.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/screen_rect.h"

namespace bw {

class X11Connection;

using WindowHandle = uint64_t;

struct ScreenPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

struct MonitorInfo {
  ScreenRect rect;
  float scale = 1.0f;  // effective DPI / 96, at least 1
};

// The monitor used when the monitor layout cannot be read.
inline constexpr ScreenRect FALLBACK_MONITOR_RECT{0, 0, 7680, 4320};

class WindowQueries {
 public:
  virtual ~WindowQueries() = default;

  // Worth tracking: a managed, mapped, not minimized top-level window of a normal type on the
  // current desktop. Whether it belongs to this program is the caller's check.
  virtual bool is_candidate_window(WindowHandle w) = 0;
  // The visible frame, decorations included; none when the window is gone.
  virtual std::optional<ScreenRect> window_frame_rect(WindowHandle w) = 0;
  virtual bool is_full_screen_window(WindowHandle w, ScreenRect rect,
                                     std::string_view class_name) = 0;
  virtual MonitorInfo monitor_for_rect(ScreenRect rect) = 0;
  // On another virtual desktop.
  virtual bool is_cloaked(WindowHandle w) = 0;
  // Iconified: _NET_WM_STATE_HIDDEN, or WM_STATE Iconic while on the current desktop.
  virtual bool is_minimized(WindowHandle w) = 0;
  // Kept above others (_NET_WM_STATE_ABOVE).
  virtual bool is_topmost(WindowHandle w) = 0;
  // 0 when unknown.
  virtual uint32_t window_pid(WindowHandle w) = 0;
  // At most 255 UTF-16 units, valid UTF-8; empty when there is none.
  virtual std::string window_title(WindowHandle w) = 0;
  // The class part of WM_CLASS, at most 127 UTF-16 units.
  virtual std::string window_class_name(WindowHandle w) = 0;
  virtual std::optional<WindowHandle> active_window() = 0;
  // Top-level client windows, top-most first.
  virtual std::vector<WindowHandle> client_windows() = 0;
  virtual std::optional<ScreenPoint> cursor_position() = 0;
  // The server's 32-bit millisecond clock, the clock of window event times.
  virtual uint32_t server_time() = 0;
  // A full-screen program (a game, a presentation) has the focus.
  virtual bool full_screen_app_active() = 0;
  // The executable's file name of a process; empty when unknown.
  virtual std::string process_exe_name(uint32_t pid);
};

class X11WindowQueries final : public WindowQueries {
 public:
  explicit X11WindowQueries(X11Connection& conn) : conn_(conn) {}

  bool is_candidate_window(WindowHandle w) override;
  std::optional<ScreenRect> window_frame_rect(WindowHandle w) override;
  bool is_full_screen_window(WindowHandle w, ScreenRect rect, std::string_view class_name) override;
  MonitorInfo monitor_for_rect(ScreenRect rect) override;
  bool is_cloaked(WindowHandle w) override;
  bool is_minimized(WindowHandle w) override;
  bool is_topmost(WindowHandle w) override;
  uint32_t window_pid(WindowHandle w) override;
  std::string window_title(WindowHandle w) override;
  std::string window_class_name(WindowHandle w) override;
  std::optional<WindowHandle> active_window() override;
  std::vector<WindowHandle> client_windows() override;
  std::optional<ScreenPoint> cursor_position() override;
  uint32_t server_time() override;
  bool full_screen_app_active() override;

  // The active monitors (RandR); empty when they cannot be read.
  std::vector<ScreenRect> monitor_rects();
  // Refresh rate of the monitor that holds most of rect, in Hz; 60 when unknown.
  double refresh_rate_hz(ScreenRect rect);
  // True when an EWMH window manager runs (a live _NET_SUPPORTING_WM_CHECK).
  bool window_manager_running();

 private:
  // The frame with the client's shadow margin, if it draws one.
  std::optional<ScreenRect> outer_frame_rect(WindowHandle w);

  X11Connection& conn_;
};

// The executable's file name of a process (from /proc/PID/exe); empty on any failure.
std::string exe_name_for_pid(uint32_t pid);

// --- Pure helpers, shared with the capture code and tested on their own ---

// The monitor with the largest overlap with rect, else the nearest one; the fallback rectangle
// when the list is empty.
ScreenRect nearest_monitor(ScreenRect rect, const std::vector<ScreenRect>& monitors);
// rect reaches every edge of the monitor within 2 px.
bool covers_monitor(ScreenRect rect, ScreenRect monitor);
// The Xft.dpi value in an X resource database text; none when absent or invalid.
std::optional<double> parse_xft_dpi(std::string_view resources);
// max(dpi, 96) / 96.
float scale_for_dpi(std::optional<double> dpi);
ScreenRect intersect(ScreenRect a, ScreenRect b);

}  // namespace bw
