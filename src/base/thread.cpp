#include "base/thread.h"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace bw {

bool start_detached_thread(const char* name, std::function<void()> body) {
  try {
    std::thread([name, body = std::move(body)] {
      pthread_setname_np(pthread_self(), name);
      body();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace bw
