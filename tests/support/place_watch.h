#pragma once
// What the screen shows at a window's place, looked at over the whole place and a margin around
// it in Xvfb's framebuffer file, as often as a look takes (about a millisecond for a terminal's
// window), on a thread of its own: the bare desktop (any pixel of the picture wallpaper inside the
// place) between a window's close and its effect's first picture, a window's picture left
// showing after a minimize, a black box around the place.

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/screen_rect.h"
#include "base/thread_priority.h"
#include "support/framebuffer_file.h"
#include "support/picture_wallpaper.h"

namespace bw::test {

inline int64_t steady_ns_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One look at the place: when, and how many of its pixels showed what.
struct PlaceLook {
  int64_t at_ns = 0;
  uint32_t wallpaper = 0;         // inside the place: the desktop's own picture
  uint32_t wallpaper_middle = 0;  // of those, in the middle half of the place (each way)
  uint32_t marked = 0;            // inside the place: the colour the caller named (a window's own)
  uint32_t margin_black = 0;      // in the margin around it: black (a box of no picture)
};

// A colour to count inside the place, B, G, R, matched within a few levels.
struct MarkedColour {
  uint8_t b = 0, g = 0, r = 0;
  template <class Byte>
  bool matches(const Byte* bgr) const {
    return std::abs(int(bgr[0]) - b) <= 6 && std::abs(int(bgr[1]) - g) <= 6 &&
           std::abs(int(bgr[2]) - r) <= 6;
  }
};

class PlaceWatch {
 public:
  // `raise`: the looks run real-time where the process may (a benchmark's), so they keep up on
  // a busy machine.
  PlaceWatch(const FramebufferFile& fb, const Wallpaper& wallpaper, bool raise = false)
      : fb_(fb),
        wallpaper_(wallpaper),
        raise_(raise),
        thread_([this](std::stop_token stop) { run(stop); }) {}
  ~PlaceWatch() {
    {
      std::lock_guard lock(mutex_);
      thread_.request_stop();
    }
    changed_.notify_all();
  }
  PlaceWatch(const PlaceWatch&) = delete;
  PlaceWatch& operator=(const PlaceWatch&) = delete;

  // Looks at `place` and a margin of `margin` pixels around it (within the screen) from now on.
  void start(ScreenRect place, int32_t margin = 24, std::optional<MarkedColour> marked = {}) {
    std::lock_guard lock(mutex_);
    place_ = place;
    margin_ = margin;
    marked_ = marked;
    looks_.clear();
    armed_ = true;
    changed_.notify_all();
  }
  // The looks since start, oldest first; looking stops.
  std::vector<PlaceLook> stop() {
    std::lock_guard lock(mutex_);
    armed_ = false;
    return std::move(looks_);
  }
  // The looks so far, looking on.
  std::vector<PlaceLook> looks() {
    std::lock_guard lock(mutex_);
    return looks_;
  }

  // One look at `place` now, on the calling thread.
  PlaceLook look_now(ScreenRect place, int32_t margin, std::optional<MarkedColour> marked) const {
    PlaceLook look;
    const int64_t w = fb_.width(), h = fb_.height();
    const int64_t top = std::clamp<int64_t>(int64_t(place.top) - margin, 0, h);
    const int64_t bottom = std::clamp<int64_t>(int64_t(place.bottom) + margin, 0, h);
    const int64_t left = std::clamp<int64_t>(int64_t(place.left) - margin, 0, w);
    const int64_t right = std::clamp<int64_t>(int64_t(place.right) + margin, 0, w);
    const int64_t quarter_w = place.width() / 4, quarter_h = place.height() / 4;
    for (int64_t y = top; y < bottom; ++y) {
      const volatile uint8_t* row = fb_.row(uint32_t(y));
      const bool row_inside = y >= place.top && y < place.bottom;
      const bool row_middle = y >= place.top + quarter_h && y < place.bottom - quarter_h;
      for (int64_t x = left; x < right; ++x) {
        const volatile uint8_t* p = row + x * 4;
        const uint8_t bgr[3] = {p[0], p[1], p[2]};
        const bool desktop = wallpaper_.shows(bgr, uint32_t(x), uint32_t(y));
        if (row_inside && x >= place.left && x < place.right) {
          look.wallpaper += desktop;
          look.wallpaper_middle +=
              desktop && row_middle && x >= place.left + quarter_w && x < place.right - quarter_w;
          look.marked += marked && marked->matches(bgr);
        } else {
          look.margin_black += bgr[0] < 16 && bgr[1] < 16 && bgr[2] < 16;
        }
      }
    }
    look.at_ns = steady_ns_now();
    return look;
  }

 private:
  void run(const std::stop_token& stop) {
    pthread_setname_np(pthread_self(), "test-looks");
    if (raise_) (void)prioritize_this_thread(ThreadPriority::Realtime);
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      if (!armed_) {
        changed_.wait(lock, [&] { return armed_ || stop.stop_requested(); });
        continue;
      }
      const ScreenRect place = place_;
      const int32_t margin = margin_;
      const std::optional<MarkedColour> marked = marked_;
      lock.unlock();
      const PlaceLook look = look_now(place, margin, marked);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      lock.lock();
      if (armed_ && place == place_) looks_.push_back(look);
    }
  }

  const FramebufferFile& fb_;
  const Wallpaper& wallpaper_;
  const bool raise_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  ScreenRect place_;
  int32_t margin_ = 0;
  std::optional<MarkedColour> marked_;
  std::vector<PlaceLook> looks_;
  std::jthread thread_;  // last: it looks at the members above until it is joined
};

// How long the window's place showed the bare desktop between `from_ns` (the close) and its
// effect's first picture on the screen. Until the effect's first frame was presented
// (`first_ns`) any wallpaper pixel in the place counts; after it, an effect may leave parts of
// the place see-through (tv's first frame is a little smaller than the window), and only the
// middle of the place counts, which a first frame covers: the span goes on while that shows the
// desktop (the compositor shows the frame a moment later, or the window's picture went before
// the frame came), at most `grace_ms`.
struct BareSpan {
  double bare_ms = 0;
  double look_step_ms = 0;
  double end_ms = 0;              // the span's end, after `from_ns`
  uint32_t most_wallpaper = 0;    // the most wallpaper pixels one look showed in the place
  uint32_t most_black = 0;        // the most black pixels one look showed in the margin
  bool wallpaper_at_end = false;  // still bare when the grace ran out
};

inline BareSpan bare_span(const std::vector<PlaceLook>& looks, int64_t from_ns, int64_t first_ns,
                          double grace_ms = 50.0) {
  BareSpan span;
  const auto bare = [&](const PlaceLook& look) {
    return look.at_ns < first_ns ? look.wallpaper > 0 : look.wallpaper_middle > 0;
  };
  const PlaceLook* previous = nullptr;
  const int64_t limit_ns = first_ns + int64_t(grace_ms * 1e6);
  for (const PlaceLook& look : looks) {
    if (look.at_ns < from_ns) continue;
    if (look.at_ns > limit_ns) break;
    if (previous) {
      const double step = double(look.at_ns - previous->at_ns) / 1e6;
      span.look_step_ms = std::max(span.look_step_ms, step);
      if (bare(*previous)) span.bare_ms += step;
    }
    if (look.at_ns < first_ns) {
      span.most_wallpaper = std::max(span.most_wallpaper, look.wallpaper);
      span.most_black = std::max(span.most_black, look.margin_black);
    }
    span.end_ms = double(look.at_ns - from_ns) / 1e6;
    previous = &look;
    if (look.at_ns >= first_ns && !bare(look)) break;
  }
  span.wallpaper_at_end = previous && previous->at_ns >= first_ns && bare(*previous);
  return span;
}

}  // namespace bw::test
