#pragma once
// The shell's seams as far as their subsystems exist: the real settings store, sound engine,
// tray, developer log, watcher, overlay and page windows; the stand-ins for everything else.

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "overlay/overlay_thread.h"
#include "overlay/watcher.h"
#include "settings/app_settings.h"
#include "shell/close_handling.h"
#include "shell/live_pages.h"
#include "shell/stand_in_services.h"
#include "shell/state_loading.h"
#include "shell/tray.h"

namespace bw {

class X11WindowWatch;

class LiveServices : public StandInServices {
 public:
  explicit LiveServices(TrayBackendFactory tray_backend);
  ~LiveServices() override;

  void load_state(LoopContext& ctx) override;
  void start_audio(LoopContext& ctx) override;
  int run_test_mode(LoopContext& ctx, const LaunchOptions& options) override;
  SettingsView view(const LoopContext& ctx) const override;
  void set_last_seen_app_version(LoopContext& ctx, const std::string& version) override;
  void queue_settings_save(LoopContext& ctx) override;
  void toggle_pause(LoopContext& ctx) override;
  bool pages_dark(const LoopContext& ctx) const override;
  void wait_all_writes() override;

  Result<void> create(LoopContext& ctx) override;
  void set_startup_tooltip(LoopContext& ctx) override;
  std::optional<IconRect> icon_rect() const override;
  std::optional<uint32_t> show_menu(LoopContext& ctx) override;
  void refresh_icon(LoopContext& ctx) override;
  void refresh(LoopContext& ctx) override;
  void destroy() override;

  void log_line(const std::string& message) override;

  void create_watcher(LoopContext& ctx) override;
  void start_window_sweep() override;
  void update_watcher_settings(LoopContext& ctx) override;
  Result<void> hook_window_events() override;
  void unhook_window_events() override;
  void pump_window_events() override;
  void run_close_pipeline(LoopContext& ctx) override;
  void drop_watcher() override;
  Result<OverlayGpuInfo> start_overlay_thread(GpuQuality quality) override;
  void lend_overlay(LoopContext& ctx) override;
  void start_shader_warmup(uint32_t raymarch_steps, EffectKind effect) override;
  void shutdown_overlay_thread() override;
  void release_overlay() override;

  // The page windows and their message bridge, on the main thread's page host.
  void set_ui_event_sender(UiEventSender sender) override;
  void dispatch(LoopContext& ctx, const std::string& label, const nlohmann::json& message) override;
  void broadcast_state(LoopContext& ctx) override;
  void open_window(LoopContext& ctx, const std::string& label, const std::string& query) override;
  void open_settings(LoopContext& ctx) override;
  void set_window_topmost(const std::string& label, bool topmost) override;
  Result<void> toggle_panel(const std::optional<IconRect>& anchor, bool dark) override;
  void prewarm_window(const std::string& label, bool dark) override;
  void prompt_webview_runtime(LoopContext& ctx) override;
  void close_all_windows() override;
  void drop_theater_windows() override;

  // The first-run guide is not built yet: its stand-in brings up the privacy notice it ends with.
  void open_onboarding(LoopContext& ctx, const std::string& query) override;

 private:
  // Made on first use: the page host needs GTK, which the display step brings up.
  LivePages& pages();

  TrayBackendFactory tray_backend_;
  StateFilesSeam state_files_;
  AppSettings settings_;
  std::unique_ptr<TrayHost> tray_;

  // The watcher on the main thread: its display connection, state, close channel and pipeline.
  std::unique_ptr<X11WindowWatch> watch_;
  CloseWatcher watcher_;
  std::unique_ptr<CloseSound> sound_;
  std::unique_ptr<CloseRecords> records_;
  ClosePipeline pipeline_;
  std::shared_ptr<OverlayLink> overlay_seen_;
  std::vector<WindowEvent> events_;
  std::jthread sweep_;
  OverlayThreadHandle overlay_;

  std::unique_ptr<LivePages> pages_;
  std::optional<AdapterInfo> gpu_;
};

// The title of the settings' effect in the settings' language: the tray tooltip's label.
std::string effect_label(const AppSettings& settings);

}  // namespace bw
