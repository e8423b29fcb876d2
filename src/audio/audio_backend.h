#pragma once
// The sound device as the output thread sees it: a source of the default output device and the
// one open stream on it. PulseAudio implements it for real, a fake for the tests.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"

namespace bw {

// One open playback stream: 44,100 Hz, two interleaved 32-bit float channels. Destroying it
// closes it (a running stream is stopped first; errors of that stop are ignored).
class AudioOutputStream {
 public:
  virtual ~AudioOutputStream() = default;

  // The id of the device the stream was opened on.
  virtual const std::string& device_id() const = 0;
  // The device buffer in frames, as granted by the sound server.
  virtual uint32_t buffer_frames() const = 0;
  // Frames queued on the device and not yet played.
  virtual Result<uint32_t> padding() = 0;
  // Queues `frames` frames (2 x frames samples), at most buffer_frames() - padding().
  virtual Result<void> write(std::span<const float> interleaved, uint32_t frames) = 0;
  virtual Result<void> start() = 0;
  virtual Result<void> stop() = 0;
  // Drops what is queued; used after stop() so the next start begins clean.
  virtual Result<void> reset() = 0;
  // Sleeps until the device asks for data or the timeout passes, whichever comes first.
  virtual void wait(std::chrono::milliseconds timeout) = 0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;

  // The id of the current default output device; none when the question cannot be answered.
  virtual std::optional<std::string> default_device_id() = 0;
  // Opens a stopped stream on the current default output device.
  virtual Result<std::unique_ptr<AudioOutputStream>> open_default() = 0;
  // True once after the sound server reported that its devices or default changed, so that the
  // output thread can check the default device at once instead of at its next regular check.
  virtual bool take_device_hint() { return false; }
};

}  // namespace bw
