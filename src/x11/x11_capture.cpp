#include "x11/x11_capture.h"

#include <xcb/composite.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "x11/x11_connection.h"
#include "x11/x11_shm.h"
#include "x11/x11_window_tree.h"

namespace bw {

namespace {

// Backdrops larger than any GPU texture are refused rather than allocated.
constexpr int32_t MAX_SCREEN_CAPTURE_SIDE = 16384;

// Depth 24 and 32 drawables read as 32-bit little-endian pixels, B, G, R, X/A in memory, when
// the server stores them that way (every common server does).
bool depth_reads_as_bgra(const xcb_setup_t* setup, uint8_t depth) {
  if (depth != 24 && depth != 32) return false;
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == depth) return it.data->bits_per_pixel == 32;
  }
  return false;
}

void make_opaque(uint8_t* p, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i) p[i * 4 + 3] = 255;
}

}  // namespace

class X11Capture::ShmBuffer {
 public:
  std::unique_ptr<X11ShmSegment> segment;
};

X11Capture::X11Capture(X11Connection& conn)
    : conn_(conn), shm_(std::make_unique<ShmBuffer>()), shm_ok_(conn.extensions().shm) {}

X11Capture::~X11Capture() = default;

void X11Capture::ensure_redirected() {
  if (redirected_ || !conn_.extensions().composite) return;
  // Automatic redirection keeps every top-level window's contents in a pixmap of its own, so a
  // window can be read even where others cover it. The server still paints the screen itself,
  // and several clients may ask for it at once.
  xcb_composite_redirect_subwindows(conn_.xcb(), conn_.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  redirected_ = true;
}

bool X11Capture::read_pixels(uint32_t drawable, int x, int y, int w, int h, uint8_t* dst,
                             size_t stride) {
  xcb_connection_t* c = conn_.xcb();
  const xcb_setup_t* setup = xcb_get_setup(c);
  const size_t row = size_t(w) * 4;
  if (shm_ok_ && ensure_shm_size(conn_, shm_->segment, row * size_t(h))) {
    xcb_generic_error_t* err = nullptr;
    XcbReply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, drawable, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, shm_->segment->seg(), 0),
        &err));
    const uint8_t code = err ? err->error_code : 0;
    std::free(err);
    if (r) {
      if (!depth_reads_as_bgra(setup, r->depth)) return false;
      const uint8_t* src = shm_->segment->data();
      for (int i = 0; i < h; ++i) std::memcpy(dst + size_t(i) * stride, src + size_t(i) * row, row);
      return true;
    }
    // A bad drawable or area fails the same way without shared memory.
    if (code == XCB_MATCH || code == XCB_DRAWABLE || code == XCB_WINDOW || code == XCB_VALUE)
      return false;
    shm_ok_ = false;
    shm_->segment.reset();
  } else {
    shm_ok_ = false;
  }
  xcb_generic_error_t* err = nullptr;
  XcbReply<xcb_get_image_reply_t> r(
      xcb_get_image_reply(c,
                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(x),
                                        int16_t(y), uint16_t(w), uint16_t(h), ~0u),
                          &err));
  std::free(err);
  if (!r || !depth_reads_as_bgra(setup, r->depth)) return false;
  if (size_t(xcb_get_image_data_length(r.get())) < row * size_t(h)) return false;
  const uint8_t* src = xcb_get_image_data(r.get());
  for (int i = 0; i < h; ++i) std::memcpy(dst + size_t(i) * stride, src + size_t(i) * row, row);
  return true;
}

std::optional<BgraPicture> X11Capture::take_window_snapshot(WindowHandle client,
                                                            std::optional<ScreenRect> frame) {
  xcb_connection_t* c = conn_.xcb();
  auto top = top_level_of(conn_, xcb_window_t(client));
  if (!top) return std::nullopt;
  // 1. The whole top-level window (border included), within the snapshot limits.
  auto outer = window_root_rect(conn_, *top);
  if (!outer) return std::nullopt;
  const int32_t W = outer->width(), H = outer->height();
  if (W < SNAPSHOT_MIN_SIZE || W > SNAPSHOT_MAX_WIDTH || H < SNAPSHOT_MIN_SIZE ||
      H > SNAPSHOT_MAX_HEIGHT) {
    return std::nullopt;
  }
  // 2. The crop: the frame inside the window, clamped to it.
  const ScreenRect f = frame.value_or(*outer);
  const int32_t x0 = std::clamp(f.left - outer->left, 0, W - 1);
  const int32_t y0 = std::clamp(f.top - outer->top, 0, H - 1);
  const int32_t cw = std::clamp(f.width(), 1, W - x0);
  const int32_t ch = std::clamp(f.height(), 1, H - y0);

  // 3. The window's own contents.
  std::vector<uint8_t> full(size_t(W) * size_t(H) * 4);
  bool read = false;
  if (conn_.extensions().composite) {
    ensure_redirected();
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_generic_error_t* err =
        xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, *top, pixmap));
    if (err) {
      std::free(err);  // not viewable (any more)
      return std::nullopt;
    }
    read = read_pixels(pixmap, 0, 0, W, H, full.data(), size_t(W) * 4);
    xcb_free_pixmap(c, pixmap);
  } else {
    // Without Composite only what is on screen can be read; the origin is inside the border.
    xcb_generic_error_t* err = nullptr;
    XcbReply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, *top), &err));
    std::free(err);
    if (!g) return std::nullopt;
    const int b = g->border_width;
    read = read_pixels(*top, -b, -b, W, H, full.data(), size_t(W) * 4);
  }
  if (!read) return std::nullopt;

  // 4. Windows that drew nothing are not pictured.
  if (picture_looks_blank(full.data(), size_t(W) * size_t(H))) return std::nullopt;

  // 5. The crop, opaque.
  BgraPicture pic;
  pic.width = uint32_t(cw);
  pic.height = uint32_t(ch);
  pic.pixels.resize(size_t(cw) * size_t(ch) * 4);
  for (int32_t y = 0; y < ch; ++y) {
    std::memcpy(pic.pixels.data() + size_t(y) * size_t(cw) * 4,
                full.data() + (size_t(y0 + y) * size_t(W) + size_t(x0)) * 4, size_t(cw) * 4);
  }
  make_opaque(pic.pixels.data(), size_t(cw) * size_t(ch));
  return pic;
}

std::optional<BgraPicture> X11Capture::capture_screen_rect(ScreenRect rect) {
  const int32_t w = rect.width(), h = rect.height();
  if (w < 1 || h < 1 || w > MAX_SCREEN_CAPTURE_SIDE || h > MAX_SCREEN_CAPTURE_SIDE)
    return std::nullopt;
  BgraPicture pic;
  pic.width = uint32_t(w);
  pic.height = uint32_t(h);
  pic.pixels.assign(size_t(w) * size_t(h) * 4, 0);
  const ScreenRect screen{0, 0, conn_.screen()->width_in_pixels, conn_.screen()->height_in_pixels};
  // Only the part on the screen can be read; the rest stays transparent black.
  const ScreenRect on = intersect(rect, screen);
  if (!on.empty()) {
    uint8_t* dst = pic.pixels.data() +
                   (size_t(on.top - rect.top) * size_t(w) + size_t(on.left - rect.left)) * 4;
    if (!read_pixels(conn_.root(), on.left, on.top, on.width(), on.height(), dst, size_t(w) * 4))
      return std::nullopt;
    for (int32_t y = 0; y < on.height(); ++y)
      make_opaque(dst + size_t(y) * size_t(w) * 4, size_t(on.width()));
  }
  std::vector<ScreenRect> monitors = X11WindowQueries(conn_).monitor_rects();
  if (monitors.empty()) monitors.push_back(screen);
  clear_off_monitor_pixels(pic, rect, monitors);
  return pic;
}

bool picture_looks_blank(const uint8_t* bgra, size_t pixel_count) {
  int lit = 0;
  for (size_t i = 0; i < pixel_count && lit < 8; i += 64) {
    const uint8_t* p = bgra + i * 4;
    if (p[0] || p[1] || p[2]) ++lit;
  }
  return lit < 4;
}

void clear_off_monitor_pixels(BgraPicture& picture, ScreenRect rect,
                              const std::vector<ScreenRect>& monitors) {
  for (const ScreenRect& m : monitors) {
    if (m.left <= rect.left && m.top <= rect.top && m.right >= rect.right &&
        m.bottom >= rect.bottom)
      return;
  }
  const int32_t w = int32_t(picture.width), h = int32_t(picture.height);
  std::vector<uint8_t> keep(static_cast<size_t>(w));
  for (int32_t y = 0; y < h; ++y) {
    const int32_t sy = rect.top + y;
    std::fill(keep.begin(), keep.end(), 0);
    for (const ScreenRect& m : monitors) {
      if (sy < m.top || sy >= m.bottom) continue;
      const int32_t from = std::max(m.left, rect.left) - rect.left;
      const int32_t to = std::min(m.right, rect.right) - rect.left;
      for (int32_t x = std::max(from, 0); x < std::min(to, w); ++x) keep[size_t(x)] = 1;
    }
    uint8_t* row = picture.pixels.data() + size_t(y) * size_t(w) * 4;
    for (int32_t x = 0; x < w; ++x) {
      if (!keep[size_t(x)]) std::memset(row + size_t(x) * 4, 0, 4);
    }
  }
}

}  // namespace bw
