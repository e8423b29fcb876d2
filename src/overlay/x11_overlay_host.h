#pragma once
// The overlay engine on an X connection of its own, with what it needs around it there: window
// queries, desktop capture and a frame pacer. The overlay thread runs one; the test modes run
// one on the main thread.

#include <memory>

#include "base/result.h"
#include "overlay/overlay_engine.h"
#include "settings/gpu_quality.h"

namespace bw {

class X11Connection;
class X11WindowQueries;
class X11Capture;
class X11FramePacer;

class X11OverlayHost {
 public:
  // Takes the connection; an error when the engine cannot be created.
  static Result<std::unique_ptr<X11OverlayHost>> create(std::unique_ptr<X11Connection> conn,
                                                        GpuQuality quality);
  // The pacer and the engine go before the connection they use.
  ~X11OverlayHost();
  X11OverlayHost(const X11OverlayHost&) = delete;
  X11OverlayHost& operator=(const X11OverlayHost&) = delete;

  X11Connection& conn() { return *conn_; }
  OverlayEngine& engine() { return *engine_; }

  // Sets up the frame clock: the Present extension's notifications where the server delivers
  // them (a probe of up to 100 ms), else a timer at the first monitor's refresh rate.
  void start_frame_clock();
  // Handles the X events that arrived (the overlay windows need no answers).
  void drain_events();
  // Waits for the screen's next frame, handling X events meanwhile. False when there is no frame
  // clock (not started, or none could be had); the caller then waits a short while of its own.
  bool wait_for_frame();
  // No plays run: the frame clock may rest.
  void stop_frames();

 private:
  X11OverlayHost() = default;

  std::unique_ptr<X11Connection> conn_;
  std::unique_ptr<X11WindowQueries> queries_;
  std::unique_ptr<X11Capture> capture_;
  std::unique_ptr<OverlayEngine> engine_;
  std::unique_ptr<X11FramePacer> pacer_;
};

struct ScreenSize {
  int32_t width = 0;
  int32_t height = 0;
};

// The primary monitor's size (RandR), else the first monitor's, else the root window's.
ScreenSize primary_screen_size(X11Connection& conn);

}  // namespace bw
