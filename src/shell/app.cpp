#include "shell/app.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/json.h"
#include "base/l10n.h"
#include "base/local_date.h"
#include "base/main_wake.h"
#include "base/version.h"
#include "gtk/desktop_probe.h"
#include "gtk/gtk_language.h"
#include "overlay/window_sweep.h"
#include "settings/catalog.h"
#include "settings/folders.h"
#include "settings/settings_save.h"
#include "settings/write_queue.h"
#include "shell/panel_host.h"
#include "shell/recording.h"
#include "shell/single_instance.h"
#include "shell/sync_host.h"
#include "shell/updater_host.h"

namespace bw {
namespace {

void print_line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Where handled closes are recorded: the history, the statistics, the usage counts and the
// pages.
class AppCloseRecords final : public CloseRecords {
 public:
  explicit AppCloseRecords(App& app) : app_(app) {}
  void append_close_record(bool history_enabled, const CloseEvent& close,
                           const Outcome& outcome) override {
    bw::append_close_record(app_history(app_), history_enabled, close, outcome);
  }
  void count_theater_play(const std::string& effect_id, const std::string& local_date,
                          int hour) override {
    const auto date = parse_date_ymd(local_date);
    if (!date) return;
    note_theater_play_at(app_.theater_stats, effect_id, *date, hour,
                         app_.edges.clock->steady_now());
  }
  void count_usage(const std::string& key) override {
    record_usage_play(app_.usage, key, app_.edges.clock->steady_now());
  }
  void broadcast_state() override { bw::broadcast_state(app_); }

 private:
  App& app_;
};

}  // namespace

uint64_t ClipboardOnDemand::sequence() {
  PresetClipboard* c = get();
  return c ? c->sequence() : 0;
}

std::optional<std::string> ClipboardOnDemand::read_text() {
  PresetClipboard* c = get();
  return c ? c->read_text() : std::nullopt;
}

bool ClipboardOnDemand::write_text(const std::string& text) {
  PresetClipboard* c = get();
  return c && c->write_text(text);
}

PresetClipboard* ClipboardOnDemand::get() {
  if (!made_ && make_) made_ = make_();
  return made_.get();
}

App::App(AppEdges e)
    : edges(std::move(e)),
      dev_channel(std::string_view(APP_CHANNEL) == "dev"),
      clipboard(edges.clipboard),
      sync(sync_state()),
      usage(usage_state()) {}

App::~App() {
  if (watch) watch->unselect_events();
  drop_watcher(*this);
  // A start that failed after the overlay thread came up still ends it before the process does.
  shutdown_overlay_thread(overlay);
}

uint64_t app_utc_ms(const App& app) {
  const int64_t ms = app.edges.clock->utc_now_ms();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

PageHost& pages(App& app) {
  if (!app.page_host) {
    std::unique_ptr<PagePlatform> platform = app.edges.pages();
    if (platform) platform->set_software_rendering(app.gpu && app.gpu->is_warp);
    app.page_host = std::make_unique<PageHost>(std::move(platform));
  }
  return *app.page_host;
}

bool pages_dark(const App& app) {
  return app.settings && desktop_theme_is_dark(app.settings->appearance);
}

UiStateSources ui_state_sources(App& app) {
  UiStateSources src;
  src.settings = app.settings ? &*app.settings : nullptr;
  src.gpu = app.gpu;
  src.dev_channel = app.dev_channel;
  src.update_state = [&app](std::string_view language) {
    return update_state_json(app.updater, language);
  };
  src.random = [&app](const AppSettings& settings) {
    return random_state_json(settings, app.random_editor);
  };
  src.other_edition = probe_other_edition;
  src.runtime = [&app](const AppSettings& settings) { return app_runtime_json(app, settings); };
  src.sync_state = [&app](const AppSettings& settings) {
    nlohmann::json sync = sync_state_json(app.sync, settings, app.edges.clock->steady_now());
    // Whether the pages may offer sync at all: a build without a service has none, and without
    // an account on this computer the switch cannot turn on. Never the account itself.
    sync["available"] = app.service.available();
    sync["signed_in"] = has_account_token(*app.account);
    return sync;
  };
  return src;
}

// The calls that reach the pages leave a host that was never made alone: with no page there is
// nothing to reach, and a run without pages never brings the web engine up.
void broadcast_state(App& app) {
  if (!app.settings || !app.page_host) return;
  if (app.page_host->any_broadcast_reader()) {
    app.page_host->broadcast_to_windows(ui_state_json(ui_state_sources(app)));
  }
  push_theater_state(app);
}

void commit_settings(App& app) { commit_settings_at(app, app.edges.clock->steady_now()); }

void commit_settings_at(App& app, std::chrono::steady_clock::time_point now) {
  if (!app.settings) return;
  const AppSettings& settings = *app.settings;
  queue_settings_save(settings);
  // The account store is asked before SYNC_STATE is taken, and only when sync could upload.
  const bool has_token =
      settings.cloud_sync_enabled && app.service.available() && has_account_token(*app.account);
  {
    std::lock_guard guard(app.sync.lock);
    schedule_sync_push(
        app.sync, settings, has_token, [&] { return settings_profile_hash(app.sync, settings); },
        now);
  }
  // GTK's own dialogs speak a language just chosen.
  set_gtk_language(resolve_ui_language(settings.language));
  refresh_tray(app);
  broadcast_state(app);
}

void apply_replies(App& app, const PageReplies& replies) {
  for (const auto& [label, message] : replies.posts) {
    pages(app).post_json_to_window(label, to_compact_json(message));
  }
  if (replies.commit) commit_settings(app);
  if (replies.broadcast) broadcast_state(app);
}

Result<void> create_tray(App& app) {
  TrayHostConfig config;
  config.icon_dir = cache_dir() / "tray";
  if (auto run = private_runtime_dir()) config.fallback_icon_dir = *run / "Brindlewick" / "tray";
  config.dark_panel = desktop_prefers_dark();
  config.dpi = static_cast<int>(std::lround(96.0 * std::max(1.0, app.dpi_scale)));
  config.enabled = app.settings->enabled;
  config.language = app.settings->language;
  // The icon's input stays inside the process: only a quit may come through the X server.
  config.sink.post = post_app_code;
  config.sink.menu_chosen = post_app_code;
  auto host = create_tray_host(config, app.edges.tray);
  if (!host) return Err(host.error());
  app.tray = std::move(*host);
  // "system", not the settings' language: it only decides the paused tip's language here.
  const AppSettings& s = *app.settings;
  update_tray_tooltip(*app.tray, s.enabled, "system", translate(s.language, tray_label(s)));
  return {};
}

// What the next close plays, as the tray's tip names it: in random mode no single effect does.
std::string_view tray_label(const AppSettings& s) {
  return s.random_enabled ? std::string_view("Random Shuffle") : catalog_effect(s.effect).title;
}

void refresh_tray(App& app) {
  if (!app.tray || !app.settings) return;
  const AppSettings& s = *app.settings;
  refresh_tray(*app.tray, s.enabled, s.language, tray_label(s));
}

void update_watcher_settings(App& app) {
  if (app.watcher.cell && app.settings) update_watcher_settings(*app.watcher.cell, *app.settings);
}

void toggle_pause(App& app) {
  if (!app.settings) return;
  app.settings->enabled = !app.settings->enabled;
  update_watcher_settings(app);
  commit_settings(app);
}

void open_window(App& app, std::string_view label, const std::string& query) {
  if (!app.settings) return;
  PageHost& host = pages(app);
  host.set_ui_event_sender(app.ui_events);
  if (label == PAGE_ONBOARDING) {
    open_onboarding(app, query);
    return;
  }
  auto opened = host.open_or_show_window(label, query, pages_dark(app));
  if (opened.ok()) {
    if (label == PAGE_PRIVACY) {
      host.set_window_topmost(PAGE_PRIVACY, !privacy_notice_accepted(*app.settings));
    }
    return;
  }
  std::fprintf(stderr, "打开界面窗口 %s 失败：%s\n", std::string(label).c_str(),
               opened.error().c_str());
  if (opened.error_code() == ErrCode::WebEngineUnavailable) prompt_webview_runtime(app);
}

void open_settings(App& app) {
  if (!app.settings) return;
  if (!app.settings->onboarding_completed) {
    pages(app).set_ui_event_sender(app.ui_events);
    open_onboarding(app, "");
  } else if (privacy_notice_accepted(*app.settings)) {
    open_window(app, PAGE_SETTINGS, "");
  } else {
    open_privacy_on_top(app);
  }
}

void open_privacy_on_top(App& app) {
  open_window(app, PAGE_PRIVACY, "");
  if (app.page_host) app.page_host->set_window_topmost(PAGE_PRIVACY, true);
}

// WebKitGTK ships with the program (its page module): there is no separate runtime to offer for
// download.
void prompt_webview_runtime(App&) {}

void start_online_work(App& app) {
  start_update_checks(app.updater, updater_edges(app), app.ui_events);
  start_usage_telemetry(app.usage, app.edges.clock->steady_now());
  if (app.settings) {
    AppSync sync(app);
    start_sync(sync.ctx);
  }
}

void set_usage_stats_enabled(App& app, bool on) {
  if (app.settings) app.settings->usage_stats_enabled = on;
  set_usage_stats_enabled(app.usage, usage_edges(app), on);
}

UsageEdges usage_edges(App& app) {
  UsageEdges e;
  e.clock = app.edges.clock;
  e.service = &app.service;
  e.account = app.account.get();
  const std::filesystem::path path = data_dir() / USAGE_QUEUE_FILE_NAME;
  e.save = [path](const UsageCounts& counts) {
    save_usage_queue(counts, WriteQueue::global(), path);
  };
  e.wait_saved = [path] { wait_pending_write(path); };
  e.print_out = print_line;
  e.wake = wake_main_loop;
  return e;
}

void accept_privacy_notice(App& app) {
  if (!app.settings) return;
  pages(app).destroy_window(PAGE_PRIVACY);
  app.settings->privacy_notice_version = CURRENT_PRIVACY_NOTICE_VERSION;
  if (auto saved = save_settings(*app.settings); !saved.ok()) {
    std::fprintf(stderr, "保存隐私同意失败：%s\n", saved.error().c_str());
  }
  // Consent lets the watcher see windows.
  update_watcher_settings(app);
  refresh_tray(app);
  broadcast_state(app);
  print_line("已同意隐私说明（第 " + std::to_string(CURRENT_PRIVACY_NOTICE_VERSION) + " 版）。");
  start_online_work(app);
}

void accept_privacy_short(App& app) {
  if (!app.settings) return;
  app.settings->privacy_notice_version = CURRENT_PRIVACY_NOTICE_VERSION;
  app.settings->onboarding_completed = true;
  // A failed save is tried again by the next commit; the consent holds for this run anyway.
  (void)save_settings(*app.settings);
  update_watcher_settings(app);
  start_online_work(app);
  broadcast_state(app);
  pages(app).broadcast_to_windows(
      to_compact_json({{"message", "Privacy accepted — Brindlewick is ready"}, {"type", "toast"}}));
}

void refuse_privacy_on_close(App& app) {
  if (!app.settings || privacy_notice_accepted(*app.settings)) return;
  print_line("未同意隐私说明，退出。");
  flush_before_quit(app);
}

void play_preview_sound(App& app, const std::string& sound, float gain, float speed, float offset) {
  // --mute silences the previews as it does the closes.
  if (app.mute || !app.audio) return;
  if (app.audio != app.preview_engine) {
    app.preview_engine = app.audio;
    app.preview_sound = make_engine_sound(app.preview_engine);
  }
  if (app.preview_sound) app.preview_sound->play(sound, gain, speed, offset);
}

void flush_before_quit(App& app) {
  flush_history(app_history(app));
  save_usage_queue_now(app.usage, usage_edges(app));
  if (app.page_host) app.page_host->close_all_windows();
  app.running = false;
}

void create_watcher(App& app) {
  if (!app.settings || !app.edges.window_watch) return;
  // A connection of the watcher's own: the event source reads every event on it, and the
  // callback's queries must not take the tray host's events.
  auto watch = app.edges.window_watch();
  if (!watch.ok()) return;  // the hooks step then fails and ends the start
  app.watch = std::move(watch).value();
  app.watcher = start_close_watcher(*app.settings, app.watch->windows());
  app.close_sound = make_engine_sound(app.audio);
  app.close_records = std::make_unique<AppCloseRecords>(app);
  ClosePipeline& p = app.closing;
  p.settings = &*app.settings;
  p.clock = app.edges.clock;
  p.mute = app.mute;
  // Without the overlay thread's link every play fails at once as the thread being gone.
  if (app.overlay.link) p.overlay = *app.overlay.link;
  p.closes = app.watcher.closes;
  p.watcher = app.watcher.cell;
  p.sound = app.close_sound.get();
  p.records = app.close_records.get();
}

void start_window_sweep(App& app) {
  if (!app.watcher.cell || !app.edges.sweep_windows) return;
  auto windows = app.edges.sweep_windows();
  if (!windows.ok()) {
    std::fprintf(stderr, "窗口扫描初始化失败：%s\n", windows.error().c_str());
    return;
  }
  app.sweep = std::jthread([cell = app.watcher.cell, sys = std::move(windows).value()](
                               std::stop_token stop) { snapshot_thread_main(cell, sys, stop); });
}

void pump_window_events(App& app) {
  if (!app.watch) return;
  app.window_events.clear();
  app.watch->drain(app.window_events);
  for (const WindowEvent& event : app.window_events) {
    handle_window_event(app.watcher.context, event, app.edges.clock->steady_now());
  }
}

void drop_watcher(App& app) {
  ClosePipeline& p = app.closing;
  // Closes still queued are discarded, pictures and all; once unhooked no more arrive.
  if (p.closes) {
    while (p.closes->try_recv()) {
    }
  }
  p.closes.reset();
  p.watcher.reset();
  if (app.sweep.joinable()) {
    app.sweep.request_stop();
    app.sweep.join();
  }
  app.watcher = {};
  app.watch.reset();
}

}  // namespace bw
