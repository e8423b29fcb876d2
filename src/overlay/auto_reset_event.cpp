#include "overlay/auto_reset_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace bw {

AutoResetEvent::AutoResetEvent() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

AutoResetEvent::~AutoResetEvent() {
  if (fd_ >= 0) ::close(fd_);
}

void AutoResetEvent::signal() {
  const uint64_t one = 1;
  // A full counter (never in practice) already means "signalled".
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool AutoResetEvent::consume() {
  uint64_t count = 0;
  ssize_t n;
  while ((n = ::read(fd_, &count, sizeof count)) < 0 && errno == EINTR) {
  }
  return n == sizeof count && count > 0;
}

bool AutoResetEvent::wait(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const bool forever = timeout.count() < 0;
  const auto deadline = Clock::now() + (forever ? Clock::duration::zero() : timeout);
  for (;;) {
    // Another waiter may take the signal between poll and read; then keep waiting.
    if (consume()) return true;
    int ms = -1;
    if (!forever) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      ms = int(left);
    }
    if (wait_readable({fd_}, ms) == 0 && !forever && Clock::now() >= deadline) return consume();
  }
}

uint32_t wait_readable(std::initializer_list<int> fds, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  std::vector<pollfd> p;
  for (int fd : fds) p.push_back({fd, POLLIN, 0});
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    int n = ::poll(p.data(), p.size(), timeout_ms);
    if (n > 0) break;
    if (n == 0) return 0;
    if (errno != EINTR) return 0;
    if (timeout_ms >= 0) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return 0;
      timeout_ms = int(left);
    }
  }
  uint32_t bits = 0;
  for (size_t i = 0; i < p.size() && i < 32; ++i) {
    // A closed or broken descriptor counts as readable, so the caller notices it.
    if (p[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) bits |= 1u << i;
  }
  return bits;
}

}  // namespace bw
