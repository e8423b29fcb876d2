#include "base/main_wake.h"

#include <atomic>

namespace bw {
namespace {

std::atomic<MainWakeFn> MAIN_WAKE{nullptr};

}  // namespace

void set_main_wake(MainWakeFn wake) { MAIN_WAKE.store(wake); }

void wake_main_loop() {
  if (MainWakeFn wake = MAIN_WAKE.load()) wake();
}

}  // namespace bw
