#include "shell/x11_display.h"

#include <gtk/gtk.h>
#include <xcb/xcb_xrm.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace bw {

Result<std::unique_ptr<X11Display>> X11Display::connect() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    return Err("没有可用的 X11 显示（DISPLAY 未设置）：请在图形桌面会话中启动 Brindlewick");
  }
  int screen_index = 0;
  xcb_connection_t* conn = nullptr;
  // A server that is resetting after its last client left refuses connections for a moment.
  for (int attempt = 0;; ++attempt) {
    conn = xcb_connect(nullptr, &screen_index);
    if (!xcb_connection_has_error(conn)) break;
    xcb_disconnect(conn);
    if (attempt == 20) {
      return Err(std::string("无法连接 X11 显示 ") + name + "：请在图形桌面会话中启动 Brindlewick");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; i < screen_index && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(conn);
    return Err(std::string("X11 显示 ") + name + " 没有可用的屏幕");
  }
  std::unique_ptr<X11Display> d(new X11Display(conn, it.data->root));
  std::optional<std::string> dpi;
  if (xcb_xrm_database_t* db = xcb_xrm_database_from_default(conn)) {
    char* value = nullptr;
    if (xcb_xrm_resource_get_string(db, "Xft.dpi", nullptr, &value) >= 0 && value) dpi = value;
    free(value);
    xcb_xrm_database_free(db);
  }
  d->dpi_scale_ = dpi_scale_from_xft_dpi(dpi);
  return d;
}

X11Display::~X11Display() { xcb_disconnect(conn_); }

bool X11Display::broken() const { return xcb_connection_has_error(conn_) != 0; }

xcb_atom_t X11Display::intern_atom(std::string_view name) const {
  return bw::intern_atom(conn_, name);
}

xcb_atom_t intern_atom(xcb_connection_t* conn, std::string_view name) {
  auto cookie = xcb_intern_atom(conn, 0, static_cast<uint16_t>(name.size()), name.data());
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(conn, cookie, nullptr);
  if (!reply) return XCB_ATOM_NONE;
  xcb_atom_t atom = reply->atom;
  free(reply);
  return atom;
}

double dpi_scale_from_xft_dpi(const std::optional<std::string>& value) {
  if (!value) return 1.0;
  char* end = nullptr;
  const double dpi = std::strtod(value->c_str(), &end);
  if (end == value->c_str() || !(dpi > 96.0) || dpi > 96.0 * 16) return 1.0;
  return dpi / 96.0;
}

Result<void> init_gtk() {
  if (!gtk_init_check(nullptr, nullptr)) return Err("GTK 无法打开显示");
  return {};
}

Result<void> select_window_events(const X11Display& display) {
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
  auto cookie = xcb_change_window_attributes_checked(display.conn(), display.root(),
                                                     XCB_CW_EVENT_MASK, &mask);
  if (xcb_generic_error_t* e = xcb_request_check(display.conn(), cookie)) {
    const int code = e->error_code;
    free(e);
    return Err("X 错误 " + std::to_string(code));
  }
  return {};
}

void unselect_window_events(const X11Display& display) {
  const uint32_t mask = 0;
  xcb_change_window_attributes(display.conn(), display.root(), XCB_CW_EVENT_MASK, &mask);
  xcb_flush(display.conn());
}

}  // namespace bw
