#include "x11/x11_overlay_host.h"

#include <xcb/randr.h>

#include <chrono>
#include <cstdlib>
#include <utility>

#include "overlay/auto_reset_event.h"
#include "overlay/overlay_thread.h"
#include "x11/x11_capture.h"
#include "x11/x11_connection.h"
#include "x11/x11_frame_pacer.h"
#include "x11/x11_overlay_window.h"
#include "x11/x11_stand_in.h"
#include "x11/x11_window_queries.h"

namespace bw {
namespace {

// Checking for a compositor costs a round trip; its answer is kept this long.
constexpr auto COMPOSITOR_CHECK_INTERVAL = std::chrono::seconds(1);

}  // namespace

OverlayEnv x11_overlay_env(X11Connection& conn, X11WindowQueries& queries, X11Capture& capture,
                           std::function<bool()> animations_enabled, StandIn* stand_in) {
  OverlayEnv env;
  env.capture = &capture;
  env.stand_in = stand_in;
  env.monitor_for_rect = [&queries](ScreenRect r) { return queries.monitor_for_rect(r); };
  env.cursor_position = [&queries] { return queries.cursor_position(); };
  env.animations_enabled = std::move(animations_enabled);
  struct CompositorCheck {
    std::chrono::steady_clock::time_point at{};
    bool known = false;
    bool running = true;
  };
  env.compositor_running = [&conn, check = std::make_shared<CompositorCheck>()] {
    const auto now = std::chrono::steady_clock::now();
    if (!check->known || now - check->at >= COMPOSITOR_CHECK_INTERVAL) {
      check->running = compositor_running(conn);
      check->at = now;
      check->known = true;
    }
    return check->running;
  };
  env.create_window =
      [&conn, composited = env.compositor_running]() -> Result<std::unique_ptr<OverlayWindow>> {
    Result<std::unique_ptr<X11OverlayWindow>> w = X11OverlayWindow::create(conn, composited);
    if (!w) return Err(w.error());
    return std::unique_ptr<OverlayWindow>(std::move(w).value());
  };
  return env;
}

Result<std::unique_ptr<X11OverlayHost>> X11OverlayHost::create(std::unique_ptr<X11Connection> conn,
                                                               GpuQuality quality,
                                                               std::function<bool()> animations,
                                                               std::unique_ptr<StandIn> stand_in) {
  std::unique_ptr<X11OverlayHost> host(new X11OverlayHost());
  host->conn_ = std::move(conn);
  host->queries_ = std::make_unique<X11WindowQueries>(*host->conn_);
  host->capture_ = std::make_unique<X11Capture>(*host->conn_);
  host->stand_in_ = std::move(stand_in);
  Result<std::unique_ptr<OverlayEngine>> created =
      create_overlay_engine(quality, x11_overlay_env(*host->conn_, *host->queries_, *host->capture_,
                                                     std::move(animations), host->stand_in_.get()));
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
  stand_in_.reset();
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

int X11OverlayHost::fd() const { return conn_->fd(); }

bool X11OverlayHost::broken() const { return conn_->broken(); }

OverlayHostFactory x11_overlay_host_factory(std::string display,
                                            std::function<bool()> animations_enabled) {
  return [display = std::move(display), animations_enabled = std::move(animations_enabled)](
             GpuQuality quality) -> Result<std::unique_ptr<OverlayHost>> {
    Result<std::unique_ptr<X11Connection>> opened =
        X11Connection::open(display.empty() ? nullptr : display.c_str());
    if (!opened) return Err(opened.error());
    Result<std::unique_ptr<X11OverlayHost>> host = X11OverlayHost::create(
        std::move(opened).value(), quality, animations_enabled, X11StandInThread::start(display));
    if (!host) return Err(host.error());
    return std::unique_ptr<OverlayHost>(std::move(host).value());
  };
}

ScreenSize primary_screen_size(X11Connection& conn) {
  const xcb_screen_t* screen = conn.screen();
  ScreenSize size{screen->width_in_pixels, screen->height_in_pixels};
  if (!conn.extensions().randr) return size;
  XcbReply<xcb_randr_get_monitors_reply_t> r = active_monitors(conn);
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
