#include "x11/x11_window_events.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "x11/x11_connection.h"
#include "x11/x11_window_tree.h"

namespace bw {

namespace {

constexpr uint32_t ALL_DESKTOPS = 0xFFFFFFFF;
constexpr uint32_t ROOT_EVENTS =
    XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;

void select_events(X11Connection& c, xcb_window_t w, uint32_t mask) {
  // Unchecked: a window that is already gone answers with an error event, which drain() drops.
  xcb_change_window_attributes(c.xcb(), w, XCB_CW_EVENT_MASK, &mask);
}

// Within one batch, a window that is minimized is reported as minimized before it is reported
// hidden, whatever order the window manager changed its state and unmapped it in, so the
// watcher sees the minimize first.
void minimize_before_hide(std::vector<X11WindowEvent>& out, size_t from) {
  for (size_t i = from; i < out.size(); ++i) {
    if (out[i].kind != X11WindowEventKind::Minimize) continue;
    for (size_t j = from; j < i; ++j) {
      if (out[j].kind == X11WindowEventKind::Hide && out[j].window == out[i].window) {
        X11WindowEvent m = out[i];
        out.erase(out.begin() + std::ptrdiff_t(i));
        out.insert(out.begin() + std::ptrdiff_t(j), m);
        break;
      }
    }
  }
}

}  // namespace

const char* window_event_kind_name(X11WindowEventKind kind) {
  switch (kind) {
    case X11WindowEventKind::Destroy:
      return "destroy";
    case X11WindowEventKind::Hide:
      return "hide";
    case X11WindowEventKind::Show:
      return "show";
    case X11WindowEventKind::Location:
      return "location";
    case X11WindowEventKind::Foreground:
      return "foreground";
    case X11WindowEventKind::Minimize:
      return "minimize";
    case X11WindowEventKind::Cloak:
      return "cloak";
    case X11WindowEventKind::Uncloak:
      return "uncloak";
  }
  return "?";
}

X11WindowEvents::X11WindowEvents(X11Connection& conn)
    : conn_(conn),
      queries_(conn),
      showing_desktop_atom_(conn.intern("_NET_SHOWING_DESKTOP")),
      own_pid_(uint32_t(getpid())) {}

Result<std::unique_ptr<X11WindowEvents>> X11WindowEvents::create(X11Connection& conn) {
  std::unique_ptr<X11WindowEvents> s(new X11WindowEvents(conn));
  const uint32_t mask = ROOT_EVENTS;
  xcb_generic_error_t* err = xcb_request_check(
      conn.xcb(),
      xcb_change_window_attributes_checked(conn.xcb(), conn.root(), XCB_CW_EVENT_MASK, &mask));
  if (err) {
    std::free(err);
    return Err("无法监听 X 窗口事件");
  }
  s->current_desktop_ = conn.cardinal(conn.root(), conn.atoms()._NET_CURRENT_DESKTOP);
  s->active_ = conn.window_property(conn.root(), conn.atoms()._NET_ACTIVE_WINDOW).value_or(0);
  s->showing_desktop_ = conn.cardinal(conn.root(), s->showing_desktop_atom_).value_or(0) != 0;
  s->scan_existing();
  return s;
}

X11WindowEvents::~X11WindowEvents() {
  if (!conn_.broken()) {
    select_events(conn_, conn_.root(), 0);
    xcb_flush(conn_.xcb());
  }
}

int X11WindowEvents::fd() const { return conn_.fd(); }

size_t X11WindowEvents::tracked_count() const {
  return size_t(std::count_if(windows_.begin(), windows_.end(),
                              [](const auto& kv) { return kv.second.confirmed; }));
}

void X11WindowEvents::scan_existing() {
  wm_running_ = queries_.window_manager_running();
  std::vector<xcb_window_t> clients;
  if (wm_running_) clients = conn_.u32_list(conn_.root(), conn_.atoms()._NET_CLIENT_LIST);
  // The root's own children: every client when no window manager runs, else the popups that
  // bypass it (menus, tooltips), which it never lists.
  xcb_generic_error_t* err = nullptr;
  XcbReply<xcb_query_tree_reply_t> t(
      xcb_query_tree_reply(conn_.xcb(), xcb_query_tree(conn_.xcb(), conn_.root()), &err));
  std::free(err);
  std::vector<xcb_window_t> kids;
  if (t) {
    const xcb_window_t* first = xcb_query_tree_children(t.get());
    kids.assign(first, first + xcb_query_tree_children_length(t.get()));
  }
  std::vector<X11WindowEvent> none;
  for (xcb_window_t c : kids) {
    auto attrs = window_attributes(conn_, c);
    if (!attrs || (wm_running_ && !attrs->override_redirect)) continue;
    track(c, 0, false);
    confirm(c, none);
    // Without a window manager, the windows shown before the watch are named in front as their
    // maps would have named them: in their stacking order, the one on top last.
    const auto it = windows_.find(c);
    if (!wm_running_ && !attrs->override_redirect && it != windows_.end() && it->second.mapped &&
        !it->second.own) {
      shown_at_start_.push_back(c);
    }
  }
  for (xcb_window_t c : clients) {
    auto attrs = window_attributes(conn_, c);
    if (!attrs || attrs->override_redirect) continue;
    auto top = top_level_of(conn_, c);
    if (!top) continue;
    track(c, *top != c ? *top : 0, false);
    confirm(c, none);
  }
}

void X11WindowEvents::track(xcb_window_t w, xcb_window_t frame, bool confirmed) {
  auto [it, added] = windows_.try_emplace(w);
  if (added) {
    select_events(conn_, w,
                  XCB_EVENT_MASK_PROPERTY_CHANGE | (frame ? XCB_EVENT_MASK_STRUCTURE_NOTIFY : 0));
  }
  if (frame && it->second.frame != frame) set_frame(w, frame);
  it->second.confirmed = it->second.confirmed || confirmed;
}

void X11WindowEvents::set_frame(xcb_window_t client, xcb_window_t frame) {
  Tracked& t = windows_[client];
  if (t.frame) frame_to_client_.erase(t.frame);
  t.frame = frame;
  if (frame) {
    frame_to_client_[frame] = client;
    // Inside a frame, the root no longer sees the client's own structure changes.
    select_events(conn_, client, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  }
}

void X11WindowEvents::confirm(xcb_window_t w, std::vector<X11WindowEvent>& out) {
  auto attrs = window_attributes(conn_, w);
  if (!attrs) {
    forget(w);  // gone before it could be looked at
    return;
  }
  Tracked& t = windows_[w];
  t.confirmed = true;
  t.mapped = attrs->viewable;
  t.minimized = queries_.is_minimized(w);
  t.desktop = conn_.cardinal(w, conn_.atoms()._NET_WM_DESKTOP);
  t.own = window_pid_of(conn_, w) == own_pid_;
  if (t.mapped) emit(out, X11WindowEventKind::Show, w, conn_.estimated_server_time(), t.own);
}

void X11WindowEvents::forget(xcb_window_t w) {
  auto it = windows_.find(w);
  if (it == windows_.end()) return;
  if (it->second.frame) frame_to_client_.erase(it->second.frame);
  windows_.erase(it);
}

X11WindowEvents::Tracked* X11WindowEvents::client_of(xcb_window_t w, xcb_window_t* client) {
  xcb_window_t c = w;
  if (auto f = frame_to_client_.find(w); f != frame_to_client_.end()) c = f->second;
  auto it = windows_.find(c);
  if (it == windows_.end() || !it->second.confirmed) return nullptr;
  *client = c;
  return &it->second;
}

bool X11WindowEvents::cloaked(const Tracked& t) const {
  return t.desktop && *t.desktop != ALL_DESKTOPS && current_desktop_ &&
         *current_desktop_ != *t.desktop;
}

void X11WindowEvents::emit(std::vector<X11WindowEvent>& out, X11WindowEventKind kind,
                           xcb_window_t w, uint32_t time, bool own) {
  // A move of a framed window arrives twice (the frame, then the window manager's note to the
  // client); one record is enough.
  if (kind == X11WindowEventKind::Location && out.size() > batch_start_ &&
      out.back().kind == X11WindowEventKind::Location && out.back().window == w) {
    out.back().time_ms = time;
    return;
  }
  const auto it = windows_.find(w);
  const bool elsewhere =
      kind == X11WindowEventKind::Hide && it != windows_.end() && cloaked(it->second);
  out.push_back({kind, WindowHandle(w), time, own, elsewhere});
}

void X11WindowEvents::emit_foreground(std::vector<X11WindowEvent>& out, xcb_window_t active,
                                      uint32_t time) {
  auto it = windows_.find(active);
  if (it == windows_.end() || !it->second.confirmed) {
    // A manager may go on naming the window it last focused after that window is gone (openbox
    // does until the focus moves again): a window that no longer exists is in front of nothing.
    xcb_generic_error_t* err = nullptr;
    XcbReply<xcb_get_window_attributes_reply_t> exists(xcb_get_window_attributes_reply(
        conn_.xcb(), xcb_get_window_attributes(conn_.xcb(), active), &err));
    std::free(err);
    if (!exists) {
      if (active == active_) active_ = 0;
      return;
    }
  }
  const bool own = it != windows_.end() && it->second.confirmed
                       ? it->second.own
                       : window_pid_of(conn_, active) == own_pid_;
  emit(out, X11WindowEventKind::Foreground, active, time, own);
}

void X11WindowEvents::drain(std::vector<X11WindowEvent>& out) {
  batch_start_ = out.size();
  reparented_.clear();
  // The window that had the focus before the watch began is the one the user goes on with until
  // the focus moves: named at once, as a change of focus would name it.
  if (!active_told_) {
    active_told_ = true;
    const uint32_t now = conn_.estimated_server_time();
    for (xcb_window_t w : shown_at_start_) emit(out, X11WindowEventKind::Foreground, w, now, false);
    shown_at_start_.clear();
    if (active_ != 0) emit_foreground(out, active_, now);
  }
  const bool was_showing_desktop = showing_desktop_;
  while (XcbEvent ev = conn_.next_event()) handle(ev.get(), out);
  const auto hides = [&] {
    return std::any_of(out.begin() + std::ptrdiff_t(batch_start_), out.end(),
                       [](const X11WindowEvent& e) { return e.kind == X11WindowEventKind::Hide; });
  };
  // A window manager that shows the desktop says so once it has hidden the windows: a round
  // trip brings in the rest of its burst before the hides are judged.
  if (hides()) {
    conn_.sync();
    while (XcbEvent ev = conn_.next_event()) handle(ev.get(), out);
  }
  moved_not_hidden(out);
  if (showing_desktop_ || was_showing_desktop) hidden_for_the_desktop(out);
  minimize_before_hide(out, batch_start_);
}

void X11WindowEvents::moved_not_hidden(std::vector<X11WindowEvent>& out) {
  if (reparented_.empty()) return;
  // A window manager that starts (or quits) moves every mapped window into its frame (or back
  // to the root): the server unmaps it for the move and maps it again in the same request. A
  // window that unmapped itself (withdrawn to a tray) and was then let go by its window manager
  // stays unmapped: that hide stands, however soon the manager moved it.
  const auto from = out.begin() + std::ptrdiff_t(batch_start_);
  const auto moved = [&](const X11WindowEvent& e) {
    if (e.kind != X11WindowEventKind::Hide) return false;
    const xcb_window_t w = xcb_window_t(e.window);
    if (std::find(reparented_.begin(), reparented_.end(), w) == reparented_.end()) return false;
    const std::optional<WindowAttributes> a = window_attributes(conn_, w);
    if (!a || !a->mapped) return false;
    // Its map in the new parent may have come before its events there were selected.
    if (auto it = windows_.find(w); it != windows_.end()) it->second.mapped = true;
    return true;
  };
  out.erase(std::remove_if(from, out.end(), moved), out.end());
}

void X11WindowEvents::hidden_for_the_desktop(std::vector<X11WindowEvent>& out) {
  // Windows hidden to show the desktop come back when it is no longer shown: none of them is
  // closed, whatever the window manager did to its state. A window that was destroyed is.
  const auto from = out.begin() + std::ptrdiff_t(batch_start_);
  const auto hidden = [&](const X11WindowEvent& e) {
    if (e.kind != X11WindowEventKind::Hide) return false;
    const bool destroyed = std::any_of(from, out.end(), [&](const X11WindowEvent& d) {
      return d.kind == X11WindowEventKind::Destroy && d.window == e.window;
    });
    return !destroyed && window_attributes(conn_, xcb_window_t(e.window)).has_value();
  };
  out.erase(std::remove_if(from, out.end(), hidden), out.end());
}

void X11WindowEvents::handle(const xcb_generic_event_t* ev, std::vector<X11WindowEvent>& out) {
  const xcb_window_t root = conn_.root();
  switch (ev->response_type & 0x7f) {
    case 0:
      return;  // an error: windows vanish between an event and the next request about them
    case XCB_CREATE_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(ev);
      if (e->parent != root) return;
      // With a window manager, a new child of the root may be its frame or a helper window;
      // the window becomes a client once the manager reparents or manages it. A popup that
      // bypasses the manager (a menu, a tooltip) is followed from the start.
      track(e->window, 0, false);
      if (!wm_running_ || e->override_redirect) confirm(e->window, out);
      return;
    }
    case XCB_DESTROY_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(ev);
      const uint32_t now = conn_.estimated_server_time();
      if (e->window == active_) active_ = 0;
      if (auto it = windows_.find(e->window); it != windows_.end()) {
        if (it->second.confirmed)
          emit(out, X11WindowEventKind::Destroy, e->window, now, it->second.own);
        forget(e->window);
        return;
      }
      if (auto f = frame_to_client_.find(e->window); f != frame_to_client_.end()) {
        const xcb_window_t client = f->second;
        frame_to_client_.erase(f);
        auto it = windows_.find(client);
        if (it == windows_.end()) return;
        it->second.frame = 0;
        // The client's own DestroyNotify normally comes first; this catches one missed while
        // its events were being selected.
        if (!window_attributes(conn_, client)) {
          if (client == active_) active_ = 0;
          if (it->second.confirmed)
            emit(out, X11WindowEventKind::Destroy, client, now, it->second.own);
          forget(client);
        }
      }
      return;
    }
    case XCB_UNMAP_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(ev);
      xcb_window_t client = 0;
      Tracked* t = client_of(e->window, &client);
      if (!t || !t->mapped) return;
      // The client went out of sight inside a frame that stays: shaded (xfwm4 unmaps the client
      // and says so in the same breath, before this round trip is answered), which is no hide;
      // it comes back with its map, which is then no show either.
      if (t->frame != 0 && e->window == client && queries_.is_shaded(client)) return;
      t->mapped = false;
      // The frame went while its client was still mapped: the window manager hides the window
      // (a minimize, another workspace, the desktop shown); the client itself did not go. The
      // hide is told once the client's state says why, and never when nothing does.
      if (t->frame != 0 && e->window == t->frame && !t->minimized && !cloaked(*t)) {
        t->hidden_by_manager = true;
        return;
      }
      emit(out, X11WindowEventKind::Hide, client, conn_.estimated_server_time(), t->own);
      return;
    }
    case XCB_MAP_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(ev);
      xcb_window_t client = 0;
      Tracked* t = client_of(e->window, &client);
      if (!t || t->mapped) return;
      t->mapped = true;
      t->hidden_by_manager = false;
      const uint32_t now = conn_.estimated_server_time();
      emit(out, X11WindowEventKind::Show, client, now, t->own);
      // Without a window manager nobody names an active window: a window just mapped lies on
      // top of the others, the one a user goes on with (not a menu or a tooltip over it).
      if (!wm_running_ && t->confirmed && !t->own && !e->override_redirect) {
        emit(out, X11WindowEventKind::Foreground, client, now, false);
      }
      return;
    }
    case XCB_CONFIGURE_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(ev);
      xcb_window_t client = 0;
      Tracked* t = client_of(e->window, &client);
      if (!t) return;
      emit(out, X11WindowEventKind::Location, client, conn_.estimated_server_time(), t->own);
      return;
    }
    case XCB_REPARENT_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(ev);
      const xcb_window_t w = e->window, p = e->parent;
      if (frame_to_client_.count(w)) return;  // a frame moving inside the manager's own tree
      reparented_.push_back(w);
      if (p == root) {
        // Back at the root (its window manager quit): the window is its own top level again.
        if (windows_.count(w)) {
          set_frame(w, 0);
        } else if (!e->override_redirect) {
          track(w, 0, false);
          if (!wm_running_) confirm(w, out);
        }
        return;
      }
      auto parent = windows_.find(p);
      if (parent != windows_.end() && parent->second.confirmed) {
        forget(w);  // embedded into another program's window: no longer a top level
        return;
      }
      if (parent != windows_.end()) windows_.erase(parent);  // it was the manager's frame
      const bool known = windows_.count(w) && windows_[w].confirmed;
      track(w, p, false);
      if (!known) confirm(w, out);
      return;
    }
    case XCB_PROPERTY_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
      conn_.note_server_time(e->time);
      if (e->window == root) {
        on_root_property(e->atom, e->time, out);
      } else if (windows_.count(e->window)) {
        on_client_property(e->window, e->atom, e->time, out);
      }
      return;
    }
    default:
      return;
  }
}

void X11WindowEvents::on_root_property(xcb_atom_t atom, uint32_t time,
                                       std::vector<X11WindowEvent>& out) {
  const X11Atoms& a = conn_.atoms();
  if (atom == a._NET_ACTIVE_WINDOW) {
    const xcb_window_t active = conn_.window_property(conn_.root(), atom).value_or(0);
    if (active == active_) return;
    active_ = active;
    if (active != 0) emit_foreground(out, active, time);
  } else if (atom == a._NET_CURRENT_DESKTOP) {
    std::vector<std::pair<xcb_window_t, bool>> before;
    for (const auto& [w, t] : windows_) {
      if (t.confirmed) before.emplace_back(w, cloaked(t));
    }
    current_desktop_ = conn_.cardinal(conn_.root(), atom);
    for (const auto& [w, was] : before) {
      Tracked& t = windows_[w];
      const bool now = cloaked(t);
      if (now != was)
        emit(out, now ? X11WindowEventKind::Cloak : X11WindowEventKind::Uncloak, w, time, t.own);
      if (now) hide_told(w, t, time, out);
    }
  } else if (atom == showing_desktop_atom_) {
    showing_desktop_ = conn_.cardinal(conn_.root(), atom).value_or(0) != 0;
  } else if (atom == a._NET_CLIENT_LIST) {
    sync_client_list(out);
  } else if (atom == a._NET_SUPPORTING_WM_CHECK) {
    wm_running_ = queries_.window_manager_running();
  }
}

void X11WindowEvents::on_client_property(xcb_window_t w, xcb_atom_t atom, uint32_t time,
                                         std::vector<X11WindowEvent>& out) {
  const X11Atoms& a = conn_.atoms();
  if (atom == a.WM_STATE && !windows_[w].confirmed) {
    // Managed by a window manager that did not (yet) report a reparent.
    if (auto top = top_level_of(conn_, w)) {
      track(w, *top != w ? *top : 0, false);
      confirm(w, out);
    }
    if (!windows_.count(w)) return;
  }
  Tracked& t = windows_[w];
  if (!t.confirmed) return;
  if (atom == a.WM_STATE || atom == a._NET_WM_STATE) {
    const bool minimized = queries_.is_minimized(w);
    if (minimized && !t.minimized) emit(out, X11WindowEventKind::Minimize, w, time, t.own);
    t.minimized = minimized;
    if (minimized) hide_told(w, t, time, out);
  } else if (atom == a._NET_WM_DESKTOP) {
    const bool was = cloaked(t);
    t.desktop = conn_.cardinal(w, atom);
    const bool now = cloaked(t);
    if (now != was)
      emit(out, now ? X11WindowEventKind::Cloak : X11WindowEventKind::Uncloak, w, time, t.own);
    if (now) hide_told(w, t, time, out);
  }
}

void X11WindowEvents::hide_told(xcb_window_t w, Tracked& t, uint32_t time,
                                std::vector<X11WindowEvent>& out) {
  if (!t.hidden_by_manager) return;
  t.hidden_by_manager = false;
  emit(out, X11WindowEventKind::Hide, w, time, t.own);
}

void X11WindowEvents::sync_client_list(std::vector<X11WindowEvent>& out) {
  for (xcb_window_t c : conn_.u32_list(conn_.root(), conn_.atoms()._NET_CLIENT_LIST)) {
    auto it = windows_.find(c);
    if (it != windows_.end() && it->second.confirmed) continue;
    auto top = top_level_of(conn_, c);
    if (!top) continue;
    if (*top != c) windows_.erase(*top);  // the frame, if it was taken for a window
    track(c, *top != c ? *top : 0, false);
    confirm(c, out);
  }
}

}  // namespace bw
