#include "shell/startup.h"

#include <memory>
#include <utility>

#include "base/text.h"
#include "base/version.h"
#include "settings/enums.h"
#include "updater/version.h"

namespace bw {
namespace {

void open_first_page(LoopContext& ctx, ShellServices& s, const LaunchOptions& options) {
  const SettingsView v = s.settings.view(ctx);
  if (!v.onboarding_completed) {
    s.guide.open_onboarding(ctx, "");
  } else if (v.privacy_notice_version >= 9) {
    if (options.dashboard && !options.autostart) {
      s.panel.open_settings(ctx);
    } else if (options.restore_window && *options.restore_window == "settings") {
      s.panel.open_window(ctx, "settings", "");
    }
  } else {
    s.panel.open_window(ctx, "privacy", "");
    s.panel.set_window_topmost("privacy", true);
  }
}

void shut_down(LoopContext& ctx, ShellServices& s, ShellPlatform& platform) {
  s.watcher.shutdown_overlay_thread();
  s.records.flush_history();
  s.records.drop_theater_windows();
  s.records.flush_theater_stats();
  s.records.save_usage_queue_now();
  // Every queued write is on disk before a waiting --relaunch start can take over.
  s.settings.wait_all_writes();
  platform.release_single_instance();
  platform.remove_window_events();
  s.watcher.drop_watcher();
  ctx.watcher.reset();
  ctx.ui_events.reset();
  s.tray.destroy();
  ctx.tray = nullptr;
  platform.destroy_host_window(ctx);
  s.watcher.release_overlay();
}

}  // namespace

void note_app_version(LoopContext& ctx, ShellServices& s) {
  const SettingsView v = s.settings.view(ctx);
  if (v.last_seen_app_version && !is_blank(*v.last_seen_app_version)) {
    const std::string seen(trim_unicode(*v.last_seen_app_version));
    if (parse_version(APP_VERSION) > parse_version(seen)) {
      // The setting is written when the user dismisses the what's-new notice.
      s.updater.set_just_updated(APP_VERSION);
      return;
    }
    if (seen == APP_VERSION) return;
  }
  s.settings.set_last_seen_app_version(ctx, APP_VERSION);
  s.settings.queue_settings_save(ctx);
}

int run_shell(LaunchOptions options, ShellServices& s, ShellPlatform& platform) {
  LoopContext ctx;
  ctx.mute = options.mute;
  ctx.services = &s;

  if (auto connected = platform.connect_display(); !connected.ok()) {
    platform.print_err(connected.error() + "\n");
    return 1;
  }
  s.settings.load_state(ctx);
  s.settings.start_audio(ctx);
  if (options.test_webview || options.test) return s.settings.run_test_mode(ctx, options);

  auto acquired = platform.acquire_single_instance(options.relaunch);
  if (!acquired.ok()) {
    platform.print_err("单实例检查失败：" + acquired.error() + "\n");
    return 1;
  }
  if (!*acquired) {
    platform.print_out(ALREADY_RUNNING_LINE);
    return 0;
  }

  s.updater.start_leftover_cleanup(platform.executable_path());
  if (options.from_update) {
    // The old version comes from the command line: keep it from forging log lines.
    s.log.log_line("已从 v" + escape_controls(*options.from_update) + " 原地更新至 v" +
                   APP_VERSION + " (" + std::to_string(APP_BUILD) + ")");
  }

  auto gpu = s.watcher.start_overlay_thread(s.settings.view(ctx).gpu_quality);
  if (!gpu.ok()) {
    platform.print_err("初始化 D3D11/DirectComposition 引擎失败：" + gpu.error() + "\n");
    return 1;
  }
  s.watcher.lend_overlay(ctx);
  s.watcher.start_shader_warmup(gpu->raymarch_steps, s.settings.view(ctx).effect);

  if (auto host = platform.create_host_window(ctx); !host.ok()) {
    platform.print_err("初始化系统托盘失败：创建托盘宿主窗口失败: " + host.error() + "\n");
    return 1;
  }
  if (auto tray = s.tray.create(ctx); !tray.ok()) {
    platform.destroy_host_window(ctx);
    platform.print_err("初始化系统托盘失败：" + tray.error() + "\n");
    return 1;
  }
  s.tray.set_startup_tooltip(ctx);

  platform.print_out("Brindlewick Windows 已启动（GPU: " + gpu->adapter +
                     "，档位: " + std::string(gpu_quality_debug(gpu->tier)) +
                     "，光线步进: " + std::to_string(gpu->raymarch_steps) + "）\n");

  ctx.ui_events = std::make_shared<UiEventChannel>();
  s.watcher.create_watcher(ctx);
  s.watcher.start_window_sweep();
  if (!platform.install_window_events().ok()) {
    platform.print_err("窗口监听初始化失败：SetWinEventHook 安装失败\n");
    return 1;
  }
  ctx.running = true;

  s.updater.init_state(ctx);
  note_app_version(ctx, s);
  if (s.settings.view(ctx).privacy_notice_version >= 9) {
    s.updater.start_update_checks(ctx.ui_events);
    s.records.start_usage_telemetry();
    s.records.start_sync(ctx);
  }
  open_first_page(ctx, s, options);

  ctx.close_counter = platform.now_utc_ms();
  MainLoop(ctx, s, platform.loop()).run();

  shut_down(ctx, s, platform);
  return 0;
}

}  // namespace bw
