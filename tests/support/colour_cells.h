#pragma once
// Where one colour shows over the whole screen, in Xvfb's framebuffer file, look after look on a
// thread of its own, counted in cells of 16 x 16 pixels: a picture of a window left where the
// window no longer is (a ghost), or tiled over a larger place, shows as the window's colour
// outside the window's place, wherever on the screen it is.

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
#include "support/place_watch.h"
#include "support/screen_mark.h"

namespace bw::test {

class ColourCells {
 public:
  static constexpr uint32_t CELL = 16;

  struct Look {
    int64_t at_ns = 0;
    std::vector<uint16_t> cells;  // pixels of the colour in each cell, a row of cells after another
    // The change of the mark the screen showed before the look began: the look shows the
    // screen at least as it was when the mark was changed so (none without a mark, or while
    // the mark was not drawn whole).
    std::optional<uint32_t> mark;
    // Whether the screen had drawn the mark's change `change` (or a later one) when it was read.
    bool shows(uint32_t change) const { return mark && *mark >= change; }
  };

  // `mark`: read before each look (not the colour's, at a corner of the screen).
  ColourCells(const FramebufferFile& fb, MarkedColour colour, bool raise = false,
              const ScreenMark* mark = nullptr)
      : fb_(fb),
        colour_(colour),
        raise_(raise),
        mark_(mark),
        columns_((fb.width() + CELL - 1) / CELL),
        rows_((fb.height() + CELL - 1) / CELL),
        thread_([this](std::stop_token stop) { run(stop); }) {}
  ~ColourCells() {
    {
      std::lock_guard lock(mutex_);
      thread_.request_stop();
    }
    changed_.notify_all();
  }
  ColourCells(const ColourCells&) = delete;
  ColourCells& operator=(const ColourCells&) = delete;

  // Looks from now on, forgetting earlier looks.
  void start() {
    std::lock_guard lock(mutex_);
    looks_.clear();
    armed_ = true;
    changed_.notify_all();
  }
  // The looks since start, oldest first; looking stops.
  std::vector<Look> stop() {
    std::lock_guard lock(mutex_);
    armed_ = false;
    return std::move(looks_);
  }

  // The look's pixels of the colour in the cells that lie wholly outside `place` (those it
  // touches are left out: a window's edge is no ghost).
  uint32_t outside(const Look& look, ScreenRect place) const {
    uint32_t n = 0;
    for (uint32_t r = 0; r < rows_; ++r) {
      for (uint32_t c = 0; c < columns_; ++c) {
        const int32_t left = int32_t(c * CELL), top = int32_t(r * CELL);
        const bool touches = left < place.right && left + int32_t(CELL) > place.left &&
                             top < place.bottom && top + int32_t(CELL) > place.top;
        if (!touches) n += look.cells[size_t(r) * columns_ + c];
      }
    }
    return n;
  }

 private:
  Look look_now() const {
    Look look;
    // First: whatever the mark shows, the rest of the screen was drawn at least that far.
    if (mark_) look.mark = mark_->shown();
    look.cells.assign(size_t(columns_) * rows_, 0);
    for (uint32_t y = 0; y < fb_.height(); ++y) {
      const volatile uint8_t* row = fb_.row(y);
      uint16_t* cells = &look.cells[size_t(y / CELL) * columns_];
      for (uint32_t x = 0; x < fb_.width(); ++x) {
        const volatile uint8_t* p = row + size_t(x) * 4;
        const uint8_t bgr[3] = {p[0], p[1], p[2]};
        cells[x / CELL] += colour_.matches(bgr);
      }
    }
    look.at_ns = steady_ns_now();
    return look;
  }

  void run(const std::stop_token& stop) {
    pthread_setname_np(pthread_self(), "test-cells");
    if (raise_) (void)prioritize_this_thread(ThreadPriority::Realtime);
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      if (!armed_) {
        changed_.wait(lock, [&] { return armed_ || stop.stop_requested(); });
        continue;
      }
      lock.unlock();
      Look look = look_now();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      lock.lock();
      if (armed_) looks_.push_back(std::move(look));
    }
  }

  const FramebufferFile& fb_;
  const MarkedColour colour_;
  const bool raise_;
  const ScreenMark* const mark_;
  const uint32_t columns_, rows_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  std::vector<Look> looks_;
  std::jthread thread_;  // last: it looks at the members above until it is joined
};

}  // namespace bw::test
