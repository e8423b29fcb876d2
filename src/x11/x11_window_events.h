#pragma once
// The watcher's window events: what happens to top-level windows, read from the X server and
// handed on as plain records. Structure changes come from SubstructureNotify on the root (which
// sees window-manager frames, or the clients themselves when nothing reparents them) and from
// StructureNotify on reparented clients; focus, minimizing and virtual desktops come from
// property changes on the root and on each client. Records always name the client window, even
// when the event was about its frame.

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "x11/x11_window_queries.h"

namespace bw {

class X11Connection;

enum class X11WindowEventKind : uint8_t {
  Destroy,     // the window was destroyed
  Hide,        // unmapped (closed to a tray, withdrawn, minimized, or its desktop left)
  Show,        // mapped
  Location,    // moved or resized
  Foreground,  // became the active window (without a window manager: was mapped)
  Minimize,    // iconified
  Cloak,       // now on another virtual desktop than the current one
  Uncloak,     // back on the current desktop
};

const char* window_event_kind_name(X11WindowEventKind kind);

struct X11WindowEvent {
  X11WindowEventKind kind = X11WindowEventKind::Show;
  WindowHandle window = 0;
  // The server's millisecond clock when the event happened; structure events carry no time of
  // their own and get the server time at which they were read.
  uint32_t time_ms = 0;
  // A window of this process.
  bool own = false;
  // A hide of a window on another virtual desktop as the events read so far place it: its
  // window manager took it off the desktop shown. Read when the hide is told, not later, when
  // the desktop may have been switched back.
  bool elsewhere = false;
};

// Where the watcher gets its events from (tests give it a fake).
class WindowEventSource {
 public:
  virtual ~WindowEventSource() = default;
  // Readable when events may be waiting.
  virtual int fd() const = 0;
  // Appends the records of everything received so far, in the order it happened.
  virtual void drain(std::vector<X11WindowEvent>& out) = 0;
};

class X11WindowEvents final : public WindowEventSource {
 public:
  // Starts listening; the connection must outlive the source and is used by it for the
  // queries that events need (so the caller handles no other events of that connection).
  static Result<std::unique_ptr<X11WindowEvents>> create(X11Connection& conn);
  ~X11WindowEvents() override;
  X11WindowEvents(const X11WindowEvents&) = delete;
  X11WindowEvents& operator=(const X11WindowEvents&) = delete;

  // Readable when the server has sent something; call drain() then, and also after any other
  // use of the connection (replies can bring events along).
  int fd() const override;
  void drain(std::vector<X11WindowEvent>& out) override;

  // Number of client windows followed (for diagnostics and tests).
  size_t tracked_count() const;

 private:
  struct Tracked {
    xcb_window_t frame = 0;  // the window manager's frame, 0 when none
    bool confirmed = false;  // known to be a client, not a frame or helper window
    bool mapped = false;
    bool minimized = false;
    // Its frame was taken away while it was mapped, and no hide told yet.
    bool hidden_by_manager = false;
    std::optional<uint32_t> desktop;
    bool own = false;
  };

  explicit X11WindowEvents(X11Connection& conn);
  void scan_existing();
  void track(xcb_window_t w, xcb_window_t frame, bool confirmed);
  void confirm(xcb_window_t w, std::vector<X11WindowEvent>& out);
  void set_frame(xcb_window_t client, xcb_window_t frame);
  void forget(xcb_window_t w);
  // The confirmed client an event window stands for: itself or the client in a frame.
  Tracked* client_of(xcb_window_t w, xcb_window_t* client);
  bool cloaked(const Tracked& t) const;
  void emit(std::vector<X11WindowEvent>& out, X11WindowEventKind kind, xcb_window_t w,
            uint32_t time, bool own);
  void handle(const xcb_generic_event_t* ev, std::vector<X11WindowEvent>& out);
  void on_root_property(xcb_atom_t atom, uint32_t time, std::vector<X11WindowEvent>& out);
  // The window the manager names active, as the foreground, when it still exists.
  void emit_foreground(std::vector<X11WindowEvent>& out, xcb_window_t active, uint32_t time);
  void on_client_property(xcb_window_t w, xcb_atom_t atom, uint32_t time,
                          std::vector<X11WindowEvent>& out);
  void sync_client_list(std::vector<X11WindowEvent>& out);
  // A window its manager hid is told hidden once its state says why (minimized, elsewhere).
  void hide_told(xcb_window_t w, Tracked& t, uint32_t time, std::vector<X11WindowEvent>& out);
  // Takes out of the batch the hides of windows that were only moved into or out of a frame.
  void moved_not_hidden(std::vector<X11WindowEvent>& out);
  // Takes out of the batch the hides of windows the window manager hid to show the desktop.
  void hidden_for_the_desktop(std::vector<X11WindowEvent>& out);

  X11Connection& conn_;
  X11WindowQueries queries_;
  const xcb_atom_t showing_desktop_atom_;
  std::unordered_map<xcb_window_t, Tracked> windows_;
  std::unordered_map<xcb_window_t, xcb_window_t> frame_to_client_;
  std::optional<uint32_t> current_desktop_;
  // The window last told in front, while it exists: once it is gone its id names nothing, and the
  // server gives it to the next program's window, whose focus is then a change.
  xcb_window_t active_ = 0;
  bool wm_running_ = false;
  bool active_told_ = false;      // the active window at the start was reported
  // Without a window manager: the windows shown at the start, bottom first, to be named in front.
  std::vector<xcb_window_t> shown_at_start_;
  bool showing_desktop_ = false;  // the window manager shows the desktop, its windows hidden
  uint32_t own_pid_ = 0;
  size_t batch_start_ = 0;  // records before this index in drain()'s output are the caller's
  std::vector<xcb_window_t> reparented_;  // the windows reparented in the batch being read
};

}  // namespace bw
