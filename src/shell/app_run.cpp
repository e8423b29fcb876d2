#include "shell/app_run.h"

#include <utility>

#include "render/shader_cache.h"
#include "settings/folders.h"
#include "shell/live_services.h"
#include "shell/startup.h"
#include "shell/tray_indicator.h"
#include "shell/x11_shell_platform.h"

namespace bw {

int run(LaunchOptions options) {
  set_shader_cache_root(cache_dir());
  LiveServices live(create_indicator_tray_backend);
  ShellServices services = live.services();
  X11ShellPlatform platform(services.watcher);
  return run_shell(std::move(options), services, platform);
}

}  // namespace bw
