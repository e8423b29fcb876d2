#include "gtk/open_uri.h"

#include <gio/gio.h>

#include <cstdio>

namespace bw {

void open_uri_with_desktop(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::fprintf(stderr, "打开链接失败：%s\n", error ? error->message : "");
    if (error) g_error_free(error);
  }
}

}  // namespace bw
