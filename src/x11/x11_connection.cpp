#include "x11/x11_connection.h"

#include <sys/uio.h>
#include <xcb/composite.h>
#include <xcb/present.h>
#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb_xrm.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace bw {

int64_t monotonic_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::vector<uint32_t> X11Property::u32s() const {
  std::vector<uint32_t> out;
  if (format != 32) return out;
  out.resize(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

std::vector<std::string_view> X11Property::strings() const {
  std::vector<std::string_view> out;
  if (format != 8) return out;
  std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  while (!rest.empty()) {
    const size_t nul = rest.find('\0');
    out.push_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return out;
}

std::optional<X11Property> read_property(xcb_connection_t* conn, xcb_window_t w, xcb_atom_t prop,
                                         xcb_atom_t type, uint32_t max_items) {
  if (w == XCB_WINDOW_NONE || prop == XCB_ATOM_NONE) return std::nullopt;
  xcb_generic_error_t* err = nullptr;
  XcbReply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(conn, xcb_get_property(conn, 0, w, prop, type, 0, max_items), &err));
  std::free(err);
  if (!r || r->type == XCB_ATOM_NONE) return std::nullopt;
  if (type != XCB_ATOM_ANY && r->type != type) return std::nullopt;
  X11Property p;
  p.type = r->type;
  p.format = r->format;
  const int len = xcb_get_property_value_length(r.get());
  const auto* data = static_cast<const uint8_t*>(xcb_get_property_value(r.get()));
  if (len > 0) p.bytes.assign(data, data + len);
  return p;
}

XcbReply<xcb_randr_get_monitors_reply_t> active_monitors(const X11Connection& conn) {
  // xcb_randr_get_monitors sends the three padding bytes after get_active as they happen to lie
  // on its stack: the same request is sent here with them zeroed.
  static const xcb_protocol_request_t REQUEST = {2, &xcb_randr_id, XCB_RANDR_GET_MONITORS, 0};
  xcb_randr_get_monitors_request_t out;
  std::memset(&out, 0, sizeof out);
  out.window = conn.root();
  out.get_active = 1;
  iovec parts[4];  // xcb_send_request uses the two in front of the request's own
  parts[2].iov_base = &out;
  parts[2].iov_len = sizeof out;
  parts[3].iov_base = nullptr;
  parts[3].iov_len = -parts[2].iov_len & 3;
  const xcb_randr_get_monitors_cookie_t cookie{
      xcb_send_request(conn.xcb(), XCB_REQUEST_CHECKED, parts + 2, &REQUEST)};
  xcb_generic_error_t* err = nullptr;
  XcbReply<xcb_randr_get_monitors_reply_t> reply(
      xcb_randr_get_monitors_reply(conn.xcb(), cookie, &err));
  std::free(err);
  return reply;
}

Result<std::unique_ptr<X11Connection>> X11Connection::open(const char* display) {
  int screen_number = 0;
  xcb_connection_t* conn = xcb_connect(display, &screen_number);
  if (xcb_connection_has_error(conn)) {
    xcb_disconnect(conn);
    return Err(std::string("无法连接 X 服务器 ") + (display ? display : "(DISPLAY)"));
  }
  std::unique_ptr<X11Connection> c(new X11Connection());
  c->conn_ = conn;
  c->screen_number_ = screen_number;
  auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; it.rem && i < screen_number; ++i) xcb_screen_next(&it);
  if (!it.rem) return Err("X 服务器没有屏幕 " + std::to_string(screen_number));
  c->screen_ = it.data;
  c->init_atoms();
  c->init_extensions();
  c->server_time();  // sets the clock estimate
  return c;
}

Result<std::unique_ptr<X11Connection>> X11Connection::connect_desktop() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    return Err("没有可用的 X11 显示（DISPLAY 未设置）：请在图形桌面会话中启动 Brindlewick");
  }
  // A server that is resetting after its last client left refuses connections for a moment.
  Result<std::unique_ptr<X11Connection>> opened = open(nullptr);
  for (int attempt = 0; !opened.ok() && attempt < 20; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    opened = open(nullptr);
  }
  if (!opened.ok()) {
    return Err(std::string("无法连接 X11 显示 ") + name + "：请在图形桌面会话中启动 Brindlewick");
  }
  std::unique_ptr<X11Connection> conn = std::move(opened).value();
  std::optional<std::string> dpi;
  if (xcb_xrm_database_t* db = xcb_xrm_database_from_default(conn->conn_)) {
    char* value = nullptr;
    if (xcb_xrm_resource_get_string(db, "Xft.dpi", nullptr, &value) >= 0 && value) dpi = value;
    free(value);
    xcb_xrm_database_free(db);
  }
  conn->dpi_scale_ = dpi_scale_from_xft_dpi(dpi);
  return conn;
}

double dpi_scale_from_xft_dpi(const std::optional<std::string>& value) {
  if (!value) return 1.0;
  char* end = nullptr;
  const double dpi = std::strtod(value->c_str(), &end);
  if (end == value->c_str() || !(dpi > 96.0) || dpi > 96.0 * 16) return 1.0;
  return dpi / 96.0;
}

Result<void> select_window_events(const X11Connection& conn) {
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
  auto cookie =
      xcb_change_window_attributes_checked(conn.xcb(), conn.root(), XCB_CW_EVENT_MASK, &mask);
  if (xcb_generic_error_t* e = xcb_request_check(conn.xcb(), cookie)) {
    const int code = e->error_code;
    free(e);
    return Err("X 错误 " + std::to_string(code));
  }
  return {};
}

void unselect_window_events(const X11Connection& conn) {
  const uint32_t mask = 0;
  xcb_change_window_attributes(conn.xcb(), conn.root(), XCB_CW_EVENT_MASK, &mask);
  xcb_flush(conn.xcb());
}

X11Connection::~X11Connection() {
  kept_.clear();
  if (conn_) xcb_disconnect(conn_);
}

void X11Connection::init_atoms() {
  struct Entry {
    xcb_atom_t* slot;
    std::string name;
  };
  X11Atoms& a = atoms_;
  std::vector<Entry> entries = {
#define BW_ATOM(n) {&a.n, #n}
      BW_ATOM(UTF8_STRING),
      BW_ATOM(COMPOUND_TEXT),
      BW_ATOM(WM_STATE),
      BW_ATOM(WM_CHANGE_STATE),
      BW_ATOM(_NET_SUPPORTING_WM_CHECK),
      BW_ATOM(_NET_CLIENT_LIST),
      BW_ATOM(_NET_CLIENT_LIST_STACKING),
      BW_ATOM(_NET_ACTIVE_WINDOW),
      BW_ATOM(_NET_CURRENT_DESKTOP),
      BW_ATOM(_NET_WM_DESKTOP),
      BW_ATOM(_NET_WM_NAME),
      BW_ATOM(_NET_WM_PID),
      BW_ATOM(_NET_FRAME_EXTENTS),
      BW_ATOM(_GTK_FRAME_EXTENTS),
      BW_ATOM(_NET_WM_STATE),
      BW_ATOM(_NET_WM_STATE_HIDDEN),
      BW_ATOM(_NET_WM_STATE_FULLSCREEN),
      BW_ATOM(_NET_WM_STATE_MAXIMIZED_VERT),
      BW_ATOM(_NET_WM_STATE_MAXIMIZED_HORZ),
      BW_ATOM(_NET_WM_STATE_ABOVE),
      BW_ATOM(_NET_WM_STATE_SHADED),
      BW_ATOM(_NET_WM_STATE_SKIP_TASKBAR),
      BW_ATOM(_NET_WM_STATE_SKIP_PAGER),
      BW_ATOM(_NET_WM_WINDOW_TYPE),
      BW_ATOM(_NET_WM_WINDOW_TYPE_DESKTOP),
      BW_ATOM(_NET_WM_WINDOW_TYPE_DOCK),
      BW_ATOM(_NET_WM_WINDOW_TYPE_TOOLBAR),
      BW_ATOM(_NET_WM_WINDOW_TYPE_MENU),
      BW_ATOM(_NET_WM_WINDOW_TYPE_DROPDOWN_MENU),
      BW_ATOM(_NET_WM_WINDOW_TYPE_POPUP_MENU),
      BW_ATOM(_NET_WM_WINDOW_TYPE_TOOLTIP),
      BW_ATOM(_NET_WM_WINDOW_TYPE_NOTIFICATION),
      BW_ATOM(_NET_WM_WINDOW_TYPE_COMBO),
      BW_ATOM(_NET_WM_WINDOW_TYPE_DND),
      BW_ATOM(_NET_WM_WINDOW_TYPE_SPLASH),
      BW_ATOM(_NET_WM_WINDOW_TYPE_NORMAL),
      BW_ATOM(_BW_TIME_STAMP),
#undef BW_ATOM
      {&a._NET_WM_CM, "_NET_WM_CM_S" + std::to_string(screen_number_)},
  };
  // All requests first, then the replies: one round trip for the whole table.
  std::vector<xcb_intern_atom_cookie_t> cookies;
  cookies.reserve(entries.size());
  for (const Entry& e : entries) {
    cookies.push_back(xcb_intern_atom(conn_, 0, uint16_t(e.name.size()), e.name.data()));
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    XcbReply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(conn_, cookies[i], nullptr));
    *entries[i].slot = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  }
}

void X11Connection::init_extensions() {
  // Prefetch, so the queries below do not each wait for the server.
  xcb_prefetch_extension_data(conn_, &xcb_shm_id);
  xcb_prefetch_extension_data(conn_, &xcb_composite_id);
  xcb_prefetch_extension_data(conn_, &xcb_res_id);
  xcb_prefetch_extension_data(conn_, &xcb_xfixes_id);
  xcb_prefetch_extension_data(conn_, &xcb_randr_id);
  xcb_prefetch_extension_data(conn_, &xcb_present_id);
  xcb_prefetch_extension_data(conn_, &xcb_shape_id);
  auto present = [&](xcb_extension_t* ext) {
    const xcb_query_extension_reply_t* d = xcb_get_extension_data(conn_, ext);
    return d && d->present;
  };
  if (present(&xcb_shm_id)) {
    XcbReply<xcb_shm_query_version_reply_t> v(
        xcb_shm_query_version_reply(conn_, xcb_shm_query_version(conn_), nullptr));
    ext_.shm = v != nullptr;
  }
  if (present(&xcb_composite_id)) {
    XcbReply<xcb_composite_query_version_reply_t> v(xcb_composite_query_version_reply(
        conn_, xcb_composite_query_version(conn_, 0, 2), nullptr));
    ext_.composite = v && (v->major_version > 0 || v->minor_version >= 2);
  }
  if (present(&xcb_res_id)) {
    XcbReply<xcb_res_query_version_reply_t> v(
        xcb_res_query_version_reply(conn_, xcb_res_query_version(conn_, 1, 2), nullptr));
    ext_.res = v && (v->server_major > 1 || (v->server_major == 1 && v->server_minor >= 2));
  }
  if (present(&xcb_xfixes_id)) {
    XcbReply<xcb_xfixes_query_version_reply_t> v(
        xcb_xfixes_query_version_reply(conn_, xcb_xfixes_query_version(conn_, 5, 0), nullptr));
    ext_.xfixes = v && v->major_version >= 2;
  }
  if (present(&xcb_randr_id)) {
    XcbReply<xcb_randr_query_version_reply_t> v(
        xcb_randr_query_version_reply(conn_, xcb_randr_query_version(conn_, 1, 5), nullptr));
    ext_.randr = v && (v->major_version > 1 || v->minor_version >= 5);
  }
  if (present(&xcb_present_id)) {
    XcbReply<xcb_present_query_version_reply_t> v(
        xcb_present_query_version_reply(conn_, xcb_present_query_version(conn_, 1, 0), nullptr));
    ext_.present = v != nullptr;
  }
  if (present(&xcb_shape_id)) {
    XcbReply<xcb_shape_query_version_reply_t> v(
        xcb_shape_query_version_reply(conn_, xcb_shape_query_version(conn_), nullptr));
    ext_.shape = v != nullptr;
  }
}

std::optional<X11Property> X11Connection::property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                                                   uint32_t max_items) const {
  return read_property(conn_, w, prop, type, max_items);
}

std::optional<uint32_t> X11Connection::cardinal(xcb_window_t w, xcb_atom_t prop) const {
  auto p = property(w, prop, XCB_ATOM_ANY, 1);
  if (!p || p->format != 32 || p->bytes.size() < 4) return std::nullopt;
  return p->u32s().front();
}

std::vector<uint32_t> X11Connection::u32_list(xcb_window_t w, xcb_atom_t prop) const {
  auto p = property(w, prop);
  return p ? p->u32s() : std::vector<uint32_t>{};
}

std::optional<xcb_window_t> X11Connection::window_property(xcb_window_t w, xcb_atom_t prop) const {
  auto p = property(w, prop, XCB_ATOM_WINDOW, 1);
  if (!p || p->format != 32 || p->bytes.size() < 4) return std::nullopt;
  xcb_window_t v = p->u32s().front();
  if (v == XCB_WINDOW_NONE) return std::nullopt;
  return v;
}

xcb_atom_t X11Connection::intern(std::string_view name, bool only_if_exists) const {
  XcbReply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      conn_, xcb_intern_atom(conn_, only_if_exists ? 1 : 0, uint16_t(name.size()), name.data()),
      nullptr));
  return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void X11Connection::sync() const {
  std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

uint32_t X11Connection::server_time() {
  if (time_window_ == 0) {
    time_window_ = xcb_generate_id(conn_);
    const uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, time_window_, root(), -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  }
  // Appending nothing to a property still makes the server send PropertyNotify with its time.
  xcb_change_property(conn_, XCB_PROP_MODE_APPEND, time_window_, atoms_._BW_TIME_STAMP,
                      XCB_ATOM_CARDINAL, 32, 0, nullptr);
  xcb_flush(conn_);
  while (XcbEvent ev{xcb_wait_for_event(conn_)}) {
    if ((ev->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
      auto* pe = reinterpret_cast<xcb_property_notify_event_t*>(ev.get());
      if (pe->window == time_window_ && pe->atom == atoms_._BW_TIME_STAMP) {
        clock_known_ = false;
        note_server_time(pe->time);
        return pe->time;
      }
    }
    kept_.push_back(std::move(ev));
  }
  return estimated_server_time();  // the connection broke
}

uint32_t X11Connection::estimated_server_time() const {
  return uint32_t(monotonic_ms() + (clock_known_ ? clock_offset_ms_ : 0));
}

void X11Connection::note_server_time(uint32_t t) {
  // Only moves the estimate forward: events read late carry older times than now.
  if (clock_known_ && int32_t(t - estimated_server_time()) <= 0) return;
  // The offset is kept modulo 2^32 like the server clock itself.
  clock_offset_ms_ = int64_t(uint32_t(t - uint32_t(monotonic_ms())));
  clock_known_ = true;
}

bool X11Connection::events_waiting() {
  if (!kept_.empty()) return true;
  XcbEvent queued(xcb_poll_for_queued_event(conn_));
  if (!queued) return false;
  kept_.push_back(std::move(queued));
  return true;
}

XcbEvent X11Connection::next_event() {
  if (!kept_.empty()) {
    XcbEvent ev = std::move(kept_.front());
    kept_.pop_front();
    return ev;
  }
  return XcbEvent(xcb_poll_for_event(conn_));
}

}  // namespace bw
