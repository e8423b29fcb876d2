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
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/picture.h"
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
  // The window stands there now: pixels of the place that show the desktop already (corners its
  // window manager rounded off, perhaps under the shadow a compositor draws) are not counted as
  // the desktop.
  void start(ScreenRect place, int32_t margin = 24, std::optional<MarkedColour> marked = {}) {
    Watched watched{place, margin, marked, {}};
    watched.open_desktop.assign(
        size_t(std::max(place.width(), 0)) * size_t(std::max(place.height(), 0)), 0);
    for_each_pixel(watched, [&](int64_t x, int64_t y, const uint8_t* bgr, bool inside) {
      if (inside && wallpaper_.shows_dimmed(bgr, uint32_t(x), uint32_t(y))) {
        watched
            .open_desktop[size_t(y - place.top) * size_t(place.width()) + size_t(x - place.left)] =
            1;
      }
    });
    std::lock_guard lock(mutex_);
    watched_ = std::make_shared<const Watched>(std::move(watched));
    looks_.clear();
    first_bare_.reset();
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
  // The place and its margin as the first look since start that showed the desktop in the place
  // saw it, and when; none when none did. For a failure's message and pictures.
  std::optional<std::pair<int64_t, BgraPicture>> first_bare() {
    std::lock_guard lock(mutex_);
    return first_bare_;
  }

 private:
  struct Watched {
    ScreenRect place;
    int32_t margin = 0;
    std::optional<MarkedColour> marked;
    std::vector<uint8_t> open_desktop;  // a row after another over the place
  };

  // Calls f(x, y, bgr, inside the place) for every pixel of the place and its margin on the
  // screen.
  template <class F>
  void for_each_pixel(const Watched& w, F&& f) const {
    const ScreenRect& place = w.place;
    const int64_t fw = fb_.width(), fh = fb_.height();
    const int64_t top = std::clamp<int64_t>(int64_t(place.top) - w.margin, 0, fh);
    const int64_t bottom = std::clamp<int64_t>(int64_t(place.bottom) + w.margin, 0, fh);
    const int64_t left = std::clamp<int64_t>(int64_t(place.left) - w.margin, 0, fw);
    const int64_t right = std::clamp<int64_t>(int64_t(place.right) + w.margin, 0, fw);
    for (int64_t y = top; y < bottom; ++y) {
      const volatile uint8_t* row = fb_.row(uint32_t(y));
      const bool row_inside = y >= place.top && y < place.bottom;
      for (int64_t x = left; x < right; ++x) {
        const volatile uint8_t* p = row + x * 4;
        const uint8_t bgr[3] = {p[0], p[1], p[2]};
        f(x, y, bgr, row_inside && x >= place.left && x < place.right);
      }
    }
  }

  PlaceLook look_now(const Watched& w) const {
    PlaceLook look;
    const ScreenRect& place = w.place;
    const int64_t quarter_w = place.width() / 4, quarter_h = place.height() / 4;
    for_each_pixel(w, [&](int64_t x, int64_t y, const uint8_t* bgr, bool inside) {
      if (!inside) {
        look.margin_black += bgr[0] < 16 && bgr[1] < 16 && bgr[2] < 16;
        return;
      }
      look.marked += w.marked && w.marked->matches(bgr);
      const size_t i = size_t(y - place.top) * size_t(place.width()) + size_t(x - place.left);
      if (w.open_desktop[i] || !wallpaper_.shows(bgr, uint32_t(x), uint32_t(y))) return;
      ++look.wallpaper;
      look.wallpaper_middle += y >= place.top + quarter_h && y < place.bottom - quarter_h &&
                               x >= place.left + quarter_w && x < place.right - quarter_w;
    });
    look.at_ns = steady_ns_now();
    return look;
  }

  BgraPicture picture_of(const Watched& w) const {
    const int64_t left = std::max<int64_t>(int64_t(w.place.left) - w.margin, 0);
    const int64_t top = std::max<int64_t>(int64_t(w.place.top) - w.margin, 0);
    const int64_t right = std::min<int64_t>(int64_t(w.place.right) + w.margin, fb_.width());
    const int64_t bottom = std::min<int64_t>(int64_t(w.place.bottom) + w.margin, fb_.height());
    BgraPicture p;
    p.width = uint32_t(std::max<int64_t>(right - left, 0));
    p.height = uint32_t(std::max<int64_t>(bottom - top, 0));
    p.pixels.resize(size_t(p.width) * p.height * 4);
    for_each_pixel(w, [&](int64_t x, int64_t y, const uint8_t* bgr, bool) {
      uint8_t* o = &p.pixels[(size_t(y - top) * p.width + size_t(x - left)) * 4];
      o[0] = bgr[0], o[1] = bgr[1], o[2] = bgr[2], o[3] = 255;
    });
    return p;
  }

  void run(const std::stop_token& stop) {
    pthread_setname_np(pthread_self(), "test-looks");
    if (raise_) (void)prioritize_this_thread(ThreadPriority::Realtime);
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      if (!armed_) {
        changed_.wait(lock, [&] { return armed_ || stop.stop_requested(); });
        continue;
      }
      const std::shared_ptr<const Watched> watched = watched_;
      const bool keep = !first_bare_;
      lock.unlock();
      const PlaceLook look = look_now(*watched);
      std::optional<BgraPicture> seen;
      if (keep && look.wallpaper > 0) seen = picture_of(*watched);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      lock.lock();
      if (!armed_ || watched != watched_) continue;
      looks_.push_back(look);
      if (seen && !first_bare_) first_bare_.emplace(look.at_ns, std::move(*seen));
    }
  }

  const FramebufferFile& fb_;
  const Wallpaper& wallpaper_;
  const bool raise_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  std::shared_ptr<const Watched> watched_;
  std::vector<PlaceLook> looks_;
  std::optional<std::pair<int64_t, BgraPicture>> first_bare_;
  std::jthread thread_;  // last: it looks at the members above until it is joined
};

// How long the window's place showed the bare desktop between `from_ns` (the close) and its
// effect's first picture on the screen. Until the effect's first frame was presented
// (`first_ns`) any wallpaper pixel in the place counts; after it, an effect may leave parts of
// the place see-through (tv's first frame is a little smaller than the window), and only the
// middle of the place counts, which a first frame covers: the span goes on while that shows the
// desktop (the compositor shows the frame a moment later, or the window's picture went before
// the frame came), at most `grace_ms`. A look counts as bare from `least` pixels of the desktop
// on (a window whose own rounded corner changes shows a pixel or two of it).
struct BareSpan {
  double bare_ms = 0;
  double look_step_ms = 0;
  double end_ms = 0;              // the span's end, after `from_ns`
  uint32_t most_wallpaper = 0;    // the most wallpaper pixels one look showed in the place
  uint32_t most_black = 0;        // the most black pixels one look showed in the margin
  bool wallpaper_at_end = false;  // still bare when the grace ran out
};

inline BareSpan bare_span(const std::vector<PlaceLook>& looks, int64_t from_ns, int64_t first_ns,
                          double grace_ms = 50.0, uint32_t least = 1) {
  BareSpan span;
  const auto bare = [&](const PlaceLook& look) {
    return look.at_ns < first_ns ? look.wallpaper >= least : look.wallpaper_middle >= least;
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
