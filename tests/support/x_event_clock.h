#pragma once
// Notes, on a connection of its own and a thread of its own, when the X server reported a window
// mapped, unmapped, destroyed or configured (moved, resized, restacked): what a test or benchmark reads the screen against (the close,
// the play's overlay showing, the stand-in going), timed to within a wake-up of the server's own
// moment, where asking the server afterwards would be a round trip late on a busy machine.

#include <poll.h>
#include <pthread.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "base/thread_priority.h"
#include "x11/x11_connection.h"

namespace bw::test {

class XEventClock {
 public:
  enum class Change : uint8_t { Shown, Gone, Configured };

  // `raise`: the noting thread runs real-time where the process may, so its times keep up.
  explicit XEventClock(std::unique_ptr<X11Connection> conn, bool raise = false)
      : conn_(std::move(conn)),
        raise_(raise),
        thread_([this](std::stop_token stop) { run(stop); }) {}
  ~XEventClock() {
    thread_.request_stop();
    thread_.join();
  }
  XEventClock(const XEventClock&) = delete;
  XEventClock& operator=(const XEventClock&) = delete;

  // Notes the window's own maps, unmaps, destruction and configures.
  void watch(xcb_window_t w) { select(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY); }
  // Notes those of every top-level window.
  void watch_top_levels() { select(conn_->root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY); }

  // When such a change of `w` was first reported at or after `from_ns` (steady clock, ns), and
  // since it was last forgotten.
  std::optional<int64_t> at(Change change, xcb_window_t w, int64_t from_ns = 0) {
    std::lock_guard lock(mutex_);
    auto [begin, end] = times_.equal_range({change, w});
    for (auto it = begin; it != end; ++it) {
      if (it->second >= from_ns) return it->second;
    }
    return std::nullopt;
  }
  // The windows reported shown at or after `from_ns`, with when they first were.
  std::vector<std::pair<xcb_window_t, int64_t>> shown_since(int64_t from_ns) {
    std::lock_guard lock(mutex_);
    std::map<xcb_window_t, int64_t> first;
    for (const auto& [key, at_ns] : times_) {
      if (key.first == Change::Shown && at_ns >= from_ns) first.try_emplace(key.second, at_ns);
    }
    return {first.begin(), first.end()};
  }
  // An UnmapNotify or DestroyNotify.
  std::optional<int64_t> gone_at(xcb_window_t w, int64_t from_ns = 0) {
    return at(Change::Gone, w, from_ns);
  }
  // The last change of any kind of `w` reported at or after `from_ns`; none when none was.
  std::optional<int64_t> last_change(xcb_window_t w, int64_t from_ns = 0) {
    std::lock_guard lock(mutex_);
    std::optional<int64_t> last;
    for (Change change : {Change::Shown, Change::Gone, Change::Configured}) {
      auto [begin, end] = times_.equal_range({change, w});
      for (auto it = begin; it != end; ++it) {
        if (it->second >= from_ns && (!last || it->second > *last)) last = it->second;
      }
    }
    return last;
  }
  void forget(xcb_window_t w) {
    std::lock_guard lock(mutex_);
    times_.erase({Change::Shown, w});
    times_.erase({Change::Gone, w});
    times_.erase({Change::Configured, w});
  }

 private:
  void select(xcb_window_t w, uint32_t mask) {
    xcb_change_window_attributes(conn_->xcb(), w, XCB_CW_EVENT_MASK, &mask);
    conn_->sync();
  }

  void run(const std::stop_token& stop) {
    pthread_setname_np(pthread_self(), "x-event-clock");
    if (raise_) (void)prioritize_this_thread(ThreadPriority::Realtime);
    while (!stop.stop_requested()) {
      pollfd p{conn_->fd(), POLLIN, 0};
      ::poll(&p, 1, 20);
      while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_->xcb())) {
        const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        std::optional<std::pair<Change, xcb_window_t>> noted;
        switch (ev->response_type & 0x7f) {
          case XCB_MAP_NOTIFY:
            noted.emplace(Change::Shown, reinterpret_cast<xcb_map_notify_event_t*>(ev)->window);
            break;
          case XCB_UNMAP_NOTIFY:
            noted.emplace(Change::Gone, reinterpret_cast<xcb_unmap_notify_event_t*>(ev)->window);
            break;
          case XCB_DESTROY_NOTIFY:
            noted.emplace(Change::Gone, reinterpret_cast<xcb_destroy_notify_event_t*>(ev)->window);
            break;
          case XCB_CONFIGURE_NOTIFY:
            noted.emplace(Change::Configured,
                          reinterpret_cast<xcb_configure_notify_event_t*>(ev)->window);
            break;
          default:
            break;
        }
        std::free(ev);
        if (!noted) continue;
        std::lock_guard lock(mutex_);
        times_.emplace(*noted, now);
      }
    }
  }

  std::unique_ptr<X11Connection> conn_;
  const bool raise_;
  std::mutex mutex_;
  // In the order they came, for each change of each window.
  std::multimap<std::pair<Change, xcb_window_t>, int64_t> times_;
  std::jthread thread_;  // last: it reads the members above until it is joined
};

}  // namespace bw::test
