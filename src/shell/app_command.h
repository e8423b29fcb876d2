#pragma once
// What tray input and the tray menu ask the main loop to do, and the codes that carry them.

#include <cstdint>

namespace bw {

enum class AppCommand : uint8_t { TogglePanel, PrewarmPanel, OpenSettings, TogglePause, RefreshUi, Quit };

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

}  // namespace bw
