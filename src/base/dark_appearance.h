#pragma once
// The program-wide "appearance is dark" flag: one byte written by whoever resolves the appearance
// (the shell, the settings pages, the preview stage) and read by effects at every frame. It is
// written and read whole, so it needs no lock.

#include <atomic>
#include <cstdint>

namespace bw {

inline std::atomic<uint8_t> dark_appearance{0};

inline void set_dark_appearance(bool dark) {
  dark_appearance.store(dark ? 1 : 0, std::memory_order_relaxed);
}
inline bool is_dark_appearance() { return dark_appearance.load(std::memory_order_relaxed) != 0; }

}  // namespace bw
