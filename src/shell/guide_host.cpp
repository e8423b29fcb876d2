#include "shell/guide_host.h"

#include <unistd.h>

#include "effects/effect_shaders.h"
#include "gtk/desktop_probe.h"
#include "gtk/primary_monitor.h"
#include "render/shader_cache.h"
#include "render/warmup.h"
#include "shell/panel_host.h"

namespace bw {
namespace {

void fill_guide_edges(App& app) {
  OnboardingEdges& e = app.guide.edges;
  if (!e.animations_enabled) e.animations_enabled = desktop_animations_enabled;
  if (!e.theme_dark) e.theme_dark = desktop_theme_is_dark;
  if (!e.tray_icon_rect) e.tray_icon_rect = [&app] { return tray_icon_rect(app); };
  if (!e.primary_monitor) e.primary_monitor = primary_monitor_rect;
  if (!e.make_desktop) e.make_desktop = app.edges.guide_desktop;
  if (!e.own_pid) e.own_pid = uint32_t(getpid());
  if (!e.play) {
    e.play = [&app](PlayRequest request) -> PlayResult {
      if (!app.overlay.link) return Err(OVERLAY_THREAD_GONE);
      return request_overlay_play(*app.overlay.link, std::move(request), std::nullopt);
    };
  }
  if (!e.stop_plays) {
    e.stop_plays = [&app] {
      if (app.overlay.link) stop_overlay_plays(*app.overlay.link);
    };
  }
  if (!e.current_play_token) {
    e.current_play_token = [&app]() -> uint64_t {
      const auto& link = app.overlay.link;
      if (!link || !link->shared) return 0;
      return link->shared->current_play_token.load(std::memory_order_relaxed);
    };
  }
  if (!e.shader_jobs) {
    e.shader_jobs = [&app](EffectKind kind) {
      return effect_shader_jobs(kind, app.gpu ? app.gpu->raymarch_steps : GpuDescription{}.raymarch_steps);
    };
  }
  if (!e.shader_ready) e.shader_ready = is_shader_job_ready;
  if (!e.compile_shaders) {
    e.compile_shaders = [](const std::vector<ShaderJob>& jobs) { queue_shader_compiles(jobs, true); };
  }
  if (!e.play_sound) {
    e.play_sound = [&app](const std::string& sound, float volume) {
      play_preview_sound(app, sound, volume, 1.0f, 0.0f);
    };
  }
  if (!e.commit_settings) e.commit_settings = [&app] { commit_settings(app); };
  if (!e.broadcast_state) e.broadcast_state = [&app] { broadcast_state(app); };
  if (!e.accept_privacy_notice) e.accept_privacy_notice = [&app] { accept_privacy_notice(app); };
  if (!e.set_usage_stats) e.set_usage_stats = [&app](bool on) { set_usage_stats_enabled(app, on); };
  if (!e.quit) e.quit = [&app] { flush_before_quit(app); };
  if (!e.open_privacy_on_top) e.open_privacy_on_top = [&app] { open_privacy_on_top(app); };
  if (!e.open_tray_panel) {
    e.open_tray_panel = [&app]() -> Result<void> {
      return pages(app).toggle_panel(tray_icon_rect(app), pages_dark(app));
    };
  }
  if (!e.web_engine_missing) e.web_engine_missing = [&app] { prompt_webview_runtime(app); };
  if (!e.print_out) {
    e.print_out = [&app](const std::string& line) { app.edges.platform->print_out(line + "\n"); };
  }
  if (!e.print_err) {
    e.print_err = [&app](const std::string& line) { app.edges.platform->print_err(line + "\n"); };
  }
}

}  // namespace

OnboardingContext guide_context(App& app, Instant now) {
  fill_guide_edges(app);
  return OnboardingContext{app.guide, *app.settings, pages(app), now, app.mute};
}

bool guide_commands(App& app, const PageMessage& message) {
  if (message.label != PAGE_ONBOARDING) return false;
  return handle_onboarding_action(guide_context(app, app.edges.clock->steady_now()), message);
}

std::optional<Instant> step_guide(App& app, Instant now) {
  if (!app.guide.state || !app.settings) return std::nullopt;
  return step_onboarding(guide_context(app, now));
}

void resume_guide(App& app) {
  if (!app.guide.state || !app.settings) return;
  resume_onboarding(guide_context(app, app.edges.clock->steady_now()));
}

void open_onboarding(App& app, const std::string& query) {
  if (!app.settings) return;
  pages(app).set_ui_event_sender(app.ui_events);
  open_onboarding(guide_context(app, app.edges.clock->steady_now()), query);
}

}  // namespace bw
