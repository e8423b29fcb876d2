#pragma once
// What tells the window sweep that the desktop changed, as events on the sweep's own connection:
// the root window's structure and properties (windows made, mapped, moved, restacked, the client
// list, the active window, the screen's size), the properties of each watched window (title,
// state, desktop) and damage to its contents. With nothing changing nothing arrives, so the
// sweep can sleep until something does instead of looking every 250 ms.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <unordered_map>
#include <vector>

#include "base/screen_rect.h"

namespace bw {

class X11Connection;

class X11DesktopChanges {
 public:
  // Selects the root window's events; the server must offer DAMAGE (see ok()).
  explicit X11DesktopChanges(X11Connection& conn);
  ~X11DesktopChanges();
  X11DesktopChanges(const X11DesktopChanges&) = delete;
  X11DesktopChanges& operator=(const X11DesktopChanges&) = delete;

  // False without the DAMAGE extension: changes of a window's contents could not be seen.
  bool ok() const { return damage_event_ != 0; }
  // Readable when events arrive; events already read are taken by take() first.
  int fd() const;
  // Reads every event that arrived; true when one of them is a change.
  bool take();
  // Watches these client windows (their properties, and damage to their top-level windows) and
  // no others.
  void watch(const std::vector<WindowHandle>& clients);

 private:
  struct Watched {
    xcb_window_t top = 0;
    xcb_damage_damage_t damage = 0;
  };
  void forget(xcb_window_t client, const Watched& w);

  X11Connection& conn_;
  uint8_t damage_event_ = 0;  // the DAMAGE extension's first event; 0 without it
  std::unordered_map<xcb_window_t, Watched> watched_;
};

}  // namespace bw
