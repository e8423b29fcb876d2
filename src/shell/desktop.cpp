#include "shell/desktop.h"

#include <cstdio>
#include <thread>

#include "base/thread_priority.h"
#include "effects/effect_shaders.h"
#include "gtk/desktop_probe.h"
#include "gtk/gtk_main.h"
#include "gtk/gtk_preset_clipboard.h"
#include "gtk/open_uri.h"
#include "gtk/page_module.h"
#include "gtk/realtime_kit.h"
#include "gtk/secret_account_store.h"
#include "gtk/tray_indicator.h"
#include "settings/dev_log.h"
#include "settings/folders.h"
#include "shell/live_test_mode.h"
#include "shell/main_loop.h"
#include "shell/single_instance.h"
#include "shell/test_webview.h"
#include "x11/x11_connection.h"
#include "x11/x11_guide_desktop.h"
#include "x11/x11_host_window.h"
#include "x11/x11_overlay_host.h"
#include "x11/x11_stage_window.h"
#include "x11/x11_window_system.h"

namespace bw {
namespace {

// GLib sources that keep re-arming would otherwise hold the turn forever.
constexpr int MAX_GLIB_DISPATCHES_PER_TURN = 256;

// WebKit's processes inherit the budget and raise threads of their own (comm is cut at 15 bytes).
constexpr BudgetedChild WEB_PROCESSES[] = {
    {"WebKitWebProces", "网页进程"},
    {"WebKitNetworkPr", "网络进程"},
    {"WebKitGPUProces", "GPU 进程"},
};

}  // namespace

DesktopPlatform::DesktopPlatform() = default;
DesktopPlatform::~DesktopPlatform() = default;

Result<void> DesktopPlatform::connect_display() {
  auto display = X11Connection::connect_desktop();
  if (!display.ok()) return Err(display.error());
  display_ = std::move(*display);
  if (auto gtk = init_gtk(); !gtk.ok()) return Err("无法初始化 GTK：" + gtk.error());
  // The watcher runs on this thread. The desktop's broker raises it, and later the overlay's and
  // the sound's threads, where the user may not raise them.
  set_scheduling_broker(connect_realtime_kit());
  set_realtime_overrun_log([](const std::string& line) { log_line(line); });
  (void)prioritize_this_thread(ThreadPriority::Raised);
  prepare_realtime_budget();
  // Their own handler demotes but leaves the soft limit where the kernel raised it.
  watch_children_realtime_budget(WEB_PROCESSES);
  return {};
}

// A session that ends (logout, kill) asks for the same orderly quit as the tray menu, so the
// history and the settings are saved.
void DesktopPlatform::take_quit_signals() { post_code_on_quit_signals(MENU_ID_QUIT); }

Result<bool> DesktopPlatform::acquire_single_instance(bool relaunch) {
  return bw::acquire_single_instance(relaunch);
}

void DesktopPlatform::release_single_instance() { bw::release_single_instance(); }

std::optional<std::filesystem::path> DesktopPlatform::executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

Result<double> DesktopPlatform::create_host_window() {
  auto host = HostWindow::create(*display_);
  if (!host.ok()) return Err(host.error());
  host_ = std::move(*host);
  return display_->dpi_scale();
}

void DesktopPlatform::destroy_host_window() { host_.reset(); }

bool DesktopPlatform::pump(const std::function<void(uint32_t, CodeSource)>& on_code) {
  codes_.clear();
  take_host_commands(*display_, host_.get(), codes_);
  for (uint32_t code : codes_) on_code(code, CodeSource::Outside);
  // A server that went away is seen on the program's own connection before GTK runs on it.
  if (display_->broken() || gtk_display_lost()) return false;
  pump_main_context(MAX_GLIB_DISPATCHES_PER_TURN);
  // WebKit sets its own SIGXCPU handler from this loop once it raises a thread, and that one
  // demotes only WebKit's threads: the program's goes back within the same turn.
  keep_realtime_budget();
  while (auto code = take_posted_app_code()) on_code(*code, CodeSource::InProcess);
  display_->flush();
  return !display_->broken() && !gtk_display_lost();
}

void DesktopPlatform::sleep_turn(const TurnWait& wait) {
  if (wait.ready_now || display_->events_waiting()) return;
  const int fds[] = {display_->fd(), wait.watch_fd};
  wait_main_context(fds, static_cast<int>(wait.longest.count()));
}

void DesktopPlatform::print_out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void DesktopPlatform::print_err(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void DesktopPlatform::open_uri(const std::string& uri) { open_uri_with_desktop(uri); }

int DesktopPlatform::run_test_mode(const LaunchOptions& options, const AppSettings& settings,
                                   std::shared_ptr<AudioEngine> audio) {
  if (options.test_webview) return run_test_webview_mode();
  return run_live_test_mode(options, settings, std::move(audio));
}

std::shared_ptr<AudioEngine> start_desktop_audio(AudioEngineOptions options) {
  if (!options.animations_enabled) options.animations_enabled = desktop_animations_enabled;
  return start_audio(std::move(options));
}

AppEdges desktop_edges(DesktopPlatform& platform) {
  AppEdges e;
  e.platform = &platform;
  e.tray = create_indicator_tray_backend;
  e.pages = make_module_page_platform;
  e.window_watch = []() -> Result<std::unique_ptr<WindowWatch>> {
    auto watch = X11WindowWatch::open();
    if (!watch) return Err(watch.error());
    return std::unique_ptr<WindowWatch>(std::move(watch).value());
  };
  e.sweep_windows = []() -> Result<std::shared_ptr<WindowSystem>> {
    auto windows = X11WindowSystem::open();
    if (!windows) return Err(windows.error());
    return std::shared_ptr<WindowSystem>(std::move(windows).value());
  };
  e.audio = [] { return start_desktop_audio(); };
  e.overlay = [](GpuQuality quality) {
    OverlayThreadOptions options;
    options.make_host = x11_overlay_host_factory("", desktop_animations_enabled);
    return start_overlay_thread(quality, std::move(options));
  };
  e.warm_shaders = start_shader_warmup;
  e.warm_next_pick = [](uint32_t steps, const VariantChoice& next_pick) {
    want_warm_variant_first(steps, next_pick, WarmRank::NextPick);
  };
  e.clipboard = [] { return std::make_unique<GtkPresetClipboard>(); };
  e.stage_window = open_x11_stage_window;
  e.account = [clock = e.clock] { return make_desktop_account_store(*clock, data_dir()); };
  e.guide_desktop = open_x11_guide_desktop;
  return e;
}

}  // namespace bw
