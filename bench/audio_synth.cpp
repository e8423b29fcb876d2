// Synthesis cost per sound id: time to render and finish each built sound (best of a few runs),
// its real-time factor (seconds of audio per second of CPU) and the worst time to stretch it for
// a set of speed steps (median of the runs), beside the same for the one-candidate-at-a-time
// form of the stretch; then totals over all ids, the slowest ids and the worst stretch. With
// --wav DIR, also writes every built sound as a 32-bit float WAV file for listening.
//
//   bench_audio_synth [--runs N] [--steps 1,7,10,20 | --steps all | --steps none] [--slowest N]
//                     [--wav DIR]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/dsp.h"
#include "audio/stretch.h"
#include "support/wsola_reference.h"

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

// Speed steps to stretch each sound for: "all" (1 ... 20), "none", or a comma-separated list.
std::vector<int> parse_steps(const char* text) {
  std::vector<int> steps;
  if (std::strcmp(text, "none") == 0) return steps;
  if (std::strcmp(text, "all") == 0) {
    for (int step = 1; step <= 20; ++step) steps.push_back(step);
    return steps;
  }
  for (const char* p = text; *p != '\0';) {
    char* end = nullptr;
    const long step = std::strtol(p, &end, 10);
    if (end == p) break;
    if (step >= 1 && step <= 20) steps.push_back(static_cast<int>(step));
    p = *end == ',' ? end + 1 : end;
  }
  return steps;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Measured {
  std::string id;
  double audio_s = 0.0;
  double synth_s = 0.0;
};

struct WorstStretch {
  std::string id;
  int step = 0;
  double seconds = -1.0;
  double before_seconds = 0.0;
  size_t from = 0, to = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// The median time of `runs` calls of `stretch`, and the length it made.
template <typename Stretch>
std::pair<double, size_t> time_stretch(Stretch stretch, int runs) {
  std::vector<double> took;
  size_t length = 0;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    length = stretch().size();
    took.push_back(seconds_since(start));
  }
  return {median(std::move(took)), length};
}

}  // namespace

int main(int argc, char** argv) {
  std::string wav_dir;
  int runs = 3;
  size_t slowest_count = 5;
  std::vector<int> steps = {1, 7, 10, 20};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--wav") == 0 && i + 1 < argc) wav_dir = argv[++i];
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--steps") == 0 && i + 1 < argc) steps = parse_steps(argv[++i]);
    if (std::strcmp(argv[i], "--slowest") == 0 && i + 1 < argc)
      slowest_count = static_cast<size_t>(std::max(1, std::atoi(argv[++i])));
  }

  std::printf("%-22s %8s %8s %9s %8s %9s %9s %11s %10s\n", "id", "samples", "audio_s", "synth_ms", "rtf",
              "peak", "rms", "stretch_ms", "before_ms");
  std::vector<Measured> measured;
  std::vector<std::string> missing;
  WorstStretch worst;
  std::vector<double> stretch_times, before_times;
  for (const bw::SoundEntry& entry : bw::sound_table()) {
    std::vector<float> samples;
    double best = 1e300;
    bool ok = true;
    for (int r = 0; r < runs && ok; ++r) {
      const auto start = std::chrono::steady_clock::now();
      std::optional<std::vector<float>> out = bw::synthesize_sound(entry.id);
      const double took = seconds_since(start);
      if (!out) {
        ok = false;
        break;
      }
      best = std::min(best, took);
      samples = std::move(*out);
    }
    const std::string id(entry.id);
    if (!ok) {
      std::printf("%-22s %8s\n", id.c_str(), "(not built)");
      missing.push_back(id);
      continue;
    }
    double peak = 0.0;
    double energy = 0.0;
    for (float s : samples) {
      peak = std::max(peak, static_cast<double>(std::abs(s)));
      energy += static_cast<double>(s) * s;
    }
    // The worst stretch of this sound over the chosen speed steps, each the median of the runs.
    double id_worst = 0.0, id_worst_before = 0.0;
    for (int step : steps) {
      const double factor = 1.0 + 0.05 * step;
      const auto [took, length] =
          time_stretch([&] { return bw::stretch_sound(samples, factor); }, runs);
      const double before =
          time_stretch([&] { return bw::reference::stretch_sound(samples, factor); }, runs).first;
      id_worst = std::max(id_worst, took);
      id_worst_before = std::max(id_worst_before, before);
      stretch_times.push_back(took);
      before_times.push_back(before);
      if (took > worst.seconds) worst = {id, step, took, before, samples.size(), length};
    }
    const double audio = static_cast<double>(samples.size()) / bw::SAMPLE_RATE;
    std::printf("%-22s %8zu %8.3f %9.2f %8.1f %9.6f %9.6f %11.2f %10.2f\n", id.c_str(),
                samples.size(), audio, best * 1000.0, audio / best, peak,
                std::sqrt(energy / samples.size()), id_worst * 1000.0, id_worst_before * 1000.0);
    measured.push_back({id, audio, best});
    if (!wav_dir.empty() && !write_wav(wav_dir + "/" + id + ".wav", samples)) {
      std::fprintf(stderr, "cannot write %s/%s.wav\n", wav_dir.c_str(), id.c_str());
      return 1;
    }
  }

  double total_audio = 0.0;
  double total_cpu = 0.0;
  for (const Measured& m : measured) {
    total_audio += m.audio_s;
    total_cpu += m.synth_s;
  }
  std::printf(
      "\nsynthesis: %zu of %zu ids, %.3f s of audio in %.1f ms (best of %d each), "
      "real-time factor %.1f\n",
      measured.size(), bw::sound_table().size(), total_audio, total_cpu * 1000.0, runs,
      total_cpu > 0 ? total_audio / total_cpu : 0.0);
  if (!missing.empty()) {
    std::printf("not built:");
    for (const std::string& id : missing) std::printf(" %s", id.c_str());
    std::printf("\n");
  }

  std::vector<Measured> slowest = measured;
  std::sort(slowest.begin(), slowest.end(),
            [](const Measured& a, const Measured& b) { return a.synth_s > b.synth_s; });
  slowest.resize(std::min(slowest.size(), slowest_count));
  std::printf("slowest to synthesize:\n");
  for (const Measured& m : slowest) {
    std::printf("  %-22s %8.2f ms for %.3f s, real-time factor %.1f\n", m.id.c_str(),
                m.synth_s * 1000.0, m.audio_s, m.audio_s / m.synth_s);
  }

  if (!stretch_times.empty()) {
    std::printf("stretch: %zu stretches over steps", stretch_times.size());
    for (int step : steps) std::printf(" %d", step);
    std::printf(", median %.2f ms (one candidate at a time: %.2f ms)\n",
                median(stretch_times) * 1000.0, median(before_times) * 1000.0);
    std::printf(
        "worst stretch: %s at step %d (x%.2f), %.2f ms (one candidate at a time: %.2f ms) for "
        "%zu -> %zu samples\n",
        worst.id.c_str(), worst.step, 1.0 + 0.05 * worst.step, worst.seconds * 1000.0,
        worst.before_seconds * 1000.0, worst.from, worst.to);
  }
  return 0;
}
