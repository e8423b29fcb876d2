#include "shell/app_run.h"

#include <utility>

#include "base/service_urls.h"
#include "render/shader_cache.h"
#include "settings/folders.h"
#include "shell/app.h"
#include "shell/desktop.h"
#include "shell/startup.h"
#include "sync/service_client.h"

namespace bw {

int run(LaunchOptions options) {
  apply_test_ca_file();
  set_shader_cache_root(cache_dir());
  DesktopPlatform platform;
  App app(desktop_edges(platform));
  return run_app(app, std::move(options));
}

}  // namespace bw
