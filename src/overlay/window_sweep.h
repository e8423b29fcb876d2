#pragma once
// The window sweep: the windows of other programs are listed, their tracked records refreshed and
// the visible ones pictured, and meetings and full-screen games noticed, every 250 ms while the
// desktop changes (windows come, go, move, are retitled or draw) and not at all while it does not.
// The picture of a window must be taken while it is open; by the time it closes it is too late,
// and several windows may close at once, so every window keeps a picture, not only the top-most.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

#include "overlay/watcher.h"
#include "overlay/window_system.h"

namespace bw {

inline constexpr std::chrono::milliseconds SWEEP_PERIOD{250};
inline constexpr std::chrono::seconds TRACKED_WINDOW_EXPIRY{20};
// A smaller window is tracked (its close is noted as too small) but never pictured.
inline constexpr int32_t PICTURE_MIN_WIDTH = 100;
inline constexpr int32_t PICTURE_MIN_HEIGHT = 60;
// The two top-most windows, the likeliest to close next, are pictured at every pass.
inline constexpr size_t PICTURED_WINDOWS = 2;
// Of the windows below them, those never pictured are pictured at once, and the two with the
// oldest pictures are pictured again, so that each picture is at most a few passes old.
inline constexpr size_t REFRESHED_PER_PASS = 2;
// The pictures of the windows below the top two are kept, in z-order, while their sizes add up
// to at most this; a window that does not fit has none.
inline constexpr size_t LOWER_SNAPSHOTS_BUDGET = size_t(96) << 20;

// True when a picture drew nothing: every 64th pixel is looked at, stopping after 8 that are not
// black (alpha ignored); fewer than 4 of those means blank.
bool snapshot_is_blank(const uint8_t* bgra, size_t pixel_count);

// The picture of one window cropped to its frame and made opaque; none when the window is
// smaller than 16 or larger than 7680 x 4320 pixels, cannot be read, or reads as blank.
SharedSnapshot take_snapshot(WindowSystem& windows, WindowHandle w);

// One pass: lists, refreshes and pictures the windows, then merges into the state.
void watcher_sweep(WatcherCell& cell, WindowSystem& windows, uint32_t own_pid, Instant now);

// The sweep thread's body: a pass, then 250 ms of sleep and, when the window system reports the
// desktop's changes, a wait for the next one (or for the watcher's settings to change), until
// asked to stop. The window system given here belongs to this thread (its own display connection).
void snapshot_thread_main(std::shared_ptr<WatcherCell> cell, std::shared_ptr<WindowSystem> windows,
                          std::stop_token stop);

}  // namespace bw
