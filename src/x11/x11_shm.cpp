#include "x11/x11_shm.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>

#include "x11/x11_connection.h"

namespace bw {

std::unique_ptr<X11ShmSegment> X11ShmSegment::create(X11Connection& conn, size_t bytes) {
  if (!conn.extensions().shm || bytes == 0) return nullptr;
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  void* mem = shmat(id, nullptr, 0);
  if (mem == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return nullptr;
  }
  const xcb_shm_seg_t seg = xcb_generate_id(conn.xcb());
  xcb_generic_error_t* err =
      xcb_request_check(conn.xcb(), xcb_shm_attach_checked(conn.xcb(), seg, uint32_t(id), 0));
  // Marked for removal now: the segment then vanishes with the last process that has it attached,
  // even if this one crashes.
  shmctl(id, IPC_RMID, nullptr);
  if (err) {
    std::free(err);
    shmdt(mem);
    return nullptr;
  }
  std::unique_ptr<X11ShmSegment> s(new X11ShmSegment());
  s->conn_ = &conn;
  s->data_ = static_cast<uint8_t*>(mem);
  s->size_ = bytes;
  s->seg_ = seg;
  return s;
}

X11ShmSegment::~X11ShmSegment() {
  if (conn_ && !conn_->broken()) {
    xcb_shm_detach(conn_->xcb(), seg_);
    // The server must let go before the memory goes.
    conn_->sync();
  }
  if (data_) shmdt(data_);
}

bool ensure_shm_size(X11Connection& conn, std::unique_ptr<X11ShmSegment>& segment, size_t bytes) {
  if (segment && segment->size() >= bytes) return true;
  constexpr size_t STEP = size_t(1) << 20;
  const size_t rounded = (bytes + STEP - 1) / STEP * STEP;
  segment.reset();
  segment = X11ShmSegment::create(conn, rounded);
  return segment != nullptr;
}

}  // namespace bw
