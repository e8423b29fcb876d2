#pragma once
// Frame ticks for the overlay thread while plays run, in place of waiting for the compositor's
// frame. The overlay loop polls fd() next to its wake event and asks take_tick() after every
// wake-up. The X11 pacer lives in src/x11/.

namespace bw {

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

}  // namespace bw
