// What the output stream costs a sound's start and the program's idle time, on the real sound
// server (run it where PulseAudio or PipeWire answers, e.g. in scripts/test-session.sh's session):
//   - opened at the play: a new connection and stream (what the first sound of a run waited
//     for while the stream was opened on the first voice);
//   - opened ahead, stopped: the sound is written and the stream started;
//   - kept running, fed with silence: the sound would only be mixed into the next write.
// For each: the time from the sound to its first frames queued on a running stream, and, idle,
// the wake-ups and CPU of the thread holding the stream and the sound server's CPU.
//
//   bench_audio_start [--seconds N] [--starts N]

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_output.h"
#include "audio/dsp.h"
#include "audio/pulse_backend.h"
#include "bench_timing.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Voluntary context switches and CPU seconds of the calling thread so far.
std::pair<long, double> thread_usage() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  const double cpu = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                     double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  return {u.ru_nvcsw, cpu};
}

// The sound server's CPU seconds so far (the first process named pulseaudio or pipewire*); -1
// when there is none to read.
double server_cpu_s() {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (!std::getline(comm, name)) continue;
    if (name != "pulseaudio" && name.rfind("pipewire", 0) != 0) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14 || i == 15) ticks += std::atol(field.c_str());
    }
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
  }
  return -1;
}

std::vector<float> click_frames(uint32_t frames) {
  std::vector<float> v(size_t(frames) * 2);
  for (size_t i = 0; i < v.size(); ++i) v[i] = (i / 2) % 40 < 20 ? 0.2f : -0.2f;
  return v;
}

// Writes what the stream has room for; false on a stream error.
bool top_up(bw::AudioOutputStream& stream, const std::vector<float>& frames) {
  auto padding = stream.padding();
  if (!padding) return false;
  const uint32_t room = stream.buffer_frames() - std::min(*padding, stream.buffer_frames());
  if (room == 0) return true;
  return stream.write(frames, std::min<uint32_t>(room, uint32_t(frames.size() / 2))).ok();
}

struct Idle {
  double wakeups_per_s = 0;
  double thread_cpu_pct = 0;
  double server_cpu_pct = -1;
};

// Runs `body` for `seconds` on this thread and reads what it cost.
template <class F>
Idle measure_idle(double seconds, F&& body) {
  const auto [switches0, cpu0] = thread_usage();
  const double server0 = server_cpu_s();
  const auto t0 = Clock::now();
  body(t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
  const double spent = ms_since(t0) / 1000.0;
  const auto [switches1, cpu1] = thread_usage();
  const double server1 = server_cpu_s();
  Idle idle;
  idle.wakeups_per_s = double(switches1 - switches0) / spent;
  idle.thread_cpu_pct = 100.0 * (cpu1 - cpu0) / spent;
  if (server0 >= 0 && server1 >= 0) idle.server_cpu_pct = 100.0 * (server1 - server0) / spent;
  return idle;
}

void print_row(const char* name, const std::vector<double>& start_ms, const Idle& idle) {
  std::printf("  %-34s %8.2f %8.2f %8.2f %9.1f %8.2f %8.2f\n", name, bw::percentile(start_ms, 0.5),
              bw::percentile(start_ms, 0.95), bw::percentile(start_ms, 1.0), idle.wakeups_per_s,
              idle.thread_cpu_pct, idle.server_cpu_pct);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  int starts = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--starts") == 0) starts = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::vector<float> sound = click_frames(441);
  const std::vector<float> silence(sound.size(), 0.0f);
  auto made = bw::create_pulse_backend();
  if (!made) {
    std::fprintf(stderr, "no sound server: %s\n", made.error().c_str());
    return 1;
  }
  std::unique_ptr<bw::AudioBackend> backend = std::move(made).value();

  // Opened at the play: a backend and stream of its own each time, as for a run's first sound.
  std::vector<double> opened_at_play;
  for (int i = 0; i < starts; ++i) {
    auto fresh = bw::create_pulse_backend();
    if (!fresh) return 1;
    const auto t0 = Clock::now();
    auto stream = (*fresh)->open_default();
    if (!stream || !top_up(**stream, sound) || !(*stream)->start()) {
      std::fprintf(stderr, "the stream did not open\n");
      return 1;
    }
    opened_at_play.push_back(ms_since(t0));
  }
  // Idle without a stream is the thread asleep on the mixer's condition variable.
  const Idle asleep =
      measure_idle(seconds, [](Clock::time_point until) { std::this_thread::sleep_until(until); });

  // Opened ahead and stopped: the sound is written and the stream started.
  auto opened = backend->open_default();
  if (!opened) {
    std::fprintf(stderr, "the stream did not open: %s\n", opened.error().c_str());
    return 1;
  }
  bw::AudioOutputStream& stream = **opened;
  std::vector<double> started;
  for (int i = 0; i < starts; ++i) {
    const auto t0 = Clock::now();
    if (!top_up(stream, sound) || !stream.start()) return 1;
    started.push_back(ms_since(t0));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    (void)stream.stop();
    (void)stream.reset();
  }
  const Idle corked =
      measure_idle(seconds, [](Clock::time_point until) { std::this_thread::sleep_until(until); });

  // Kept running on silence, as the output loop feeds a playing stream.
  if (!top_up(stream, silence) || !stream.start()) return 1;
  const Idle fed = measure_idle(seconds, [&](Clock::time_point until) {
    while (Clock::now() < until) {
      stream.wait(bw::OUTPUT_WAIT_TIMEOUT);
      (void)top_up(stream, silence);
    }
  });
  // A sound then goes into the next write: measured as the wait for it.
  std::vector<double> mixed_in;
  for (int i = 0; i < starts; ++i) {
    const auto t0 = Clock::now();
    stream.wait(bw::OUTPUT_WAIT_TIMEOUT);
    if (!top_up(stream, sound)) return 1;
    mixed_in.push_back(ms_since(t0));
  }
  (void)stream.stop();

  std::printf(
      "output stream start and idle cost, buffer %u frames (%.1f ms), %.0f s idle each, load %s\n",
      stream.buffer_frames(), stream.buffer_frames() * 1000.0 / bw::SAMPLE_RATE, seconds,
      bw::load_average().c_str());
  std::printf("  %-34s %8s %8s %8s %9s %8s %8s\n", "", "start ms", "p95", "max", "wakes/s",
              "thread%", "server%");
  print_row("opened at the play", opened_at_play, asleep);
  print_row("opened ahead, stopped (chosen)", started, corked);
  print_row("kept running on silence", mixed_in, fed);
  return 0;
}
