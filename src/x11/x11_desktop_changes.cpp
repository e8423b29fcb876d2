#include "x11/x11_desktop_changes.h"

#include <algorithm>
#include <cstdlib>

#include "x11/x11_connection.h"
#include "x11/x11_window_tree.h"

namespace bw {
namespace {

constexpr uint32_t ROOT_EVENTS = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                 XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;

void select_input(const X11Connection& c, xcb_window_t w, uint32_t mask) {
  xcb_change_window_attributes(c.xcb(), w, XCB_CW_EVENT_MASK, &mask);
}

}  // namespace

X11DesktopChanges::X11DesktopChanges(X11Connection& conn) : conn_(conn) {
  xcb_connection_t* c = conn_.xcb();
  damage_event_ = damage_first_event(conn_);
  select_input(conn_, conn_.root(), ROOT_EVENTS);
  xcb_flush(c);
}

X11DesktopChanges::~X11DesktopChanges() {
  if (conn_.broken()) return;
  for (const auto& [client, w] : watched_) forget(client, w);
  select_input(conn_, conn_.root(), XCB_EVENT_MASK_NO_EVENT);
  xcb_flush(conn_.xcb());
}

int X11DesktopChanges::fd() const { return conn_.fd(); }

void X11DesktopChanges::forget(xcb_window_t client, const Watched& w) {
  // Errors for windows already gone come back as events, which take() drops.
  if (w.damage) xcb_damage_destroy(conn_.xcb(), w.damage);
  select_input(conn_, client, XCB_EVENT_MASK_NO_EVENT);
}

bool X11DesktopChanges::take() {
  bool changed = false;
  const xcb_window_t root = conn_.root();
  while (XcbEvent ev = conn_.next_event()) {
    const uint8_t type = ev->response_type & 0x7f;
    if (damage_event_ != 0 && type == damage_event_ + XCB_DAMAGE_NOTIFY) {
      auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(ev.get());
      // Reported once until taken away: the next change of the contents reports again.
      xcb_damage_subtract(conn_.xcb(), d->damage, XCB_NONE, XCB_NONE);
      changed = true;
      continue;
    }
    switch (type) {
      case XCB_CREATE_NOTIFY:
      case XCB_DESTROY_NOTIFY:
      case XCB_MAP_NOTIFY:
      case XCB_UNMAP_NOTIFY:
      case XCB_CONFIGURE_NOTIFY:
      case XCB_CIRCULATE_NOTIFY:
        changed = true;
        break;
      case XCB_REPARENT_NOTIFY: {
        // A client moved into another frame: its damage watches the old one.
        auto* r = reinterpret_cast<xcb_reparent_notify_event_t*>(ev.get());
        if (auto it = watched_.find(r->window); it != watched_.end()) {
          forget(it->first, it->second);
          watched_.erase(it);
        }
        changed = true;
        break;
      }
      case XCB_PROPERTY_NOTIFY: {
        // The root's and the watched windows'; the connection's own clock window is not news.
        auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev.get());
        if (p->window == root || watched_.contains(p->window)) changed = true;
        break;
      }
      default:
        break;  // errors of requests on windows that are gone, and anything else
    }
  }
  xcb_flush(conn_.xcb());
  return changed;
}

void X11DesktopChanges::watch(const std::vector<WindowHandle>& clients) {
  xcb_connection_t* c = conn_.xcb();
  for (auto it = watched_.begin(); it != watched_.end();) {
    if (std::find(clients.begin(), clients.end(), WindowHandle(it->first)) == clients.end()) {
      forget(it->first, it->second);
      it = watched_.erase(it);
    } else {
      ++it;
    }
  }
  for (WindowHandle handle : clients) {
    const auto client = xcb_window_t(handle);
    if (watched_.contains(client)) continue;
    Watched w;
    w.top = top_level_of(conn_, client).value_or(client);
    select_input(conn_, client, XCB_EVENT_MASK_PROPERTY_CHANGE);
    if (damage_event_ != 0) {
      w.damage = xcb_generate_id(c);
      xcb_damage_create(c, w.damage, w.top, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    }
    watched_.emplace(client, w);
  }
  xcb_flush(c);
}

}  // namespace bw
