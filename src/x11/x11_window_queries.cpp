#include "x11/x11_window_queries.h"

#include <unistd.h>
#include <xcb/randr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/text.h"
#include "x11/x11_connection.h"
#include "x11/x11_text_property.h"
#include "x11/x11_window_tree.h"

namespace bw {

namespace {

constexpr uint32_t WM_STATE_ICONIC = 3;
constexpr uint32_t ALL_DESKTOPS = 0xFFFFFFFF;

bool contains(const std::vector<xcb_atom_t>& v, xcb_atom_t a) {
  return a != XCB_ATOM_NONE && std::find(v.begin(), v.end(), a) != v.end();
}

// A text property decoded by its type.
std::string property_text(const X11Property& p, const X11Atoms& atoms) {
  const std::string_view raw(reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size());
  TextPropertyEncoding encoding = TextPropertyEncoding::Unknown;
  if (p.type == atoms.UTF8_STRING) encoding = TextPropertyEncoding::Utf8;
  if (p.type == XCB_ATOM_STRING) encoding = TextPropertyEncoding::Latin1;
  if (p.type == atoms.COMPOUND_TEXT) encoding = TextPropertyEncoding::CompoundText;
  return text_property_utf8(encoding, raw);
}

}  // namespace

ScreenRect intersect(ScreenRect a, ScreenRect b) {
  ScreenRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

ScreenRect nearest_monitor(ScreenRect rect, const std::vector<ScreenRect>& monitors) {
  if (monitors.empty()) return FALLBACK_MONITOR_RECT;
  const ScreenRect* best = nullptr;
  int64_t best_area = 0;
  for (const ScreenRect& m : monitors) {
    ScreenRect i = intersect(rect, m);
    int64_t area = int64_t(i.width()) * i.height();
    if (area > best_area) {
      best_area = area;
      best = &m;
    }
  }
  if (best) return *best;
  // No overlap (or an empty rect): the monitor closest to the rectangle.
  int64_t best_dist = std::numeric_limits<int64_t>::max();
  for (const ScreenRect& m : monitors) {
    int64_t dx = std::max<int64_t>({int64_t(m.left) - rect.right, int64_t(rect.left) - m.right, 0});
    int64_t dy = std::max<int64_t>({int64_t(m.top) - rect.bottom, int64_t(rect.top) - m.bottom, 0});
    int64_t d = dx * dx + dy * dy;
    if (d < best_dist) {
      best_dist = d;
      best = &m;
    }
  }
  return *best;
}

bool covers_monitor(ScreenRect r, ScreenRect m) {
  return r.left <= m.left + 2 && r.top <= m.top + 2 && r.right >= m.right - 2 &&
         r.bottom >= m.bottom - 2;
}

std::optional<double> parse_xft_dpi(std::string_view resources) {
  size_t pos = 0;
  while (pos < resources.size()) {
    size_t end = resources.find('\n', pos);
    if (end == std::string_view::npos) end = resources.size();
    std::string_view line = resources.substr(pos, end - pos);
    pos = end + 1;
    constexpr std::string_view key = "Xft.dpi:";
    if (line.substr(0, key.size()) != key) continue;
    line.remove_prefix(key.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    double v = 0;
    auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), v);
    if (ec != std::errc() || !std::isfinite(v) || v <= 0) return std::nullopt;
    (void)p;
    return v;
  }
  return std::nullopt;
}

float scale_for_dpi(std::optional<double> dpi) {
  double d = dpi.value_or(96.0);
  return float(std::max(d, 96.0) / 96.0);
}

bool X11WindowQueries::is_minimized(WindowHandle w) {
  const xcb_window_t win = xcb_window_t(w);
  if (contains(net_wm_states(conn_, win), conn_.atoms()._NET_WM_STATE_HIDDEN)) return true;
  // Window managers also mark the windows of other desktops iconic; only an iconic window on
  // the current desktop is minimized.
  std::vector<uint32_t> st = conn_.u32_list(win, conn_.atoms().WM_STATE);
  return !st.empty() && st[0] == WM_STATE_ICONIC && !is_cloaked(w);
}

bool X11WindowQueries::is_shaded(WindowHandle w) {
  return contains(net_wm_states(conn_, xcb_window_t(w)), conn_.atoms()._NET_WM_STATE_SHADED);
}

bool X11WindowQueries::is_topmost(WindowHandle w) {
  return contains(net_wm_states(conn_, xcb_window_t(w)), conn_.atoms()._NET_WM_STATE_ABOVE);
}

WindowStanding X11WindowQueries::window_standing(WindowHandle w) {
  const xcb_window_t win = xcb_window_t(w);
  auto attrs = window_attributes(conn_, win);
  if (!attrs || attrs->input_only) return WindowStanding::Unseen;
  // Menus, tooltips and other popups bypass the window manager: never program windows, but an
  // open one is tracked so that its close reaches the diagnostics with its reason.
  if (attrs->override_redirect) {
    auto top = top_level_of(conn_, win);
    const bool shown = top && *top == win && attrs->viewable;
    return shown ? WindowStanding::Subrole : WindowStanding::Unseen;
  }
  // A top-level client: a child of the root (no window manager, or managed in place), or a
  // client that a window manager reparented into its frame (it then carries WM_STATE).
  auto top = top_level_of(conn_, win);
  if (!top) return WindowStanding::Unseen;
  const bool managed = conn_.property(win, conn_.atoms().WM_STATE, XCB_ATOM_ANY, 1).has_value();
  if (*top != win && !managed) return WindowStanding::Unseen;
  if (*top == win && !managed && window_manager_running()) return WindowStanding::Unseen;
  // Window managers unmap the windows they minimize or keep on another desktop: these come
  // before the visibility that they take away.
  if (is_minimized(w)) return WindowStanding::Minimized;
  if (is_cloaked(w)) return WindowStanding::OtherDesktop;
  if (!attrs->viewable) return WindowStanding::Unseen;
  if (has_excluded_type(conn_, win)) return WindowStanding::Subrole;
  return WindowStanding::Candidate;
}

std::optional<ScreenRect> X11WindowQueries::outer_frame_rect(WindowHandle w) {
  const xcb_window_t win = xcb_window_t(w);
  auto top = top_level_of(conn_, win);
  if (!top) return std::nullopt;
  if (*top != win) {
    // The window manager's frame holds the client and its decorations.
    if (auto frame = window_root_rect(conn_, *top); frame && !frame->empty()) return frame;
  }
  // No frame of its own: the client's rectangle, grown by the decorations that the window
  // manager says it draws around it; used unchanged even when empty.
  auto r = window_root_rect(conn_, win);
  if (!r) return std::nullopt;
  if (*top == win) {
    if (auto e = frame_extents(conn_, win)) {
      r->left -= int32_t(e->left);
      r->right += int32_t(e->right);
      r->top -= int32_t(e->top);
      r->bottom += int32_t(e->bottom);
    }
  }
  return r;
}

std::optional<ScreenRect> X11WindowQueries::window_frame_rect(WindowHandle w) {
  auto r = outer_frame_rect(w);
  if (!r || r->empty()) return r;
  // Windows that draw their own decorations keep a margin for their shadow around what the user
  // sees as the window; the frame is the part inside it.
  std::vector<uint32_t> gtk = conn_.u32_list(xcb_window_t(w), conn_.atoms()._GTK_FRAME_EXTENTS);
  if (gtk.size() >= 4) {
    ScreenRect in{r->left + int32_t(gtk[0]), r->top + int32_t(gtk[2]), r->right - int32_t(gtk[1]),
                  r->bottom - int32_t(gtk[3])};
    if (!in.empty()) return in;
  }
  return r;
}

bool X11WindowQueries::is_full_screen_window(WindowHandle w, ScreenRect rect,
                                             std::string_view /*class_name*/) {
  const xcb_window_t win = xcb_window_t(w);
  const X11Atoms& a = conn_.atoms();
  // 1. The desktop is never full screen.
  if (win == conn_.root()) return false;
  // 2.
  const MonitorInfo monitor = monitor_for_rect(rect);
  const std::vector<xcb_atom_t> states = net_wm_states(conn_, win);
  // 3. Shell windows, and a maximized window with decorations, are not full screen.
  const std::vector<xcb_atom_t> types = window_types(conn_, win);
  if (contains(types, a._NET_WM_WINDOW_TYPE_DESKTOP) || contains(types, a._NET_WM_WINDOW_TYPE_DOCK))
    return false;
  if (contains(states, a._NET_WM_STATE_MAXIMIZED_VERT) &&
      contains(states, a._NET_WM_STATE_MAXIMIZED_HORZ)) {
    auto e = frame_extents(conn_, win);
    if (e && e->any()) return false;
  }
  if (contains(states, a._NET_WM_STATE_FULLSCREEN)) return true;
  // 4.
  if (monitor.rect.empty()) return false;
  // 5.
  return covers_monitor(rect, monitor.rect);
}

std::vector<ScreenRect> X11WindowQueries::monitor_rects() {
  std::vector<ScreenRect> out;
  if (!conn_.extensions().randr) return out;
  XcbReply<xcb_randr_get_monitors_reply_t> r = active_monitors(conn_);
  if (!r) return out;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
       xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t* m = it.data;
    if (m->width == 0 || m->height == 0) continue;
    out.push_back({m->x, m->y, m->x + int32_t(m->width), m->y + int32_t(m->height)});
  }
  return out;
}

MonitorInfo X11WindowQueries::monitor_for_rect(ScreenRect rect) {
  MonitorInfo info;
  info.rect = nearest_monitor(rect, monitor_rects());
  // X11 has one DPI for the whole screen: the Xft.dpi resource that desktops set.
  std::optional<double> dpi;
  if (auto p = conn_.property(conn_.root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 1 << 16)) {
    dpi = parse_xft_dpi(
        std::string_view(reinterpret_cast<const char*>(p->bytes.data()), p->bytes.size()));
  }
  info.scale = scale_for_dpi(dpi);
  return info;
}

double X11WindowQueries::refresh_rate_hz(ScreenRect rect) {
  constexpr double DEFAULT_HZ = 60.0;
  if (!conn_.extensions().randr) return DEFAULT_HZ;
  xcb_connection_t* x = conn_.xcb();
  xcb_generic_error_t* err = nullptr;
  XcbReply<xcb_randr_get_screen_resources_current_reply_t> res(
      xcb_randr_get_screen_resources_current_reply(
          x, xcb_randr_get_screen_resources_current(x, conn_.root()), &err));
  std::free(err);
  if (!res) return DEFAULT_HZ;
  const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(res.get());
  const int n_modes = xcb_randr_get_screen_resources_current_modes_length(res.get());
  const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(res.get());
  const int n_crtcs = xcb_randr_get_screen_resources_current_crtcs_length(res.get());
  double best_hz = DEFAULT_HZ;
  int64_t best_area = 0;
  for (int i = 0; i < n_crtcs; ++i) {
    err = nullptr;
    XcbReply<xcb_randr_get_crtc_info_reply_t> ci(xcb_randr_get_crtc_info_reply(
        x, xcb_randr_get_crtc_info(x, crtcs[i], res->config_timestamp), &err));
    std::free(err);
    if (!ci || ci->mode == XCB_NONE) continue;
    ScreenRect cr{ci->x, ci->y, ci->x + int32_t(ci->width), ci->y + int32_t(ci->height)};
    ScreenRect inter = intersect(rect, cr);
    int64_t area = int64_t(inter.width()) * inter.height();
    if (area <= best_area && best_area > 0) continue;
    for (int m = 0; m < n_modes; ++m) {
      if (modes[m].id != ci->mode) continue;
      double total = double(modes[m].htotal) * double(modes[m].vtotal);
      if (modes[m].dot_clock > 0 && total > 0) {
        double hz = double(modes[m].dot_clock) / total;
        if (hz >= 1.0 && hz <= 1000.0 && (area > best_area || best_area == 0)) {
          best_hz = hz;
          best_area = std::max<int64_t>(area, 1);
        }
      }
    }
  }
  return best_hz;
}

bool X11WindowQueries::is_cloaked(WindowHandle w) {
  auto desktop = conn_.cardinal(xcb_window_t(w), conn_.atoms()._NET_WM_DESKTOP);
  if (!desktop || *desktop == ALL_DESKTOPS) return false;
  auto current = conn_.cardinal(conn_.root(), conn_.atoms()._NET_CURRENT_DESKTOP);
  return current && *current != *desktop;
}

uint32_t X11WindowQueries::window_pid(WindowHandle w) {
  return window_pid_of(conn_, xcb_window_t(w));
}

std::string X11WindowQueries::window_title(WindowHandle w) {
  const xcb_window_t win = xcb_window_t(w);
  std::string title;
  if (auto p = conn_.property(win, conn_.atoms()._NET_WM_NAME, conn_.atoms().UTF8_STRING)) {
    title = property_text(*p, conn_.atoms());
  } else if (auto q = conn_.property(win, XCB_ATOM_WM_NAME)) {
    title = property_text(*q, conn_.atoms());
  }
  return cut_utf16(title, 255);
}

std::string X11WindowQueries::window_class_name(WindowHandle w) {
  auto p = conn_.property(xcb_window_t(w), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
  if (!p) return {};
  const std::vector<std::string_view> names = p->strings();  // instance, class
  if (names.size() < 2) return {};
  X11Property text{XCB_ATOM_STRING, 8, std::vector<uint8_t>(names[1].begin(), names[1].end())};
  return cut_utf16(property_text(text, conn_.atoms()), 127);
}

std::optional<WindowHandle> X11WindowQueries::active_window() {
  auto w = conn_.window_property(conn_.root(), conn_.atoms()._NET_ACTIVE_WINDOW);
  if (!w) return std::nullopt;
  return WindowHandle(*w);
}

std::optional<WindowHandle> X11WindowQueries::front_window() {
  if (windows_managed()) return active_window();
  // A window manager that died leaves its active window named; a bare desktop stacks the window
  // last raised or mapped on top. Menus and tooltips bypass the stacking and name no program.
  const std::vector<xcb_window_t> kids = root_children(conn_);
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    const std::optional<WindowAttributes> a = window_attributes(conn_, *it);
    if (a && a->viewable && !a->override_redirect && !a->input_only) return WindowHandle(*it);
  }
  return std::nullopt;
}

bool X11WindowQueries::windows_managed() {
  xcb_generic_error_t* err = nullptr;
  XcbReply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
      conn_.xcb(), xcb_get_window_attributes(conn_.xcb(), conn_.root()), &err));
  std::free(err);
  // Only one client at a time may redirect the root's children: the window manager.
  return !a || (a->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
}

bool X11WindowQueries::window_manager_running() {
  const xcb_atom_t check = conn_.atoms()._NET_SUPPORTING_WM_CHECK;
  auto child = conn_.window_property(conn_.root(), check);
  if (!child) return false;
  // A window manager that died leaves the root property behind, pointing at a dead window.
  auto self = conn_.window_property(*child, check);
  return self && *self == *child;
}

std::vector<WindowHandle> X11WindowQueries::client_windows() {
  const bool managed = window_manager_running();
  // The popups that bypass a window manager lie above what it manages.
  std::vector<WindowHandle> out = mapped_root_children(managed);
  if (managed) {
    // The stacking list is bottom to top; the plain list is in mapping order.
    std::vector<uint32_t> list =
        conn_.u32_list(conn_.root(), conn_.atoms()._NET_CLIENT_LIST_STACKING);
    if (list.empty()) list = conn_.u32_list(conn_.root(), conn_.atoms()._NET_CLIENT_LIST);
    for (auto it = list.rbegin(); it != list.rend(); ++it) out.push_back(*it);
  }
  return out;
}

std::vector<WindowHandle> X11WindowQueries::mapped_root_children(bool popups_only) {
  std::vector<WindowHandle> out;
  xcb_generic_error_t* err = nullptr;
  XcbReply<xcb_query_tree_reply_t> t(
      xcb_query_tree_reply(conn_.xcb(), xcb_query_tree(conn_.xcb(), conn_.root()), &err));
  std::free(err);
  if (!t) return out;
  const xcb_window_t* kids = xcb_query_tree_children(t.get());
  const int n = xcb_query_tree_children_length(t.get());
  // Ask for every child's attributes at once, then read the answers (children are bottom to top).
  std::vector<xcb_get_window_attributes_cookie_t> cookies(size_t(std::max(n, 0)));
  for (int i = 0; i < n; ++i) cookies[size_t(i)] = xcb_get_window_attributes(conn_.xcb(), kids[i]);
  std::vector<WindowHandle> mapped;
  for (int i = 0; i < n; ++i) {
    err = nullptr;
    XcbReply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(conn_.xcb(), cookies[size_t(i)], &err));
    std::free(err);
    if (a && a->map_state != XCB_MAP_STATE_UNMAPPED && (a->override_redirect || !popups_only) &&
        a->_class != XCB_WINDOW_CLASS_INPUT_ONLY) {
      mapped.push_back(kids[i]);
    }
  }
  out.assign(mapped.rbegin(), mapped.rend());
  return out;
}

std::optional<ScreenPoint> X11WindowQueries::cursor_position() {
  xcb_generic_error_t* err = nullptr;
  XcbReply<xcb_query_pointer_reply_t> p(
      xcb_query_pointer_reply(conn_.xcb(), xcb_query_pointer(conn_.xcb(), conn_.root()), &err));
  std::free(err);
  if (!p) return std::nullopt;
  return ScreenPoint{p->root_x, p->root_y};
}

uint32_t X11WindowQueries::server_time() { return conn_.server_time(); }

bool X11WindowQueries::full_screen_app_active() {
  // The window in front, by the one rule for full screen: with no window manager nobody sets the
  // state, and a game simply covers the monitor.
  const std::optional<WindowHandle> front = front_window();
  if (!front) return false;
  const std::optional<ScreenRect> rect = window_frame_rect(*front);
  return rect && is_full_screen_window(*front, *rect, {});
}

std::string X11WindowQueries::process_exe_name(uint32_t pid) { return exe_name_for_pid(pid); }

std::string exe_name_for_pid(uint32_t pid) {
  if (pid == 0) return {};
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::string buf(4096, '\0');
  ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
  if (n <= 0 || size_t(n) >= buf.size()) return {};
  buf.resize(size_t(n));
  // A program replaced on disk while running still names its old file.
  constexpr std::string_view deleted = " (deleted)";
  if (buf.size() > deleted.size() && buf.ends_with(deleted))
    buf.resize(buf.size() - deleted.size());
  size_t slash = buf.find_last_of('/');
  std::string name = slash == std::string::npos ? buf : buf.substr(slash + 1);
  return lossy_utf8(name);
}

}  // namespace bw
