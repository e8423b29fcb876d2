#include "gtk/gtk_main.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include "ui/app_command.h"

namespace bw {
namespace {

gboolean on_quit_signal(gpointer code) {
  post_app_code(static_cast<uint32_t>(GPOINTER_TO_UINT(code)));
  return G_SOURCE_CONTINUE;
}

}  // namespace

Result<void> init_gtk() {
  if (!gtk_init_check(nullptr, nullptr)) return Err("GTK 无法打开显示");
  return {};
}

void pump_main_context(int max_dispatches) {
  for (int i = 0; i < max_dispatches; ++i) {
    if (!g_main_context_iteration(nullptr, FALSE)) break;
  }
}

void post_code_on_quit_signals(uint32_t code) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(sig, on_quit_signal, GUINT_TO_POINTER(code));
  }
}

}  // namespace bw
