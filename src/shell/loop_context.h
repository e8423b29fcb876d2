#pragma once
// The main loop's state as lent to the page dispatcher, the settings commit, the state broadcast
// and the first-run guide.

#include <cstdint>
#include <memory>

#include "shell/ui_event.h"

namespace bw {

struct AppSettings;
struct AudioEngine;
struct TrayHost;
struct ShellServices;
class HostWindow;
// Owned by the overlay and watcher subsystems; the loop only passes their handles on.
struct OverlayLink;
struct WatcherCell;

// What the account store (outside the program) tells the settings sync.
struct AccountState {
  bool has_account = false;
  bool has_token = false;
};

struct LoopContext {
  // The live settings; owned by run() for the whole program.
  AppSettings* settings = nullptr;
  AccountState account;
  std::shared_ptr<OverlayLink> overlay;
  std::shared_ptr<AudioEngine> audio;
  // The notification-area icon; null until start-up creates it and after shutdown removes it.
  TrayHost* tray = nullptr;
  std::shared_ptr<WatcherCell> watcher;
  UiEventSender ui_events;
  bool running = true;
  bool mute = false;

  // The other subsystems as the shell reaches them (the commit's tray refresh and broadcast).
  ShellServices* services = nullptr;
  HostWindow* host_window = nullptr;
  // Desktop scale from Xft.dpi, at least 1; the tray icon and pages size themselves by it.
  double dpi_scale = 1.0;
  // Seeds the close pipeline's random picks; set just before the loop starts.
  uint64_t close_counter = 0;
};

}  // namespace bw
