#pragma once
// Notes, on a connection of its own and a thread of its own, when the X server reported a window
// mapped, unmapped, destroyed or configured (moved, resized, restacked): what a test or benchmark
// reads the screen against (the close, the play's overlay showing, the stand-in going), timed to
// within a wake-up of the server's own moment, where asking the server afterwards would be a round
// trip late on a busy machine. The thread sleeps until the server or the test has something for
// it, so that where it runs real-time it never runs long enough to be demoted.

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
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
        wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        thread_([this](std::stop_token stop) { run(stop); }) {}
  ~XEventClock() {
    thread_.request_stop();
    wake();
    thread_.join();
    if (wake_fd_ >= 0) ::close(wake_fd_);
  }
  XEventClock(const XEventClock&) = delete;
  XEventClock& operator=(const XEventClock&) = delete;

  // Notes the window's own maps, unmaps, destruction and configures, from the moment this returns.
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
  struct Selection {
    xcb_window_t window;
    uint32_t mask;
  };
  // A round trip sent after the selections up to `ticket`: they are in effect once it returns.
  struct RoundTrip {
    uint64_t ticket;
    xcb_get_input_focus_cookie_t cookie;
  };

  // Only the noting thread speaks on the connection. A round trip waited for on another thread
  // leaves its reply in the socket for that thread to read: the noting thread finds the socket
  // ready at every poll but may not take it, and spins until the asking thread gets a core,
  // which beside a busy load is longer than a real-time thread may run without a pause.
  void select(xcb_window_t w, uint32_t mask) {
    std::unique_lock lock(mutex_);
    selections_.push_back({w, mask});
    const uint64_t ticket = ++asked_;
    lock.unlock();
    wake();
    lock.lock();
    in_effect_changed_.wait(lock, [&] { return in_effect_ >= ticket; });
  }

  void wake() {
    const uint64_t one = 1;
    if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
  }

  void note(xcb_generic_event_t* ev) {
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
    if (!noted) return;
    std::lock_guard lock(mutex_);
    times_.emplace(*noted, now);
  }

  // The selections asked for since the last turn, sent with a round trip behind them.
  void send_selections(std::deque<RoundTrip>& round_trips) {
    std::vector<Selection> todo;
    uint64_t ticket = 0;
    {
      std::lock_guard lock(mutex_);
      todo.swap(selections_);
      ticket = asked_;
    }
    if (todo.empty()) return;
    for (const Selection& s : todo) {
      xcb_change_window_attributes(conn_->xcb(), s.window, XCB_CW_EVENT_MASK, &s.mask);
    }
    round_trips.push_back({ticket, xcb_get_input_focus(conn_->xcb())});
    xcb_flush(conn_->xcb());
  }

  // The selections whose round trip has come back (reading what the socket holds).
  void confirm_selections(std::deque<RoundTrip>& round_trips) {
    uint64_t confirmed = 0;
    while (!round_trips.empty()) {
      void* reply = nullptr;
      xcb_generic_error_t* error = nullptr;
      if (!xcb_poll_for_reply(conn_->xcb(), round_trips.front().cookie.sequence, &reply, &error))
        break;
      std::free(reply);
      std::free(error);
      confirmed = round_trips.front().ticket;
      round_trips.pop_front();
    }
    if (confirmed) release_waiters(confirmed);
  }

  void release_waiters(uint64_t ticket) {
    {
      std::lock_guard lock(mutex_);
      in_effect_ = std::max(in_effect_, ticket);
    }
    in_effect_changed_.notify_all();
  }

  // Blocks until the server or a caller has something: a thread that sleeps between events keeps
  // its real-time budget for them.
  void run(const std::stop_token& stop) {
    pthread_setname_np(pthread_self(), "x-event-clock");
    if (raise_) (void)prioritize_this_thread(ThreadPriority::Realtime);
    std::deque<RoundTrip> round_trips;
    xcb_connection_t* x = conn_->xcb();
    while (!stop.stop_requested()) {
      // A broken connection brings nothing more: callers wait for nothing, and only a stop wakes.
      const bool connected = xcb_connection_has_error(x) == 0;
      if (!connected) release_waiters(UINT64_MAX);
      pollfd fds[2]{{wake_fd_, POLLIN, 0}, {connected ? conn_->fd() : -1, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      uint64_t woken = 0;
      if (fds[0].revents & POLLIN) (void)!::read(wake_fd_, &woken, sizeof woken);
      if (!connected) continue;
      send_selections(round_trips);
      while (xcb_generic_event_t* ev = xcb_poll_for_event(x)) note(ev);
      confirm_selections(round_trips);
      // What the look for a reply read besides it, without another read of the socket.
      while (xcb_generic_event_t* ev = xcb_poll_for_queued_event(x)) note(ev);
    }
  }

  std::unique_ptr<X11Connection> conn_;
  const bool raise_;
  const int wake_fd_;
  std::mutex mutex_;
  // In the order they came, for each change of each window.
  std::multimap<std::pair<Change, xcb_window_t>, int64_t> times_;
  // Selections asked for and not yet sent; how many were asked for, and how many are in effect.
  std::vector<Selection> selections_;
  uint64_t asked_ = 0, in_effect_ = 0;
  std::condition_variable in_effect_changed_;
  std::jthread thread_;  // last: it reads the members above until it is joined
};

}  // namespace bw::test
