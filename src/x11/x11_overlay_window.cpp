#include "x11/x11_overlay_window.h"

#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "x11/x11_connection.h"
#include "x11/x11_shm.h"

namespace bw {

namespace {

std::optional<xcb_visualid_t> argb_visual(const xcb_screen_t* screen) {
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    if (d.data->depth != 32) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      const xcb_visualtype_t* t = v.data;
      // Premultiplied B, G, R, A bytes in memory are exactly this layout on a little-endian
      // server.
      if (t->_class == XCB_VISUAL_CLASS_TRUE_COLOR && t->red_mask == 0xff0000 &&
          t->green_mask == 0x00ff00 && t->blue_mask == 0x0000ff)
        return t->visual_id;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string x11_error_text(const xcb_generic_error_t* err) {
  static const char* const NAMES[] = {
      "Success",     "BadRequest",  "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
      "BadCursor",   "BadFont",     "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
      "BadColormap", "BadGContext", "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};
  const unsigned code = err ? err->error_code : 0;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  if (code > 0 && code < std::size(NAMES)) return std::string(NAMES[code]) + " (" + hex + ")";
  return hex;
}

Result<std::unique_ptr<X11OverlayWindow>> X11OverlayWindow::create(
    X11Connection& conn, std::function<bool()> composited) {
  xcb_connection_t* c = conn.xcb();
  auto visual = argb_visual(conn.screen());
  if (!visual) return Err("X 服务器没有 32 位 ARGB 视觉，无法创建悬浮窗");
  std::unique_ptr<X11OverlayWindow> w(new X11OverlayWindow(conn));
  w->composited_ = std::move(composited);
  w->colormap_ = xcb_generate_id(c);
  xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, w->colormap_, conn.root(), *visual);
  w->window_ = xcb_generate_id(c);
  // A depth-32 window needs its own colormap and explicit border and background pixels.
  const uint32_t values[] = {0, 0, 1, XCB_EVENT_MASK_NO_EVENT, w->colormap_};
  xcb_generic_error_t* err =
      xcb_request_check(c, xcb_create_window_checked(c, 32, w->window_, conn.root(), 0, 0, 64, 64,
                                                     0, XCB_WINDOW_CLASS_INPUT_OUTPUT, *visual,
                                                     XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL |
                                                         XCB_CW_OVERRIDE_REDIRECT |
                                                         XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                                                     values));
  if (err) {
    std::string text = x11_error_text(err);
    std::free(err);
    w->window_ = 0;  // nothing to destroy
    return Err("xcb_create_window 失败: " + text);
  }
  w->see_through_background_ = true;

  const X11Atoms& a = conn.atoms();
  const std::string cls = std::string("brindlewick") + '\0' + OVERLAY_WINDOW_CLASS + '\0';
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      uint32_t(cls.size()), cls.data());
  const std::string title = OVERLAY_WINDOW_TITLE;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window_, a._NET_WM_NAME, a.UTF8_STRING, 8,
                      uint32_t(title.size()), title.data());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      uint32_t(title.size()), title.data());
  // Hints for compositors and taskbars: a transient notification that stays on top and out of
  // task lists.
  const xcb_atom_t type = a._NET_WM_WINDOW_TYPE_NOTIFICATION;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window_, a._NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM,
                      32, 1, &type);
  const xcb_atom_t states[] = {a._NET_WM_STATE_ABOVE, a._NET_WM_STATE_SKIP_TASKBAR,
                               a._NET_WM_STATE_SKIP_PAGER};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window_, a._NET_WM_STATE, XCB_ATOM_ATOM, 32, 3,
                      states);
  const uint32_t pid = uint32_t(getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window_, a._NET_WM_PID, XCB_ATOM_CARDINAL, 32, 1,
                      &pid);

  // An empty input region: pointer events go to whatever lies below.
  if (conn.extensions().xfixes) {
    const xcb_xfixes_region_t region = xcb_generate_id(c);
    xcb_xfixes_create_region(c, region, 0, nullptr);
    xcb_xfixes_set_window_shape_region(c, w->window_, XCB_SHAPE_SK_INPUT, 0, 0, region);
    xcb_xfixes_destroy_region(c, region);
  } else if (conn.extensions().shape) {
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         w->window_, 0, 0, 0, nullptr);
  }

  w->gc_ = xcb_generate_id(c);
  xcb_create_gc(c, w->gc_, w->window_, 0, nullptr);
  w->shm_ok_ = conn.extensions().shm;
  xcb_flush(c);
  return w;
}

X11OverlayWindow::~X11OverlayWindow() {
  shm_.reset();
  if (conn_.broken()) return;
  xcb_connection_t* c = conn_.xcb();
  if (gc_) xcb_free_gc(c, gc_);
  if (window_) xcb_destroy_window(c, window_);
  if (colormap_) xcb_free_colormap(c, colormap_);
  xcb_flush(c);
}

void X11OverlayWindow::place(ScreenRect rect) {
  placed_ = rect;
  const uint32_t values[] = {uint32_t(rect.left), uint32_t(rect.top),
                             uint32_t(std::max(rect.width(), 1)),
                             uint32_t(std::max(rect.height(), 1))};
  xcb_configure_window(conn_.xcb(), window_,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       values);
  xcb_flush(conn_.xcb());
}

void X11OverlayWindow::raise() {
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(conn_.xcb(), window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  xcb_flush(conn_.xcb());
}

void X11OverlayWindow::set_background_for_map() {
  const bool see_through = composited_ ? composited_() : compositor_running(conn_);
  if (see_through_background_ == see_through) return;
  // Without a compositing manager a transparent background pixel fills the window black the
  // moment it is mapped, a frame before its first picture comes in.
  const uint32_t value = see_through ? 0u : uint32_t(XCB_BACK_PIXMAP_NONE);
  xcb_change_window_attributes(conn_.xcb(), window_,
                               see_through ? XCB_CW_BACK_PIXEL : XCB_CW_BACK_PIXMAP, &value);
  see_through_background_ = see_through;
}

void X11OverlayWindow::show() {
  set_background_for_map();
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(conn_.xcb(), window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  xcb_map_window(conn_.xcb(), window_);
  xcb_flush(conn_.xcb());
  visible_ = true;
}

void X11OverlayWindow::hide() {
  xcb_unmap_window(conn_.xcb(), window_);
  xcb_flush(conn_.xcb());
  visible_ = false;
}

Result<void> X11OverlayWindow::present(const uint8_t* bgra, uint32_t width, uint32_t height,
                                       size_t stride) {
  return present_at({0, 0}, bgra, width, height, stride);
}

Result<void> X11OverlayWindow::present_at(ScreenPoint at, const uint8_t* bgra, uint32_t width,
                                          uint32_t height, size_t stride) {
  if (width == 0 || height == 0) return {};
  if (at.x < 0 || at.y < 0 || int64_t(at.x) + width > 32767 || int64_t(at.y) + height > 32767) {
    return Err("悬浮窗画面过大");
  }
  const size_t row = size_t(width) * 4;
  if (shm_ok_ && ensure_shm_size(conn_, shm_, row * height)) {
    uint8_t* dst = shm_->data();
    if (stride == row) {
      std::memcpy(dst, bgra, row * height);
    } else {
      for (uint32_t y = 0; y < height; ++y) std::memcpy(dst + y * row, bgra + y * stride, row);
    }
    xcb_connection_t* c = conn_.xcb();
    // Checked: the reply also tells that the server has read the segment, which the next frame
    // overwrites.
    xcb_generic_error_t* err = xcb_request_check(
        c,
        xcb_shm_put_image_checked(c, window_, gc_, uint16_t(width), uint16_t(height), 0, 0,
                                  uint16_t(width), uint16_t(height), int16_t(at.x), int16_t(at.y),
                                  32, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shm_->seg(), 0));
    if (!err) return {};
    const uint8_t code = err->error_code;
    std::string text = x11_error_text(err);
    std::free(err);
    if (code == XCB_WINDOW || code == XCB_DRAWABLE || code == XCB_MATCH)
      return Err("xcb_shm_put_image 失败: " + text);
    // Shared memory itself failed: use the socket from now on.
    shm_ok_ = false;
    shm_.reset();
  } else {
    shm_ok_ = false;
  }
  return present_plain(at, bgra, width, height, stride);
}

Result<void> X11OverlayWindow::present_plain(ScreenPoint at, const uint8_t* bgra, uint32_t width,
                                             uint32_t height, size_t stride) {
  xcb_connection_t* c = conn_.xcb();
  const size_t row = size_t(width) * 4;
  const size_t max_bytes = size_t(xcb_get_maximum_request_length(c)) * 4 - 64;
  const uint32_t rows = uint32_t(std::max<size_t>(1, max_bytes / row));
  std::vector<uint8_t> chunk;
  std::vector<xcb_void_cookie_t> cookies;
  for (uint32_t y = 0; y < height; y += rows) {
    const uint32_t n = std::min(rows, height - y);
    const uint8_t* src = bgra + size_t(y) * stride;
    if (stride != row) {
      chunk.resize(row * n);
      for (uint32_t i = 0; i < n; ++i) std::memcpy(chunk.data() + i * row, src + i * stride, row);
      src = chunk.data();
    }
    cookies.push_back(xcb_put_image_checked(
        c, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, uint16_t(width), uint16_t(n), int16_t(at.x),
        int16_t(at.y + int32_t(y)), 0, 32, uint32_t(row * n), src));
  }
  std::string first_error;
  for (xcb_void_cookie_t ck : cookies) {
    if (xcb_generic_error_t* err = xcb_request_check(c, ck)) {
      if (first_error.empty()) first_error = x11_error_text(err);
      std::free(err);
    }
  }
  if (!first_error.empty()) return Err("xcb_put_image 失败: " + first_error);
  return {};
}

bool compositor_running(X11Connection& conn) {
  xcb_generic_error_t* err = nullptr;
  XcbReply<xcb_get_selection_owner_reply_t> r(xcb_get_selection_owner_reply(
      conn.xcb(), xcb_get_selection_owner(conn.xcb(), conn.atoms()._NET_WM_CM), &err));
  std::free(err);
  return r && r->owner != XCB_WINDOW_NONE;
}

}  // namespace bw
