#pragma once
// Stand-ins for the subsystems that are not wired into the shell yet: each does the least its
// seam allows, so that the program starts, runs its loop and quits in order.

#include "shell/shell_services.h"

namespace bw {

class StandInServices : public SettingsSeam,
                        public WatcherSeam,
                        public TraySeam,
                        public PanelSeam,
                        public GuideSeam,
                        public RecordsSeam,
                        public UpdaterSeam,
                        public LogSeam {
 public:
  ShellServices services() { return {*this, *this, *this, *this, *this, *this, *this, *this}; }

  void load_state(LoopContext&) override {}
  void start_audio(LoopContext&) override {}
  int run_test_mode(LoopContext& ctx, const LaunchOptions& options) override;
  SettingsView view(const LoopContext&) const override { return view_; }
  void set_last_seen_app_version(LoopContext&, const std::string& version) override {
    view_.last_seen_app_version = version;
  }
  void queue_settings_save(LoopContext&) override {}
  void toggle_pause(LoopContext&) override { view_.enabled = !view_.enabled; }
  bool pages_dark(const LoopContext&) const override { return false; }
  void wait_all_writes() override {}

  Result<OverlayGpuInfo> start_overlay_thread(GpuQuality quality) override {
    return OverlayGpuInfo{"none", quality, 0};
  }
  void start_shader_warmup(uint32_t, EffectKind) override {}
  void create_watcher(LoopContext&) override {}
  void start_window_sweep() override {}
  void run_close_pipeline(LoopContext&) override {}
  void shutdown_overlay_thread() override {}
  void drop_watcher() override {}
  void release_overlay() override {}

  Result<void> create(LoopContext&) override { return {}; }
  void set_startup_tooltip(LoopContext&) override {}
  std::optional<IconRect> icon_rect() const override { return std::nullopt; }
  std::optional<uint32_t> show_menu(LoopContext&) override { return std::nullopt; }
  void refresh_icon(LoopContext&) override {}
  void destroy() override {}

  void set_ui_event_sender(UiEventSender) override {}
  void dispatch(LoopContext&, const std::string&, const nlohmann::json&) override {}
  void broadcast_state(LoopContext&) override {}
  void open_window(LoopContext&, const std::string&, const std::string&) override {}
  void open_settings(LoopContext&) override {}
  void set_window_topmost(const std::string&, bool) override {}
  Result<void> toggle_panel(const std::optional<IconRect>&, bool) override { return {}; }
  void prewarm_window(const std::string&, bool) override {}
  void prompt_webview_runtime(LoopContext&) override {}
  void close_all_windows() override {}

  void open_onboarding(LoopContext&, const std::string&) override {}
  void on_preview_stage_timer() override {}
  bool resume_onboarding() override { return false; }
  void run_guide_work(LoopContext&) override {}

  void flush_history() override {}
  void drop_theater_windows() override {}
  void flush_theater_stats() override {}
  void save_usage_queue_now() override {}
  void start_usage_telemetry() override {}
  void start_sync(LoopContext&) override {}
  void run_timed_work(LoopContext&) override {}

  void start_leftover_cleanup(const std::optional<std::filesystem::path>&) override {}
  void init_state(LoopContext&) override {}
  void set_just_updated(const std::string&) override {}
  void start_update_checks(UiEventSender) override {}

  void log_line(const std::string&) override {}

 private:
  SettingsView view_;
};

}  // namespace bw
