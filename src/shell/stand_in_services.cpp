#include "shell/stand_in_services.h"

#include <cstdio>

namespace bw {

int StandInServices::run_test_mode(LoopContext&, const LaunchOptions&) {
  std::fputs("此版本尚未包含测试模式。\n", stderr);
  return 1;
}

}  // namespace bw
