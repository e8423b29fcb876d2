#include "shell/live_test_mode.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/audio_engine.h"
#include "effects/effect_shaders.h"
#include "gtk/desktop_probe.h"
#include "render/warmup.h"
#include "settings/app_settings.h"
#include "shell/close_handling.h"
#include "x11/x11_connection.h"
#include "x11/x11_overlay_host.h"

namespace bw {
namespace {

class X11TestEngine final : public TestOverlayEngine {
 public:
  explicit X11TestEngine(std::unique_ptr<X11OverlayHost> host) : host_(std::move(host)) {
    // A test never waits for the background compiler: whatever the cache misses is compiled on
    // the spot.
    engine().device->set_compile_now(true);
    host_->start_frame_clock();
  }

  Result<PlayReply> play_with_recovery(const PlayRequest& request) override {
    warm_effect(request.kind);
    started_ = std::chrono::steady_clock::now();
    return bw::play_with_recovery(engine(), request, std::nullopt);
  }
  bool tick() override { return tick_overlay(engine()); }
  bool has_running_play() const override { return !host_->engine().plays.empty(); }
  uint64_t frame_counter() const override { return host_->engine().frame_counter; }
  std::string adapter_name() const override { return host_->engine().device->info().adapter_name; }
  uint32_t raymarch_steps() const override { return host_->engine().device->info().raymarch_steps; }
  std::chrono::steady_clock::time_point play_started_at() const override { return started_; }
  uint32_t play_surface_width() const override {
    const ScreenRect* r = play_rect();
    return r ? uint32_t(std::max<int64_t>(int64_t(r->right) - r->left, 0)) : 0;
  }
  uint32_t play_surface_height() const override {
    const ScreenRect* r = play_rect();
    return r ? uint32_t(std::max<int64_t>(int64_t(r->bottom) - r->top, 0)) : 0;
  }
  void pump() override { host_->drain_events(); }
  bool wait_for_frame() override { return host_->wait_for_frame(); }

 private:
  OverlayEngine& engine() { return host_->engine(); }

  // The play just started is the newest one.
  const ScreenRect* play_rect() const {
    const OverlayEngine& e = host_->engine();
    return e.plays.empty() ? nullptr : &e.plays.back().surface.placed_rect;
  }

  // Compiles (or loads from the cache) every shader the effect can ask for before its play, so
  // the compiling is not measured as the play's set-up. A failure is left to the play to report.
  void warm_effect(EffectKind kind) {
    OverlayEngine& e = engine();
    if (!e.env.effects.descriptor(kind)) return;
    for (const ShaderJob& job : e.env.effects.shader_jobs(kind, e.device->info().raymarch_steps)) {
      (void)warm_shader_job(job);
    }
  }

  std::unique_ptr<X11OverlayHost> host_;
  std::chrono::steady_clock::time_point started_{};
};

}  // namespace

Result<std::unique_ptr<TestOverlayEngine>> create_x11_test_engine(
    std::unique_ptr<X11Connection> conn, GpuQuality quality) {
  Result<std::unique_ptr<X11OverlayHost>> host =
      X11OverlayHost::create(std::move(conn), quality, desktop_animations_enabled);
  if (!host) return Err(host.error());
  return std::unique_ptr<TestOverlayEngine>(
      std::make_unique<X11TestEngine>(std::move(host).value()));
}

int run_live_test_mode(const LaunchOptions& options, const AppSettings& settings,
                       std::shared_ptr<AudioEngine> audio) {
  Result<std::unique_ptr<X11Connection>> conn = X11Connection::open();
  TestModeEnv env;
  if (conn) {
    const ScreenSize screen = primary_screen_size(**conn);
    env.screen_width = screen.width;
    env.screen_height = screen.height;
  }
  env.create_engine = [&conn](GpuQuality quality) -> Result<std::unique_ptr<TestOverlayEngine>> {
    if (!conn) return Err(conn.error());
    return create_x11_test_engine(std::move(conn).value(), quality);
  };
  // The program's own sound engine, started before the test modes, plays the test's sound.
  std::unique_ptr<CloseSound> sound = audio ? make_engine_sound(std::move(audio)) : nullptr;
  env.sound = sound.get();
  return run_test_mode(test_mode_choice(options), settings, env);
}

}  // namespace bw
