#pragma once
// Low-level walks of the X window tree shared by the queries, the capture and the event source.

#include <xcb/xcb.h>

#include <optional>
#include <vector>

#include "x11/x11_connection.h"
#include "x11/x11_window_queries.h"

namespace bw {

// The ancestor of w that is a direct child of the root (w itself when it is one); none when w
// is the root or is gone.
std::optional<xcb_window_t> top_level_of(const X11Connection& c, xcb_window_t w);

// The outer rectangle of a window (border included) in root coordinates.
std::optional<ScreenRect> window_root_rect(const X11Connection& c, xcb_window_t w);

// _NET_FRAME_EXTENTS: left, right, top, bottom.
struct FrameExtents {
  uint32_t left = 0, right = 0, top = 0, bottom = 0;
  bool any() const { return left || right || top || bottom; }
};
std::optional<FrameExtents> frame_extents(const X11Connection& c, xcb_window_t w);

std::vector<xcb_atom_t> net_wm_states(const X11Connection& c, xcb_window_t w);
std::vector<xcb_atom_t> window_types(const X11Connection& c, xcb_window_t w);
// One of the types that never make a candidate (desktop, dock, menus, tooltips, ...).
bool has_excluded_type(const X11Connection& c, xcb_window_t w);

// The process of the client that created w: X-Resource first, then _NET_WM_PID; 0 unknown.
uint32_t window_pid_of(const X11Connection& c, xcb_window_t w);

// Viewable (mapped with all ancestors), override-redirect flag and class; none when gone.
struct WindowAttributes {
  bool viewable = false;
  bool mapped = false;
  bool override_redirect = false;
  bool input_only = false;
};
std::optional<WindowAttributes> window_attributes(const X11Connection& c, xcb_window_t w);

// The root's children bottom to top (the stacking order); empty when they cannot be read.
std::vector<xcb_window_t> root_children(const X11Connection& c);

// The DAMAGE extension's first event on the connection; 0 when the server offers none.
uint8_t damage_first_event(const X11Connection& c);

}  // namespace bw
