#pragma once
// Frame ticks on X11: the Present extension's MSC notifications where the server delivers them,
// else a timer at the monitor's refresh rate.

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>

#include "overlay/frame_pacer.h"

namespace bw {

class X11Connection;

class X11FramePacer final : public FramePacer {
 public:
  // refresh_hz: the monitor's rate (60 when unknown); it paces the timer and bounds how long a
  // Present notification may take before the tick is given anyway.
  static std::unique_ptr<X11FramePacer> create(X11Connection& conn, double refresh_hz,
                                               bool try_present = true);
  ~X11FramePacer() override;
  X11FramePacer(const X11FramePacer&) = delete;
  X11FramePacer& operator=(const X11FramePacer&) = delete;

  void request_tick() override;
  void stop() override;
  // The X connection with Present, else the timer.
  int fd() const override;
  int timeout_ms() const override;
  bool take_tick() override;
  double refresh_hz() const override { return hz_; }

  bool uses_present() const { return special_ != nullptr; }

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
