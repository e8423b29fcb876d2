#include "x11/x11_guide_desktop.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "x11/x11_capture.h"
#include "x11/x11_connection.h"
#include "x11/x11_overlay_window.h"
#include "x11/x11_window_queries.h"
#include "x11/x11_window_tree.h"

namespace bw {
namespace {

void set_dim_window_text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                         const std::string& text) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8, uint32_t(text.size()),
                      text.data());
}

// The screen's picture darkened as premultiplied black at `alpha` over it darkens it, opaque.
std::vector<uint8_t> darkened(const BgraPicture& screen, uint8_t alpha) {
  std::vector<uint8_t> out(screen.pixels.begin(),
                           screen.pixels.begin() + ptrdiff_t(screen.width) * screen.height * 4);
  const uint32_t keep = 255u - alpha;
  for (size_t i = 0; i < out.size(); i += 4) {
    for (size_t k = 0; k < 3; ++k) out[i + k] = uint8_t((out[i + k] * keep + 127) / 255);
    out[i + 3] = 255;
  }
  return out;
}

// The overlay's kind of window under the guide's name, filled with a solid premultiplied black,
// and where asked a picture over it. Without a compositing manager its black cannot be
// see-through: it shows the monitor as it was just before the dim first showed, darkened alike.
class X11DimWindow final : public DimWindow {
 public:
  X11DimWindow(X11Connection& conn, X11Capture& capture, std::unique_ptr<X11OverlayWindow> window,
               ScreenRect monitor)
      : conn_(conn), capture_(capture), window_(std::move(window)), monitor_(monitor) {}

  // Reads the monitor while nothing of the guide covers it yet; none under a compositor.
  void keep_screen() {
    screen_.reset();
    if (compositor_running(conn_)) return;
    std::optional<BgraPicture> shot = capture_.capture_screen_rect(monitor_);
    if (shot && int64_t(shot->width) == monitor_.width() &&
        int64_t(shot->height) == monitor_.height() &&
        shot->pixels.size() >= size_t(shot->width) * shot->height * 4) {
      screen_ = std::make_shared<const BgraPicture>(std::move(*shot));
      // No background: a map keeps what the screen showed until the picture. The server keeps
      // the picture where the page's window uncovers it later, as the dim has no one to redraw
      // it on an exposure.
      const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_BACKING_STORE_ALWAYS};
      xcb_change_window_attributes(conn_.xcb(), window_->id(),
                                   XCB_CW_BACK_PIXMAP | XCB_CW_BACKING_STORE, values);
    }
  }

  void set_alpha(uint8_t alpha) override {
    xcb_connection_t* c = conn_.xcb();
    alpha_ = alpha;
    if (screen_) {
      if (mapped_) draw_screen();
      xcb_flush(c);
      return;
    }
    // On a 32-bit visual the background pixel is the premultiplied ARGB value itself.
    const uint32_t pixel = uint32_t(alpha) << 24;
    xcb_change_window_attributes(c, window_->id(), XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(c, 0, window_->id(), 0, 0, 0, 0);
    draw_held();
    xcb_flush(c);
  }

  void show_below(uint64_t page_window) override {
    xcb_connection_t* c = conn_.xcb();
    const xcb_window_t sibling =
        page_window ? top_level_of(conn_, xcb_window_t(page_window)).value_or(XCB_WINDOW_NONE)
                    : xcb_window_t(XCB_WINDOW_NONE);
    if (sibling != XCB_WINDOW_NONE) {
      const uint32_t values[] = {sibling, XCB_STACK_MODE_BELOW};
      xcb_configure_window(c, window_->id(),
                           XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    } else {
      const uint32_t above = XCB_STACK_MODE_ABOVE;
      xcb_configure_window(c, window_->id(), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    // A dim shown again after it was hidden reads the screen afresh: windows may have moved.
    if (!mapped_ && shown_before_) keep_screen();
    shown_before_ = true;
    mapped_ = true;
    xcb_map_window(c, window_->id());
    if (screen_) {
      draw_screen();
      xcb_flush(c);
      return;
    }
    // Painted again once mapped: the background fills the newly visible window.
    xcb_clear_area(c, 0, window_->id(), 0, 0, 0, 0);
    draw_held();
    xcb_flush(c);
  }

  void hide() override {
    window_->hide();
    mapped_ = false;
  }

  std::shared_ptr<const BgraPicture> screen() const override { return screen_; }

  bool hold_picture(const ScreenRect& rect, const BgraPicture& picture) override {
    const ScreenPoint at{rect.left - monitor_.left, rect.top - monitor_.top};
    if (at.x < 0 || at.y < 0 || int64_t(at.x) + picture.width > monitor_.width() ||
        int64_t(at.y) + picture.height > monitor_.height() ||
        picture.pixels.size() < size_t(picture.width) * picture.height * 4) {
      return false;
    }
    // Without a compositing manager the page above is opaque: nothing here would show.
    if (!compositor_running(conn_)) return false;
    clear_held();
    held_ = Held{at, picture};
    draw_held();
    xcb_flush(conn_.xcb());
    return true;
  }

  void release_picture() override {
    clear_held();
    xcb_flush(conn_.xcb());
  }

 private:
  struct Held {
    ScreenPoint at;
    BgraPicture picture;  // premultiplied; its rounded corners fade to transparent
  };

  void clear_held() {
    if (!held_) return;
    const Held gone = std::exchange(held_, std::nullopt).value();
    xcb_clear_area(conn_.xcb(), 0, window_->id(), int16_t(gone.at.x), int16_t(gone.at.y),
                   uint16_t(gone.picture.width), uint16_t(gone.picture.height));
  }

  // The held picture over the dim's black, as the screen showed it before the page let it go.
  void draw_held() {
    if (!held_) return;
    const BgraPicture& p = held_->picture;
    std::vector<uint8_t> over(p.pixels.begin(),
                              p.pixels.begin() + ptrdiff_t(p.width) * p.height * 4);
    for (size_t i = 3; i < over.size(); i += 4) {
      // Premultiplied black under it only adds to the alpha.
      over[i] = uint8_t(over[i] + (255 - over[i]) * alpha_ / 255);
    }
    (void)window_->present_at(held_->at, over.data(), p.width, p.height, size_t(p.width) * 4);
  }

  void draw_screen() {
    const std::vector<uint8_t> picture = darkened(*screen_, alpha_);
    (void)window_->present(picture.data(), screen_->width, screen_->height,
                           size_t(screen_->width) * 4);
  }

  X11Connection& conn_;
  X11Capture& capture_;
  std::unique_ptr<X11OverlayWindow> window_;
  ScreenRect monitor_;
  uint8_t alpha_ = 0;
  std::optional<Held> held_;
  // The monitor as it was before the dim showed, without a compositing manager.
  std::shared_ptr<const BgraPicture> screen_;
  bool shown_before_ = false;
  bool mapped_ = false;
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
    set_dim_window_text(c, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                        std::string("brindlewick") + '\0' + DIM_WINDOW_CLASS + '\0');
    set_dim_window_text(c, id, a._NET_WM_NAME, a.UTF8_STRING, DIM_WINDOW_TITLE);
    set_dim_window_text(c, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, DIM_WINDOW_TITLE);
    (*window)->place(monitor);
    auto dim = std::make_unique<X11DimWindow>(*conn_, capture_, std::move(window).value(), monitor);
    // Read now: the guide's page shows right after its dims are made.
    dim->keep_screen();
    dim->set_alpha(0);
    return std::unique_ptr<DimWindow>(std::move(dim));
  }

  std::optional<uint32_t> foreground_pid() override {
    auto front = queries_.front_window();
    if (!front) return std::nullopt;
    return queries_.window_pid(*front);
  }

  // The guide's window took the keyboard when it showed; on a bare desktop it keeps it, unseen
  // under the program in front, until handed on. A window manager moves it itself.
  void hand_keyboard_to_front(uint32_t own_pid) override {
    if (queries_.windows_managed()) return;
    xcb_connection_t* c = conn_->xcb();
    xcb_generic_error_t* err = nullptr;
    XcbReply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), &err));
    std::free(err);
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT) return;
    const std::optional<xcb_window_t> holder = top_level_of(*conn_, focus->focus);
    if (!holder || queries_.window_pid(*holder) != own_pid) return;
    const std::optional<WindowHandle> front = queries_.front_window();
    if (!front || queries_.window_pid(*front) == own_pid) return;
    // Should the program close that window, the keys follow the pointer, as on a bare desktop.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, xcb_window_t(*front), XCB_CURRENT_TIME);
    xcb_flush(c);
  }

  std::optional<BgraPicture> capture_screen_rect(const ScreenRect& rect) override {
    return capture_.capture_screen_rect(rect);
  }

  // The window's own picture (a compositing manager keeps it apart from the screen's) along the
  // two lines through the middle of `area`.
  bool draws_in(uint64_t window, const ScreenRect& area) override {
    if (area.empty()) return false;
    const int cx = (area.left + area.right) / 2, cy = (area.top + area.bottom) / 2;
    for (const ScreenRect line : {ScreenRect{area.left, cy, area.right, cy + 1},
                                  ScreenRect{cx, area.top, cx + 1, area.bottom}}) {
      if (opaque_pixels(xcb_window_t(window), line) > 0) return true;
    }
    return false;
  }

  // With the server keeping the window's contents off-screen (a compositing manager, or the
  // program's own redirection without one) its own pixels, also where others cover it.
  std::optional<BgraPicture> window_pixels(uint64_t window, const ScreenRect& area) override {
    if (area.empty()) return std::nullopt;
    xcb_connection_t* c = conn_->xcb();
    xcb_generic_error_t* err = nullptr;
    XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_window_t(window), int16_t(area.left),
                      int16_t(area.top), uint16_t(area.width()), uint16_t(area.height()), ~0u),
        &err));
    std::free(err);
    const size_t size = size_t(area.width()) * size_t(area.height()) * 4;
    if (!image || (image->depth != 24 && image->depth != 32) ||
        size_t(xcb_get_image_data_length(image.get())) < size) {
      return std::nullopt;
    }
    BgraPicture p;
    p.width = uint32_t(area.width());
    p.height = uint32_t(area.height());
    p.pixels.assign(xcb_get_image_data(image.get()), xcb_get_image_data(image.get()) + size);
    for (size_t i = 3; i < size; i += 4) p.pixels[i] = 255;
    return p;
  }

 private:
  // How many pixels of the window's own 32-bit picture in `r` are more than faintly drawn; none
  // when it cannot be read.
  int opaque_pixels(xcb_window_t w, const ScreenRect& r) {
    xcb_connection_t* c = conn_->xcb();
    xcb_generic_error_t* err = nullptr;
    XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, int16_t(r.left), int16_t(r.top),
                      uint16_t(r.width()), uint16_t(r.height()), ~0u),
        &err));
    std::free(err);
    const size_t size = size_t(r.width()) * size_t(r.height()) * 4;
    if (!image || image->depth != 32 || size_t(xcb_get_image_data_length(image.get())) < size) {
      return 0;
    }
    const uint8_t* px = xcb_get_image_data(image.get());
    int n = 0;
    for (size_t i = 3; i < size; i += 4) n += px[i] > 32;
    return n;
  }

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
