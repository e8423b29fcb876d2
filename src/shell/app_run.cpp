#include "shell/app_run.h"

namespace bw {

int run(LaunchOptions options) {
  (void)options;
  return 0;
}

}  // namespace bw
