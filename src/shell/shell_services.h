#pragma once
// What start-up, the main loop and shutdown ask of the other subsystems, as small interfaces.
// The shell only decides order and conditions; each subsystem fills in its part.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "base/result.h"
#include "settings/effect_kind.h"
#include "settings/gpu_quality.h"
#include "shell/launch_options.h"
#include "shell/loop_context.h"

namespace bw {

// The settings values that start-up and the loop's commands decide on.
struct SettingsView {
  GpuQuality gpu_quality = GpuQuality::Auto;
  EffectKind effect = EffectKind::Tv;
  bool enabled = true;
  uint32_t privacy_notice_version = 0;
  bool onboarding_completed = false;
  std::optional<std::string> last_seen_app_version;
};

// Settings, their state files and sound: the settings-dependent steps of start-up.
class SettingsSeam {
 public:
  virtual ~SettingsSeam() = default;
  // settings.json, legacy pruning, normalisation, theme; statistics, history, usage queue and
  // sync state.
  virtual void load_state(LoopContext& ctx) = 0;
  // Starts the sound engine and lends it to the context.
  virtual void start_audio(LoopContext& ctx) = 0;
  // Runs the selected test mode with the context's sound engine; its exit code.
  virtual int run_test_mode(LoopContext& ctx, const LaunchOptions& options) = 0;
  virtual SettingsView view(const LoopContext& ctx) const = 0;
  virtual void set_last_seen_app_version(LoopContext& ctx, const std::string& version) = 0;
  virtual void queue_settings_save(LoopContext& ctx) = 0;
  // Invert `enabled`, copy it into the watcher state and commit.
  virtual void toggle_pause(LoopContext& ctx) = 0;
  // The pages' dark flag from the appearance setting and the desktop's preference.
  virtual bool pages_dark(const LoopContext& ctx) const = 0;
  virtual void wait_all_writes() = 0;
};

struct OverlayGpuInfo {
  std::string adapter;
  GpuQuality tier = GpuQuality::Auto;
  uint32_t raymarch_steps = 0;
};

// The overlay thread, the shader warm-up, the watcher and the close pipeline.
class WatcherSeam {
 public:
  virtual ~WatcherSeam() = default;
  // Starts "brindlewick-overlay" and waits for its ready reply.
  virtual Result<OverlayGpuInfo> start_overlay_thread(GpuQuality quality) = 0;
  // Lends the started overlay thread's link to the loop's context.
  virtual void lend_overlay(LoopContext&) {}
  virtual void start_shader_warmup(uint32_t raymarch_steps, EffectKind effect) = 0;
  // The CloseEvent channel, the WatcherState with the default skip rules and the live settings,
  // and WATCHER_CONTEXT.
  virtual void create_watcher(LoopContext& ctx) = 0;
  virtual void start_window_sweep() = 0;
  // Copies the settings that steer watching into the watcher state.
  virtual void update_watcher_settings(LoopContext&) {}
  // The five window-event hooks: the watcher's selection of the root window's events.
  virtual Result<void> hook_window_events() { return {}; }
  virtual void unhook_window_events() {}
  // The pump's share: every window event received since the last turn goes to the callback.
  virtual void pump_window_events() {}
  // One turn's window closes, then the standby preparation.
  virtual void run_close_pipeline(LoopContext& ctx) = 0;
  virtual void shutdown_overlay_thread() = 0;
  // Drops the watcher handle and the receiving end of the CloseEvent channel.
  virtual void drop_watcher() = 0;
  virtual void release_overlay() = 0;
};

struct IconRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The tray icon and menu on the host window.
class TraySeam {
 public:
  virtual ~TraySeam() = default;
  virtual Result<void> create(LoopContext& ctx) = 0;
  // The start-up tooltip: the paused text in the system language.
  virtual void set_startup_tooltip(LoopContext& ctx) = 0;
  virtual std::optional<IconRect> icon_rect() const = 0;
  // The right-click menu; the chosen item id.
  virtual std::optional<uint32_t> show_menu(LoopContext& ctx) = 0;
  virtual void refresh_icon(LoopContext& ctx) = 0;
  // After a settings change: tooltip, picture and menu captions from the live settings.
  virtual void refresh(LoopContext&) {}
  virtual void destroy() = 0;
};

// Page windows and the message bridge.
class PanelSeam {
 public:
  virtual ~PanelSeam() = default;
  virtual void set_ui_event_sender(UiEventSender sender) = 0;
  virtual void dispatch(LoopContext& ctx, const std::string& label,
                        const nlohmann::json& message) = 0;
  virtual void broadcast_state(LoopContext& ctx) = 0;
  virtual void open_window(LoopContext& ctx, const std::string& label,
                           const std::string& query) = 0;
  virtual void open_settings(LoopContext& ctx) = 0;
  virtual void set_window_topmost(const std::string& label, bool topmost) = 0;
  virtual Result<void> toggle_panel(const std::optional<IconRect>& anchor, bool dark) = 0;
  virtual void prewarm_window(const std::string& label, bool dark) = 0;
  virtual void prompt_webview_runtime(LoopContext& ctx) = 0;
  virtual void close_all_windows() = 0;
};

// The preview stage and the first-run guide.
class GuideSeam {
 public:
  virtual ~GuideSeam() = default;
  virtual void open_onboarding(LoopContext& ctx, const std::string& query) = 0;
  virtual void on_preview_stage_timer() = 0;
  virtual bool resume_onboarding() = 0;
  // The guide's work of one turn, ending it when its time has come.
  virtual void run_guide_work(LoopContext& ctx) = 0;
};

// History, diagnostics, statistics, theater, usage and sync: their files and their timed work.
class RecordsSeam {
 public:
  virtual ~RecordsSeam() = default;
  virtual void flush_history() = 0;
  virtual void drop_theater_windows() = 0;
  virtual void flush_theater_stats() = 0;
  virtual void save_usage_queue_now() = 0;
  virtual void start_usage_telemetry() = 0;
  virtual void start_sync(LoopContext& ctx) = 0;
  // The timed work of the theater, the history, diagnostics, usage upload and sync.
  virtual void run_timed_work(LoopContext& ctx) = 0;
  // The hash of the portable profile that settings sync uploads; empty while there is none.
  virtual std::string sync_profile_hash(const AppSettings&) { return {}; }
};

// The updater's start-up share.
class UpdaterSeam {
 public:
  virtual ~UpdaterSeam() = default;
  virtual void start_leftover_cleanup(const std::optional<std::filesystem::path>& exe) = 0;
  // Update track from the settings; idle when this is the installed copy, else unavailable.
  virtual void init_state(LoopContext& ctx) = 0;
  virtual void set_just_updated(const std::string& version) = 0;
  virtual void start_update_checks(UiEventSender sender) = 0;
};

// The developer log.
class LogSeam {
 public:
  virtual ~LogSeam() = default;
  virtual void log_line(const std::string& message) = 0;
};

struct ShellServices {
  SettingsSeam& settings;
  WatcherSeam& watcher;
  TraySeam& tray;
  PanelSeam& panel;
  GuideSeam& guide;
  RecordsSeam& records;
  UpdaterSeam& updater;
  LogSeam& log;
};

}  // namespace bw
