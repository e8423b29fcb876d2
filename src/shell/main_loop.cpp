#include "shell/main_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/json.h"
#include "gtk/desktop_probe.h"
#include "shell/app.h"
#include "shell/dispatch.h"
#include "shell/guide_host.h"
#include "shell/panel_host.h"

namespace bw {
namespace {

int display_dpi(const App& app) {
  return static_cast<int>(std::lround(96.0 * std::max(1.0, app.dpi_scale)));
}

void toggle_panel(App& app, bool dark) {
  broadcast_state(app);
  auto shown = pages(app).toggle_panel(tray_icon_rect(app), dark);
  quiet_tray_tooltip_while_panel_open(app);
  if (!shown.ok()) {
    std::fprintf(stderr, "打开托盘面板失败：%s\n", shown.error().c_str());
    if (shown.error_code() == ErrCode::WebEngineUnavailable) prompt_webview_runtime(app);
  }
}

}  // namespace

std::optional<nlohmann::json> parse_ui_event(const std::string& text) {
  // A page's text is bounded in depth while it is read, like every outside JSON.
  auto value = parse_json_value(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

void run_main_loop(App& app) {
  do {
    run_turn(app);
  } while (app.running);
}

void run_turn(App& app) {
  ShellPlatform& platform = *app.edges.platform;
  const bool connected =
      platform.pump([&app](uint32_t code, CodeSource source) { on_code(app, code, source); });
  pump_window_events(app);
  if (!connected && !app.display_lost) {
    // Without the display there is no tray and no window to watch: save and leave.
    app.display_lost = true;
    std::fputs("与 X11 显示的连接已断开，程序退出。\n", stderr);
    run_command(app, AppCommand::Quit);
  }
  drain_ui_events(app);
  const Due due = run_turn_steps(app);
  platform.sleep_turn(next_turn_wait(app, due));
}

TurnWait next_turn_wait(App& app, Due due) {
  TurnWait wait;
  wait.longest = IDLE_WAIT_LONGEST;
  if (due) {
    // Rounded up: a wait that ends before the instant would only make a turn with nothing to do.
    const auto until =
        std::chrono::ceil<std::chrono::milliseconds>(*due - app.edges.clock->steady_now());
    wait.longest = std::clamp(until, std::chrono::milliseconds(0), IDLE_WAIT_LONGEST);
  }
  if (!app.running) {
    wait.ready_now = true;  // the loop ends after this turn
    return wait;
  }
  if (app.watch) {
    wait.watch_fd = app.watch->wait_fd();
    wait.ready_now = app.watch->events_waiting();
  }
  wait.ready_now = wait.ready_now || app_code_waiting() ||
                   (app.ui_events && app.ui_events->size() > 0) ||
                   (app.closing.closes && app.closing.closes->size() > 0);
  return wait;
}

void drain_ui_events(App& app) {
  if (!app.ui_events) return;
  while (auto event = app.ui_events->try_recv()) {
    auto message = parse_ui_event(event->json);
    if (!message) continue;
    dispatch_page_message(app, event->label, *message);
  }
}

void on_code(App& app, uint32_t code, CodeSource source) {
  if (source == CodeSource::Outside && code != MENU_ID_QUIT) return;
  pages(app).set_ui_event_sender(app.ui_events);
  std::optional<AppCommand> command;
  if (code == TRAY_RIGHT_CLICK) {
    // The GTK menu reports its choice later, as a posted menu id.
    if (app.tray && app.settings) {
      show_tray_menu(*app.tray, app.settings->enabled, app.settings->language);
    }
  } else if (code == TRAY_REFRESH) {
    // A failed redraw keeps the old picture.
    if (app.tray) (void)refresh_tray_icon(*app.tray, desktop_prefers_dark(), display_dpi(app));
    command = AppCommand::RefreshUi;
  } else {
    command = command_for_code(code);
  }
  if (command) run_command(app, *command);
}

void run_command(App& app, AppCommand command) {
  const bool dark = pages_dark(app);
  switch (command) {
    case AppCommand::TogglePanel:
      toggle_panel(app, dark);
      break;
    case AppCommand::PrewarmPanel:
      // Laid out beside the icon the click will name: a card drawn elsewhere first would leave
      // its pixels in the see-through strip.
      pages(app).prewarm_window(PAGE_PANEL, dark, tray_icon_rect(app));
      break;
    case AppCommand::OpenSettings:
      open_window(app, PAGE_SETTINGS, "");
      if (app.settings && !privacy_notice_accepted(*app.settings) &&
          app.settings->onboarding_completed) {
        open_privacy_on_top(app);
      }
      break;
    case AppCommand::TogglePause:
      toggle_pause(app);
      break;
    case AppCommand::RefreshUi:
      broadcast_state(app);
      resume_guide(app);
      break;
    case AppCommand::Quit:
      flush_before_quit(app);
      break;
  }
}

}  // namespace bw
