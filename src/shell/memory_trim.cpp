#include "shell/memory_trim.h"

namespace bw {

void schedule_start_trim(MemoryTrim& trim, uint64_t close_counter, Instant now) {
  trim.plays_seen = close_counter;
  trim.due = now + TRIM_AFTER_START;
}

void trim_memory_when_quiet(MemoryTrim& trim, uint64_t close_counter, Instant now,
                            const std::function<void()>& release) {
  if (close_counter != trim.plays_seen) {
    trim.plays_seen = close_counter;
    trim.due = now + TRIM_AFTER_QUIET;
  }
  if (trim.due && now >= *trim.due) {
    trim.due.reset();
    if (release) release();
  }
}

}  // namespace bw
