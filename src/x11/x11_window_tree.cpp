#include "x11/x11_window_tree.h"

#include <xcb/damage.h>
#include <xcb/res.h>

#include <algorithm>
#include <cstdlib>

namespace bw {

std::optional<xcb_window_t> top_level_of(const X11Connection& c, xcb_window_t w) {
  const xcb_window_t root = c.root();
  if (w == root || w == XCB_WINDOW_NONE) return std::nullopt;
  // Window managers nest clients a few levels deep at most; the bound guards a broken tree.
  for (int depth = 0; depth < 64; ++depth) {
    xcb_generic_error_t* err = nullptr;
    XcbReply<xcb_query_tree_reply_t> t(
        xcb_query_tree_reply(c.xcb(), xcb_query_tree(c.xcb(), w), &err));
    std::free(err);
    if (!t) return std::nullopt;
    if (t->parent == root) return w;
    if (t->parent == XCB_WINDOW_NONE) return std::nullopt;
    w = t->parent;
  }
  return std::nullopt;
}

std::optional<ScreenRect> window_root_rect(const X11Connection& c, xcb_window_t w) {
  xcb_generic_error_t* err = nullptr;
  XcbReply<xcb_get_geometry_reply_t> g(
      xcb_get_geometry_reply(c.xcb(), xcb_get_geometry(c.xcb(), w), &err));
  std::free(err);
  err = nullptr;
  if (!g) return std::nullopt;
  // Geometry is relative to the parent; the root-relative origin of the border's corner is the
  // translation of (-border, -border) in the window's own coordinates.
  const int16_t b = int16_t(g->border_width);
  XcbReply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(
      c.xcb(), xcb_translate_coordinates(c.xcb(), w, c.root(), int16_t(-b), int16_t(-b)), &err));
  std::free(err);
  if (!t) return std::nullopt;
  ScreenRect r;
  r.left = t->dst_x;
  r.top = t->dst_y;
  r.right = r.left + int32_t(g->width) + 2 * b;
  r.bottom = r.top + int32_t(g->height) + 2 * b;
  return r;
}

std::optional<FrameExtents> frame_extents(const X11Connection& c, xcb_window_t w) {
  std::vector<uint32_t> v = c.u32_list(w, c.atoms()._NET_FRAME_EXTENTS);
  if (v.size() < 4) return std::nullopt;
  return FrameExtents{v[0], v[1], v[2], v[3]};
}

std::vector<xcb_atom_t> net_wm_states(const X11Connection& c, xcb_window_t w) {
  auto p = c.property(w, c.atoms()._NET_WM_STATE, XCB_ATOM_ATOM);
  return p ? p->u32s() : std::vector<xcb_atom_t>{};
}

std::vector<xcb_atom_t> window_types(const X11Connection& c, xcb_window_t w) {
  auto p = c.property(w, c.atoms()._NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM);
  return p ? p->u32s() : std::vector<xcb_atom_t>{};
}

bool has_excluded_type(const X11Connection& c, xcb_window_t w) {
  const X11Atoms& a = c.atoms();
  const xcb_atom_t excluded[] = {
      a._NET_WM_WINDOW_TYPE_DESKTOP,       a._NET_WM_WINDOW_TYPE_DOCK,
      a._NET_WM_WINDOW_TYPE_TOOLBAR,       a._NET_WM_WINDOW_TYPE_MENU,
      a._NET_WM_WINDOW_TYPE_DROPDOWN_MENU, a._NET_WM_WINDOW_TYPE_POPUP_MENU,
      a._NET_WM_WINDOW_TYPE_TOOLTIP,       a._NET_WM_WINDOW_TYPE_NOTIFICATION,
      a._NET_WM_WINDOW_TYPE_COMBO,         a._NET_WM_WINDOW_TYPE_DND,
      a._NET_WM_WINDOW_TYPE_SPLASH};
  // The list is in order of preference; the first type the program knows decides, but any
  // excluded type is a strong enough hint that the window is not a document window.
  for (xcb_atom_t t : window_types(c, w)) {
    if (std::find(std::begin(excluded), std::end(excluded), t) != std::end(excluded)) return true;
  }
  return false;
}

uint32_t window_pid_of(const X11Connection& c, xcb_window_t w) {
  if (c.extensions().res) {
    xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    xcb_generic_error_t* err = nullptr;
    XcbReply<xcb_res_query_client_ids_reply_t> r(
        xcb_res_query_client_ids_reply(c.xcb(), xcb_res_query_client_ids(c.xcb(), 1, &spec), &err));
    std::free(err);
    if (r) {
      for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem;
           xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) >= 1) {
          uint32_t pid = *xcb_res_client_id_value_value(it.data);
          if (pid != 0) return pid;
        }
      }
    }
  }
  // Remote clients have no local pid; the property is the client's own word for it.
  return c.cardinal(w, c.atoms()._NET_WM_PID).value_or(0);
}

std::optional<WindowAttributes> window_attributes(const X11Connection& c, xcb_window_t w) {
  xcb_generic_error_t* err = nullptr;
  XcbReply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(c.xcb(), xcb_get_window_attributes(c.xcb(), w), &err));
  std::free(err);
  if (!a) return std::nullopt;
  WindowAttributes out;
  out.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
  out.mapped = a->map_state != XCB_MAP_STATE_UNMAPPED;
  out.override_redirect = a->override_redirect != 0;
  out.input_only = a->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
  return out;
}

std::vector<xcb_window_t> root_children(const X11Connection& c) {
  xcb_generic_error_t* err = nullptr;
  XcbReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(c.xcb(), xcb_query_tree(c.xcb(), c.root()), &err));
  std::free(err);
  if (!tree) return {};
  const xcb_window_t* first = xcb_query_tree_children(tree.get());
  return {first, first + xcb_query_tree_children_length(tree.get())};
}

uint8_t damage_first_event(const X11Connection& c) {
  xcb_connection_t* x = c.xcb();
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(x, &xcb_damage_id);
  if (!ext || !ext->present) return 0;
  XcbReply<xcb_damage_query_version_reply_t> version(xcb_damage_query_version_reply(
      x, xcb_damage_query_version(x, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr));
  return version ? ext->first_event : 0;
}

}  // namespace bw
