#pragma once
// The running program on a desktop of fakes: an App whose edges answer from memory and note what
// they are asked in one list of calls, in order. The page windows, the tray icon, the window
// system, the overlay thread and the console are all in memory; settings and state files go to
// the folders the test's environment names.

#include <chrono>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "overlay/auto_reset_event.h"
#include "settings/catalog_lookup.h"
#include "shell/app.h"
#include "shell/dispatch.h"
#include "shell/main_loop.h"
#include "shell/startup.h"
#include "support/fake_clock.h"
#include "support/fake_tray_backend.h"
#include "support/fake_window_system.h"
#include "ui_test_support.h"

namespace bw::test {

class FakeDesktop;

// The watcher's connection: its window system, and the window events a test queues.
class FakeWindowWatch final : public WindowWatch {
 public:
  explicit FakeWindowWatch(FakeDesktop& desktop) : desktop_(desktop) {}
  WindowSystem& windows() override { return windows_; }
  Result<void> select_events() override;
  void unselect_events() override;
  void drain(std::vector<WindowEvent>& out) override;

  FakeWindowSystem windows_;
  std::vector<WindowEvent> queued;

 private:
  FakeDesktop& desktop_;
};

// The tray icon, noting what the program shows and asks of it.
class RecordingTrayBackend final : public TrayBackend {
 public:
  RecordingTrayBackend(FakeDesktop& desktop, testing::FakeTrayBackend::State& state)
      : desktop_(desktop), fake_(state) {}
  ~RecordingTrayBackend() override;
  void set_icon(const std::filesystem::path& path, int size) override {
    fake_.set_icon(path, size);
  }
  void set_tooltip(const std::string& text) override;
  void set_menu(const std::vector<TrayMenuItem>& items) override { fake_.set_menu(items); }
  void popup_menu() override;
  std::optional<TrayIconRect> icon_rect() const override { return fake_.icon_rect(); }
  int panel_icon_size() const override { return fake_.panel_icon_size(); }

 private:
  FakeDesktop& desktop_;
  testing::FakeTrayBackend fake_;
};

// The clipboard: holds no text and keeps what the program writes, newest last.
class RecordingClipboard final : public PresetClipboard {
 public:
  explicit RecordingClipboard(std::vector<std::string>& writes) : writes_(writes) {}
  uint64_t sequence() override { return 0; }
  std::optional<std::string> read_text() override { return std::nullopt; }
  bool write_text(const std::string& text) override {
    writes_.push_back(text);
    return true;
  }

 private:
  std::vector<std::string>& writes_;
};

class FakeDesktop final : public ShellPlatform {
 public:
  std::vector<std::string> calls;
  std::vector<std::string> clipboard;  // texts the program put on the clipboard
  std::string out, err;

  // Knobs.
  bool display_ok = true;
  Result<bool> acquire_result = true;
  Result<GpuDescription> overlay_result =
      GpuDescription{"llvmpipe", 2048, 1.0f, 48, false, GpuQuality::Balanced};
  bool host_ok = true;
  bool tray_ok = true;
  bool events_ok = true;
  int test_mode_exit = 0;
  // Codes delivered by the pump, one list per turn; after the script, Quit from outside.
  std::deque<std::vector<std::pair<uint32_t, CodeSource>>> script;
  bool quit_when_script_ends = true;
  bool display_lost_at_end = false;
  // The item the user picks when the tray's menu opens; the desktop reports it as it would.
  std::optional<uint32_t> menu_choice;
  // Page messages queued when a turn's pump runs (one list per turn).
  std::deque<std::vector<UiEvent>> ui_script;
  // Called as each pump starts, to look at the program between turns.
  std::function<void()> on_pump;
  // What each turn's sleep waited for, and a hook that lets time pass there.
  std::vector<TurnWait> waits;
  std::function<void(const TurnWait&)> on_sleep;
  // The clock the app runs on after TestApp::fake_time(); otherwise the system's.
  FakeClock clock{1767225600000};

  App* app = nullptr;
  testing::FakeTrayBackend::State tray;
  FakePagePlatform* page_platform = nullptr;
  FakeWindowWatch* watch = nullptr;
  std::vector<std::string> opened_uris;
  bool host_window = false;

  void rec(std::string call) { calls.push_back(std::move(call)); }

  AppEdges edges() {
    AppEdges e;
    e.platform = this;
    e.tray = [this](TrayInputHandler handler) -> Result<std::unique_ptr<TrayBackend>> {
      rec(std::string("tray.create(host=") + (host_window ? "yes" : "no") + ")");
      if (!tray_ok) return Err("Shell_NotifyIconW(NIM_ADD) 失败");
      tray.handler = std::move(handler);
      return std::unique_ptr<TrayBackend>(std::make_unique<RecordingTrayBackend>(*this, tray));
    };
    e.pages = [this] {
      auto platform = std::make_unique<FakePagePlatform>();
      page_platform = platform.get();
      return platform;
    };
    e.window_watch = [this]() -> Result<std::unique_ptr<WindowWatch>> {
      rec(std::string("create_watcher(ui_events=") + (app && app->ui_events ? "yes" : "no") + ")");
      auto made = std::make_unique<FakeWindowWatch>(*this);
      watch = made.get();
      return std::unique_ptr<WindowWatch>(std::move(made));
    };
    e.sweep_windows = [this]() -> Result<std::shared_ptr<WindowSystem>> {
      rec("start_window_sweep");
      return std::shared_ptr<WindowSystem>(std::make_shared<FakeWindowSystem>());
    };
    e.audio = [this]() -> std::shared_ptr<AudioEngine> {
      rec(std::string("start_audio(settings=") + (app && app->settings ? "yes" : "no") + ")");
      return nullptr;
    };
    e.overlay = [this](GpuQuality quality) -> Result<OverlayThreadHandle> {
      rec("start_overlay_thread(" + std::to_string(static_cast<int>(quality)) + ")");
      if (!overlay_result.ok()) return Err(overlay_result.error());
      return fake_overlay_thread(*overlay_result);
    };
    e.warm_shaders = [this](uint32_t steps, const VariantChoice& configured) {
      rec("start_shader_warmup(" + std::to_string(steps) + "," +
          std::to_string(static_cast<int>(configured.effect)) + ")");
    };
    e.warm_next_pick = [this](uint32_t steps, const VariantChoice& next) {
      rec("warm_next_pick(" + std::to_string(steps) + "," + variant_key(next.effect, next.style) +
          ")");
    };
    e.clipboard = [this] {
      return std::unique_ptr<PresetClipboard>(std::make_unique<RecordingClipboard>(clipboard));
    };
    return e;
  }

  // An overlay thread that plays nothing and notes its shutdown.
  OverlayThreadHandle fake_overlay_thread(GpuDescription gpu) {
    auto link = std::make_shared<OverlayLink>();
    link->commands = std::make_shared<OverlayCommandQueue>();
    link->wake = std::make_shared<AutoResetEvent>();
    link->shared = std::make_shared<OverlayShared>();
    link->gpu = std::move(gpu);
    OverlayThreadHandle handle;
    handle.link = link;
    handle.thread.emplace([this, commands = link->commands, wake = link->wake] {
      for (;;) {
        wake->wait(std::chrono::milliseconds(50));
        while (auto command = commands->try_receive()) {
          if (std::holds_alternative<overlay_command::Shutdown>(*command)) {
            // The main thread waits in join meanwhile.
            rec("shutdown_overlay_thread");
            commands->close();
            return;
          }
        }
      }
    });
    return handle;
  }

  // Platform.
  Result<void> connect_display() override {
    rec("connect_display");
    if (!display_ok) return Err("没有可用的 X11 显示");
    return {};
  }
  void take_quit_signals() override { rec("take_quit_signals"); }
  Result<bool> acquire_single_instance(bool relaunch) override {
    rec(std::string("acquire_single_instance(") + (relaunch ? "relaunch" : "once") + ")");
    return acquire_result;
  }
  void release_single_instance() override { rec("release_single_instance"); }
  std::optional<std::filesystem::path> executable_path() override {
    rec("executable_path");
    return "/opt/bw/brindlewick";
  }
  Result<double> create_host_window() override {
    rec("create_host_window");
    if (!host_ok) return Err("X 错误 11");
    host_window = true;
    return 1.0;
  }
  void destroy_host_window() override {
    rec("destroy_host_window");
    host_window = false;
  }
  bool pump(const std::function<void(uint32_t, CodeSource)>& on_code) override {
    rec("pump");
    if (on_pump) on_pump();
    if (!ui_script.empty()) {
      for (const UiEvent& e : ui_script.front()) {
        if (app && app->ui_events) app->ui_events->send(e);
      }
      ui_script.pop_front();
    }
    if (!script.empty()) {
      auto codes = script.front();
      script.pop_front();
      for (auto [code, source] : codes) on_code(code, source);
      // The tray's own input arrives as posted codes, taken in the same pass.
      while (auto code = take_posted_app_code()) on_code(*code, CodeSource::InProcess);
      return true;
    }
    while (auto code = take_posted_app_code()) on_code(*code, CodeSource::InProcess);
    if (display_lost_at_end) return false;
    if (quit_when_script_ends) on_code(MENU_ID_QUIT, CodeSource::Outside);
    return true;
  }
  void sleep_turn(const TurnWait& wait) override {
    rec("sleep");
    waits.push_back(wait);
    if (on_sleep) on_sleep(wait);
  }
  void print_out(const std::string& t) override { out += t; }
  void print_err(const std::string& t) override { err += t; }
  void open_uri(const std::string& uri) override { opened_uris.push_back(uri); }
  int run_test_mode(const LaunchOptions& o, const AppSettings&,
                    std::shared_ptr<AudioEngine>) override {
    rec(std::string("run_test_mode(") +
        (o.test_webview ? "webview"
         : o.benchmark  ? "benchmark"
                        : "test") +
        ")");
    return test_mode_exit;
  }
};

inline Result<void> FakeWindowWatch::select_events() {
  desktop_.rec("install_window_events");
  if (!desktop_.events_ok) return Err("X 错误 10");
  return {};
}

inline void FakeWindowWatch::unselect_events() { desktop_.rec("remove_window_events"); }

inline void FakeWindowWatch::drain(std::vector<WindowEvent>& out) {
  out.insert(out.end(), queued.begin(), queued.end());
  queued.clear();
}

inline RecordingTrayBackend::~RecordingTrayBackend() { desktop_.rec("tray.destroy"); }

inline void RecordingTrayBackend::set_tooltip(const std::string& text) {
  desktop_.rec("tray.set_tooltip(" + text + ")");
  fake_.set_tooltip(text);
}

inline void RecordingTrayBackend::popup_menu() {
  desktop_.rec("tray.popup_menu");
  fake_.popup_menu();
  if (desktop_.menu_choice && desktop_.tray.handler) {
    desktop_.tray.handler(TrayInput::MenuItem, *desktop_.menu_choice);
  }
}

// The App over a FakeDesktop; the desktop outlives the App.
struct TestApp {
  FakeDesktop desktop;
  App app{desktop.edges()};

  TestApp() { desktop.app = &app; }

  // From here on the app's time moves only when the test advances desktop.clock.
  FakeClock& fake_time() {
    app.edges.clock = &desktop.clock;
    return desktop.clock;
  }

  // Runs turns on the fake clock for `span` (after fake_time()), each sleep letting pass the time
  // the loop asked for, so time moves only where the program would sleep. The instants of the
  // turns, from the first.
  std::vector<std::chrono::milliseconds> run_turns_for(std::chrono::milliseconds span) {
    const Instant start = desktop.clock.steady_now();
    desktop.on_sleep = [this](const TurnWait& wait) {
      if (!wait.ready_now) desktop.clock.advance(wait.longest);
    };
    std::vector<std::chrono::milliseconds> turns;
    for (auto at = std::chrono::milliseconds(0); at <= span && turns.size() < 10000;
         at = std::chrono::duration_cast<std::chrono::milliseconds>(desktop.clock.steady_now() -
                                                                    start)) {
      turns.push_back(at);
      run_turn(app);
    }
    desktop.on_sleep = nullptr;
    return turns;
  }

  int run(const std::vector<std::string>& args = {}) {
    return run_app(app, parse_launch_options(args));
  }

  // The settings as start-up would have loaded them, and the page channel: what page commands
  // and the loop's commands need without a start-up.
  void load(AppSettings settings) {
    app.settings = std::move(settings);
    app.ui_events = std::make_shared<UiEventChannel>();
  }

  FakePagePlatform& page_platform() {
    pages(app);
    return *desktop.page_platform;
  }
  const FakeWindow* window(const std::string& label) {
    if (!app.page_host) return nullptr;
    auto id = app.page_host->find_window(label);
    return id ? &desktop.page_platform->windows.at(*id) : nullptr;
  }
  void dispatch(const std::string& label, const nlohmann::json& message) {
    dispatch_page_message(app, label, message);
  }
  // What the main loop does with the page events of one turn.
  void drain() { drain_ui_events(app); }
};

}  // namespace bw::test
