#include "x11/x11_host_window.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "ui/app_command.h"

namespace bw {

namespace {

// The atom of `name`, created when missing; XCB_ATOM_NONE when the server does not answer.
xcb_atom_t intern_atom(xcb_connection_t* conn, std::string_view name) {
  auto cookie = xcb_intern_atom(conn, 0, static_cast<uint16_t>(name.size()), name.data());
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(conn, cookie, nullptr);
  if (!reply) return XCB_ATOM_NONE;
  xcb_atom_t atom = reply->atom;
  free(reply);
  return atom;
}

}  // namespace

Result<std::unique_ptr<HostWindow>> HostWindow::create(X11Connection& display) {
  xcb_connection_t* conn = display.xcb();
  const xcb_atom_t command = intern_atom(conn, APP_COMMAND_MESSAGE);
  const xcb_atom_t net_wm_name = intern_atom(conn, "_NET_WM_NAME");
  const xcb_atom_t utf8 = intern_atom(conn, "UTF8_STRING");
  const xcb_atom_t net_wm_pid = intern_atom(conn, "_NET_WM_PID");
  if (command == XCB_ATOM_NONE || net_wm_name == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) {
    return Err("无法登记 X11 原子");
  }
  const xcb_window_t window = xcb_generate_id(conn);
  // Input-only and never mapped: it exists to be found and to receive client messages.
  auto cookie =
      xcb_create_window_checked(conn, XCB_COPY_FROM_PARENT, window, display.root(), 0, 0, 1, 1, 0,
                                XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  if (xcb_generic_error_t* e = xcb_request_check(conn, cookie)) {
    const int code = e->error_code;
    free(e);
    return Err("X 错误 " + std::to_string(code));
  }
  std::unique_ptr<HostWindow> host(new HostWindow(conn, window, command));

  // WM_CLASS is instance and class, each ending in a NUL.
  std::string wm_class = std::string(TRAY_HOST_CLASS) + '\0' + TRAY_HOST_CLASS + '\0';
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(wm_class.size()), wm_class.data());
  const size_t title_len = std::strlen(TRAY_HOST_TITLE);
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(title_len), TRAY_HOST_TITLE);
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, net_wm_name, utf8, 8,
                      static_cast<uint32_t>(title_len), TRAY_HOST_TITLE);
  if (net_wm_pid != XCB_ATOM_NONE) {
    const uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, net_wm_pid, XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
  }
  xcb_flush(conn);
  return host;
}

HostWindow::~HostWindow() {
  xcb_destroy_window(conn_, window_);
  xcb_flush(conn_);
}

std::optional<uint32_t> app_command_code(const xcb_generic_event_t* event, xcb_window_t window,
                                         xcb_atom_t command_atom) {
  if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return std::nullopt;
  const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
  if (m->window != window || m->type != command_atom || m->format != 32) return std::nullopt;
  return m->data.data32[0];
}

std::vector<xcb_window_t> find_tray_host_windows(xcb_connection_t* conn, xcb_window_t root) {
  std::vector<xcb_window_t> found;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr);
  if (!tree) return found;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  const int n = xcb_query_tree_children_length(tree);
  for (int i = 0; i < n; ++i) {
    // Any client may set a WM_CLASS of fewer than two strings, or one without its last NUL.
    auto cls = read_property(conn, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    if (!cls) continue;
    const std::vector<std::string_view> names = cls->strings();
    if (names.size() >= 2 && names[1] == TRAY_HOST_CLASS) found.push_back(children[i]);
  }
  free(tree);
  return found;
}

void take_host_commands(X11Connection& conn, const HostWindow* host, std::vector<uint32_t>& codes) {
  while (XcbEvent event = conn.next_event()) {
    std::optional<uint32_t> code;
    if (host) code = app_command_code(event.get(), host->id(), host->command_atom());
    if (code) codes.push_back(*code);
  }
}

Result<void> send_app_command_message(xcb_connection_t* conn, xcb_window_t window, uint32_t code) {
  const xcb_atom_t atom = intern_atom(conn, APP_COMMAND_MESSAGE);
  if (atom == XCB_ATOM_NONE) return Err("无法登记 X11 原子");
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = window;
  m.type = atom;
  m.data.data32[0] = code;
  auto cookie = xcb_send_event_checked(conn, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                       reinterpret_cast<const char*>(&m));
  if (xcb_generic_error_t* e = xcb_request_check(conn, cookie)) {
    free(e);
    return Err("发送 APP_COMMAND_MESSAGE 失败");
  }
  return {};
}

}  // namespace bw
