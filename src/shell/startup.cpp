#include "shell/startup.h"

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

#include "base/file_change.h"
#include "base/l10n.h"
#include "base/text.h"
#include "base/unseen_file.h"
#include "base/version.h"
#include "gtk/desktop_probe.h"
#include "gtk/gtk_language.h"
#include "random/random_pick.h"
#include "settings/catalog.h"
#include "settings/dev_log.h"
#include "settings/enums.h"
#include "settings/folders.h"
#include "settings/play_choice.h"
#include "settings/settings_save.h"
#include "settings/write_queue.h"
#include "shell/app.h"
#include "shell/main_loop.h"
#include "shell/program_files.h"
#include "shell/recording.h"
#include "updater/version.h"

namespace bw {

namespace fs = std::filesystem;

namespace {

int64_t now_unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void load_state(App& app) {
  if (app.edges.account) {
    if (auto store = app.edges.account()) app.account = std::move(store);
  }
  StateLoadingEnv env;
  env.data_dir = data_dir();
  env.now_unix = now_unix_seconds();
  env.account = app.account.get();
  StoreStateFiles files(app.theater_stats, app_history(app), env.data_dir, WriteQueue::global());
  app.settings = load_start_state(env, files);
  set_gtk_language(resolve_ui_language(app.settings->language));
}

Result<GpuDescription> start_overlay(App& app) {
  Result<OverlayThreadHandle> started = app.edges.overlay(app.settings->gpu_quality);
  if (!started) return Err(started.error());
  app.overlay = std::move(started).value();
  app.gpu = app.overlay.link->gpu;
  // On a software rasteriser the pages' engine would run its GPU painting through that rasteriser:
  // a composited page's first frames then take seconds each (the theater's ticket showed four
  // seconds after its inspector). Painting on the CPU keeps the compositing, and so the ticket's
  // 3D sway, at a fraction of the cost. The engine's processes inherit it. Set here, before the
  // warm-up's threads start, as the environment is not safe to change beside other threads; a
  // value the user set stays.
  if (app.gpu && app.gpu->is_warp) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  return *app.gpu;
}

void open_first_page(App& app, const LaunchOptions& options) {
  const AppSettings& s = *app.settings;
  if (!s.onboarding_completed) {
    open_onboarding(app, "");
  } else if (privacy_notice_accepted(s)) {
    if (options.dashboard && !options.autostart) {
      open_settings(app);
    } else if (options.restore_window && *options.restore_window == PAGE_SETTINGS) {
      open_window(app, PAGE_SETTINGS, "");
    }
  } else {
    open_privacy_on_top(app);
  }
}

void shut_down(App& app) {
  ShellPlatform& platform = *app.edges.platform;
  shutdown_overlay_thread(app.overlay);
  flush_history(app_history(app));
  drop_theater_windows(app);
  flush_theater_stats(app.theater_stats, WriteQueue::global(), data_dir());
  save_usage_queue_now(app.usage, usage_edges(app));
  // Every queued write is on disk before a waiting --relaunch start can take over.
  wait_all_writes();
  platform.release_single_instance();
  if (app.watch) app.watch->unselect_events();
  drop_watcher(app);
  app.ui_events.reset();
  app.tray.reset();
  platform.destroy_host_window();
  app.overlay.link.reset();
}

}  // namespace

// In random mode the first close most likely plays the pick the counter seeds next: its shaders
// are compiled right after the configured style's.
void warm_next_random_pick(App& app) {
  if (!app.edges.warm_next_pick || !app.gpu || !app.settings->random_enabled) return;
  const uint64_t seed = app.closing.close_counter + 1;
  if (std::optional<VariantChoice> next = peek_random_variant(*app.settings, seed)) {
    app.edges.warm_next_pick(app.gpu->raymarch_steps, *next);
  }
}

void note_app_version(App& app) {
  AppSettings& s = *app.settings;
  if (s.last_seen_app_version && !is_blank(*s.last_seen_app_version)) {
    const std::string seen(trim_unicode(*s.last_seen_app_version));
    if (parse_version(APP_VERSION) > parse_version(seen)) {
      // The setting is written when the user dismisses the what's-new notice.
      set_just_updated(app.updater, APP_VERSION);
      return;
    }
    if (seen == APP_VERSION) return;
  }
  s.last_seen_app_version = APP_VERSION;
  queue_settings_save(s);
}

std::vector<InFolder> start_cleanup_folders(const fs::path& data, const fs::path& cache) {
  std::vector<InFolder> places;
  const auto add = [&places](InFolder place) {
    const fs::path path = place.path();
    if (std::none_of(places.begin(), places.end(),
                     [&](const InFolder& p) { return p.path() == path; })) {
      places.push_back(std::move(place));
    }
  };
  for (const ProgramFile* file : program_files()) {
    if (!file->cleaned_at_start) continue;
    const fs::path& base = file->folder == ProgramFolder::Data ? data : cache;
    add({base, file->parent()});
    // And beside the file the user's dotfile link names, where those saves went.
    if (file->user_link) {
      const InFolder target = written_at({base, file->path()});
      if (target.folder != base) add({target.folder, {}});
    }
  }
  return places;
}

int run_app(App& app, LaunchOptions options) {
  ShellPlatform& platform = *app.edges.platform;
  app.mute = options.mute;

  if (auto connected = platform.connect_display(); !connected.ok()) {
    platform.print_err(connected.error() + "\n");
    return 1;
  }
  load_state(app);
  if (app.edges.audio) app.audio = app.edges.audio();
  if (options.test_webview || options.test) {
    return platform.run_test_mode(options, *app.settings, app.audio);
  }

  auto acquired = platform.acquire_single_instance(options.relaunch);
  if (!acquired.ok()) {
    platform.print_err("单实例检查失败：" + acquired.error() + "\n");
    return 1;
  }
  if (!*acquired) {
    platform.print_out(ALREADY_RUNNING_LINE);
    return 0;
  }

  start_leftover_cleanup(platform.executable_path());
  const InFolder unfinished{data_dir(), UNFINISHED_WRITES_DIR};
  // A replacement or removal killed between moving a file out of its name and deleting it left
  // it under the temporary name; the note made before the move says which file it is.
  const InterruptedChanges changes = finish_interrupted_changes(unfinished);
  for (const auto& removed : changes.removed) {
    log_line("已删除上次中断的替换或删除留下的文件：" + escape_controls(removed.string()));
  }
  for (const auto& kept : changes.kept) {
    log_line("上次中断的替换或删除记录指向的文件已不是记下的那个，已保留：" +
             escape_controls(kept.string()));
  }
  // Saves killed half-way left their temporary files; the lock says no other instance runs here.
  for (const InFolder& place : start_cleanup_folders(data_dir(), cache_dir())) {
    (void)remove_stale_temp_files(place);
  }
  // Exports and backups killed half-way on a file system without unnamed files left hidden
  // files in the user's folders; the records say where, and go before this run writes any.
  const InterruptedWrites found = remove_interrupted_writes(unfinished);
  for (const auto& removed : found.removed) {
    log_line("已删除上次中断的导出留下的临时文件：" + escape_controls(removed.string()));
  }
  for (const auto& kept : found.kept) {
    log_line("上次中断的导出记录指向的文件不能确认是本程序写的，已保留：" +
             escape_controls(kept.string()));
  }
  keep_change_records_in(unfinished);
  if (options.from_update) {
    // The old version comes from the command line: keep it from forging log lines.
    log_line("已从 v" + escape_controls(*options.from_update) + " 原地更新至 v" + APP_VERSION +
             " (" + std::to_string(APP_BUILD) + ")");
  }

  auto gpu = start_overlay(app);
  if (!gpu.ok()) {
    platform.print_err("初始化 D3D11/DirectComposition 引擎失败：" + gpu.error() + "\n");
    return 1;
  }
  if (app.edges.warm_shaders) {
    const EffectKind configured = app.settings->effect;
    app.edges.warm_shaders(gpu->raymarch_steps,
                           {configured, style_for_effect(*app.settings, configured)});
  }

  auto scale = platform.create_host_window();
  if (!scale.ok()) {
    platform.print_err("初始化系统托盘失败：创建托盘宿主窗口失败: " + scale.error() + "\n");
    return 1;
  }
  app.dpi_scale = *scale;
  if (auto tray = create_tray(app); !tray.ok()) {
    platform.destroy_host_window();
    platform.print_err("初始化系统托盘失败：" + tray.error() + "\n");
    return 1;
  }

  // Started: what is left runs without waiting, and a quit signal now asks for the orderly quit.
  platform.take_quit_signals();
  platform.print_out("Brindlewick Linux 已启动（GPU: " + gpu->adapter_name +
                     "，档位: " + std::string(gpu_quality_debug(gpu->tier)) +
                     "，光线步进: " + std::to_string(gpu->raymarch_steps) + "）\n");

  app.ui_events = std::make_shared<UiEventChannel>();
  create_watcher(app);
  start_window_sweep(app);
  if (!app.watch || !app.watch->select_events().ok()) {
    platform.print_err("窗口监听初始化失败：SetWinEventHook 安装失败\n");
    return 1;
  }
  app.running = true;

  init_updater_state(app.updater, *app.settings, app.edges.updater);
  note_app_version(app);
  if (privacy_notice_accepted(*app.settings)) start_online_work(app);
  open_first_page(app, options);

  app.closing.close_counter = app_utc_ms(app);
  warm_next_random_pick(app);
  schedule_start_trim(app.memory_trim, app.closing.close_counter, app.edges.clock->steady_now());
  run_main_loop(app);

  shut_down(app);
  return 0;
}

}  // namespace bw
