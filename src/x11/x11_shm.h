#pragma once
// A System V shared-memory segment attached to the X server (MIT-SHM), so large images move
// without being copied through the socket.

#include <xcb/shm.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace bw {

class X11Connection;

class X11ShmSegment {
 public:
  // None when the server cannot attach it (a remote display, or no MIT-SHM).
  static std::unique_ptr<X11ShmSegment> create(X11Connection& conn, size_t bytes);
  ~X11ShmSegment();
  X11ShmSegment(const X11ShmSegment&) = delete;
  X11ShmSegment& operator=(const X11ShmSegment&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  xcb_shm_seg_t seg() const { return seg_; }

 private:
  X11ShmSegment() = default;
  X11Connection* conn_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  xcb_shm_seg_t seg_ = 0;
};

// Keeps `segment` at least `bytes` large, replacing it when too small (grown in 1 MiB steps so a
// slowly growing overlay does not reattach every frame). False when shared memory fails.
bool ensure_shm_size(X11Connection& conn, std::unique_ptr<X11ShmSegment>& segment, size_t bytes);

}  // namespace bw
