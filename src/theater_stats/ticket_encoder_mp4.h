#pragma once
// The MP4 of a ticket export: H.264 High through libavcodec's libx264 at MP4_BIT_RATE, 4:2:0
// with the BT.709 matrix in limited range (tagged BT.709 throughout), MP4_FPS frames a second,
// written to an unseen file in the target's folder (a link's final target, as the other exports)
// that takes the target's place once finished.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "base/result.h"

namespace bw {

class Mp4Writer {
 public:
  // Sets the encoder and the file up (to get exactly `mode`); an unfinished writer drops its
  // file when dropped.
  static Result<Mp4Writer> open(const std::filesystem::path& target, uint32_t width,
                                uint32_t height, mode_t mode);

  Mp4Writer(Mp4Writer&&) noexcept;
  Mp4Writer& operator=(Mp4Writer&&) noexcept;
  ~Mp4Writer();

  // One frame of width × height × 4 bytes R, G, B, A, shown at index / MP4_FPS seconds.
  Result<void> write_frame(std::span<const uint8_t> rgba, uint32_t index);
  // Flushes the encoder, writes the index and replaces the target.
  Result<void> finish();
  // Stops and drops the file; the target stays as it was.
  void abandon();

  struct State;

 private:
  explicit Mp4Writer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace bw
