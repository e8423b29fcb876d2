#pragma once
// The output thread: the only user of the sound device. It opens the default output device at
// once with its stream stopped, sleeps while nothing plays, keeps the device fed from the mixer
// while voices play, stops the stream when everything has played, follows the default device and
// reopens after failures.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/audio_backend.h"
#include "audio/mixer.h"

namespace bw {

inline constexpr std::chrono::milliseconds OUTPUT_WAIT_TIMEOUT{200};
inline constexpr std::chrono::milliseconds DEVICE_CHECK_INTERVAL{500};
// Longest pause between attempts to reopen a device whose streams keep failing.
inline constexpr std::chrono::milliseconds MAX_REOPEN_DELAY{2000};

struct AudioOutputOptions {
  // Receives each "[audio] " line; by default they go to standard error.
  std::function<void(const std::string&)> log;
  // Lets a test end the loop; the program's own thread runs for the life of the process.
  const std::atomic<bool>* stop = nullptr;
};

// Body of the thread "bw-audio": opens the PulseAudio backend and runs the loop on it.
void audio_output_thread(std::shared_ptr<Mixer> mixer);

// The loop on a given backend; returns only when options.stop is set.
void run_audio_output(Mixer& mixer, AudioBackend& backend, const AudioOutputOptions& options = {});

// "[audio] 输出设备就绪：缓冲 441 帧（10.0ms）"
std::string output_ready_message(uint32_t buffer_frames);

// Wakes a loop that waits for voices so it can see its stop flag (tests only).
void wake_audio_output(Mixer& mixer);

}  // namespace bw
