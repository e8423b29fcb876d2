#include "overlay/x11_overlay_host.h"

#include <xcb/randr.h>

#include <cstdlib>
#include <utility>

#include "overlay/auto_reset_event.h"
#include "overlay/overlay_thread.h"
#include "overlay/x11_capture.h"
#include "overlay/x11_connection.h"
#include "overlay/x11_frame_pacer.h"
#include "overlay/x11_window_queries.h"

namespace bw {

Result<std::unique_ptr<X11OverlayHost>> X11OverlayHost::create(std::unique_ptr<X11Connection> conn,
                                                               GpuQuality quality) {
  std::unique_ptr<X11OverlayHost> host(new X11OverlayHost());
  host->conn_ = std::move(conn);
  host->queries_ = std::make_unique<X11WindowQueries>(*host->conn_);
  host->capture_ = std::make_unique<X11Capture>(*host->conn_);
  Result<std::unique_ptr<OverlayEngine>> created = create_overlay_engine(
      quality, x11_overlay_env(*host->conn_, *host->queries_, *host->capture_));
  if (!created) return Err(created.error());
  host->engine_ = std::move(created).value();
  return host;
}

void X11OverlayHost::start_frame_clock() {
  const std::vector<ScreenRect> monitors = queries_->monitor_rects();
  const double hz =
      queries_->refresh_rate_hz(monitors.empty() ? FALLBACK_MONITOR_RECT : monitors.front());
  pacer_ = X11FramePacer::create(*conn_, hz);
}

X11OverlayHost::~X11OverlayHost() {
  pacer_.reset();
  drop_overlay_engine(std::move(engine_));
  capture_.reset();
  queries_.reset();
}

void X11OverlayHost::drain_events() {
  while (XcbEvent ev = conn_->next_event()) {
  }
}

bool X11OverlayHost::wait_for_frame() {
  if (!pacer_) return false;
  pacer_->request_tick();
  while (!pacer_->take_tick()) {
    wait_readable({pacer_->fd()}, pacer_->timeout_ms());
    drain_events();
    if (conn_->broken()) break;
  }
  return true;
}

void X11OverlayHost::stop_frames() {
  if (pacer_) pacer_->stop();
}

ScreenSize primary_screen_size(X11Connection& conn) {
  const xcb_screen_t* screen = conn.screen();
  ScreenSize size{screen->width_in_pixels, screen->height_in_pixels};
  if (!conn.extensions().randr) return size;
  xcb_generic_error_t* err = nullptr;
  XcbReply<xcb_randr_get_monitors_reply_t> r(xcb_randr_get_monitors_reply(
      conn.xcb(), xcb_randr_get_monitors(conn.xcb(), conn.root(), 1), &err));
  std::free(err);
  if (!r) return size;
  bool first = true;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
       xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t* m = it.data;
    if (m->width == 0 || m->height == 0) continue;
    if (first || m->primary) size = {m->width, m->height};
    if (m->primary) break;
    first = false;
  }
  return size;
}

}  // namespace bw
