#include "shell/app_run.h"

#include <utility>

#include "shell/stand_in_services.h"
#include "shell/startup.h"
#include "shell/x11_shell_platform.h"

namespace bw {

int run(LaunchOptions options) {
  StandInServices stand_ins;
  ShellServices services = stand_ins.services();
  X11ShellPlatform platform(services.watcher);
  return run_shell(std::move(options), services, platform);
}

}  // namespace bw
