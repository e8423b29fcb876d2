#pragma once
// A recording stand-in for every seam of the shell and for its platform: each call appends a
// short line to `calls`, so tests can check order and conditions.

#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/main_loop.h"
#include "shell/startup.h"

namespace bw::test {

class RecordingShell : public SettingsSeam,
                       public WatcherSeam,
                       public TraySeam,
                       public PanelSeam,
                       public GuideSeam,
                       public RecordsSeam,
                       public UpdaterSeam,
                       public LogSeam,
                       public ShellPlatform,
                       public LoopPlatform {
 public:
  std::vector<std::string> calls;
  std::string out, err;

  // Knobs.
  SettingsView view_value;
  bool display_ok = true;
  Result<bool> acquire_result = true;
  Result<OverlayGpuInfo> overlay_result = OverlayGpuInfo{"llvmpipe", GpuQuality::Balanced, 48};
  bool host_ok = true;
  bool tray_ok = true;
  bool events_ok = true;
  int test_mode_exit = 0;
  std::optional<uint32_t> menu_choice;
  std::optional<IconRect> rect;
  Result<void> toggle_result = Result<void>();
  bool dark = false;
  // Codes delivered by the pump, one list per turn; after the script, Quit from outside.
  std::deque<std::vector<std::pair<uint32_t, CodeSource>>> script;
  bool quit_when_script_ends = true;
  bool display_lost_at_end = false;
  // UI events queued when a turn's pump runs (index = turn).
  std::deque<std::vector<UiEvent>> ui_script;
  LoopContext* seen_ctx = nullptr;

  ShellServices services() { return {*this, *this, *this, *this, *this, *this, *this, *this}; }
  void rec(std::string s) { calls.push_back(std::move(s)); }

  // Settings.
  void load_state(LoopContext& ctx) override {
    seen_ctx = &ctx;
    rec("load_state");
  }
  void start_audio(LoopContext&) override { rec("start_audio"); }
  int run_test_mode(LoopContext&, const LaunchOptions& o) override {
    rec(std::string("run_test_mode(") +
        (o.test_webview ? "webview"
         : o.benchmark  ? "benchmark"
                        : "test") +
        ")");
    return test_mode_exit;
  }
  SettingsView view(const LoopContext&) const override { return view_value; }
  void set_last_seen_app_version(LoopContext&, const std::string& v) override {
    rec("set_last_seen_app_version(" + v + ")");
    view_value.last_seen_app_version = v;
  }
  void queue_settings_save(LoopContext&) override { rec("queue_settings_save"); }
  void toggle_pause(LoopContext&) override {
    rec("toggle_pause");
    view_value.enabled = !view_value.enabled;
  }
  bool pages_dark(const LoopContext&) const override { return dark; }
  void wait_all_writes() override { rec("wait_all_writes"); }

  // Watcher and overlay.
  Result<OverlayGpuInfo> start_overlay_thread(GpuQuality q) override {
    rec("start_overlay_thread(" + std::to_string(static_cast<int>(q)) + ")");
    return overlay_result;
  }
  void start_shader_warmup(uint32_t steps, EffectKind effect) override {
    rec("start_shader_warmup(" + std::to_string(steps) + "," +
        std::to_string(static_cast<int>(effect)) + ")");
  }
  void create_watcher(LoopContext& ctx) override {
    rec(std::string("create_watcher(ui_events=") + (ctx.ui_events ? "yes" : "no") + ")");
  }
  void start_window_sweep() override { rec("start_window_sweep"); }
  void run_close_pipeline(LoopContext&) override { rec("run_close_pipeline"); }
  void shutdown_overlay_thread() override { rec("shutdown_overlay_thread"); }
  void drop_watcher() override { rec("drop_watcher"); }
  void release_overlay() override { rec("release_overlay"); }

  // Tray.
  Result<void> create(LoopContext& ctx) override {
    rec(std::string("tray.create(host=") + (ctx.host_window ? "yes" : "no") + ")");
    if (!tray_ok) return Err("Shell_NotifyIconW(NIM_ADD) 失败");
    return {};
  }
  void set_startup_tooltip(LoopContext&) override { rec("tray.set_startup_tooltip"); }
  std::optional<IconRect> icon_rect() const override { return rect; }
  std::optional<uint32_t> show_menu(LoopContext&) override {
    rec("tray.show_menu");
    return menu_choice;
  }
  void refresh_icon(LoopContext&) override { rec("tray.refresh_icon"); }
  void destroy() override { rec("tray.destroy"); }

  // Panel host.
  void set_ui_event_sender(UiEventSender s) override {
    rec(std::string("set_ui_event_sender(") + (s ? "yes" : "no") + ")");
  }
  void dispatch(LoopContext&, const std::string& label, const nlohmann::json& m) override {
    rec("dispatch(" + label + "," + m.dump() + ")");
  }
  void broadcast_state(LoopContext&) override { rec("broadcast_state"); }
  void open_window(LoopContext&, const std::string& label, const std::string& q) override {
    rec("open_window(" + label + "," + q + ")");
  }
  void open_settings(LoopContext&) override { rec("open_settings"); }
  void set_window_topmost(const std::string& label, bool on) override {
    rec("set_window_topmost(" + label + "," + (on ? "on" : "off") + ")");
  }
  Result<void> toggle_panel(const std::optional<IconRect>& anchor, bool d) override {
    rec(std::string("toggle_panel(") + (anchor ? "anchor" : "none") + "," + (d ? "dark" : "light") +
        ")");
    return toggle_result;
  }
  void prewarm_window(const std::string& label, bool d) override {
    rec("prewarm_window(" + label + "," + (d ? "dark" : "light") + ")");
  }
  void prompt_webview_runtime(LoopContext&) override { rec("prompt_webview_runtime"); }
  void close_all_windows() override { rec("close_all_windows"); }

  // Guide.
  void open_onboarding(LoopContext&, const std::string& q) override {
    rec("open_onboarding(" + q + ")");
  }
  void on_preview_stage_timer() override { rec("on_preview_stage_timer"); }
  bool resume_onboarding() override {
    rec("resume_onboarding");
    return false;
  }
  void run_guide_work(LoopContext&) override { rec("run_guide_work"); }

  // Records.
  void flush_history() override { rec("flush_history"); }
  void drop_theater_windows() override { rec("drop_theater_windows"); }
  void flush_theater_stats() override { rec("flush_theater_stats"); }
  void save_usage_queue_now() override { rec("save_usage_queue_now"); }
  void start_usage_telemetry() override { rec("start_usage_telemetry"); }
  void start_sync(LoopContext&) override { rec("start_sync"); }
  void run_timed_work(LoopContext&) override { rec("run_timed_work"); }

  // Updater.
  void start_leftover_cleanup(const std::optional<std::filesystem::path>& exe) override {
    rec("start_leftover_cleanup(" + (exe ? exe->string() : "none") + ")");
  }
  void init_state(LoopContext&) override { rec("updater.init_state"); }
  void set_just_updated(const std::string& v) override { rec("set_just_updated(" + v + ")"); }
  void start_update_checks(UiEventSender s) override {
    rec(std::string("start_update_checks(") + (s ? "yes" : "no") + ")");
  }

  void log_line(const std::string& m) override { rec("log_line(" + m + ")"); }

  // Platform.
  Result<void> connect_display() override {
    rec("connect_display");
    if (!display_ok) return Err("没有可用的 X11 显示");
    return {};
  }
  Result<bool> acquire_single_instance(bool relaunch) override {
    rec(std::string("acquire_single_instance(") + (relaunch ? "relaunch" : "once") + ")");
    return acquire_result;
  }
  void release_single_instance() override { rec("release_single_instance"); }
  std::optional<std::filesystem::path> executable_path() override { return "/opt/bw/brindlewick"; }
  Result<void> create_host_window(LoopContext& ctx) override {
    rec("create_host_window");
    if (!host_ok) return Err("X 错误 11");
    ctx.host_window = reinterpret_cast<HostWindow*>(this);
    return {};
  }
  void destroy_host_window(LoopContext& ctx) override {
    rec("destroy_host_window");
    ctx.host_window = nullptr;
  }
  Result<void> install_window_events() override {
    rec("install_window_events");
    if (!events_ok) return Err("X 错误 10");
    return {};
  }
  void remove_window_events() override { rec("remove_window_events"); }
  LoopPlatform& loop() override { return *this; }
  void print_out(const std::string& t) override { out += t; }
  void print_err(const std::string& t) override { err += t; }
  uint64_t now_utc_ms() override { return 1767225600000; }

  bool pump(const std::function<void(uint32_t, CodeSource)>& on_code) override {
    rec("pump");
    if (seen_ctx == nullptr) return true;
    if (!ui_script.empty()) {
      for (auto& e : ui_script.front()) {
        if (seen_ctx->ui_events) seen_ctx->ui_events->send(e);
      }
      ui_script.pop_front();
    }
    if (!script.empty()) {
      auto codes = script.front();
      script.pop_front();
      for (auto [code, source] : codes) on_code(code, source);
      return true;
    }
    if (display_lost_at_end) return false;
    if (quit_when_script_ends) on_code(MENU_ID_QUIT, CodeSource::Outside);
    return true;
  }
  void sleep_turn() override { rec("sleep"); }
};

}  // namespace bw::test
