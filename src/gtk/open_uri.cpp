#include "gtk/open_uri.h"

#include <gio/gio.h>

#include <cstdio>

#include "base/thread_priority.h"

namespace bw {

namespace {

// The browser starts with the realtime limit the user had, not this program's budget.
void on_launched(GAppLaunchContext*, GAppInfo*, GVariant* platform_data, gpointer) {
  gint32 pid = 0;
  if (platform_data && g_variant_lookup(platform_data, "pid", "i", &pid))
    give_user_realtime_limit(pid_t(pid));
}

}  // namespace

void open_uri_with_desktop(const std::string& uri) {
  GError* error = nullptr;
  GAppLaunchContext* context = g_app_launch_context_new();
  g_signal_connect(context, "launched", G_CALLBACK(on_launched), nullptr);
  if (!g_app_info_launch_default_for_uri(uri.c_str(), context, &error)) {
    std::fprintf(stderr, "打开链接失败：%s\n", error ? error->message : "");
    if (error) g_error_free(error);
  }
  g_object_unref(context);
}

}  // namespace bw
