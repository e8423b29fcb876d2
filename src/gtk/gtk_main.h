#pragma once
// GTK's side of the main thread: bringing GTK up on the display, the pass over its main context
// that each turn of the main loop makes, and the session signals that ask for a quit.

#include <cstdint>
#include <span>

#include "base/result.h"

namespace bw {

// gtk_init_check; an error when GTK cannot open the display. A lost connection to the X server
// no longer ends the process from inside GDK: it only sets gtk_display_lost(), so the main loop
// can save and quit in order.
Result<void> init_gtk();
bool gtk_display_lost();

// Every program started through a GSubprocessLauncher keeps standard input, output and error and
// the descriptors its launcher passes by number, and no other descriptor of this process. The web
// engine starts its processes with G_SUBPROCESS_FLAGS_INHERIT_FDS (spawning without closing
// anything in the child) while its own threads open files without close-on-exec (/dev/urandom,
// /proc/meminfo, /proc/zoneinfo, cgroup files): no marking from this thread could win that race,
// so the flag is taken out of every launcher and the child closes the rest itself. GLib then
// starts it by fork rather than posix_spawn: tens of milliseconds more per engine process on a busy
// machine, a few of them a session. Each child also starts a session of its own, out of the reach
// of the terminal's signals to the program's process group (Ctrl+C ends the program alone, which
// ends its helpers in order). Called by init_gtk(); once is enough, more calls do nothing.
void started_programs_inherit_nothing();

// One pass over the main thread's GLib sources without waiting: at most `max_dispatches`
// sources, so sources that keep re-arming cannot hold the caller forever.
void pump_main_context(int max_dispatches = 1 << 30);

// Waits, without dispatching anything, until a GLib source of the main context is ready, one of
// `fds` is readable or hung up, another thread calls wake_main_loop(), or `timeout_ms` passed.
void wait_main_context(std::span<const int> fds, int timeout_ms);

// SIGTERM, SIGINT and SIGHUP post `code` to the main loop (post_app_code) on the main thread.
void post_code_on_quit_signals(uint32_t code);

}  // namespace bw
