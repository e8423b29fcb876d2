// Synthesis cost per sound id: time to render and finish each built sound (best of a few runs)
// and its real-time factor (seconds of audio per second of CPU). With --wav DIR, also writes
// every built sound as a 32-bit float WAV file for listening.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "audio/dsp.h"

namespace {

void put_u32(std::FILE* f, uint32_t v) {
  const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16),
                              static_cast<unsigned char>(v >> 24)};
  std::fwrite(b, 1, 4, f);
}

void put_u16(std::FILE* f, uint16_t v) {
  const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
  std::fwrite(b, 1, 2, f);
}

bool write_wav(const std::string& path, const std::vector<float>& samples) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 4);
  std::fwrite("RIFF", 1, 4, f);
  put_u32(f, 50 + data_bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put_u32(f, 18);
  put_u16(f, 3);  // IEEE float
  put_u16(f, 1);
  put_u32(f, bw::SAMPLE_RATE);
  put_u32(f, bw::SAMPLE_RATE * 4);
  put_u16(f, 4);
  put_u16(f, 32);
  put_u16(f, 0);  // no extension; float files also carry a fact chunk
  std::fwrite("fact", 1, 4, f);
  put_u32(f, 4);
  put_u32(f, static_cast<uint32_t>(samples.size()));
  std::fwrite("data", 1, 4, f);
  put_u32(f, data_bytes);
  for (float s : samples) {
    uint32_t bits;
    std::memcpy(&bits, &s, 4);
    put_u32(f, bits);
  }
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string wav_dir;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--wav") == 0 && i + 1 < argc) wav_dir = argv[++i];
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
  }

  std::printf("%-22s %8s %8s %9s %8s %9s %9s\n", "id", "samples", "audio_s", "synth_ms", "rtf",
              "peak", "rms");
  double total_audio = 0.0;
  double total_cpu = 0.0;
  int built = 0;
  for (const bw::SoundEntry& entry : bw::sound_table()) {
    std::vector<float> samples;
    double best = 1e300;
    bool ok = true;
    for (int r = 0; r < runs && ok; ++r) {
      const auto start = std::chrono::steady_clock::now();
      std::optional<std::vector<float>> out = bw::synthesize_sound(entry.id);
      const auto stop = std::chrono::steady_clock::now();
      if (!out) {
        ok = false;
        break;
      }
      best = std::min(best, std::chrono::duration<double>(stop - start).count());
      samples = std::move(*out);
    }
    const std::string id(entry.id);
    if (!ok) {
      std::printf("%-22s %8s\n", id.c_str(), "(not built)");
      continue;
    }
    double peak = 0.0;
    double energy = 0.0;
    for (float s : samples) {
      peak = std::max(peak, static_cast<double>(std::abs(s)));
      energy += static_cast<double>(s) * s;
    }
    const double audio = static_cast<double>(samples.size()) / bw::SAMPLE_RATE;
    std::printf("%-22s %8zu %8.3f %9.2f %8.1f %9.6f %9.6f\n", id.c_str(), samples.size(), audio,
                best * 1000.0, audio / best, peak, std::sqrt(energy / samples.size()));
    total_audio += audio;
    total_cpu += best;
    ++built;
    if (!wav_dir.empty() && !write_wav(wav_dir + "/" + id + ".wav", samples)) {
      std::fprintf(stderr, "cannot write %s/%s.wav\n", wav_dir.c_str(), id.c_str());
      return 1;
    }
  }
  std::printf("built %d of %zu: %.3f s of audio in %.1f ms, real-time factor %.1f\n", built,
              bw::sound_table().size(), total_audio, total_cpu * 1000.0,
              total_cpu > 0 ? total_audio / total_cpu : 0.0);
  return 0;
}
