#pragma once
// Cuts the main loop's wait short from any thread. The main loop sleeps until its own event
// sources are ready; work handed to it from other threads (page events, posted command codes)
// calls wake_main_loop() so it is taken at once rather than at the next time-out.

namespace bw {

using MainWakeFn = void (*)();

// The desktop installs the main context's wake-up once at start; until then waking does nothing.
void set_main_wake(MainWakeFn wake);
void wake_main_loop();

}  // namespace bw
