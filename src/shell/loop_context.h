#pragma once
// The main loop's state as lent to the page dispatcher, the settings commit, the state broadcast
// and the first-run guide.

#include <cstdint>

#include "shell/ui_event.h"

namespace bw {

struct AppSettings;
class HostWindow;

struct LoopContext {
  // The live settings; owned by run() for the whole program.
  AppSettings* settings = nullptr;
  HostWindow* host_window = nullptr;
  // Desktop scale from Xft.dpi, at least 1; the tray icon and pages size themselves by it.
  double dpi_scale = 1.0;
  UiEventSender ui_events;
  bool running = true;
  bool mute = false;
  // Seeds the close pipeline's random picks; set just before the loop starts.
  uint64_t close_counter = 0;
};

}  // namespace bw
