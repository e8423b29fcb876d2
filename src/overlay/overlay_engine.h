#pragma once
// The overlay engine: the GPU device, the overlay surfaces (standby and pool), the running plays
// and the backdrop capture state, all owned by one thread (the overlay thread, or the thread of
// a test mode). A play is one effect drawn over one closing window: started by start_play, which
// shows the window's picture at its place at once and then prepares the effect up to its first
// presented frame, then drawn by tick_overlay until its duration has passed, kept on screen 35 ms
// more, then hidden and pooled.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "effects/effect.h"
#include "overlay/backdrop.h"
#include "overlay/close_ghost.h"
#include "overlay/effect_warmup.h"
#include "overlay/overlay_commands.h"
#include "overlay/overlay_device.h"
#include "overlay/overlay_surface.h"
#include "overlay/stand_in.h"
#include "overlay/timeline.h"
#include "overlay/window_system.h"
#include "render/shader_job.h"

namespace bw {

// Which effects exist and whether their shaders are compiled (the process-wide sets unless a
// test says otherwise).
struct OverlayEffects {
  std::function<const EffectDescriptor*(EffectKind)> descriptor;
  std::function<std::vector<ShaderJob>(EffectKind, uint32_t steps)> shader_jobs;
  // One style's shaders; null: a style is ready when its whole kind is.
  std::function<std::vector<ShaderJob>(EffectKind, std::string_view style, uint32_t steps)>
      style_jobs;
  std::function<bool(const ShaderJob&)> job_ready;
  std::function<void(const std::vector<ShaderJob>&)> queue_compiles;
  // Returns once some shader job has become ready, or false when `limit` passed first.
  std::function<bool(std::chrono::milliseconds limit)> wait_for_compiles;
};
OverlayEffects default_overlay_effects();

// Everything the engine talks to besides its device. Null functions take the defaults noted.
struct OverlayEnv {
  OverlayDeviceFactory create_device;                           // null: the Vulkan device
  OverlayWindowFactory create_window;                           // required
  DesktopCapture* capture = nullptr;                            // null: no backdrop pictures
  StandIn* stand_in = nullptr;                                  // null: closes go without one
  std::function<MonitorInfo(ScreenRect)> monitor_for_rect;      // null: one 7680 x 4320 monitor
  std::function<std::optional<ScreenPoint>()> cursor_position;  // null: unknown
  std::function<bool()> animations_enabled;                     // null: on
  // A compositing manager shows our windows see-through; without one each frame is composed
  // over the picture of the screen taken when the play started. Null: one runs.
  std::function<bool()> compositor_running;
  std::function<double()> clock_s;  // monotonic seconds; null: the steady clock
  OverlayEffects effects;           // empty members: the defaults
  // One console line each (without its line feed); null: standard output and error.
  std::function<void(const std::string&)> print_out;
  std::function<void(const std::string&)> print_err;
};

// What turns a drawn frame into the window's picture once its pixels are read back.
struct PresentJob {
  uint32_t source = 0;            // the texture read back
  uint32_t out_w = 0, out_h = 0;  // its size
  uint32_t w = 0, h = 0;          // the window's size
  bool cpu_finish = false;        // stretched (and composed) on the CPU after the read-back
  bool fits = true;
  bool compose = false;
};

// A frame whose read-back the device is still running.
struct PendingFrame {
  uint64_t ticket = 0;
  PresentJob job;
};

struct ActivePlay {
  std::optional<uint64_t> play_token;
  std::optional<double> finished;  // engine clock
  std::optional<CloseGhost> ghost;
  double last_tick = 0;  // engine clock, seconds
  double time_ms = 0;    // effect time
  double wall_ms = 0;    // accumulated wall time
  double duration_ms = 1;
  PlayTimeline timeline;
  OverlaySurface surface;
  std::unique_ptr<EffectRenderer> renderer;
  RectF overlay_rect;  // screen points
  uint32_t backdrop_texture = 0;
  // Without a compositor: the screen under the overlay before it was shown, composed under every
  // frame (texture and its pixels for the fallback path).
  uint32_t under_texture = 0;
  std::vector<uint8_t> under_pixels;
  uint32_t scope = 0;
  float scale = 1;
  std::deque<PendingFrame> pending_frames;  // oldest first
};

class OverlayEngine {
 public:
  ~OverlayEngine();
  OverlayEngine(const OverlayEngine&) = delete;
  OverlayEngine& operator=(const OverlayEngine&) = delete;

  double now_s() const;
  void print_out(const std::string& line) const;
  void print_err(const std::string& line) const;
  bool compositor() const;
  bool any_surface_shown() const;

  std::unique_ptr<OverlayDevice> device;
  std::vector<OverlaySurface> pool;  // never more than 2
  std::vector<ActivePlay> plays;     // in start order
  BackdropCapture capture;
  double epoch_s = 0;
  std::optional<double> retry_after_s;
  std::set<EffectKind> ready_kinds;
  std::map<EffectKind, std::vector<ShaderJob>> shader_jobs;
  std::set<std::pair<EffectKind, std::string>> ready_styles;
  std::map<std::pair<EffectKind, std::string>, std::vector<ShaderJob>> style_jobs;
  std::optional<OverlaySurface> standby;
  uint64_t standby_key = 0;
  // The next play's seed and random inputs, made with the standby for its window, place and
  // style (no picture or cursor); a close that takes the standby for the same plays with them.
  std::optional<EffectParams> standby_play;
  // The monitor of the window the standby was last placed for, at that place: a close there
  // takes it rather than ask the window system again, which on a busy machine keeps the window's
  // picture waiting for the X server.
  std::optional<std::pair<ScreenRect, MonitorInfo>> standby_monitor;
  uint64_t play_counter = 0;
  uint64_t frame_counter = 0;
  uint32_t rebuild_count = 0;
  uint32_t rebuild_failures = 0;
  GpuQuality quality = GpuQuality::Auto;
  OverlayEnv env;
  EffectWarmup warmup;  // what the idle overlay thread still makes ready on this device

 private:
  friend Result<std::unique_ptr<OverlayEngine>> create_overlay_engine(GpuQuality, OverlayEnv);
  OverlayEngine() = default;
};

inline constexpr size_t OVERLAY_POOL_LIMIT = 2;

// Makes the device and two pooled surfaces; registers the overlay's shaders with the warm-up.
Result<std::unique_ptr<OverlayEngine>> create_overlay_engine(GpuQuality quality, OverlayEnv env);

// Whether every shader of the kind is compiled; `queue_missing` hands the rest to the background
// compiler at once.
bool effect_shaders_ready(OverlayEngine& engine, EffectKind kind, bool queue_missing = true);
// The same for one style: a close waits for its own style's shaders only, which the compiler
// then takes on every core it has.
bool style_shaders_ready(OverlayEngine& engine, EffectKind kind, std::string_view style,
                         bool queue_missing = true);
// The overlay rectangle in points and the monitor scale.
std::pair<RectF, float> effect_overlay_bounds(OverlayEngine& engine, const EffectDescriptor& d,
                                              EffectKind kind, const CatalogStyle& style,
                                              ScreenRect window_rect, bool follow);
// Points to physical pixels, rounded half away from zero, saturating (NaN gives 0).
ScreenRect overlay_pixel_rect(RectF rect, float scale);

PlayResult start_play(OverlayEngine& engine, const PlayRequest& request,
                      std::optional<uint64_t> standby_key);
PlayResult play_with_recovery(OverlayEngine& engine, const PlayRequest& request,
                              std::optional<uint64_t> standby_key);
// Now: the frame is read back and in its window before this returns (a play's first frame).
// Overlapped: the read-back runs on while the thread goes on; the picture reaches the window on a
// later tick (deliver_finished_frames), so reading back frame N overlaps drawing frame N + 1.
enum class FramePresent : uint8_t { Now, Overlapped };
Result<void> render_play_frame(OverlayEngine& engine, ActivePlay& play, double time_ms,
                               FramePresent present = FramePresent::Now);
// Brings the newest frame whose read-back the device has finished to the play's window; older
// finished ones are skipped. Only a lost device is an error.
Result<void> deliver_finished_frames(OverlayEngine& engine, ActivePlay& play, bool wait);
// Frames read back but not yet delivered that a play may have before a tick skips its draw.
inline constexpr size_t MAX_PENDING_FRAMES = 2;
// One frame of every running play; true while plays remain.
bool tick_overlay(OverlayEngine& engine);
// Ends every play that carries a token at once; true when any ended.
bool stop_token_plays(OverlayEngine& engine);
// True when the engine has a working device afterwards.
bool rebuild_overlay_device(OverlayEngine& engine);
// Hidden, back to 64 x 64 and into the pool, or destroyed when two are idle already.
void recycle_surface(OverlayEngine& engine, OverlaySurface surface);

// The standby surface: placed over a window that may close soon, or taken down.
void prepare_standby(OverlayEngine& engine, const PrepareTarget& target);
void cancel_standby(OverlayEngine& engine);

// The token of the newest running play that has one; 0 when none.
uint64_t current_play_token(const OverlayEngine& engine);

// Ends every play and releases every surface and GPU object, in the engine's teardown order.
void drop_overlay_engine(std::unique_ptr<OverlayEngine> engine);

}  // namespace bw
