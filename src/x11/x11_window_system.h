#pragma once
// The watcher's window system on X11: the queries, pictures and window events of the X11 layer
// in the form the watcher and the window sweep take them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "overlay/window_system.h"
#include "x11/x11_window_events.h"
#include "x11/x11_window_queries.h"

namespace bw {

class X11Capture;
class X11Connection;
class X11DesktopChanges;

class X11WindowSystem final : public WindowSystem {
 public:
  // With a connection of its own, for a thread of its own (the window sweep).
  static Result<std::shared_ptr<X11WindowSystem>> open(const char* display = nullptr);
  // Over the caller's connection, which must outlive it and stay on the caller's thread.
  explicit X11WindowSystem(X11Connection& conn);
  ~X11WindowSystem() override;
  X11WindowSystem(const X11WindowSystem&) = delete;
  X11WindowSystem& operator=(const X11WindowSystem&) = delete;

  WindowStanding window_standing(WindowHandle w) override;
  std::optional<WindowRect> window_frame_rect(WindowHandle w) override;
  std::optional<WindowRect> window_outer_rect(WindowHandle w) override;
  bool is_full_screen_window(WindowHandle w, WindowRect rect, std::string_view class_name) override;
  double monitor_scale(WindowRect rect) override;
  bool is_minimized(WindowHandle w) override;
  bool is_cloaked(WindowHandle w) override;
  bool is_topmost(WindowHandle w) override;
  uint32_t window_pid(WindowHandle w) override;
  std::string exe_name_for_pid(uint32_t pid) override;
  std::string window_title(WindowHandle w) override;
  std::string window_class_name(WindowHandle w) override;
  std::vector<WindowHandle> client_windows() override;
  std::optional<CursorPos> cursor_position() override;
  uint32_t event_clock_ms() override;
  bool full_screen_busy() override;
  std::optional<BgraPicture> capture_window(WindowHandle w) override;
  // Only on a connection of its own (the sweep's), on a server with DAMAGE.
  int change_fd() override;
  bool take_changes() override;
  void watch_changes(const std::vector<WindowHandle>& clients) override;

  X11Connection& connection() const { return conn_; }

 private:
  X11WindowSystem(std::unique_ptr<X11Connection> owned);
  // Made on first use; none on a borrowed connection or without DAMAGE.
  X11DesktopChanges* changes();

  std::unique_ptr<X11Connection> owned_;
  X11Connection& conn_;
  X11WindowQueries queries_;
  std::unique_ptr<X11Capture> capture_;  // made with the first picture
  std::unique_ptr<X11DesktopChanges> changes_;
  bool changes_tried_ = false;
};

// Turns the X11 event source's records into the watcher's events, in order. A window manager
// unmaps a window as it leaves the current desktop: a cloak that a hide follows within
// CLOAK_HIDE_MS is withdrawn (an Uncloaked goes before the Hide), so the watcher judges that hide
// by where the window is now rather than count it as a close. `cloaks` holds the forwarded cloaks
// by event time from one batch to the next.
void translate_window_events(const std::vector<X11WindowEvent>& in,
                             std::unordered_map<WindowHandle, uint32_t>& cloaks,
                             std::vector<WindowEvent>& out);

// The watch on X11: the root window's events on a connection of its own.
class X11WindowWatch final : public WindowWatch {
 public:
  static Result<std::unique_ptr<X11WindowWatch>> open(const char* display = nullptr);
  ~X11WindowWatch() override;
  X11WindowWatch(const X11WindowWatch&) = delete;
  X11WindowWatch& operator=(const X11WindowWatch&) = delete;

  WindowSystem& windows() override { return *windows_; }
  Result<void> select_events() override;
  void unselect_events() override;
  bool selected() const { return source_ != nullptr; }
  void drain(std::vector<WindowEvent>& out) override;
  int wait_fd() const override;
  bool events_waiting() override;

 private:
  explicit X11WindowWatch(std::unique_ptr<X11Connection> conn);

  std::unique_ptr<X11Connection> conn_;
  std::unique_ptr<X11WindowSystem> windows_;
  std::unique_ptr<X11WindowEvents> source_;
  std::unordered_map<WindowHandle, uint32_t> cloaks_;
  std::vector<X11WindowEvent> batch_;
};

}  // namespace bw
