#include "x11/x11_stand_in.h"

#include <pthread.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/shape.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/thread_priority.h"
#include "x11/x11_connection.h"
#include "x11/x11_window_queries.h"
#include "x11/x11_window_tree.h"

namespace bw {
namespace {

constexpr uint32_t ROOT_EVENTS =
    XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
// A picture shaped to the opaque part of a window with an alpha channel gives up beyond this
// many rectangles (a window of holes is pictured too dearly to be worth standing in for).
constexpr size_t MOST_SHAPE_RECTANGLES = 2048;

void select_input(const X11Connection& c, xcb_window_t w, uint32_t mask) {
  xcb_change_window_attributes(c.xcb(), w, XCB_CW_EVENT_MASK, &mask);
}

int ms_until(Instant at, Instant now) {
  if (at <= now) return 0;
  return int(std::chrono::ceil<std::chrono::milliseconds>(at - now).count());
}

// The rows of fully opaque pixels of a premultiplied B, G, R, A picture as rectangles, rows with
// the same runs joined into bands; none when there would be too many.
std::optional<std::vector<xcb_rectangle_t>> opaque_rectangles(const uint8_t* bgra, uint32_t width,
                                                              uint32_t height) {
  std::vector<xcb_rectangle_t> out;
  std::vector<std::pair<uint16_t, uint16_t>> runs, band;
  uint32_t band_top = 0;
  const auto close_band = [&](uint32_t bottom) {
    for (const auto& [x, w] : band) {
      out.push_back({int16_t(x), int16_t(band_top), w, uint16_t(bottom - band_top)});
    }
  };
  for (uint32_t y = 0; y < height; ++y) {
    runs.clear();
    const uint8_t* row = bgra + size_t(y) * width * 4;
    for (uint32_t x = 0; x < width;) {
      if (row[x * 4 + 3] != 255) {
        ++x;
        continue;
      }
      const uint32_t from = x;
      while (x < width && row[x * 4 + 3] == 255) ++x;
      runs.emplace_back(uint16_t(from), uint16_t(x - from));
    }
    if (runs != band) {
      close_band(y);
      band = runs;
      band_top = y;
    }
    if (out.size() > MOST_SHAPE_RECTANGLES) return std::nullopt;
  }
  close_band(height);
  if (out.size() > MOST_SHAPE_RECTANGLES) return std::nullopt;
  return out;
}

}  // namespace

X11StandIn::X11StandIn(X11Connection& conn, EventReader reader, const Clock& clock)
    : conn_(conn),
      reader_(std::move(reader)),
      clock_(clock),
      showing_desktop_(conn.intern("_NET_SHOWING_DESKTOP")) {
  xcb_connection_t* c = conn_.xcb();
  damage_event_ = damage_first_event(conn_);
  if (conn_.extensions().shape) {
    if (const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id)) {
      shape_event_ = shape->first_event;
    }
  }
  if (conn_.extensions().xfixes) {
    if (const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id)) {
      xfixes_event_ = xfixes->first_event;
    }
  }
}

X11StandIn::~X11StandIn() {
  if (conn_.broken()) return;
  forget_target();
  xcb_connection_t* c = conn_.xcb();
  if (window_) {
    // The root's events are the other stand-ins' too where the connection is shared.
    if (!reader_) select_input(conn_, conn_.root(), XCB_EVENT_MASK_NO_EVENT);
    xcb_destroy_window(c, window_);
  }
  for (xcb_pixmap_t p : pictures_) {
    if (p) xcb_free_pixmap(c, p);
  }
  if (gc_) xcb_free_gc(c, gc_);
  xcb_flush(c);
}

bool X11StandIn::make_window() {
  if (window_) return true;
  if (!conn_.extensions().composite) return false;
  xcb_connection_t* c = conn_.xcb();
  // Every top-level window keeps its contents in a pixmap of its own, which the picture is copied
  // from; a compositing manager asks for the same, and several clients may.
  xcb_composite_redirect_subwindows(c, conn_.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  const xcb_screen_t* s = conn_.screen();
  window_ = xcb_generate_id(c);
  const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0, 1};
  xcb_create_window(c, s->root_depth, window_, conn_.root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                    XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  const X11Atoms& a = conn_.atoms();
  const std::string cls = std::string("brindlewick") + '\0' + STAND_IN_WINDOW_CLASS + '\0';
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      uint32_t(cls.size()), cls.data());
  const uint32_t pid = uint32_t(getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, a._NET_WM_PID, XCB_ATOM_CARDINAL, 32, 1,
                      &pid);
  // A compositing manager may stop compositing an opaque override-redirect window: xfwm4 does
  // with one as large as the screen (the picture beneath a maximized window), and then with each
  // one mapped while that one stands. The server then draws the picture straight to the screen,
  // where nothing clears it once it moves or shrinks: after a restore it stood where the
  // maximized window had been. Asked to, they keep compositing it.
  const uint32_t keep_composited = 2;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, conn_.intern("_NET_WM_BYPASS_COMPOSITOR"),
                      XCB_ATOM_CARDINAL, 32, 1, &keep_composited);
  // No input: whatever lies beneath takes the clicks while the picture shows.
  if (conn_.extensions().xfixes) {
    const xcb_xfixes_region_t region = xcb_generate_id(c);
    xcb_xfixes_create_region(c, region, 0, nullptr);
    xcb_xfixes_set_window_shape_region(c, window_, XCB_SHAPE_SK_INPUT, 0, 0, region);
    xcb_xfixes_destroy_region(c, region);
    // Told when a compositing manager starts.
    xcb_xfixes_select_selection_input(c, window_, a._NET_WM_CM,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
  } else if (conn_.extensions().shape) {
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         window_, 0, 0, 0, nullptr);
  }
  gc_ = xcb_generate_id(c);
  xcb_create_gc(c, gc_, window_, 0, nullptr);
  // Requests to the window manager go through the root, which also reports the frames' changes.
  select_input(conn_, conn_.root(), ROOT_EVENTS);
  xcb_flush(c);
  return true;
}

void X11StandIn::remake_window() {
  if (!window_) return;
  // A picture left for a close is not drawn any more: its place shows what the compositor shows.
  if (left()) end_left(PictureEvent::Disturbed);
  xcb_connection_t* c = conn_.xcb();
  xcb_destroy_window(c, window_);
  xcb_free_gc(c, gc_);
  window_ = 0;
  gc_ = 0;
  mapped_ = false;
  shown_picture_ = -1;
  if (!make_window()) return;
  // Taken again (with its shape) for the new window.
  if (taking_or_standing()) hide_until_still();
}

void X11StandIn::select_on_target(bool on) {
  if (!client_) return;
  // A framed client reports its own unmap and destroy to its watchers; a client without a frame
  // is a child of the root, whose events already tell them.
  uint32_t mask = on ? XCB_EVENT_MASK_PROPERTY_CHANGE : XCB_EVENT_MASK_NO_EVENT;
  if (on && top_ != xcb_window_t(client_)) mask |= XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  if (on || !client_went_) select_input(conn_, xcb_window_t(client_), mask);
  xcb_connection_t* c = conn_.xcb();
  if (top_ && shape_event_) xcb_shape_select_input(c, top_, on ? 1 : 0);
  if (on && top_ && damage_event_) {
    damage_ = xcb_generate_id(c);
    xcb_damage_create(c, damage_, top_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
  } else if (!on && damage_) {
    // Errors for windows already gone come back as events, which are dropped.
    xcb_damage_destroy(c, damage_);
    damage_ = 0;
  }
}

void X11StandIn::forget_target() {
  // A client that went may have passed its id on to a window another stand-in on this
  // connection watches: what is selected on it is that one's now.
  client_went_ = left() || state_ == PictureState::Going || client_gone_;
  step(PictureEvent::Forgotten);
  select_on_target(false);
  client_went_ = false;
  client_ = 0;
  top_ = 0;
  damage_ = 0;
  client_gone_ = false;
  picture_fresh_ = false;
  changed_ = false;
}

void X11StandIn::release_pictures() {
  if (!pictures_[0]) return;
  xcb_connection_t* c = conn_.xcb();
  // The window's background would keep its picture alive on the server.
  if (window_) {
    const uint32_t none = XCB_BACK_PIXMAP_NONE;
    xcb_change_window_attributes(c, window_, XCB_CW_BACK_PIXMAP, &none);
  }
  for (xcb_pixmap_t& p : pictures_) {
    if (p) xcb_free_pixmap(c, p);
    p = 0;
  }
  pictures_width_ = pictures_height_ = 0;
  shown_picture_ = -1;
  picture_fresh_ = false;
  xcb_flush(c);
}

uint64_t X11StandIn::picture_bytes() const {
  if (!pictures_[0]) return 0;
  // Pixmaps of depth 24 and 32 both take four bytes a pixel.
  return 2 * uint64_t(pictures_width_) * pictures_height_ * 4;
}

void X11StandIn::stand_down() {
  named_while_left_.reset();
  forget_target();
  release_pictures();
}

void X11StandIn::stand_for(WindowHandle window) {
  // Named under the id it stands for: what the server reported so far is taken in first (that
  // window may have gone, and its id be another's now).
  if (window != 0 && window == client_ && !left()) {
    conn_.sync();
    take_pending_events();
  }
  // The next window is named the moment the closed one's is gone, often before its play's first
  // frame: the closed window's picture stays until the play takes it down.
  if (left()) {
    named_while_left_ = window;
    return;
  }
  named_while_left_.reset();
  // Named again while its client goes and its frame still stands (the window manager, slow to
  // let it go, focused it as the window in front of it closed): it is closing, and its picture
  // stays for the close. Named again once its close was told, it gets none until it maps again.
  const bool same = window != 0 && window == client_ && top_ != 0;
  if (same) return;
  forget_target();
  if (window == 0 || !make_window()) return;
  const std::optional<xcb_window_t> top = top_level_of(conn_, xcb_window_t(window));
  if (!top) return;
  client_ = window;
  top_ = *top;
  select_on_target(true);
  xcb_connection_t* c = conn_.xcb();
  const xcb_get_geometry_cookie_t geometry = xcb_get_geometry(c, top_);
  // What the server reported before it answered is in what is read here.
  named_at_ = geometry.sequence;
  XcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geometry, nullptr));
  const std::optional<WindowAttributes> attributes = window_attributes(conn_, top_);
  if (!g || !attributes) {
    forget_target();
    return;
  }
  place_ = {g->x, g->y, uint32_t(g->width) + 2u * g->border_width,
            uint32_t(g->height) + 2u * g->border_width, g->depth};
  top_viewable_ = attributes->viewable;
  still_from_ = clock_.steady_now();
  step(PictureEvent::Named);
}

bool X11StandIn::shows_for(WindowHandle window) {
  return window != 0 && window == client_ && mapped_;
}

void X11StandIn::take_down(WindowHandle window) {
  if (window == 0 || window != client_) return;
  if (left()) {
    end_left(PictureEvent::Played);
    return;
  }
  // The close was told before its window was seen going: its picture must not stay there.
  step(PictureEvent::Played);
}

void X11StandIn::end_left(PictureEvent event) {
  step(event);
  if (std::optional<WindowHandle> named = std::exchange(named_while_left_, std::nullopt)) {
    stand_for(*named);
  }
}

void X11StandIn::step(PictureEvent event) {
  const PictureState to = picture_after(state_, event);
  if (to == state_) return;
  state_ = to;
  if (to == PictureState::Left) left_at_ = clock_.steady_now();
  if (to != PictureState::Standing && to != PictureState::Left) unmap_picture();
  // A life that is over keeps nothing of the X server's memory.
  if (to == PictureState::Going) release_pictures();
}

void X11StandIn::new_life() {
  const WindowHandle window = client_;
  forget_target();
  stand_for(window);
  // Just mapped, it is still being drawn.
  hide_until_still();
}

void X11StandIn::unmap_picture() {
  if (!mapped_) return;
  xcb_unmap_window(conn_.xcb(), window_);
  xcb_flush(conn_.xcb());
  mapped_ = false;
}

void X11StandIn::moved_to(const Place& place) {
  const bool resized = place.width != place_.width || place.height != place_.height;
  place_ = place;
  // Put up only once taken at the size it stands at.
  if (resized) picture_fresh_ = false;
  if (!mapped_) return;
  if (resized) {
    // Taken down until the window stands still at its new size: a compositor may go on drawing
    // a picture resized under it, or taken down and put straight up again, at its old size for
    // a while (picom did for a third of a second after a maximized window's restore), which
    // showed it where the window no longer was.
    hide_until_still();
    return;
  }
  // The picture goes with its window in the batch that moved it: a close right after a move
  // finds it there, and nowhere else does it show.
  if (!place_beneath_top()) hide_until_still();
}

void X11StandIn::hide_until_still() {
  step(PictureEvent::Disturbed);
  picture_fresh_ = false;
  still_from_ = clock_.steady_now() + STILL_FOR;
}

void X11StandIn::show() {
  if (state_ != PictureState::Taking || mapped_ || !picture_fresh_ || !top_viewable_ ||
      client_gone_ || !top_) {
    return;
  }
  // Mapped only once it lies directly beneath the window: anywhere else it would show a picture
  // of the window over other windows.
  if (!place_beneath_top()) {
    hide_until_still();
    return;
  }
  xcb_connection_t* c = conn_.xcb();
  xcb_map_window(c, window_);
  xcb_flush(c);
  mapped_ = true;
  step(PictureEvent::Shown);
}

bool X11StandIn::place_beneath_top() {
  xcb_connection_t* c = conn_.xcb();
  const uint32_t values[] = {uint32_t(place_.x),
                             uint32_t(place_.y),
                             std::max(place_.width, 1u),
                             std::max(place_.height, 1u),
                             top_,
                             XCB_STACK_MODE_BELOW};
  xcb_generic_error_t* err = xcb_request_check(
      c, xcb_configure_window_checked(c, window_,
                                      XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                          XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT |
                                          XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                                      values));
  const bool placed = err == nullptr;
  std::free(err);
  return placed;
}

void X11StandIn::restack() {
  if (!mapped_ || !top_) return;
  xcb_connection_t* c = conn_.xcb();
  const uint32_t values[] = {top_, XCB_STACK_MODE_BELOW};
  xcb_generic_error_t* err = xcb_request_check(
      c, xcb_configure_window_checked(
             c, window_, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values));
  if (err) {
    std::free(err);
    hide_until_still();
  }
}

bool X11StandIn::ensure_pictures(uint32_t width, uint32_t height) {
  if (pictures_[0] && pictures_width_ == width && pictures_height_ == height) return true;
  xcb_connection_t* c = conn_.xcb();
  // The window's background keeps the old picture alive on the server until it is replaced.
  for (xcb_pixmap_t& p : pictures_) {
    if (p) xcb_free_pixmap(c, p);
    p = xcb_generate_id(c);
    xcb_create_pixmap(c, conn_.screen()->root_depth, p, window_, uint16_t(width), uint16_t(height));
  }
  pictures_width_ = width;
  pictures_height_ = height;
  shown_picture_ = -1;
  return true;
}

bool X11StandIn::copy_argb(xcb_pixmap_t from, xcb_pixmap_t to) {
  if (!conn_.extensions().shape) return false;
  xcb_connection_t* c = conn_.xcb();
  const uint32_t w = place_.width, h = place_.height;
  xcb_generic_error_t* err = nullptr;
  XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, from, 0, 0, uint16_t(w), uint16_t(h), ~0u),
      &err));
  std::free(err);
  if (!image || image->depth != 32 ||
      size_t(xcb_get_image_data_length(image.get())) < size_t(w) * h * 4) {
    return false;
  }
  const uint8_t* bgra = xcb_get_image_data(image.get());
  // Only where the window is opaque: beneath its shadow or rounded corners the picture would show
  // through while the window is open.
  const std::optional<std::vector<xcb_rectangle_t>> opaque = opaque_rectangles(bgra, w, h);
  if (!opaque || opaque->empty()) return false;
  const uint32_t row = w * 4;
  const uint32_t rows = std::max(1u, (xcb_get_maximum_request_length(c) * 4 - 64) / row);
  for (uint32_t y = 0; y < h; y += rows) {
    const uint32_t n = std::min(rows, h - y);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, to, gc_, uint16_t(w), uint16_t(n), 0, int16_t(y), 0,
                  conn_.screen()->root_depth, row * n, bgra + size_t(y) * row);
  }
  xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED,
                       window_, 0, 0, uint32_t(opaque->size()), opaque->data());
  return true;
}

void X11StandIn::shape_like_top(bool opaque_shape_set) {
  if (!conn_.extensions().shape) return;
  xcb_connection_t* c = conn_.xcb();
  XcbReply<xcb_shape_query_extents_reply_t> extents(
      xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, top_), nullptr));
  const bool shaped = extents && extents->bounding_shaped;
  // Where the window's own shape leaves the desktop showing (a frame's rounded corners), the
  // picture beneath must not show either.
  if (shaped) {
    xcb_shape_combine(c, opaque_shape_set ? XCB_SHAPE_SO_INTERSECT : XCB_SHAPE_SO_SET,
                      XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_BOUNDING, window_, 0, 0, top_);
  } else if (!opaque_shape_set) {
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window_, 0, 0, XCB_NONE);
  }
}

bool X11StandIn::take_picture() {
  if (!top_ || client_gone_ || !top_viewable_) return false;
  xcb_connection_t* c = conn_.xcb();
  // The events taken in meanwhile may end a left picture and name another window.
  const xcb_window_t top = top_;
  const xcb_get_geometry_cookie_t asked = xcb_get_geometry(c, top_);
  XcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, asked, nullptr));
  if (!g) return false;
  const Place place{g->x, g->y, uint32_t(g->width) + 2u * g->border_width,
                    uint32_t(g->height) + 2u * g->border_width, g->depth};
  // The place is the model's, which the frame's own ConfigureNotify changes (and so moves or
  // hides the stand-in): every change the server made before it answered has come in with the
  // answer, and is taken in first. A place read here and kept would make that ConfigureNotify
  // look like no change, and a mapped stand-in of the old size would tile the new picture.
  // A picture that went while this one was being taken (a move, or an announcement that the
  // window manager takes the window away) waits for the window to stand still again.
  const auto disturbed = [&] { return clock_.steady_now() < still_from_; };
  take_pending_events();
  if (client_gone_ || top_ != top || !taking_or_standing() || disturbed()) return false;
  if (!(place == place_)) {
    // The frame reported a change after the server answered (a window manager restoring the
    // window a moment later): the answer is the older place, where the window no longer is. The
    // window is pictured once it is still where it went.
    if (reported_at_ >= asked.sequence) return false;
    // A change the model let pass (the frame changed while its client was going): taken now, as
    // any other change, and the picture taken at the new place.
    moved_to(place);
  }
  if (place.width > 16384 || place.height > 16384) return false;
  const xcb_pixmap_t contents = xcb_generate_id(c);
  if (xcb_generic_error_t* err =
          xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, top_, contents))) {
    std::free(err);  // not viewable (any more)
    return false;
  }
  ensure_pictures(place.width, place.height);
  const int spare = shown_picture_ == 0 ? 1 : 0;
  bool copied = false;
  if (place.depth == conn_.screen()->root_depth) {
    xcb_copy_area(c, contents, pictures_[spare], gc_, 0, 0, 0, 0, uint16_t(place.width),
                  uint16_t(place.height));
    shape_like_top(false);
    copied = true;
  } else if (place.depth == 32) {
    copied = copy_argb(contents, pictures_[spare]);
    if (copied) shape_like_top(true);
  }
  xcb_free_pixmap(c, contents);
  if (!copied) return false;
  // The copy counts only when the server made it before the client went: everything the server
  // reported before it handled the copy has come in once the round trip is back.
  conn_.sync();
  take_pending_events();
  if (client_gone_ || top_ != top || !taking_or_standing() || !(place_ == place) || disturbed()) {
    return false;
  }
  xcb_change_window_attributes(c, window_, XCB_CW_BACK_PIXMAP, &pictures_[spare]);
  if (mapped_) xcb_clear_area(c, 0, window_, 0, 0, 0, 0);
  xcb_flush(c);
  shown_picture_ = spare;
  picture_fresh_ = true;
  changed_ = false;
  taken_at_ = clock_.steady_now();
  return true;
}

std::vector<XcbEvent> X11StandIn::read_events() {
  if (reader_) return reader_();
  std::vector<XcbEvent> events;
  while (XcbEvent ev = conn_.next_event()) events.push_back(std::move(ev));
  return events;
}

void X11StandIn::take_pending_events() { handle_events(read_events()); }

bool X11StandIn::handle_event(const xcb_generic_event_t* ev) {
  const uint8_t type = ev->response_type & 0x7f;
  const xcb_window_t root = conn_.root();
  const xcb_window_t client = xcb_window_t(client_);
  const bool framed = top_ != 0 && top_ != client;
  if (damage_event_ != 0 && type == damage_event_ + XCB_DAMAGE_NOTIFY) {
    auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(ev);
    if (d->damage != damage_ || damage_ == 0) return false;
    // Reported once until taken away: the next change of the contents reports again.
    xcb_damage_subtract(conn_.xcb(), damage_, XCB_NONE, XCB_NONE);
    if (!client_gone_) changed_ = true;
    return true;
  }
  if (xfixes_event_ != 0 && type == xfixes_event_ + XCB_XFIXES_SELECTION_NOTIFY) {
    auto* e = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(ev);
    if (e->window != window_ || window_ == 0) return false;
    if (e->owner != XCB_NONE) remake_window();
    return true;
  }
  if (shape_event_ != 0 && type == shape_event_ + XCB_SHAPE_NOTIFY) {
    auto* e = reinterpret_cast<const xcb_shape_notify_event_t*>(ev);
    if (e->affected_window != top_ || top_ == 0) return false;
    if (!client_gone_) picture_fresh_ = false;
    return true;
  }
  if (client == 0 || before_named(ev)) return false;
  // What the window manager does to the window is announced before it does it.
  const auto announced = [&] {
    if (!left() && !client_gone_) hide_until_still();
  };
  // The window's top-level went: where its client went first (or had no frame) it closed, and the
  // picture stays for the play; otherwise the window manager took it away.
  const auto top_went = [&] {
    top_viewable_ = false;
    if (!framed || client_gone_) {
      // With its picture up, the picture stays for the play; without, none is taken of it.
      step(PictureEvent::Closed);
    } else {
      hide_until_still();
    }
    picture_fresh_ = picture_fresh_ && left();
  };
  switch (type) {
    case XCB_CONFIGURE_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(ev);
      if (e->event != root || e->window != top_) return false;
      // A window manager letting a client go changes its frame too: part of the close, no move.
      if (left() || client_gone_ || batch_closes_) return true;
      const Place place{e->x, e->y, uint32_t(e->width) + 2u * e->border_width,
                        uint32_t(e->height) + 2u * e->border_width, place_.depth};
      reported_at_ = ev->full_sequence;
      if (!(place == place_)) {
        moved_to(place);
      } else {
        restack();
      }
      return true;
    }
    case XCB_UNMAP_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(ev);
      if (e->event == root && e->window == top_) {
        top_went();
        return true;
      }
      if (framed && e->event == client && e->window == client) {
        // Shaded, the client goes out of sight inside its frame, which stays (xfwm4): no close;
        // the picture goes until the window is whole and still again.
        if (X11WindowQueries(conn_).is_shaded(client)) {
          hide_until_still();
          return true;
        }
        client_gone_ = true;
        return true;
      }
      return false;
    }
    case XCB_DESTROY_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(ev);
      if (e->event == root && e->window == top_) {
        if (top_viewable_) top_went();
        // The server destroyed its damage with it, and will give its id to other windows.
        damage_ = 0;
        top_ = 0;
        return true;
      }
      if (framed && e->event == client && e->window == client) {
        client_gone_ = true;
        return true;
      }
      return false;
    }
    case XCB_MAP_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(ev);
      const bool top_mapped = top_ != 0 && e->event == root && e->window == top_;
      // Its own map reaches only a stand-in that selected it (a framed client).
      const bool client_mapped = e->event == client && e->window == client;
      if (!top_mapped && !client_mapped) return false;
      // Mapped again after it went (shown from the tray, or withdrawn and back): its picture
      // belongs to the life that ended, and this one is pictured afresh.
      if (left() || state_ == PictureState::Going) {
        new_life();
        return true;
      }
      if (top_mapped) {
        top_viewable_ = true;
        hide_until_still();
        return true;
      }
      client_gone_ = false;
      hide_until_still();
      // Mapped again in another frame (its window manager restarted while the client was out
      // of its frame, which let the reparent pass): stand beneath the new one.
      if (const std::optional<xcb_window_t> top = top_level_of(conn_, client); top && *top != top_) {
        new_life();
      }
      return true;
    }
    case XCB_REPARENT_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(ev);
      if (e->window != client && e->window != top_) return false;
      // The client taken out of its frame as it goes: the frame's unmap tells the close.
      if (left() || state_ == PictureState::Going || client_gone_ || batch_closes_) return true;
      // The client moved into another frame (a window manager started or left): stand beneath
      // its new top-level once it is still.
      const WindowHandle window = client_;
      forget_target();
      stand_for(window);
      hide_until_still();
      return true;
    }
    case XCB_PROPERTY_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
      if (e->window == client) {
        if (!left() && window_going_away(e->atom)) {
          // A client unmapped as its window manager shaded or minimized it, its frame still
          // there, did not go.
          if (client_gone_ && top_viewable_) client_gone_ = false;
          if (!client_gone_) hide_until_still();
        }
        return true;
      }
      if (!announces_going(ev)) return false;
      announced();
      return true;
    }
    case XCB_CLIENT_MESSAGE:
      if (!announces_going(ev)) return false;
      announced();
      return true;
    default:
      return false;
  }
}

bool X11StandIn::announces_going(const xcb_generic_event_t* ev) const {
  if (client_ == 0) return false;
  const X11Atoms& a = conn_.atoms();
  switch (ev->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
      return e->window == conn_.root() &&
             (e->atom == a._NET_CURRENT_DESKTOP || e->atom == showing_desktop_);
    }
    case XCB_CLIENT_MESSAGE: {
      // Pagers, taskbars and clients ask the window manager through the root, and whoever
      // listens there hears the request as the window manager does.
      auto* e = reinterpret_cast<const xcb_client_message_event_t*>(ev);
      const bool about_window = e->window == xcb_window_t(client_) &&
                                (e->type == a.WM_CHANGE_STATE || e->type == a._NET_WM_STATE ||
                                 e->type == a._NET_WM_DESKTOP);
      return about_window || e->type == a._NET_CURRENT_DESKTOP || e->type == showing_desktop_;
    }
    default:
      return false;
  }
}

bool X11StandIn::tells_client_going(const xcb_generic_event_t* ev) const {
  if (client_ == 0 || top_ == 0 || before_named(ev)) return false;
  const xcb_window_t client = xcb_window_t(client_);
  const bool framed = top_ != client;
  xcb_window_t event = 0, window = 0;
  switch (ev->response_type & 0x7f) {
    case XCB_UNMAP_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(ev);
      event = e->event, window = e->window;
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(ev);
      event = e->event, window = e->window;
      break;
    }
    default:
      return false;
  }
  if (framed) return event == client && window == client;
  return event == conn_.root() && window == top_;
}

bool X11StandIn::unmaps_top(const xcb_generic_event_t* ev) const {
  if (top_ == 0 || (ev->response_type & 0x7f) != XCB_UNMAP_NOTIFY || before_named(ev)) return false;
  auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(ev);
  return e->event == conn_.root() && e->window == top_;
}

void X11StandIn::handle_events(const std::vector<XcbEvent>& given) {
  std::vector<const xcb_generic_event_t*> events;
  events.reserve(given.size());
  for (const XcbEvent& ev : given) events.push_back(ev.get());
  const auto any = [&](auto&& test) {
    return std::any_of(events.begin(), events.end(),
                       [&](const xcb_generic_event_t* ev) { return (this->*test)(ev); });
  };
  // A close, a move, a minimize and showing the desktop all change the frame, in one burst of
  // events that may come in over several reads. The client's own going comes first in a close,
  // before anything its window manager does to the frame, so a frame that goes before it is
  // taken away at once, before anything that needs a round trip (a minimize by the window
  // manager's own key is announced only by a state that must be read). Where the batch would
  // end the window's life as a close, the rest of the burst is read (a round trip) first: showing
  // the desktop is announced after the windows went, and a window manager framing a client that
  // stood alone reparents it right after the server unmapped it for the move.
  const FrameWent went = frame_went(events);
  if (went == FrameWent::First) hide_until_still();
  std::vector<XcbEvent> more;
  if (taking_or_standing() && went == FrameWent::AfterItsClient) {
    conn_.sync();
    more = read_events();
    for (const XcbEvent& ev : more) events.push_back(ev.get());
  }
  drop_unmaps_for_framing(events);
  // Some need a round trip to be understood, which a busy server answers late: the requests
  // that announce a window's going are acted on before any of them. They say the window is
  // taken away, also where its client goes in the same batch (showing the desktop).
  const bool announced = any(&X11StandIn::announces_going);
  if (announced) {
    if (left()) {
      // The desktop was shown or the workspace switched under a picture left for a close.
      end_left(PictureEvent::Disturbed);
    } else if (!client_gone_) {
      hide_until_still();
    }
  }
  // The client going in the batch makes whatever happens to its frame in it part of the close.
  batch_closes_ = any(&X11StandIn::tells_client_going);
  for (const xcb_generic_event_t* ev : events) (void)handle_event(ev);
  batch_closes_ = false;
  // What came in while a state was read, after all of this batch.
  if (!held_.empty()) {
    std::vector<XcbEvent> held;
    held.swap(held_);
    handle_events(held);
  }
}

void X11StandIn::drop_unmaps_for_framing(std::vector<const xcb_generic_event_t*>& events) const {
  if (client_ == 0 || top_ != xcb_window_t(client_)) return;
  // From the last event back: whether the client's next reparent puts it into another window.
  bool framed_next = false;
  std::vector<const xcb_generic_event_t*> kept;
  kept.reserve(events.size());
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    const uint8_t type = (*it)->response_type & 0x7f;
    if (type == XCB_REPARENT_NOTIFY) {
      auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(*it);
      if (e->window == top_) framed_next = e->parent != conn_.root();
    } else if (type == XCB_UNMAP_NOTIFY && framed_next &&
               reinterpret_cast<const xcb_unmap_notify_event_t*>(*it)->window == top_) {
      continue;
    }
    kept.push_back(*it);
  }
  events.assign(kept.rbegin(), kept.rend());
}

X11StandIn::FrameWent X11StandIn::frame_went(
    const std::vector<const xcb_generic_event_t*>& events) const {
  const auto first = [&](bool (X11StandIn::*test)(const xcb_generic_event_t*) const) {
    return std::find_if(events.begin(), events.end(),
                        [&](const xcb_generic_event_t* ev) { return (this->*test)(ev); });
  };
  const auto top_unmapped = first(&X11StandIn::unmaps_top);
  if (top_unmapped == events.end()) return FrameWent::No;
  if (client_gone_ || first(&X11StandIn::tells_client_going) <= top_unmapped) {
    return FrameWent::AfterItsClient;
  }
  return left() ? FrameWent::No : FrameWent::First;
}

std::vector<xcb_atom_t> X11StandIn::read_states() {
  xcb_connection_t* c = conn_.xcb();
  const xcb_get_property_cookie_t asked = xcb_get_property(
      c, 0, xcb_window_t(client_), conn_.atoms()._NET_WM_STATE, XCB_ATOM_ATOM, 0, 1024);
  xcb_flush(c);
  for (;;) {
    void* answer = nullptr;
    xcb_generic_error_t* err = nullptr;
    if (xcb_poll_for_reply(c, asked.sequence, &answer, &err)) {
      std::free(err);
      XcbReply<xcb_get_property_reply_t> r(static_cast<xcb_get_property_reply_t*>(answer));
      std::vector<xcb_atom_t> states;
      if (r && r->type == XCB_ATOM_ATOM && r->format == 32) {
        const auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
        states.assign(v, v + xcb_get_property_value_length(r.get()) / 4);
      }
      return states;
    }
    if (conn_.broken()) return {};
    // A busy server answers late, and a window manager that hides the window changes its state
    // a moment before it unmaps the frame: that unmap, come in meanwhile, takes the picture down
    // at once. The rest is judged after the batch being handled.
    std::vector<XcbEvent> came = read_events();
    if (came.empty()) {
      (void)wait_readable({conn_.fd()}, 5);
      continue;
    }
    std::vector<const xcb_generic_event_t*> seen;
    for (const XcbEvent& ev : came) seen.push_back(ev.get());
    if (frame_went(seen) == FrameWent::First) hide_until_still();
    for (XcbEvent& ev : came) held_.push_back(std::move(ev));
  }
}

bool X11StandIn::window_going_away(xcb_atom_t property) {
  const X11Atoms& a = conn_.atoms();
  const xcb_window_t client = xcb_window_t(client_);
  if (property == a._NET_WM_STATE) {
    const std::vector<xcb_atom_t> states = read_states();
    const auto has = [&](xcb_atom_t state) {
      return std::find(states.begin(), states.end(), state) != states.end();
    };
    return has(a._NET_WM_STATE_HIDDEN) || has(a._NET_WM_STATE_SHADED);
  }
  if (property == a.WM_STATE) {
    constexpr uint32_t NORMAL_STATE = 1;
    const std::vector<uint32_t> state = conn_.u32_list(client, a.WM_STATE);
    return state.empty() || state[0] != NORMAL_STATE;
  }
  if (property == a._NET_WM_DESKTOP) {
    constexpr uint32_t ALL_DESKTOPS = 0xFFFFFFFF;
    const std::optional<uint32_t> desktop = conn_.cardinal(client, a._NET_WM_DESKTOP);
    const std::optional<uint32_t> current = conn_.cardinal(conn_.root(), a._NET_CURRENT_DESKTOP);
    return desktop && current && *desktop != ALL_DESKTOPS && *desktop != *current;
  }
  return false;
}

int X11StandIn::run_due() {
  const Instant now = clock_.steady_now();
  if (left()) {
    if (now < left_at_ + LEFT_AT_MOST) return ms_until(left_at_ + LEFT_AT_MOST, now);
    end_left(PictureEvent::Expired);
    return run_due();
  }
  if (!taking_or_standing() || !client_ || !top_ || client_gone_ || !top_viewable_) return -1;
  if (now < still_from_) return ms_until(still_from_, now);
  if (!picture_fresh_ || (changed_ && now >= taken_at_ + RETAKE_EVERY)) {
    if (!take_picture()) {
      // Not pictured (the window went meanwhile, or cannot be read yet): a while later.
      if (!client_gone_ && taking_or_standing() && client_) {
        picture_fresh_ = false;
        still_from_ = clock_.steady_now() + STILL_FOR;
        return int(STILL_FOR.count());
      }
      return run_due();
    }
  }
  show();
  if (left()) return run_due();
  return changed_ ? ms_until(taken_at_ + RETAKE_EVERY, clock_.steady_now()) : -1;
}

namespace {

XcbEvent copy_event(const xcb_generic_event_t* ev) {
  // Every event is 32 bytes and the sequence number in full, but the generic ones, which carry a
  // length of their own.
  size_t size = sizeof(xcb_generic_event_t);
  if ((ev->response_type & 0x7f) == XCB_GE_GENERIC) {
    size += size_t(reinterpret_cast<const xcb_ge_generic_event_t*>(ev)->length) * 4;
  }
  auto* copy = static_cast<xcb_generic_event_t*>(std::malloc(size));
  if (copy) std::memcpy(copy, ev, size);
  return XcbEvent(copy);
}

}  // namespace

X11StandInPool::X11StandInPool(X11Connection& conn, const Clock& clock) : conn_(conn) {
  for (size_t i = 0; i < MOST_WINDOWS; ++i) {
    auto member = std::make_unique<Member>();
    Member* m = member.get();
    member->stand_in =
        std::make_unique<X11StandIn>(conn_, [this, m] { return read_for(*m); }, clock);
    members_.push_back(std::move(member));
  }
}

void X11StandInPool::prepare() {
  for (const auto& m : members_) m->stand_in->prepare();
}

std::vector<XcbEvent> X11StandInPool::read_for(Member& member) {
  while (XcbEvent ev = conn_.next_event()) {
    for (const auto& m : members_) {
      if (m.get() != &member) {
        if (XcbEvent copy = copy_event(ev.get())) m->inbox.push_back(std::move(copy));
      }
    }
    member.inbox.push_back(std::move(ev));
  }
  std::vector<XcbEvent> events(std::make_move_iterator(member.inbox.begin()),
                               std::make_move_iterator(member.inbox.end()));
  member.inbox.clear();
  return events;
}

void X11StandInPool::deliver() {
  for (bool judged = true; judged;) {
    judged = false;
    for (const auto& m : members_) {
      if (m->inbox.empty()) continue;
      std::vector<XcbEvent> events(std::make_move_iterator(m->inbox.begin()),
                                   std::make_move_iterator(m->inbox.end()));
      m->inbox.clear();
      m->stand_in->handle_events(events);
      judged = true;
    }
  }
}

void X11StandInPool::take_in(const std::vector<XcbEvent>& events) {
  for (const XcbEvent& ev : events) {
    for (const auto& m : members_) {
      if (XcbEvent copy = copy_event(ev.get())) m->inbox.push_back(std::move(copy));
    }
  }
}

void X11StandInPool::handle_events(const std::vector<XcbEvent>& events) {
  take_in(events);
  deliver();
  settle();
}

void X11StandInPool::no_picture_of(WindowHandle window) {
  front_ = 0;
  waiting_ = 0;
  for (const auto& m : members_) {
    if (window != 0 && m->stand_in->client() == window && !m->stand_in->left()) {
      m->stand_in->stand_down();
    }
  }
  deliver();
}

void X11StandInPool::stand_for(WindowHandle window) {
  // What the server reported so far is taken in first: the window named may have the id of one
  // that has just gone.
  if (window != 0) {
    conn_.sync();
    std::vector<XcbEvent> events;
    while (XcbEvent ev = conn_.next_event()) events.push_back(std::move(ev));
    take_in(events);
    deliver();
  }
  front_ = window;
  waiting_ = 0;
  // None in front (a window opened that is not yet known, the desktop clicked): the pictures
  // stay beneath their windows for their closes.
  if (window == 0) return;
  Member* chosen = nullptr;
  for (const auto& m : members_) {
    // A picture left where a window closed is that window's: one named with its id since is
    // another window (the server hands ids out again).
    if (m->stand_in->client() == window && !m->stand_in->left()) chosen = m.get();
  }
  if (!chosen) {
    // A stand-in with nothing to stand for, else the one whose window was named longest ago;
    // never one whose picture waits for a play.
    for (const auto& m : members_) {
      const X11StandIn& s = *m->stand_in;
      if (s.left()) continue;
      const bool idle = !s.standing();
      const bool chosen_idle = chosen && !chosen->stand_in->standing();
      if (!chosen || (idle && !chosen_idle) || (idle == chosen_idle && m->named < chosen->named)) {
        chosen = m.get();
      }
    }
  }
  if (!chosen) {
    waiting_ = window;
    return;
  }
  chosen->named = ++naming_;
  chosen->stand_in->stand_for(window);
  deliver();
  settle();
}

bool X11StandInPool::shows_for(WindowHandle window) {
  return std::any_of(members_.begin(), members_.end(),
                     [&](const auto& m) { return m->stand_in->shows_for(window); });
}

void X11StandInPool::take_down(WindowHandle window) {
  if (window == 0) return;
  // The word is of a close: where a picture was left where the window closed, it is that one's,
  // not the picture of a window given its id since.
  const bool left = std::any_of(members_.begin(), members_.end(), [&](const auto& m) {
    return m->stand_in->client() == window && m->stand_in->left();
  });
  for (const auto& m : members_) {
    if (m->stand_in->client() == window && (m->stand_in->left() || !left)) {
      m->stand_in->take_down(window);
    }
  }
  deliver();
  settle();
}

void X11StandInPool::stand_down() {
  front_ = 0;
  waiting_ = 0;
  for (const auto& m : members_) m->stand_in->stand_down();
  deliver();
}

void X11StandInPool::settle() {
  if (waiting_ != 0) {
    const bool free = std::any_of(members_.begin(), members_.end(),
                                  [&](const auto& m) { return !m->stand_in->left(); });
    if (free) stand_for(waiting_);  // settles again
    return;
  }
  // Beyond the budget the picture of the window named longest ago goes first; the front
  // window's and those waiting for their plays stay.
  for (;;) {
    Member* oldest = nullptr;
    uint64_t bytes = 0;
    for (const auto& m : members_) {
      const X11StandIn& s = *m->stand_in;
      if (s.client() == front_ && front_ != 0) continue;
      bytes += s.picture_bytes();
      if (s.left() || s.picture_bytes() == 0) continue;
      if (!oldest || m->named < oldest->named) oldest = m.get();
    }
    if (bytes <= MOST_BYTES || !oldest) return;
    oldest->stand_in->stand_down();
  }
}

int X11StandInPool::run_due() {
  int due = -1;
  for (const auto& m : members_) {
    const int next = m->stand_in->run_due();
    deliver();
    if (next >= 0 && (due < 0 || next < due)) due = next;
  }
  settle();
  return due;
}

std::vector<WindowHandle> X11StandInPool::shown() const {
  std::vector<WindowHandle> windows;
  for (const auto& m : members_) {
    if (m->stand_in->mapped() && m->stand_in->client() != 0) {
      windows.push_back(m->stand_in->client());
    }
  }
  return windows;
}

std::vector<const X11StandIn*> X11StandInPool::stand_ins() const {
  std::vector<const Member*> order;
  for (const auto& m : members_) order.push_back(m.get());
  std::sort(order.begin(), order.end(),
            [](const Member* a, const Member* b) { return a->named > b->named; });
  std::vector<const X11StandIn*> out;
  for (const Member* m : order) out.push_back(m->stand_in.get());
  return out;
}

uint64_t X11StandInPool::picture_bytes() const {
  uint64_t bytes = 0;
  for (const auto& m : members_) bytes += m->stand_in->picture_bytes();
  return bytes;
}

std::unique_ptr<X11StandInThread> X11StandInThread::start(const std::string& display) {
  Result<std::unique_ptr<X11Connection>> opened =
      X11Connection::open(display.empty() ? nullptr : display.c_str());
  if (!opened) return nullptr;
  return std::unique_ptr<X11StandInThread>(new X11StandInThread(std::move(opened).value()));
}

X11StandInThread::X11StandInThread(std::unique_ptr<X11Connection> conn)
    : conn_(std::move(conn)), thread_([this](std::stop_token stop) { run(stop); }) {}

X11StandInThread::~X11StandInThread() {
  thread_.request_stop();
  wake_.signal();
  thread_.join();
}

void X11StandInThread::stand_for(WindowHandle window) {
  {
    std::lock_guard lock(mutex_);
    orders_.push_back({Order::StandFor, window});
  }
  wake_.signal();
}

bool X11StandInThread::shows_for(WindowHandle window) {
  std::lock_guard lock(mutex_);
  return window != 0 && std::find(shows_.begin(), shows_.end(), window) != shows_.end();
}

void X11StandInThread::take_down(WindowHandle window) {
  {
    std::lock_guard lock(mutex_);
    orders_.push_back({Order::TakeDown, window});
    std::erase(shows_, window);
  }
  wake_.signal();
}

void X11StandInThread::no_picture_of(WindowHandle window) {
  {
    std::lock_guard lock(mutex_);
    // Its picture stays counted until the order is carried out: it may be one left where the
    // window closed a moment ago, which its play is about to ask after.
    orders_.push_back({Order::NoPicture, window});
  }
  wake_.signal();
}

void X11StandInThread::stand_down() {
  {
    std::lock_guard lock(mutex_);
    orders_.push_back({Order::StandDown, 0});
    shows_.clear();
  }
  wake_.signal();
}

void X11StandInThread::run(const std::stop_token& stop) {
  pthread_setname_np(pthread_self(), "bw-stand-in");
  // It races the window manager, which runs at ordinary priority; a desktop's broker grants a
  // user only a few raised threads for all their programs, and those go to the close's own.
  (void)prioritize_this_thread(ThreadPriority::RaisedIfAllowed);
  X11StandInPool pool(*conn_);
  pool.prepare();
  int due_ms = -1;
  std::vector<Order> orders;
  while (!stop.stop_requested()) {
    (void)wait_readable({wake_.fd(), conn_->fd()}, conn_->events_waiting() ? 0 : due_ms);
    wake_.consume();
    std::vector<XcbEvent> events;
    while (XcbEvent ev = conn_->next_event()) events.push_back(std::move(ev));
    pool.handle_events(events);
    {
      std::lock_guard lock(mutex_);
      orders.swap(orders_);
    }
    for (const Order& order : orders) {
      switch (order.kind) {
        case Order::StandFor:
          pool.stand_for(order.window);
          break;
        case Order::NoPicture:
          pool.no_picture_of(order.window);
          break;
        case Order::TakeDown:
          pool.take_down(order.window);
          break;
        case Order::StandDown:
          pool.stand_down();
          break;
      }
    }
    orders.clear();
    due_ms = pool.run_due();
    std::lock_guard lock(mutex_);
    // A newer order than those just carried out decides what shows when it is carried out.
    if (orders_.empty()) shows_ = pool.shown();
  }
}

}  // namespace bw
