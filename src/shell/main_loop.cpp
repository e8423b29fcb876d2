#include "shell/main_loop.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace bw {

std::optional<nlohmann::json> parse_ui_event(const std::string& text) {
  // The strict reader accepts only space, tab, line feed and carriage return after the value.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

void flush_before_quit(LoopContext& ctx) {
  if (ctx.services) {
    ctx.services->records.flush_history();
    ctx.services->records.save_usage_queue_now();
    ctx.services->panel.close_all_windows();
  }
  ctx.running = false;
}

void MainLoop::run() {
  do {
    turn();
  } while (ctx_.running);
}

void MainLoop::turn() {
  const bool connected =
      platform_.pump([this](uint32_t code, CodeSource source) { on_code(code, source); });
  if (!connected && !display_lost_reported_) {
    // Without the display there is no tray and no window to watch: save and leave.
    display_lost_reported_ = true;
    std::fputs("与 X11 显示的连接已断开，程序退出。\n", stderr);
    run_command(AppCommand::Quit);
  }
  drain_ui_events();
  s_.guide.on_preview_stage_timer();
  s_.records.run_timed_work(ctx_);
  s_.watcher.run_close_pipeline(ctx_);
  s_.guide.run_guide_work(ctx_);
  platform_.sleep_turn();
}

void MainLoop::drain_ui_events() {
  if (!ctx_.ui_events) return;
  while (auto event = ctx_.ui_events->try_recv()) {
    auto message = parse_ui_event(event->json);
    if (!message) continue;
    s_.panel.dispatch(ctx_, event->label, *message);
  }
}

void MainLoop::on_code(uint32_t code, CodeSource source) {
  if (source == CodeSource::Outside && code != MENU_ID_QUIT) return;
  s_.panel.set_ui_event_sender(ctx_.ui_events);
  std::optional<AppCommand> command;
  if (code == TRAY_RIGHT_CLICK) {
    auto item = s_.tray.show_menu(ctx_);
    if (item &&
        (*item == MENU_ID_SETTINGS || *item == MENU_ID_TOGGLE_PAUSE || *item == MENU_ID_QUIT)) {
      command = command_for_code(*item);
    }
  } else if (code == TRAY_REFRESH) {
    s_.tray.refresh_icon(ctx_);
    command = AppCommand::RefreshUi;
  } else {
    command = command_for_code(code);
  }
  if (command) run_command(*command);
}

void MainLoop::run_command(AppCommand command) {
  const bool dark = s_.settings.pages_dark(ctx_);
  switch (command) {
    case AppCommand::TogglePanel: {
      s_.panel.broadcast_state(ctx_);
      std::optional<IconRect> anchor = s_.tray.icon_rect();
      if (anchor && !(anchor->left < anchor->right && anchor->top < anchor->bottom)) {
        anchor.reset();
      }
      auto shown = s_.panel.toggle_panel(anchor, dark);
      if (!shown.ok()) {
        std::fprintf(stderr, "打开托盘面板失败：%s\n", shown.error().c_str());
        if (shown.error().find("WebView2") != std::string::npos) {
          s_.panel.prompt_webview_runtime(ctx_);
        }
      }
      break;
    }
    case AppCommand::PrewarmPanel:
      s_.panel.prewarm_window("panel", dark);
      break;
    case AppCommand::OpenSettings: {
      s_.panel.open_window(ctx_, "settings", "");
      const SettingsView v = s_.settings.view(ctx_);
      if (v.privacy_notice_version <= 8 && v.onboarding_completed) {
        s_.panel.open_window(ctx_, "privacy", "");
        s_.panel.set_window_topmost("privacy", true);
      }
      break;
    }
    case AppCommand::TogglePause:
      s_.settings.toggle_pause(ctx_);
      break;
    case AppCommand::RefreshUi:
      s_.panel.broadcast_state(ctx_);
      s_.guide.resume_onboarding();
      break;
    case AppCommand::Quit:
      flush_before_quit(ctx_);
      break;
  }
}

}  // namespace bw
