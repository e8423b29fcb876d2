#include "gtk/gtk_main.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <atomic>
#include <vector>

#include "base/descriptors.h"
#include "base/main_wake.h"
#include "ui/app_command.h"

namespace bw {
namespace {

gboolean on_quit_signal(gpointer code) {
  post_app_code(static_cast<uint32_t>(GPOINTER_TO_UINT(code)));
  return G_SOURCE_CONTINUE;
}

std::atomic<bool> DISPLAY_LOST{false};

// GDK's own handler calls _exit(1) here, which would skip the program's shutdown and its saves.
int note_io_error(Display*) {
  DISPLAY_LOST = true;
  return 0;
}

// Returning from the exit handler keeps the process; Xlib then fails every later call on the
// display at once.
void keep_running_after_io_error(Display*, void*) { DISPLAY_LOST = true; }

void wake_default_context() { g_main_context_wakeup(nullptr); }

}  // namespace

Result<void> init_gtk() {
  if (!gtk_init_check(nullptr, nullptr)) return Err("GTK 无法打开显示");
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) {
    XSetIOErrorHandler(note_io_error);
    XSetIOErrorExitHandler(GDK_DISPLAY_XDISPLAY(display), keep_running_after_io_error, nullptr);
  }
  set_main_wake(wake_default_context);
  return {};
}

bool gtk_display_lost() { return DISPLAY_LOST; }

void wait_main_context(std::span<const int> fds, int timeout_ms) {
  GMainContext* context = g_main_context_default();
  std::vector<GPollFD> polls(16);
  gint glib_fds = 0;
  gint glib_timeout = -1;
  gint max_priority = G_MAXINT;
  const bool owned = g_main_context_acquire(context);
  if (owned) {
    const bool ready = g_main_context_prepare(context, &max_priority);
    while ((glib_fds = g_main_context_query(context, max_priority, &glib_timeout, polls.data(),
                                            static_cast<gint>(polls.size()))) >
           static_cast<gint>(polls.size())) {
      polls.resize(static_cast<size_t>(glib_fds));
    }
    if (ready) glib_timeout = 0;
  }
  polls.resize(static_cast<size_t>(glib_fds));
  for (int fd : fds) {
    if (fd >= 0) polls.push_back(GPollFD{fd, G_IO_IN | G_IO_HUP | G_IO_ERR, 0});
  }
  int timeout = timeout_ms;
  if (glib_timeout >= 0 && (timeout < 0 || glib_timeout < timeout)) timeout = glib_timeout;
  if (timeout != 0) g_poll(polls.data(), static_cast<guint>(polls.size()), timeout);
  if (owned) {
    // The sources found ready are dispatched by the next turn's pump.
    g_main_context_check(context, max_priority, polls.data(), glib_fds);
    g_main_context_release(context);
  }
}

void pump_main_context(int max_dispatches) {
  for (int i = 0; i < max_dispatches; ++i) {
    // The web engine opens files of its own on this thread and starts its processes from here
    // later; each dispatch starts with every descriptor marked close-on-exec (one system call).
    close_all_on_exec();
    if (!g_main_context_iteration(nullptr, FALSE)) break;
  }
}

void post_code_on_quit_signals(uint32_t code) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(sig, on_quit_signal, GUINT_TO_POINTER(code));
  }
}

}  // namespace bw
