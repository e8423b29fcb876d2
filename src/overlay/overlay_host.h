#pragma once
// The overlay engine with its surroundings on the desktop (a window-system connection of its own,
// the window queries, desktop capture and a frame clock), as the overlay thread and the test modes
// run it. The X11 host lives in src/x11/.

#include <functional>
#include <memory>

#include "base/result.h"
#include "overlay/overlay_engine.h"
#include "settings/gpu_quality.h"

namespace bw {

class OverlayHost {
 public:
  virtual ~OverlayHost() = default;
  virtual OverlayEngine& engine() = 0;
  // Sets up the frame clock for the first monitor.
  virtual void start_frame_clock() = 0;
  // Handles the desktop's events that arrived (the overlay windows need no answers).
  virtual void drain_events() = 0;
  // Waits for the screen's next frame, handling events meanwhile. False when there is no frame
  // clock; the caller then waits a short while of its own.
  virtual bool wait_for_frame() = 0;
  // No plays run: the frame clock may rest.
  virtual void stop_frames() = 0;
  // Readable when the desktop has news for the host.
  virtual int fd() const = 0;
  // The connection to the desktop is gone.
  virtual bool broken() const = 0;
};

// Makes the host, engine and all, on the calling thread; an error when either cannot be made.
using OverlayHostFactory = std::function<Result<std::unique_ptr<OverlayHost>>(GpuQuality)>;

}  // namespace bw
