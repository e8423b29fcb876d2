#pragma once
// When the main loop gives memory back to the system (release_free_memory): once the program has
// been quiet for a while. glibc keeps what plays, pictures and the start-up's shader work freed in
// its arenas, so a program that runs all day would otherwise stay at the size of its busiest
// moment.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/clock.h"

namespace bw {

// Quiet time after the last play (or after start-up) before the trim.
inline constexpr std::chrono::seconds TRIM_AFTER_QUIET{5};
inline constexpr std::chrono::seconds TRIM_AFTER_START{20};

struct MemoryTrim {
  uint64_t plays_seen = 0;
  std::optional<Instant> due;
};

// Starts the clock for the trim after start-up, from the close counter the loop starts with.
void schedule_start_trim(MemoryTrim& trim, uint64_t close_counter, Instant now);

// One turn's check: a new play (the close counter moved) moves the trim to TRIM_AFTER_QUIET
// from now; a due trim runs `release`. `trim.due` is then when the next one is due, if any.
void trim_memory_when_quiet(MemoryTrim& trim, uint64_t close_counter, Instant now,
                            const std::function<void()>& release);

}  // namespace bw
