#pragma once
// A wake-up signal between threads that a poll loop can wait on next to other descriptors (the
// X connection, a frame timer): signalling sets it, one successful wait clears it, and several
// signals before a wait count as one.

#include <chrono>
#include <cstdint>
#include <initializer_list>

namespace bw {

class AutoResetEvent {
 public:
  AutoResetEvent();
  ~AutoResetEvent();
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  bool valid() const { return fd_ >= 0; }
  // Safe from any thread.
  void signal();
  // Waits until signalled (true, and the signal is cleared) or the timeout passes (false); a
  // negative timeout waits for ever.
  bool wait(std::chrono::milliseconds timeout);
  // Clears the signal without waiting; true when it was set.
  bool consume();
  // Readable while signalled.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Waits until one of the descriptors is readable or the timeout passes (negative: no limit);
// bit i of the result is set when fds[i] is readable (0 on timeout). Interrupted waits resume.
uint32_t wait_readable(std::initializer_list<int> fds, int timeout_ms);

}  // namespace bw
