#include "ui/app_command.h"

#include "base/channel.h"
#include "base/main_wake.h"

namespace bw {
namespace {

Channel<uint32_t>& posted_codes() {
  static Channel<uint32_t> channel;
  return channel;
}

}  // namespace

void post_app_code(uint32_t code) {
  posted_codes().send(code);
  wake_main_loop();
}

bool app_code_waiting() { return posted_codes().size() > 0; }

std::optional<uint32_t> take_posted_app_code() { return posted_codes().try_recv(); }

std::optional<AppCommand> app_command_for_menu_id(uint32_t menu_id) {
  switch (menu_id) {
    case MENU_ID_SETTINGS:
      return AppCommand::OpenSettings;
    case MENU_ID_TOGGLE_PAUSE:
      return AppCommand::TogglePause;
    case MENU_ID_QUIT:
      return AppCommand::Quit;
    default:
      return std::nullopt;
  }
}

std::optional<AppCommand> command_for_code(uint32_t code) {
  switch (code) {
    case TRAY_LEFT_CLICK:
      return AppCommand::TogglePanel;
    case TRAY_HOVER:
      return AppCommand::PrewarmPanel;
    default:
      return app_command_for_menu_id(code);
  }
}

}  // namespace bw
