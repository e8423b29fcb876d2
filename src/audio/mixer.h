#pragma once
// The voices that play and their mix into the stereo frames of the output stream.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/audio_backend.h"
#include "base/result.h"

namespace bw {

// Rendered mono samples at SAMPLE_RATE, shared by the sound bank and every voice that plays
// them; immutable once shared, freed with its last holder.
using SoundBuffer = std::shared_ptr<const std::vector<float>>;

inline SoundBuffer make_sound_buffer(std::vector<float> samples) {
  return std::make_shared<const std::vector<float>>(std::move(samples));
}

// Length of the linear fade-in of a voice that starts inside its sound (3 ms).
inline constexpr size_t VOICE_FADE_IN_SAMPLES = 132;

struct Voice {
  SoundBuffer samples;
  size_t pos = 0;        // next sample to play, at most the length of samples
  size_t fade_from = 0;  // where the fade-in begins; 0 = none
  float gain = 1.0f;     // at most 1
};

struct Mixer {
  std::mutex mutex;
  std::vector<Voice> voices;  // in order of arrival
  std::condition_variable voices_ready;
};

void push_voice(Mixer& mixer, Voice voice);

// Mixes what the device has room for into `scratch` and writes it to the stream. Returns whether
// voices remain; writes nothing at all when no voice plays or the device buffer is full.
Result<bool> mixer_fill(AudioOutputStream& stream, Mixer& mixer, std::vector<float>& scratch);

}  // namespace bw
