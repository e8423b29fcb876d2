#pragma once
// What tray input and the tray menu ask the main loop to do, and the codes that carry them.

#include <cstdint>
#include <optional>

namespace bw {

enum class AppCommand : uint8_t {
  TogglePanel,
  PrewarmPanel,
  OpenSettings,
  TogglePause,
  RefreshUi,
  Quit
};

// Codes of APP_COMMAND_MESSAGE (a ClientMessage to the tray-host window on X11).
inline constexpr uint32_t TRAY_LEFT_CLICK = 1001;
inline constexpr uint32_t TRAY_HOVER = 1002;
inline constexpr uint32_t TRAY_RIGHT_CLICK = 1003;
inline constexpr uint32_t TRAY_REFRESH = 1004;
inline constexpr uint32_t MENU_ID_SETTINGS = 1010;
inline constexpr uint32_t MENU_ID_TOGGLE_PAUSE = 1011;
inline constexpr uint32_t MENU_ID_QUIT = 1099;

// WM_APP+102 on Windows; the X11 message carries this name as its atom.
inline constexpr const char* APP_COMMAND_MESSAGE = "APP_COMMAND_MESSAGE";
inline constexpr const char* TRAY_HOST_CLASS = "BrindlewickNativeTrayWindow";
inline constexpr const char* TRAY_HOST_TITLE = "Brindlewick Tray Host";

// In-process posting: the tray's own input reaches the main loop through here, never through
// the X server, so that other processes can only ever ask for MENU_ID_QUIT. Any thread may post;
// the main loop takes the codes on its next turn.
void post_app_code(uint32_t code);
std::optional<uint32_t> take_posted_app_code();
// A posted code is waiting: the main loop must not sleep.
bool app_code_waiting();

// The command of a chosen tray menu item: 1010 OpenSettings, 1011 TogglePause, 1099 Quit;
// anything else nothing.
std::optional<AppCommand> app_command_for_menu_id(uint32_t menu_id);

// The command of a code posted inside the process: the two tray inputs that carry one, then the
// menu ids as app_command_for_menu_id maps them (TRAY_RIGHT_CLICK and TRAY_REFRESH have steps of
// their own and give none; menu items arrive as their ids because the GTK menu reports the chosen
// item asynchronously). Codes from other processes are filtered before this: of them only
// MENU_ID_QUIT may act.
std::optional<AppCommand> command_for_code(uint32_t code);

}  // namespace bw
