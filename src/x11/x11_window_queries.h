#pragma once
// Questions about top-level windows and monitors, answered from the X server: the X11 side of the
// window system (overlay/window_system.h) and of the overlay's surroundings.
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
#include "overlay/window_system.h"

namespace bw {

class X11Connection;

class X11WindowQueries {
 public:
  explicit X11WindowQueries(X11Connection& conn) : conn_(conn) {}

  WindowStanding window_standing(WindowHandle w);
  bool is_candidate_window(WindowHandle w) {
    return window_standing(w) == WindowStanding::Candidate;
  }
  std::optional<ScreenRect> window_frame_rect(WindowHandle w);
  bool is_full_screen_window(WindowHandle w, ScreenRect rect, std::string_view class_name);
  MonitorInfo monitor_for_rect(ScreenRect rect);
  bool is_cloaked(WindowHandle w);
  bool is_minimized(WindowHandle w);
  // Rolled up into its title bar by its window manager.
  bool is_shaded(WindowHandle w);
  bool is_topmost(WindowHandle w);
  uint32_t window_pid(WindowHandle w);
  std::string window_title(WindowHandle w);
  std::string window_class_name(WindowHandle w);
  std::optional<WindowHandle> active_window();
  // The window in front: the one the window manager made active; with none at all (nobody names
  // it then), the topmost shown window that does not bypass a window manager.
  std::optional<WindowHandle> front_window();
  // Whether anyone holds the root's windows, as a window manager does (whether or not it names
  // itself).
  bool windows_managed();
  // Top to bottom: the shown popups that bypass a window manager (menus, tooltips), then the
  // clients it manages, or every shown child of the root when none runs.
  std::vector<WindowHandle> client_windows();
  std::optional<ScreenPoint> cursor_position();
  uint32_t server_time();
  bool full_screen_app_active();
  // The executable's file name of a process; empty when unknown.
  std::string process_exe_name(uint32_t pid);

  // The active monitors (RandR); empty when they cannot be read.
  std::vector<ScreenRect> monitor_rects();
  // Refresh rate of the monitor that holds most of rect, in Hz; 60 when unknown.
  double refresh_rate_hz(ScreenRect rect);
  // True when an EWMH window manager runs (a live _NET_SUPPORTING_WM_CHECK).
  bool window_manager_running();

 private:
  // The frame with the client's shadow margin, if it draws one.
  std::optional<ScreenRect> outer_frame_rect(WindowHandle w);
  // The root's mapped children that take input, top to bottom; only the popups with
  // `popups_only`.
  std::vector<WindowHandle> mapped_root_children(bool popups_only);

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
