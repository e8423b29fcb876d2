#include "shell/live_services.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "audio/audio_engine.h"
#include "base/version.h"
#include "overlay/window_sweep.h"
#include "overlay/x11_window_system.h"
#include "render/warmup.h"
#include "settings/catalog.h"
#include "settings/folders.h"
#include "settings/settings_save.h"
#include "shell/app_command.h"
#include "shell/desktop_probe.h"
#include "shell/dev_log.h"
#include "shell/l10n.h"
#include "shell/live_test_mode.h"
#include "shell/test_webview.h"
#include "ui/page_window.h"

namespace bw {
namespace {

int display_dpi(const LoopContext& ctx) {
  return static_cast<int>(std::lround(96.0 * std::max(1.0, ctx.dpi_scale)));
}

int64_t now_unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Where handled closes will be recorded once the history, the statistics and the usage counts
// have their stores; until then a close only reaches the pages.
class ShellCloseRecords final : public CloseRecords {
 public:
  explicit ShellCloseRecords(LoopContext& ctx) : ctx_(ctx) {}
  void append_close_record(bool, const CloseEvent&, const Outcome&) override {}
  void count_theater_play(const std::string&, const std::string&, int) override {}
  void count_usage(const std::string&) override {}
  void broadcast_state() override {
    if (ctx_.services) ctx_.services->panel.broadcast_state(ctx_);
  }

 private:
  LoopContext& ctx_;
};

}  // namespace

std::string effect_label(const AppSettings& settings) {
  return translate(settings.language, catalog_effect(settings.effect).title);
}

LiveServices::LiveServices(TrayBackendFactory tray_backend)
    : tray_backend_(std::move(tray_backend)) {}

LiveServices::~LiveServices() {
  drop_watcher();
  unhook_window_events();
}

void LiveServices::load_state(LoopContext& ctx) {
  StateLoadingEnv env;
  env.data_dir = data_dir();
  env.now_unix = now_unix_seconds();
  env.has_account = ctx.account.has_account;
  settings_ = load_start_state(env, state_files_);
  ctx.settings = &settings_;
}

void LiveServices::start_audio(LoopContext& ctx) { ctx.audio = bw::start_audio(); }

int LiveServices::run_test_mode(LoopContext& ctx, const LaunchOptions& options) {
  if (options.test_webview) return run_test_webview_mode();
  return run_live_test_mode(options, settings_, ctx.audio);
}

SettingsView LiveServices::view(const LoopContext& ctx) const {
  const AppSettings& s = ctx.settings ? *ctx.settings : settings_;
  SettingsView v;
  v.gpu_quality = s.gpu_quality;
  v.effect = s.effect;
  v.enabled = s.enabled;
  v.privacy_notice_version = s.privacy_notice_version;
  v.onboarding_completed = s.onboarding_completed;
  v.last_seen_app_version = s.last_seen_app_version;
  return v;
}

void LiveServices::set_last_seen_app_version(LoopContext& ctx, const std::string& version) {
  if (ctx.settings) ctx.settings->last_seen_app_version = version;
}

void LiveServices::queue_settings_save(LoopContext& ctx) {
  if (ctx.settings) bw::queue_settings_save(*ctx.settings);
}

void LiveServices::toggle_pause(LoopContext& ctx) {
  if (!ctx.settings) return;
  ctx.settings->enabled = !ctx.settings->enabled;
  if (ctx.services) ctx.services->watcher.update_watcher_settings(ctx);
  commit_settings(ctx);
}

bool LiveServices::pages_dark(const LoopContext& ctx) const {
  return ctx.settings && effect_dark_theme_for(*ctx.settings, desktop_prefers_dark);
}

void LiveServices::wait_all_writes() { bw::wait_all_writes(); }

Result<void> LiveServices::create(LoopContext& ctx) {
  TrayHostConfig config;
  config.icon_dir = cache_dir() / "tray";
  config.dark_panel = desktop_prefers_dark();
  config.dpi = display_dpi(ctx);
  if (ctx.settings) {
    config.enabled = ctx.settings->enabled;
    config.language = ctx.settings->language;
  }
  // The icon's input stays inside the process: only a quit may come through the X server.
  config.sink.post = post_app_code;
  config.sink.menu_chosen = post_app_code;
  auto host = create_tray_host(config, tray_backend_);
  if (!host) return Err(host.error());
  tray_ = std::move(*host);
  ctx.tray = tray_.get();
  return {};
}

void LiveServices::set_startup_tooltip(LoopContext& ctx) {
  if (!tray_ || !ctx.settings) return;
  // "system", not the settings' language: it only decides the paused tip's language here.
  update_tray_tooltip(*tray_, ctx.settings->enabled, "system", effect_label(*ctx.settings));
}

std::optional<IconRect> LiveServices::icon_rect() const {
  if (!tray_) return std::nullopt;
  auto rect = tray_icon_anchor(*tray_);
  if (!rect) return std::nullopt;
  return IconRect{rect->x, rect->y, rect->x + rect->width, rect->y + rect->height};
}

std::optional<uint32_t> LiveServices::show_menu(LoopContext& ctx) {
  // The GTK menu reports its choice later, as a posted menu id.
  if (tray_ && ctx.settings) show_tray_menu(*tray_, ctx.settings->enabled, ctx.settings->language);
  return std::nullopt;
}

void LiveServices::refresh_icon(LoopContext& ctx) {
  if (tray_) (void)refresh_tray_icon(*tray_, desktop_prefers_dark(), display_dpi(ctx));
}

void LiveServices::refresh(LoopContext& ctx) {
  if (!tray_ || !ctx.settings) return;
  const AppSettings& s = *ctx.settings;
  refresh_tray(*tray_, s.enabled, s.language, catalog_effect(s.effect).title);
}

void LiveServices::destroy() { tray_.reset(); }

void LiveServices::log_line(const std::string& message) { bw::log_line(message); }

void LiveServices::create_watcher(LoopContext& ctx) {
  // A connection of the watcher's own: the event source reads every event on it, and the
  // callback's queries must not take the tray host's events.
  auto watch = X11WindowWatch::open();
  if (!watch.ok()) return;  // the hooks step then fails and ends the start
  watch_ = std::move(watch).value();
  watcher_ = start_close_watcher(ctx.settings ? *ctx.settings : settings_, watch_->windows());
  ctx.watcher = watcher_.cell;
  sound_ = make_engine_sound(ctx.audio);
  records_ = std::make_unique<ShellCloseRecords>(ctx);
  pipeline_.closes = watcher_.closes;
  pipeline_.watcher = watcher_.cell;
  pipeline_.sound = sound_.get();
  pipeline_.records = records_.get();
}

void LiveServices::start_window_sweep() {
  if (!watcher_.cell) return;
  auto windows = X11WindowSystem::open();
  if (!windows.ok()) {
    std::fprintf(stderr, "窗口扫描初始化失败：%s\n", windows.error().c_str());
    return;
  }
  sweep_ = std::jthread([cell = watcher_.cell, sys = std::move(windows).value()](
                            std::stop_token stop) { snapshot_thread_main(cell, sys, stop); });
}

void LiveServices::update_watcher_settings(LoopContext& ctx) {
  if (watcher_.cell && ctx.settings) bw::update_watcher_settings(*watcher_.cell, *ctx.settings);
}

Result<void> LiveServices::hook_window_events() {
  if (!watch_) return Err("没有窗口监听连接");
  return watch_->select_events();
}

void LiveServices::unhook_window_events() {
  if (watch_) watch_->unselect_events();
}

void LiveServices::pump_window_events() {
  if (!watch_) return;
  events_.clear();
  watch_->drain(events_);
  for (const WindowEvent& event : events_) on_win_event(event);
}

void LiveServices::run_close_pipeline(LoopContext& ctx) {
  if (!pipeline_.closes) return;
  // The overlay link appears in the context once the overlay thread runs; without one every
  // play fails at once as the thread being gone.
  if (ctx.overlay != overlay_seen_) {
    overlay_seen_ = ctx.overlay;
    pipeline_.overlay = overlay_seen_ ? *overlay_seen_ : OverlayLink{};
  }
  bw::run_close_pipeline(ctx, pipeline_);
}

void LiveServices::drop_watcher() {
  // Closes still queued are discarded, pictures and all; once unhooked no more arrive.
  if (pipeline_.closes) {
    while (pipeline_.closes->try_recv()) {
    }
  }
  pipeline_.closes.reset();
  pipeline_.watcher.reset();
  if (sweep_.joinable()) {
    sweep_.request_stop();
    sweep_.join();
  }
  watcher_ = {};
}
Result<OverlayGpuInfo> LiveServices::start_overlay_thread(GpuQuality quality) {
  Result<OverlayThreadHandle> started = bw::start_overlay_thread(quality);
  if (!started) return Err(started.error());
  overlay_ = std::move(started).value();
  const OverlayReady& gpu = overlay_.link->gpu;
  // The pages' GPU description. Vulkan tells no discrete flag; a device with the memory for the
  // full tier is the nearest thing.
  gpu_ = AdapterInfo{gpu.adapter_name, static_cast<uint32_t>(gpu.video_memory_mb), gpu.capable,
                     gpu.tier, gpu.raymarch_steps};
  if (pages_) pages_->gpu = gpu_;
  return OverlayGpuInfo{gpu.adapter_name, gpu.tier, gpu.raymarch_steps};
}

void LiveServices::lend_overlay(LoopContext& ctx) { ctx.overlay = overlay_.link; }

void LiveServices::start_shader_warmup(uint32_t raymarch_steps, EffectKind effect) {
  bw::start_shader_warmup(raymarch_steps, effect);
}

void LiveServices::shutdown_overlay_thread() { bw::shutdown_overlay_thread(overlay_); }

void LiveServices::release_overlay() { overlay_.link.reset(); }

LivePages& LiveServices::pages() {
  if (!pages_) {
    pages_ = std::make_unique<LivePages>(main_page_host());
    pages_->gpu = gpu_;
    pages_->dev_channel = std::string_view(APP_CHANNEL) == "dev";
  }
  return *pages_;
}

void LiveServices::set_ui_event_sender(UiEventSender sender) {
  pages().set_ui_event_sender(std::move(sender));
}

void LiveServices::dispatch(LoopContext& ctx, const std::string& label,
                            const nlohmann::json& message) {
  pages().dispatch(ctx, label, message);
}

// The calls below leave a host that was never made alone: with no page there is nothing to
// reach, and a run without pages never brings the web engine up.
void LiveServices::broadcast_state(LoopContext& ctx) {
  if (pages_) pages_->broadcast_state(ctx);
}

void LiveServices::open_window(LoopContext& ctx, const std::string& label,
                               const std::string& query) {
  pages().open_window(ctx, label, query);
}

void LiveServices::open_settings(LoopContext& ctx) { pages().open_settings(ctx); }

void LiveServices::set_window_topmost(const std::string& label, bool topmost) {
  if (pages_) pages_->set_window_topmost(label, topmost);
}

Result<void> LiveServices::toggle_panel(const std::optional<IconRect>& anchor, bool dark) {
  return pages().toggle_panel(anchor, dark);
}

void LiveServices::prewarm_window(const std::string& label, bool dark) {
  pages().prewarm_window(label, dark);
}

void LiveServices::prompt_webview_runtime(LoopContext& ctx) { pages().prompt_webview_runtime(ctx); }

void LiveServices::close_all_windows() {
  if (pages_) pages_->close_all_windows();
}

void LiveServices::drop_theater_windows() {
  if (pages_) pages_->drop_theater_windows();
}

void LiveServices::open_onboarding(LoopContext& ctx, const std::string& query) {
  pages().open_onboarding(ctx, query);
}

}  // namespace bw
