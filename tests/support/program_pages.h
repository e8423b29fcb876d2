#pragma once
// The running program's page windows as another client sees them, and the pointer a test moves
// over them (xdotool on the private display).

#include <stdio.h>
#include <stdlib.h>
#include <xcb/shape.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/picture.h"
#include "render/png.h"
#include "support/x11_test_env.h"
#include "x11/x11_connection.h"
#include "x11/x11_window_queries.h"

namespace bw::test {

inline constexpr const char* UI_WINDOW_CLASS_NAME = "BrindlewickUiWindow";

// Whether `w` is a page made but not shown yet: it waits unseen, fully transparent under a
// compositing manager, else with a shape of one pixel.
inline bool waiting_unseen(X11Connection& conn, WindowHandle w) {
  const std::vector<uint32_t> opacity =
      conn.u32_list(xcb_window_t(w), conn.intern("_NET_WM_WINDOW_OPACITY"));
  if (!opacity.empty() && opacity[0] == 0) return true;
  xcb_shape_query_extents_reply_t* r = xcb_shape_query_extents_reply(
      conn.xcb(), xcb_shape_query_extents(conn.xcb(), xcb_window_t(w)), nullptr);
  const bool dot = r && r->bounding_shaped && r->bounding_shape_extents_width <= 1 &&
                   r->bounding_shape_extents_height <= 1;
  free(r);
  return dot;
}

inline bool is_program_page(X11WindowQueries& queries, WindowHandle w, int pid) {
  return queries.window_pid(w) == uint32_t(pid) &&
         queries.window_class_name(w) == UI_WINDOW_CLASS_NAME;
}

// The program's mapped page windows that no window manager manages: those waiting to be shown.
inline std::vector<WindowHandle> unmanaged_page_windows(X11Connection& conn, int pid) {
  X11WindowQueries queries(conn);
  std::vector<WindowHandle> found;
  xcb_connection_t* c = conn.xcb();
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, conn.root()), nullptr);
  if (!tree) return found;
  const xcb_window_t* kids = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr);
    const bool waiting = a && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    if (waiting && is_program_page(queries, kids[i], pid)) found.push_back(kids[i]);
  }
  free(tree);
  return found;
}

// The program's page windows that the user sees; with `waiting`, also those not shown yet.
inline std::vector<WindowHandle> program_page_windows(X11Connection& conn, int pid,
                                                      bool waiting = false) {
  X11WindowQueries queries(conn);
  std::vector<WindowHandle> found;
  for (WindowHandle w : queries.client_windows()) {
    if (!is_program_page(queries, w, pid)) continue;
    if (!waiting && waiting_unseen(conn, w)) continue;
    found.push_back(w);
  }
  if (waiting) {
    for (WindowHandle w : unmanaged_page_windows(conn, pid)) found.push_back(w);
  }
  return found;
}

inline bool on_path(const char* program) {
  const std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Runs xdotool on the display; its standard output.
inline std::string xdotool(const PrivateDisplay& display, const std::string& args) {
  const std::string cmd = "DISPLAY=" + display.name() + " xdotool " + args + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// An XEmbed tray at the bottom right, where the program's icon docks when no notification host
// runs (start the program without a session bus).
inline ChildProcess start_tray(const PrivateDisplay& display) {
  return display.spawn({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                        "--height", "24", "--transparent", "false", "--SetDockType", "true"});
}

// The program's tray icon as xdotool names it; empty when it never reached the tray.
inline std::string wait_for_tray_icon(const PrivateDisplay& display,
                                      int timeout_ms = int(WAIT_LIMIT.count())) {
  std::string icon;
  wait_until(
      [&] {
        icon = xdotool(display, "search --name '^Brindlewick · '");
        return !icon.empty();
      },
      timeout_ms);
  return icon.substr(0, icon.find('\n'));
}

// Clicks the icon until a page window of `pid` comes: the icon docks a moment after it is found.
inline bool click_icon_until_page(const PrivateDisplay& display, X11Connection& conn,
                                  const std::string& icon, int pid) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    xdotool(display, "mousemove --window " + icon + " 8 8 sleep 0.5 click 1");
    if (wait_until([&] { return !program_page_windows(conn, pid, true).empty(); })) {
      return true;
    }
  }
  return false;
}

// Keeps a picture of the screen for a reviewer as ui-shots/NAME.png in the build folder.
inline void keep_screenshot(const std::string& name, const std::optional<BgraPicture>& p) {
  if (!p) return;
  const std::filesystem::path dir = std::filesystem::path(BW_BINARY_DIR) / "ui-shots";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path file = dir / (name + ".png");
  if (write_png_file(in_its_folder(file), p->width, p->height, p->pixels,
                     bw::OwnProof::chosen_by_user())) {
    std::printf("screenshot: %s\n", file.c_str());
  }
}

}  // namespace bw::test
