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

class FramePacer {
 public:
  virtual ~FramePacer() = default;
  // Arms the next tick; nothing more while one is pending.
  virtual void request_tick() = 0;
  // Stops ticking (no plays run).
  virtual void stop() = 0;
  // Readable when a tick may have arrived.
  virtual int fd() const = 0;
  // The longest the caller should poll before calling take_tick() (ms; -1 when no limit).
  virtual int timeout_ms() const = 0;
  // True once per tick since request_tick(); the tick is then used up.
  virtual bool take_tick() = 0;
  virtual double refresh_hz() const = 0;
};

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
