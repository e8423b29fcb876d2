#pragma once
// The running program: one record that owns every subsystem's state for the whole run, and the
// few operations that many of them end in (the settings commit, the state broadcast, opening a
// page, the quit). It reaches the desktop only through its edges, which run() fills with the
// desktop's and tests fill with fakes. A subsystem joins the program as a member here and a row
// in the page dispatcher's table (shell/dispatch.cpp).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/page_message.h"
#include "base/result.h"
#include "base/ui_event.h"
#include "history/diagnostics_report.h"
#include "history/history_recording.h"
#include "overlay/overlay_thread.h"
#include "overlay/watcher.h"
#include "overlay/window_system.h"
#include "random/clipboard_offer.h"
#include "random/random_editor.h"
#include "settings/app_settings.h"
#include "settings/variant_keys.h"
#include "shell/close_handling.h"
#include "shell/launch_options.h"
#include "shell/memory_trim.h"
#include "shell/state_loading.h"
#include "shell/timed_work.h"
#include "sync/service_client.h"
#include "sync/sync.h"
#include "sync/usage.h"
#include "theater_stats/theater_stats.h"
#include "ui/feedback.h"
#include "ui/onboarding.h"
#include "ui/page_platform.h"
#include "ui/page_window.h"
#include "ui/panel_commands.h"
#include "ui/preview_stage.h"
#include "ui/theater.h"
#include "ui/tray.h"
#include "ui/ui_state.h"
#include "updater/updater.h"

namespace bw {

struct AudioEngine;

// Where a command code came from: another process may only ask for a quit.
enum class CodeSource : uint8_t { InProcess, Outside };

// What a turn's wait watches besides the platform's own sources (the display, GLib).
struct TurnWait {
  std::chrono::milliseconds longest{0};  // the latest the next turn may start
  int watch_fd = -1;                     // the watcher's connection
  bool ready_now = false;                // work is already waiting: do not sleep
};

// What the program needs of the desktop session for itself: the display, the single-instance
// guard, the tray host window, the turn's events and sleep, the console, the desktop's handler
// for addresses and the test modes.
class ShellPlatform {
 public:
  virtual ~ShellPlatform() = default;
  // The X connection and GTK; an error when there is no display.
  virtual Result<void> connect_display() = 0;
  // From here on SIGTERM, SIGINT and SIGHUP ask the main loop for the orderly quit (taken once
  // start-up has nothing left to wait for). Until then they keep their default action and end
  // the process at once: start-up's waits (the single instance, the overlay thread's ready
  // reply) must not outlast them, and what start-up saves replaces its file whole.
  virtual void take_quit_signals() = 0;
  virtual Result<bool> acquire_single_instance(bool relaunch) = 0;
  virtual void release_single_instance() = 0;
  virtual std::optional<std::filesystem::path> executable_path() = 0;
  // The tray host window; the desktop's scale (at least 1).
  virtual Result<double> create_host_window() = 0;
  virtual void destroy_host_window() = 0;
  // Handles everything pending without waiting: command codes go to `on_code`. False when the
  // display connection is gone.
  virtual bool pump(const std::function<void(uint32_t code, CodeSource source)>& on_code) = 0;
  // Sleeps until the display or GLib has something, `wait.watch_fd` is readable, another thread
  // wakes the main loop, or `wait.longest` passed; not at all when `wait.ready_now`.
  virtual void sleep_turn(const TurnWait& wait) = 0;
  virtual void print_out(const std::string& text) = 0;
  virtual void print_err(const std::string& text) = 0;
  // An address the pages may open (checked by the caller), with the desktop's handler.
  virtual void open_uri(const std::string& uri) = 0;
  // "--test", "--benchmark" or "--test-webview" with the loaded settings; the exit code.
  virtual int run_test_mode(const LaunchOptions& options, const AppSettings& settings,
                            std::shared_ptr<AudioEngine> audio) = 0;
};

// The desktop edges of the program besides its platform, each a maker, and the clock.
struct AppEdges {
  ShellPlatform* platform = nullptr;
  // The one clock of the program: every step of the main loop, the close path, the stores and
  // the preview stage read it.
  const Clock* clock = &system_clock();
  TrayBackendFactory tray;
  // The web engine's windows; asked once, when the first page is needed.
  std::function<std::unique_ptr<PagePlatform>()> pages;
  // The watcher's connection: window queries and the desktop's window events.
  std::function<Result<std::unique_ptr<WindowWatch>>()> window_watch;
  // The window sweep thread's own window system.
  std::function<Result<std::shared_ptr<WindowSystem>>()> sweep_windows;
  std::function<std::shared_ptr<AudioEngine>()> audio;
  // Starts the overlay thread and waits for its ready reply.
  std::function<Result<OverlayThreadHandle>(GpuQuality quality)> overlay;
  // Starts the background compile of every effect's shaders, the configured style's first.
  std::function<void(uint32_t raymarch_steps, const VariantChoice& configured)> warm_shaders;
  // Moves random's next pick up in that compile, once the close counter that seeds it is set.
  std::function<void(uint32_t raymarch_steps, const VariantChoice& next_pick)> warm_next_pick;
  // The clipboard the random editor reads preset links from; made on first use.
  std::function<std::unique_ptr<PresetClipboard>()> clipboard;
  // The preview stage's window; made on the first preview.
  std::function<Result<std::unique_ptr<OverlayWindow>>()> stage_window;
  // The signed-in account's store; asked once, before the state files are loaded. None: the
  // program stays signed out.
  std::function<std::unique_ptr<AccountStore>()> account;
  // What the updater reaches: its host and key, the HTTP client, its workers and their sleeps.
  UpdaterEdges updater = program_updater_edges();
  // The first-run guide's dim windows, foreground watch and screen pictures; made when a guide
  // first opens.
  std::function<Result<std::unique_ptr<GuideDesktop>>()> guide_desktop;
};

// The clipboard made on first use: GTK is up by the time a page can send anything.
class ClipboardOnDemand final : public PresetClipboard {
 public:
  explicit ClipboardOnDemand(std::function<std::unique_ptr<PresetClipboard>()> make)
      : make_(std::move(make)) {}
  uint64_t sequence() override;
  std::optional<std::string> read_text() override;
  bool write_text(const std::string& text) override;

 private:
  PresetClipboard* get();
  std::function<std::unique_ptr<PresetClipboard>()> make_;
  std::unique_ptr<PresetClipboard> made_;
};

struct App {
  explicit App(AppEdges edges);
  // Unhooks and drops the watcher, stopping the sweep thread, if shutdown did not.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  AppEdges edges;
  bool running = true;
  bool display_lost = false;  // reported once; the loop then quits
  bool mute = false;          // --mute: no close or preview sounds
  bool dev_channel = false;   // the pages show the development channel
  double dpi_scale = 1.0;     // the desktop's, from the tray host window

  // The live settings (none until start-up loads them) and what start-up loads with them.
  std::optional<AppSettings> settings;
  // The signed-in account: the desktop's store (edges.account) once start-up made it.
  std::unique_ptr<AccountStore> account = std::make_unique<MemoryAccountStore>();
  UiEventSender ui_events;

  std::shared_ptr<AudioEngine> audio;
  std::unique_ptr<TrayHost> tray;

  // The page windows (made on first use: see pages()), the GPU the pages describe, and the
  // random editor's session and clipboard.
  std::unique_ptr<PageHost> page_host;
  std::optional<GpuDescription> gpu;
  RandomWindowState random_editor;
  FeedbackState feedback;
  ClipboardOnDemand clipboard;
  std::shared_ptr<AudioEngine> preview_engine;
  std::unique_ptr<CloseSound> preview_sound;
  PanelState panel;
  PreviewStageState preview_stage;
  OnboardingHost guide;

  // The overlay thread, the watcher on the main thread and the close pipeline.
  OverlayThreadHandle overlay;
  std::unique_ptr<WindowWatch> watch;
  CloseWatcher watcher;
  std::vector<WindowEvent> window_events;
  std::jthread sweep;
  std::unique_ptr<CloseSound> close_sound;
  std::unique_ptr<CloseRecords> close_records;
  ClosePipeline closing;
  MemoryTrim memory_trim;
  TurnSteps turn_steps;

  // The neighbouring subsystems.
  HistoryBlock history;  // made on first use: see app_history()
  DiagnosticsPush diagnostics_push;
  TheaterStatsCell theater_stats;
  Theater theater;  // its windows while open: see shell/theater_host.h
  UpdaterState updater;
  SyncState& sync;
  // The online service that sync (and the usage upload) reach.
  ServiceClient service;
  UsageState& usage;
};

// The app clock's wall time in milliseconds since 1970 UTC, never below 0: the random picks'
// seed and the close counter's start.
uint64_t app_utc_ms(const App& app);

// The page host, made on first use; the pages' events go to the app's channel.
PageHost& pages(App& app);

// The pages' dark flag: the appearance setting, "system" following the desktop.
bool pages_dark(const App& app);

// What the pages' state is built from.
UiStateSources ui_state_sources(App& app);

// Posts the incremental state to every visible page except the preview stage (only when there is
// one), then the theater state.
void broadcast_state(App& app);
// The theater state to the theater's two pages while it is open.
void push_theater_state(App& app);

// Every settings change on the main thread ends here: queue the save, schedule the sync upload,
// refresh the tray and send the state to the pages.
void commit_settings(App& app);
void commit_settings_at(App& app, std::chrono::steady_clock::time_point now);

// What a page command asked for, in order: the posts, the commit, the broadcast.
void apply_replies(App& app, const PageReplies& replies);

// The notification-area icon on the tray host window, with the start-up tooltip.
Result<void> create_tray(App& app);
// After a settings change: the tray's tip, picture and menu in the settings' language.
void refresh_tray(App& app);
// The label of the tray's tip: the chosen effect's title, or "Random Shuffle" in random mode.
std::string_view tray_label(const AppSettings& s);
// Copies the settings that steer watching into the watcher state.
void update_watcher_settings(App& app);

// Inverts `enabled`, copies it into the watcher state and commits.
void toggle_pause(App& app);

// Opens (or shows) a page in the theme of the appearance setting; "onboarding" goes to the
// first-run guide. Failures are reported on standard error.
void open_window(App& app, std::string_view label, const std::string& query);
// The dashboard on behalf of start-up, or the guide or privacy notice still owed first.
void open_settings(App& app);
// The privacy page on top.
void open_privacy_on_top(App& app);
// Opens the first-run guide, or brings back the open one; "replay=1" in the query replays it
// (shell/guide_host.cpp).
void open_onboarding(App& app, const std::string& query);
// The web engine could not show a page: offer what the platform needs for it.
void prompt_webview_runtime(App& app);

// The privacy notice's steps.
// `privacy_agree`: the review window goes, the notice is accepted and saved at once, watching
// starts, the tray and the pages follow, then the online work that waited for consent.
void accept_privacy_notice(App& app);
// `accept_privacy`: the short form, which also completes the guide and leaves the window alone.
void accept_privacy_short(App& app);
// The privacy page closed: without consent the program quits.
void refuse_privacy_on_close(App& app);
// The online work that waits for the privacy notice's acceptance.
void start_online_work(App& app);
// The usage statistics switch: the setting, then the counts and their upload.
void set_usage_stats_enabled(App& app, bool on);
// What the usage counts reach in the program: the app's clock, service and account, the data
// folder's usage-queue.json through the write queue, standard output and the loop's wake-up.
UsageEdges usage_edges(App& app);

// A sound of the pages' previews at the given gain, speed and offset; nothing with --mute.
void play_preview_sound(App& app, const std::string& sound, float gain, float speed, float offset);
// A variant played on the preview stage.
void preview_play(App& app, const VariantPreview& preview);
// A test close of the current choice, as the panel's test button plays it.
void play_test(App& app);

// The quit path of the Quit command, the pages and the guide: history flushed, usage queue saved,
// every page closed, then the running flag cleared so the loop ends after this turn.
void flush_before_quit(App& app);

// The watcher on the main thread: its connection, state, close channel and pipeline.
void create_watcher(App& app);
void start_window_sweep(App& app);
// The pump's share: every window event received since the last turn goes to the watcher.
void pump_window_events(App& app);
// Drops the watcher, its connection and the receiving end of the close channel; queued closes
// are discarded.
void drop_watcher(App& app);

// The theater and its page windows; dropped at shutdown before the statistics are flushed.
void drop_theater_windows(App& app);

}  // namespace bw
