#include "x11/x11_frame_pacer.h"

#include <sys/timerfd.h>
#include <unistd.h>
#include <xcb/present.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "overlay/auto_reset_event.h"
#include "x11/x11_connection.h"

namespace bw {

namespace {

int64_t now_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// A notification later than this many frames is given up on, so a server that stops
// delivering them never stalls a play.
constexpr int64_t LATE_FRAMES = 3;

}  // namespace

std::unique_ptr<X11FramePacer> X11FramePacer::create(X11Connection& conn, double refresh_hz,
                                                     bool try_present) {
  std::unique_ptr<X11FramePacer> p(new X11FramePacer(conn));
  p->hz_ =
      std::isfinite(refresh_hz) && refresh_hz >= 1.0 && refresh_hz <= 1000.0 ? refresh_hz : 60.0;
  p->interval_us_ = int64_t(std::llround(1e6 / p->hz_));
  if (try_present && conn.extensions().present && p->start_present()) return p;
  p->timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (p->timer_fd_ < 0) return nullptr;
  return p;
}

bool X11FramePacer::start_present() {
  xcb_connection_t* c = conn_.xcb();
  window_ = xcb_generate_id(c);
  const uint32_t values[] = {1};
  // A window of its own, never mapped: notifications then follow the screen's clock no matter
  // which overlay windows come and go.
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, conn_.root(), -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                    values);
  event_id_ = xcb_generate_id(c);
  xcb_present_select_input(c, event_id_, window_, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
  special_ = xcb_register_for_special_xge(c, &xcb_present_id, event_id_, nullptr);
  // Some servers accept the requests but never answer: try one tick before relying on them.
  request_tick();
  const int64_t limit = now_us() + std::max<int64_t>(interval_us_ * LATE_FRAMES, 100000);
  bool arrived = false;
  while (!arrived && now_us() < limit) {
    arrived = present_tick_arrived();
    if (!arrived) wait_readable({conn_.fd()}, 5);
  }
  pending_ = false;
  if (arrived) return true;
  xcb_present_select_input(c, event_id_, window_, 0);
  xcb_unregister_for_special_event(c, special_);
  special_ = nullptr;
  xcb_destroy_window(c, window_);
  window_ = 0;
  xcb_flush(c);
  return false;
}

X11FramePacer::~X11FramePacer() {
  if (special_ && !conn_.broken()) {
    xcb_connection_t* c = conn_.xcb();
    xcb_present_select_input(c, event_id_, window_, 0);
    xcb_unregister_for_special_event(c, special_);
    xcb_destroy_window(c, window_);
    xcb_flush(c);
  }
  if (timer_fd_ >= 0) ::close(timer_fd_);
}

void X11FramePacer::request_tick() {
  if (special_) {
    if (pending_) return;
    // The next frame after the current one: divisor 1, remainder 0.
    xcb_present_notify_msc(conn_.xcb(), window_, ++serial_, 0, 1, 0);
    xcb_flush(conn_.xcb());
    pending_ = true;
    requested_at_us_ = now_us();
    return;
  }
  if (timer_armed_) return;
  itimerspec spec{};
  spec.it_interval.tv_sec = interval_us_ / 1000000;
  spec.it_interval.tv_nsec = long(interval_us_ % 1000000) * 1000;
  spec.it_value = spec.it_interval;
  timerfd_settime(timer_fd_, 0, &spec, nullptr);
  timer_armed_ = true;
}

void X11FramePacer::stop() {
  pending_ = false;
  if (timer_fd_ >= 0 && timer_armed_) {
    itimerspec off{};
    timerfd_settime(timer_fd_, 0, &off, nullptr);
    uint64_t expirations;
    (void)!::read(timer_fd_, &expirations, sizeof expirations);
    timer_armed_ = false;
  }
}

int X11FramePacer::fd() const { return special_ ? conn_.fd() : timer_fd_; }

int X11FramePacer::timeout_ms() const {
  if (!special_ || !pending_) return -1;
  const int64_t left = requested_at_us_ + interval_us_ * LATE_FRAMES - now_us();
  return int(std::max<int64_t>(0, (left + 999) / 1000));
}

bool X11FramePacer::present_tick_arrived() {
  bool got = false;
  while (XcbEvent ev{xcb_poll_for_special_event(conn_.xcb(), special_)}) {
    auto* ge = reinterpret_cast<xcb_present_generic_event_t*>(ev.get());
    if (ge->evtype != XCB_PRESENT_COMPLETE_NOTIFY) continue;
    auto* cn = reinterpret_cast<xcb_present_complete_notify_event_t*>(ev.get());
    if (cn->kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC && cn->serial == serial_) got = true;
  }
  return got;
}

bool X11FramePacer::take_tick() {
  if (special_) {
    if (!pending_) {
      present_tick_arrived();  // drop stale notifications
      return false;
    }
    if (present_tick_arrived() || now_us() - requested_at_us_ >= interval_us_ * LATE_FRAMES) {
      pending_ = false;
      return true;
    }
    return false;
  }
  uint64_t expirations = 0;
  if (::read(timer_fd_, &expirations, sizeof expirations) != sizeof expirations) return false;
  return expirations > 0;
}

}  // namespace bw
