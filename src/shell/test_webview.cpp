#include "shell/test_webview.h"

#include <cstdio>
#include <memory>
#include <thread>

#include "base/file_read.h"
#include "base/ui_event.h"
#include "gtk/desktop_probe.h"
#include "gtk/gtk_main.h"
#include "gtk/page_module.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "settings/settings_load.h"
#include "settings/settings_save.h"
#include "ui/page_window.h"
#include "ui/ui_state.h"

namespace bw {

namespace {

constexpr auto PASS_SLEEP = std::chrono::milliseconds(16);

AppSettings stored_settings() {
  const auto text = read_regular_file(settings_path(), SETTINGS_FILE_MAX_BYTES);
  if (text) {
    if (auto s = app_settings_from_text(*text); s.ok()) return *s;
  }
  return default_settings();
}

}  // namespace

int run_test_webview(const AppSettings& settings, PageHost& pages, TestWebviewTimes times) {
  using SteadyClock = std::chrono::steady_clock;
  auto channel = std::make_shared<UiEventChannel>();
  pages.set_ui_event_sender(channel);

  auto opened =
      pages.open_or_show_window(PAGE_SETTINGS, "", desktop_theme_is_dark(settings.appearance));
  if (!opened.ok()) {
    std::fprintf(stderr, "WEBVIEW2_FAIL: %s\n", opened.error().c_str());
    pages.set_ui_event_sender(nullptr);
    return 1;
  }

  bool ready_ipc = false;
  const auto start = SteadyClock::now();
  while (!ready_ipc && SteadyClock::now() - start < times.ready_wait) {
    pump_main_context();
    bool any = false;
    while (auto event = channel->try_recv()) {
      any = true;
      if (event->json.find("ready") == std::string::npos) continue;
      ready_ipc = true;
      UiStateSources sources;
      sources.settings = &settings;
      pages.broadcast_to_windows(ui_state_full_json(sources));
      break;
    }
    if (!any && !ready_ipc) std::this_thread::sleep_for(PASS_SLEEP);
  }

  const auto settle_start = SteadyClock::now();
  while (SteadyClock::now() - settle_start < times.settle) {
    pump_main_context();
    std::this_thread::sleep_for(PASS_SLEEP);
  }

  pages.close_all_windows();
  pump_main_context();
  const bool destroyed = pages.windows().empty();
  pages.set_ui_event_sender(nullptr);
  std::printf("WEBVIEW2_LIFECYCLE: ready_ipc=%s destroyed=%s\n", ready_ipc ? "true" : "false",
              destroyed ? "true" : "false");
  std::fflush(stdout);
  return ready_ipc && destroyed ? 0 : 1;
}

int run_test_webview_mode() {
  const AppSettings settings = stored_settings();
  PageHost pages(make_module_page_platform());
  return run_test_webview(settings, pages);
}

}  // namespace bw
