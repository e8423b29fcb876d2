#include "x11/x11_window_system.h"

#include <algorithm>

#include "overlay/watcher.h"
#include "x11/x11_capture.h"
#include "x11/x11_connection.h"
#include "x11/x11_desktop_changes.h"
#include "x11/x11_window_tree.h"

namespace bw {

namespace {

WindowRect to_window_rect(ScreenRect r) { return {r.left, r.top, r.right, r.bottom}; }
ScreenRect to_screen_rect(WindowRect r) { return {r.left, r.top, r.right, r.bottom}; }

std::optional<WindowRect> to_window_rect(std::optional<ScreenRect> r) {
  if (!r) return std::nullopt;
  return to_window_rect(*r);
}

std::optional<WindowEventKind> watcher_kind(X11WindowEventKind kind) {
  switch (kind) {
    case X11WindowEventKind::Destroy:
      return WindowEventKind::Destroy;
    case X11WindowEventKind::Hide:
      return WindowEventKind::Hide;
    case X11WindowEventKind::Show:
      return WindowEventKind::Show;
    case X11WindowEventKind::Location:
      return WindowEventKind::Location;
    case X11WindowEventKind::Foreground:
      return WindowEventKind::Foreground;
    case X11WindowEventKind::Minimize:
      return WindowEventKind::MinimizeStart;
    case X11WindowEventKind::Cloak:
      return WindowEventKind::Cloaked;
    case X11WindowEventKind::Uncloak:
      return WindowEventKind::Uncloaked;
  }
  return std::nullopt;
}

}  // namespace

Result<std::shared_ptr<X11WindowSystem>> X11WindowSystem::open(const char* display) {
  auto conn = X11Connection::open(display);
  if (!conn.ok()) return Err(conn.error());
  return std::shared_ptr<X11WindowSystem>(new X11WindowSystem(std::move(conn).value()));
}

X11WindowSystem::X11WindowSystem(std::unique_ptr<X11Connection> owned)
    : owned_(std::move(owned)), conn_(*owned_), queries_(conn_) {}

X11WindowSystem::X11WindowSystem(X11Connection& conn) : conn_(conn), queries_(conn) {}

// The capture holds a reference to the connection: it goes first.
X11WindowSystem::~X11WindowSystem() {
  changes_.reset();
  capture_.reset();
}

WindowStanding X11WindowSystem::window_standing(WindowHandle w) {
  return queries_.window_standing(w);
}

std::optional<WindowRect> X11WindowSystem::window_frame_rect(WindowHandle w) {
  return to_window_rect(queries_.window_frame_rect(w));
}

std::optional<WindowRect> X11WindowSystem::window_outer_rect(WindowHandle w) {
  // The rectangle that the capture reads whole: the window manager's frame, or the client.
  auto top = top_level_of(conn_, xcb_window_t(w));
  if (!top) return std::nullopt;
  return to_window_rect(window_root_rect(conn_, *top));
}

bool X11WindowSystem::is_full_screen_window(WindowHandle w, WindowRect rect,
                                            std::string_view class_name) {
  return queries_.is_full_screen_window(w, to_screen_rect(rect), class_name);
}

double X11WindowSystem::monitor_scale(WindowRect rect) {
  return std::max(1.0, double(queries_.monitor_for_rect(to_screen_rect(rect)).scale));
}

bool X11WindowSystem::is_minimized(WindowHandle w) { return queries_.is_minimized(w); }

bool X11WindowSystem::is_cloaked(WindowHandle w) { return queries_.is_cloaked(w); }

bool X11WindowSystem::is_topmost(WindowHandle w) { return queries_.is_topmost(w); }

uint32_t X11WindowSystem::window_pid(WindowHandle w) { return queries_.window_pid(w); }

std::string X11WindowSystem::exe_name_for_pid(uint32_t pid) {
  return queries_.process_exe_name(pid);
}

std::string X11WindowSystem::window_title(WindowHandle w) { return queries_.window_title(w); }

std::string X11WindowSystem::window_class_name(WindowHandle w) {
  return queries_.window_class_name(w);
}

std::vector<WindowHandle> X11WindowSystem::client_windows() { return queries_.client_windows(); }

std::optional<CursorPos> X11WindowSystem::cursor_position() {
  auto p = queries_.cursor_position();
  if (!p) return std::nullopt;
  return CursorPos{p->x, p->y};
}

uint32_t X11WindowSystem::event_clock_ms() { return queries_.server_time(); }

bool X11WindowSystem::full_screen_busy() { return queries_.full_screen_app_active(); }

X11DesktopChanges* X11WindowSystem::changes() {
  if (!owned_ || changes_tried_) return changes_.get();
  changes_tried_ = true;
  changes_ = std::make_unique<X11DesktopChanges>(conn_);
  if (!changes_->ok()) changes_.reset();
  return changes_.get();
}

int X11WindowSystem::change_fd() { return changes() ? changes_->fd() : -1; }

bool X11WindowSystem::take_changes() { return changes() ? changes_->take() : true; }

void X11WindowSystem::watch_changes(const std::vector<WindowHandle>& clients) {
  if (changes()) changes_->watch(clients);
}

std::optional<BgraPicture> X11WindowSystem::capture_window(WindowHandle w) {
  if (!capture_) capture_ = std::make_unique<X11Capture>(conn_);
  // No crop: the whole top-level window, which the sweep crops to the frame itself.
  return capture_->take_window_snapshot(w, std::nullopt);
}

void translate_window_events(const std::vector<X11WindowEvent>& in,
                             std::unordered_map<WindowHandle, uint32_t>& cloaks,
                             std::vector<WindowEvent>& out) {
  for (const X11WindowEvent& e : in) {
    const auto kind = watcher_kind(e.kind);
    if (!kind) continue;
    switch (*kind) {
      case WindowEventKind::Cloaked:
        cloaks[e.window] = e.time_ms;
        break;
      case WindowEventKind::Hide:
        if (auto it = cloaks.find(e.window); it != cloaks.end()) {
          if (uint32_t(e.time_ms - it->second) < CLOAK_HIDE_MS) {
            out.push_back({WindowEventKind::Uncloaked, e.window, e.time_ms, e.own});
          }
          cloaks.erase(it);
        }
        break;
      case WindowEventKind::Uncloaked:
      case WindowEventKind::Destroy:
        cloaks.erase(e.window);
        break;
      default:
        break;
    }
    out.push_back({*kind, e.window, e.time_ms, e.own, e.elsewhere});
  }
}

Result<std::unique_ptr<X11WindowWatch>> X11WindowWatch::open(const char* display) {
  auto conn = X11Connection::open(display);
  if (!conn.ok()) return Err(conn.error());
  return std::unique_ptr<X11WindowWatch>(new X11WindowWatch(std::move(conn).value()));
}

X11WindowWatch::X11WindowWatch(std::unique_ptr<X11Connection> conn)
    : conn_(std::move(conn)), windows_(std::make_unique<X11WindowSystem>(*conn_)) {}

X11WindowWatch::~X11WindowWatch() {
  source_.reset();
  windows_.reset();
}

Result<void> X11WindowWatch::select_events() {
  if (source_) return {};
  auto source = X11WindowEvents::create(*conn_);
  if (!source.ok()) return Err(source.error());
  source_ = std::move(source).value();
  return {};
}

void X11WindowWatch::unselect_events() {
  source_.reset();
  cloaks_.clear();
}

void X11WindowWatch::drain(std::vector<WindowEvent>& out) {
  if (!source_) return;
  batch_.clear();
  source_->drain(batch_);
  translate_window_events(batch_, cloaks_, out);
}

int X11WindowWatch::wait_fd() const { return conn_->fd(); }

bool X11WindowWatch::events_waiting() { return conn_->events_waiting(); }

}  // namespace bw
