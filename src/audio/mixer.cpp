#include "audio/mixer.h"

#include <algorithm>

namespace bw {

void push_voice(Mixer& mixer, Voice voice) {
  {
    std::lock_guard<std::mutex> lock(mixer.mutex);
    mixer.voices.push_back(std::move(voice));
  }
  mixer.voices_ready.notify_one();
}

Result<bool> mixer_fill(AudioOutputStream& stream, Mixer& mixer, std::vector<float>& scratch) {
  auto padding = stream.padding();
  if (!padding) return Err(padding.error());

  uint32_t frames = 0;
  bool voices_remain = false;
  {
    std::lock_guard<std::mutex> lock(mixer.mutex);
    if (mixer.voices.empty()) return false;
    const uint32_t buffer_frames = stream.buffer_frames();
    if (*padding >= buffer_frames) return true;
    frames = buffer_frames - *padding;
    // assign() keeps the capacity, so steady playback allocates nothing here.
    scratch.assign(size_t{2} * frames, 0.0f);

    for (Voice& voice : mixer.voices) {
      const std::vector<float>& samples = *voice.samples;
      const size_t count = std::min<size_t>(frames, samples.size() - voice.pos);
      const size_t fade_end = voice.fade_from + VOICE_FADE_IN_SAMPLES;
      for (size_t j = 0; j < count; ++j) {
        const size_t i = voice.pos + j;
        float v = samples[i] * voice.gain;
        if (voice.fade_from != 0 && voice.fade_from <= i && i < fade_end) {
          v *= static_cast<float>(i - voice.fade_from) / static_cast<float>(VOICE_FADE_IN_SAMPLES);
        }
        scratch[2 * j] += v;
        scratch[2 * j + 1] += v;
      }
      voice.pos += count;
    }
    std::erase_if(mixer.voices,
                  [](const Voice& voice) { return voice.pos >= voice.samples->size(); });
    // A NaN from a broken sound is silenced here rather than handed to the device.
    for (float& s : scratch) s = s > 1.0f ? 1.0f : s < -1.0f ? -1.0f : s == s ? s : 0.0f;
    voices_remain = !mixer.voices.empty();
  }

  if (auto written = stream.write(scratch, frames); !written) return Err(written.error());
  return voices_remain;
}

}  // namespace bw
