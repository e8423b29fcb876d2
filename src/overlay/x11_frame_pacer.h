#pragma once
// Frame ticks for the overlay thread while plays run, in place of waiting for the compositor's
// frame: the Present extension's MSC notifications where the server delivers them, else a
// timer at the monitor's refresh rate. The overlay loop polls fd() next to its wake event and
// asks take_tick() after every wake-up.

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>

namespace bw {

class X11Connection;

class X11FramePacer {
 public:
  // refresh_hz: the monitor's rate (60 when unknown); it paces the timer and bounds how long a
  // Present notification may take before the tick is given anyway.
  static std::unique_ptr<X11FramePacer> create(X11Connection& conn, double refresh_hz,
                                               bool try_present = true);
  ~X11FramePacer();
  X11FramePacer(const X11FramePacer&) = delete;
  X11FramePacer& operator=(const X11FramePacer&) = delete;

  // Arms the next tick; nothing more while one is pending.
  void request_tick();
  // Stops ticking (no plays run).
  void stop();
  // Readable when a tick may have arrived: the X connection with Present, else the timer.
  int fd() const;
  // The longest the caller should poll before calling take_tick() (ms; -1 when idle).
  int timeout_ms() const;
  // True once per tick since request_tick(); the tick is then used up.
  bool take_tick();

  bool uses_present() const { return special_ != nullptr; }
  double refresh_hz() const { return hz_; }

 private:
  explicit X11FramePacer(X11Connection& conn) : conn_(conn) {}
  bool start_present();
  bool present_tick_arrived();

  X11Connection& conn_;
  double hz_ = 60.0;
  int64_t interval_us_ = 16667;
  // Present
  xcb_window_t window_ = 0;
  uint32_t event_id_ = 0;
  xcb_special_event_t* special_ = nullptr;
  uint32_t serial_ = 0;
  bool pending_ = false;
  int64_t requested_at_us_ = 0;
  // Timer
  int timer_fd_ = -1;
  bool timer_armed_ = false;
};

}  // namespace bw
