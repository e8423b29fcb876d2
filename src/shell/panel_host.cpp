#include "shell/panel_host.h"

#include <unistd.h>

#include <filesystem>

#include "base/file_change.h"
#include "base/text.h"
#include "gtk/desktop_probe.h"
#include "gtk/primary_monitor.h"
#include "random/random_pick.h"
#include "settings/autostart.h"
#include "settings/play_choice.h"
#include "shell/recording.h"
#include "shell/updater_host.h"
#include "ui/page_window.h"
#include "ui/runtime_state.h"
#include "ui/ui_bridge.h"

namespace bw {
namespace {

class AppPanelServices final : public PanelServices {
 public:
  AppPanelServices(App& app, const PageMessage& message) : app_(app), message_(message) {}

  void play_sound(const std::string& sound, float gain, float speed) override {
    play_preview_sound(app_, sound, gain, speed, 0.0f);
  }
  Result<void> set_launch_at_login(bool on) override { return bw::set_launch_at_login(on); }
  nlohmann::json running_apps(bool mark_frontmost) override {
    OwnProcess own{uint32_t(getpid()), ""};
    if (auto exe = app_.edges.platform->executable_path()) {
      own.exe = ascii_lower(exe->filename().string());
    }
    WindowSystem* windows = app_.watch ? &app_.watch->windows() : nullptr;
    return list_running_apps(app_.watcher.cell.get(), windows, mark_frontmost, own);
  }
  // The desktop has no page of startup applications: the autostart folder stands in.
  void open_startup_settings() override {
    const std::filesystem::path dir = autostart_entry_path().parent_path();
    if (dir.empty()) return;
    (void)create_dir_all(dir);
    std::string uri = "file://";
    for (const auto& part : dir.relative_path()) {
      uri += '/';
      uri += percent_encode(part.string());
    }
    app_.edges.platform->open_uri(uri);
  }
  bool desktop_prefers_dark() override { return bw::desktop_prefers_dark(); }
  void check_or_install_update() override { app_check_or_install_update(app_); }
  void set_update_track(bool fast) override { app_set_update_track(app_, fast); }
  void usage_stats_changed(bool on) override { set_usage_stats_enabled(app_, on); }

 private:
  App& app_;
  const PageMessage& message_;
};

// The stage's edges on this program, each filled once unless a test set it.
PreviewStageContext stage_context(App& app) {
  PreviewStageEdges& e = app.preview_stage.edges;
  if (!e.clock) e.clock = app.edges.clock;
  if (!e.animations_enabled) e.animations_enabled = desktop_animations_enabled;
  if (!e.theme_dark) e.theme_dark = desktop_theme_is_dark;
  if (!e.primary_screen) {
    e.primary_screen = [&app] {
      if (auto rect = primary_monitor_rect()) return *rect;
      return pages(app).platform().monitor_at_pointer().work;
    };
  }
  if (!e.play) {
    e.play = [&app](PlayRequest request) {
      return app.overlay.link &&
             request_overlay_play(*app.overlay.link, std::move(request), std::nullopt).ok();
    };
  }
  if (!e.sound) {
    e.sound = [&app](const std::string& sound, float volume, float speed) {
      play_preview_sound(app, sound, volume, speed, 0.0f);
    };
  }
  if (!e.make_window) e.make_window = app.edges.stage_window;
  return PreviewStageContext{app.preview_stage, *app.settings, pages(app), app.mute};
}

}  // namespace

void quiet_tray_tooltip_while_panel_open(App& app) {
  if (!app.tray || !app.tray->backend || !app.page_host) return;
  const UiWindow* panel = app.page_host->record(PAGE_PANEL);
  const bool open =
      panel && (panel->show_when_rendered || app.page_host->is_window_visible(PAGE_PANEL));
  app.tray->backend->set_tooltip_quiet(open);
}

bool panel_commands(App& app, const PageMessage& message) {
  if (message.label == PAGE_PANEL &&
      (message.type == "window_shown" || message.type == "window_hidden" ||
       message.type == "window_closed")) {
    quiet_tray_tooltip_while_panel_open(app);
  }
  AppPanelServices services(app, message);
  PanelReplies out;
  const bool taken = handle_panel_action(app.panel, *app.settings, services, message, out);
  if (out.update_watcher) update_watcher_settings(app);
  apply_replies(app, out);
  if (out.show_stage) show_preview_stage(stage_context(app));
  if (out.play_test) play_test(app);
  if (out.preview) preview_play(app, *out.preview);
  return taken;
}

bool preview_stage_commands(App& app, const PageMessage& message) {
  if (message.type != "ready" && message.label != PAGE_PREVIEW_STAGE) return false;
  return handle_preview_stage_message(stage_context(app), message);
}

std::optional<ScreenRect> tray_icon_rect(App& app) {
  if (!app.tray) return std::nullopt;
  auto r = tray_icon_anchor(*app.tray);
  if (!r) return std::nullopt;
  const ScreenRect rect{r->x, r->y, r->x + r->width, r->y + r->height};
  if (rect.empty()) return std::nullopt;
  return rect;
}

nlohmann::json app_runtime_json(App& app, const AppSettings& settings) {
  RuntimeFacts facts;
  facts.reduce_motion = !desktop_animations_enabled();
  facts.theater_total_plays = total_plays(app.theater_stats);
  facts.closes_today = closes_today(loaded_history(app_history(app)), app_utc_ms(app));
  facts.autostart_entry = autostart_entry_path();
  return runtime_json(settings, app.watcher.cell.get(), facts);
}

void tick_preview_stage(App& app) {
  if (app.preview_stage.play) on_preview_stage_timer(app.preview_stage);
}

Due preview_stage_turn(App& app, Instant now) {
  tick_preview_stage(app);
  // A preview waiting for its frames, its press or its play steps on every turn.
  if (app.preview_stage.play) return next_frame(now);
  return std::nullopt;
}

void preview_play(App& app, const VariantPreview& preview) {
  if (!app.settings) return;
  preview_play(stage_context(app), PreviewRequest{preview.effect, preview.style, preview.sound});
}

void play_test(App& app) {
  if (!app.settings) return;
  const AppSettings& s = *app.settings;
  const PlayChoice choice =
      resolve_play_choice(s, std::nullopt, app_utc_ms(app), pick_random_variant);
  std::string sound =
      choice.sound.empty() ? sound_for_variant(s, choice.effect, choice.style) : choice.sound;
  preview_play(app, VariantPreview{choice.effect, choice.style, std::move(sound)});
}

}  // namespace bw
