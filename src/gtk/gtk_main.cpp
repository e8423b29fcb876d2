#include "gtk/gtk_main.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/descriptors.h"
#include "base/main_wake.h"
#include "gtk/gtk_language.h"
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

GObjectSetPropertyFunc LAUNCHER_SET_PROPERTY = nullptr;

// In the child, before it runs its program: a session of its own, so the terminal the program was
// started from sends its Ctrl+C (and its hang-up and stop) to the program alone, which quits in
// order; its helpers end when it does.
void start_own_session(gpointer) { setsid(); }

// A launcher's flags are its one construct property: every launcher made, whoever makes it,
// passes through here with G_SUBPROCESS_FLAGS_INHERIT_FDS taken out, and its children start
// sessions of their own.
void set_launcher_property(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  if (std::strcmp(spec->name, "flags") != 0) {
    LAUNCHER_SET_PROPERTY(object, id, value, spec);
    return;
  }
  GValue narrowed = G_VALUE_INIT;
  g_value_init(&narrowed, G_VALUE_TYPE(value));
  g_value_set_flags(&narrowed, g_value_get_flags(value) & ~guint(G_SUBPROCESS_FLAGS_INHERIT_FDS));
  LAUNCHER_SET_PROPERTY(object, id, &narrowed, spec);
  g_value_unset(&narrowed);
  g_subprocess_launcher_set_child_setup(G_SUBPROCESS_LAUNCHER(object), start_own_session, nullptr,
                                        nullptr);
}

}  // namespace

void started_programs_inherit_nothing() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The class stays referenced for the life of the process.
    auto* klass = G_OBJECT_CLASS(g_type_class_ref(G_TYPE_SUBPROCESS_LAUNCHER));
    LAUNCHER_SET_PROPERTY = klass->set_property;
    klass->set_property = set_launcher_property;
  });
}

Result<void> init_gtk() {
  if (!gtk_init_check(nullptr, nullptr)) return Err("GTK 无法打开显示");
  started_programs_inherit_nothing();
  prepare_gtk_translations();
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
    // A library that starts a program through g_spawn with descriptors left open hands on what
    // it finds unmarked; each dispatch starts with every descriptor marked (one system call).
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
