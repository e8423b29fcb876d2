#pragma once
// The overlay engine on an X connection of its own, with what it needs around it there: window
// queries, desktop capture and a frame pacer. The overlay thread runs one; the test modes run
// one on the main thread.

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "overlay/overlay_host.h"
#include "overlay/stand_in.h"
#include "settings/gpu_quality.h"

namespace bw {

class X11Connection;
class X11WindowQueries;
class X11Capture;
class X11FramePacer;

class X11OverlayHost final : public OverlayHost {
 public:
  // Takes the connection; an error when the engine cannot be created. `animations_enabled` is
  // the desktop's animation switch (null: on); the stand-in is the closing window's (null: closes
  // go without one).
  static Result<std::unique_ptr<X11OverlayHost>> create(
      std::unique_ptr<X11Connection> conn, GpuQuality quality,
      std::function<bool()> animations_enabled, std::unique_ptr<StandIn> stand_in = nullptr);
  // The pacer and the engine go before the connection they use.
  ~X11OverlayHost() override;
  X11OverlayHost(const X11OverlayHost&) = delete;
  X11OverlayHost& operator=(const X11OverlayHost&) = delete;

  X11Connection& conn() { return *conn_; }
  OverlayEngine& engine() override { return *engine_; }

  // The Present extension's notifications where the server delivers them (a probe of up to
  // 100 ms), else a timer at the first monitor's refresh rate.
  void start_frame_clock() override;
  void drain_events() override;
  bool wait_for_frame() override;
  void stop_frames() override;
  int fd() const override;
  bool broken() const override;

 private:
  X11OverlayHost() = default;

  std::unique_ptr<X11Connection> conn_;
  std::unique_ptr<X11WindowQueries> queries_;
  std::unique_ptr<X11Capture> capture_;
  std::unique_ptr<StandIn> stand_in_;
  std::unique_ptr<OverlayEngine> engine_;
  std::unique_ptr<X11FramePacer> pacer_;
};

// The engine's surroundings on an X connection (all must outlive the engine).
OverlayEnv x11_overlay_env(X11Connection& conn, X11WindowQueries& queries, X11Capture& capture,
                           std::function<bool()> animations_enabled, StandIn* stand_in = nullptr);

// Hosts on a connection of their own to `display` (empty: $DISPLAY), for the overlay thread, each
// with a stand-in on a thread and connection of its own.
OverlayHostFactory x11_overlay_host_factory(std::string display,
                                            std::function<bool()> animations_enabled);

struct ScreenSize {
  int32_t width = 0;
  int32_t height = 0;
};

// The primary monitor's size (RandR), else the first monitor's, else the root window's.
ScreenSize primary_screen_size(X11Connection& conn);

}  // namespace bw
