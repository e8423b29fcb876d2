// Prints the cost of stretching a sound for speed steps 1, 7 and 20, and of one mixer fill with
// 1, 8 and 32 voices, with the number of allocations the fills made after warm-up.
#include "audio/audio_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <numbers>

#include "audio/dsp.h"
#include "audio/mixer.h"
#include "audio/stretch.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(size_t size) {
  allocations++;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace bw {
namespace {

using Clock = std::chrono::steady_clock;

// A bell-like test sound of 50,273 samples (1.14 s): three decaying partials over a noise burst.
std::vector<float> test_sound() {
  std::vector<float> v(50273);
  uint32_t state = 1;
  for (size_t i = 0; i < v.size(); ++i) {
    const double t = static_cast<double>(i) / SAMPLE_RATE;
    state = state * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(state >> 8) / 8388608.0 - 1.0) * std::exp(-t * 30);
    double tone = 0;
    for (double hz : {523.25, 1046.5, 1567.98}) tone += std::sin(2 * std::numbers::pi * hz * t);
    v[i] = static_cast<float>(0.25 * tone * std::exp(-t * 3) + 0.2 * noise);
  }
  return v;
}

// A device that always has room for a whole buffer and throws the frames away.
class NullStream : public AudioOutputStream {
 public:
  explicit NullStream(uint32_t frames) : frames_(frames) {}
  const std::string& device_id() const override { return id_; }
  uint32_t buffer_frames() const override { return frames_; }
  Result<uint32_t> padding() override { return 0u; }
  Result<void> write(std::span<const float>, uint32_t) override { return {}; }
  Result<void> start() override { return {}; }
  Result<void> stop() override { return {}; }
  Result<void> reset() override { return {}; }
  void wait(std::chrono::milliseconds) override {}

 private:
  std::string id_ = "null";
  uint32_t frames_;
};

void bench_stretch() {
  const auto sound = test_sound();
  std::printf("stretch of a %zu-sample sound (%.2f s):\n", sound.size(),
              static_cast<double>(sound.size()) / SAMPLE_RATE);
  for (uint32_t step : {1u, 7u, 20u}) {
    const double s = speed_factor_for_step(step);
    double best_ms = 1e9;
    size_t out = 0;
    for (int run = 0; run < 3; ++run) {
      const auto t0 = Clock::now();
      out = stretch_sound(sound, s).size();
      best_ms =
          std::min(best_ms, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::printf("  step %2u (x%.2f): %7.1f ms -> %zu samples\n", step, s, best_ms, out);
  }
}

void bench_mixer() {
  auto sound = make_sound_buffer(std::vector<float>(SAMPLE_RATE * 60, 0.01f));
  for (uint32_t frames : {441u, 1056u}) {
    std::printf("mixer fill of %u frames:\n", frames);
    for (int count : {1, 8, 32}) {
      Mixer mixer;
      NullStream stream(frames);
      std::vector<float> scratch;
      mixer.voices.reserve(64);
      // Voices start inside the sound so that the fade-in path runs as well.
      for (int v = 0; v < count; ++v) {
        push_voice(mixer, Voice{sound, size_t(v) * 37, size_t(v) * 37, 0.5f});
      }
      for (int i = 0; i < 50; ++i) (void)mixer_fill(stream, mixer, scratch);
      constexpr int FILLS = 2000;
      const long before = allocations.load();
      const auto t0 = Clock::now();
      for (int i = 0; i < FILLS; ++i) (void)mixer_fill(stream, mixer, scratch);
      const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / FILLS;
      std::printf("  %2d voices: %8.0f ns per fill, %ld allocations in %d fills\n", count, ns,
                  allocations.load() - before, FILLS);
    }
  }
}

}  // namespace
}  // namespace bw

int main() {
  bw::bench_stretch();
  bw::bench_mixer();
  return 0;
}
