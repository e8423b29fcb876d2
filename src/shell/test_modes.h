#pragma once
// "--test" plays one effect once and prints what it measured; "--benchmark" plays every effect
// once and prints a JSON report. Both run an overlay engine on the calling thread (no overlay
// thread, no hooks, no tray), so they work beside a running instance.

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "history/close_event.h"
#include "overlay/overlay_commands.h"
#include "settings/effect_kind.h"
#include "settings/gpu_quality.h"
#include "shell/launch_options.h"

namespace bw {

struct AppSettings;
class CloseSound;

// The overlay engine as the test modes drive it on their own thread.
class TestOverlayEngine {
 public:
  virtual ~TestOverlayEngine() = default;
  // Starts one play and presents its first frame; after a lost device it rebuilds and retries
  // once.
  virtual Result<PlayReply> play_with_recovery(const PlayRequest& request) = 0;
  // Draws one frame of every running play and ends those whose time is up; whether one remains.
  virtual bool tick() = 0;
  virtual bool has_running_play() const = 0;
  // Grows by one for every frame drawn.
  virtual uint64_t frame_counter() const = 0;
  virtual std::string adapter_name() const = 0;
  virtual uint32_t raymarch_steps() const = 0;
  // The running play: when it started and the pixel size of its overlay surface.
  virtual std::chrono::steady_clock::time_point play_started_at() const = 0;
  virtual uint32_t play_surface_width() const = 0;
  virtual uint32_t play_surface_height() const = 0;
  // Handles the thread's pending window-system events.
  virtual void pump() {}
  // Waits for the display's next frame; false when it cannot (the caller then sleeps 8 ms).
  virtual bool wait_for_frame() = 0;
};

using TestEngineFactory =
    std::function<Result<std::unique_ptr<TestOverlayEngine>>(GpuQuality quality)>;

struct TestModeEnv {
  TestEngineFactory create_engine;
  CloseSound* sound = nullptr;
  // The primary display.
  int32_t screen_width = 1920;
  int32_t screen_height = 1080;
  std::ostream* out = nullptr;  // standard output when unset
  std::ostream* err = nullptr;  // standard error when unset
};

struct TestModeChoice {
  std::optional<EffectKind> effect;
  std::optional<std::string> style;
  std::optional<std::string> sound;
  bool mute = false;
  bool benchmark = false;
};

TestModeChoice test_mode_choice(const LaunchOptions& options);

// The centred rectangle the test plays over: 42 % by 48 % of the screen.
WindowRect test_rect(int32_t screen_width, int32_t screen_height);

// Runs "--test" or "--benchmark"; the process's exit code (0 success, 1 failure).
int run_test_mode(const TestModeChoice& choice, const AppSettings& settings, TestModeEnv& env);

}  // namespace bw
