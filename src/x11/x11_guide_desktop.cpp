#include "x11/x11_guide_desktop.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

#include "x11/x11_capture.h"
#include "x11/x11_connection.h"
#include "x11/x11_overlay_window.h"
#include "x11/x11_window_queries.h"

namespace bw {
namespace {

void set_text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
              const std::string& text) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8, uint32_t(text.size()),
                      text.data());
}

// The child of the root window that holds `w`: the window manager's frame of a managed window,
// the window itself otherwise. Sibling stacking is only between children of one parent.
xcb_window_t top_level_of(X11Connection& conn, xcb_window_t w) {
  xcb_connection_t* c = conn.xcb();
  for (int depth = 0; w != XCB_WINDOW_NONE && depth < 16; ++depth) {
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (!r) return XCB_WINDOW_NONE;
    const xcb_window_t parent = r->parent;
    const xcb_window_t root = r->root;
    std::free(r);
    if (parent == root || parent == XCB_WINDOW_NONE) return w;
    w = parent;
  }
  return XCB_WINDOW_NONE;
}

// The overlay's kind of window under the guide's name, filled with a solid premultiplied black.
class X11DimWindow final : public DimWindow {
 public:
  X11DimWindow(X11Connection& conn, std::unique_ptr<X11OverlayWindow> window)
      : conn_(conn), window_(std::move(window)) {}

  void set_alpha(uint8_t alpha) override {
    xcb_connection_t* c = conn_.xcb();
    // On a 32-bit visual the background pixel is the premultiplied ARGB value itself.
    const uint32_t pixel = uint32_t(alpha) << 24;
    xcb_change_window_attributes(c, window_->id(), XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(c, 0, window_->id(), 0, 0, 0, 0);
    xcb_flush(c);
  }

  void show_below(uint64_t page_window) override {
    xcb_connection_t* c = conn_.xcb();
    const xcb_window_t sibling =
        page_window ? top_level_of(conn_, xcb_window_t(page_window)) : xcb_window_t(XCB_WINDOW_NONE);
    if (sibling != XCB_WINDOW_NONE) {
      const uint32_t values[] = {sibling, XCB_STACK_MODE_BELOW};
      xcb_configure_window(c, window_->id(),
                           XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    } else {
      const uint32_t above = XCB_STACK_MODE_ABOVE;
      xcb_configure_window(c, window_->id(), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    xcb_map_window(c, window_->id());
    // Painted again once mapped: the background fills the newly visible window.
    xcb_clear_area(c, 0, window_->id(), 0, 0, 0, 0);
    xcb_flush(c);
  }

  void hide() override { window_->hide(); }

 private:
  X11Connection& conn_;
  std::unique_ptr<X11OverlayWindow> window_;
};

class X11GuideDesktop final : public GuideDesktop {
 public:
  explicit X11GuideDesktop(std::unique_ptr<X11Connection> conn)
      : conn_(std::move(conn)), queries_(*conn_), capture_(*conn_) {}

  std::vector<ScreenRect> monitor_rects() override { return queries_.monitor_rects(); }

  Result<std::unique_ptr<DimWindow>> create_dim_window(const ScreenRect& monitor) override {
    auto window = X11OverlayWindow::create(*conn_);
    if (!window.ok()) return Err(window.error());
    xcb_connection_t* c = conn_->xcb();
    const xcb_window_t id = (*window)->id();
    const X11Atoms& a = conn_->atoms();
    set_text(c, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
             std::string("brindlewick") + '\0' + DIM_WINDOW_CLASS + '\0');
    set_text(c, id, a._NET_WM_NAME, a.UTF8_STRING, DIM_WINDOW_TITLE);
    set_text(c, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, DIM_WINDOW_TITLE);
    (*window)->place(monitor);
    auto dim = std::make_unique<X11DimWindow>(*conn_, std::move(window).value());
    dim->set_alpha(0);
    return std::unique_ptr<DimWindow>(std::move(dim));
  }

  std::optional<uint32_t> foreground_pid() override {
    auto active = queries_.active_window();
    if (!active) return std::nullopt;
    return queries_.window_pid(*active);
  }

  std::optional<BgraPicture> capture_screen_rect(const ScreenRect& rect) override {
    return capture_.capture_screen_rect(rect);
  }

 private:
  std::unique_ptr<X11Connection> conn_;
  X11WindowQueries queries_;
  X11Capture capture_;
};

}  // namespace

Result<std::unique_ptr<GuideDesktop>> open_x11_guide_desktop() {
  auto conn = X11Connection::connect_desktop();
  if (!conn.ok()) return Err(conn.error());
  return std::unique_ptr<GuideDesktop>(std::make_unique<X11GuideDesktop>(std::move(*conn)));
}

}  // namespace bw
