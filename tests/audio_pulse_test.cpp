// The output thread against a real PulseAudio daemon with null sinks (scripts/test-session.sh
// starts one). One test case, so that its changes of the default sink never meet another case
// running in parallel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>
#include <thread>

#include "audio/audio_output.h"
#include "audio/dsp.h"
#include "audio/pulse_backend.h"
#include "support/wait.h"

extern char** environ;

namespace bw::audio_pulse_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Records a source as 44,100 Hz float stereo through parec.
class Recorder {
 public:
  explicit Recorder(const std::string& source) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string device = "--device=" + source;
    const char* argv[] = {"parec",        device.c_str(), "--format=float32le", "--rate=44100",
                          "--channels=2", "--raw",        "--latency-msec=10",  nullptr};
    if (posix_spawnp(&pid_, "parec", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    fd_ = fds[0];
    reader_ = std::thread([this] {
      std::vector<char> buf(8192);
      ssize_t n;
      while ((n = read(fd_, buf.data(), buf.size())) > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_.insert(bytes_.end(), buf.begin(), buf.begin() + n);
      }
    });
  }
  ~Recorder() { stop(); }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  size_t sample_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_.size() / sizeof(float);
  }
  std::vector<float> samples() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<float> out(bytes_.size() / sizeof(float));
    std::memcpy(out.data(), bytes_.data(), out.size() * sizeof(float));
    return out;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<char> bytes_;
};

// The best normalised cross-correlation of `sound` within the left channel of `stereo`.
double best_correlation(const std::vector<float>& stereo, const std::vector<float>& sound) {
  std::vector<double> left;
  for (size_t i = 0; i < stereo.size(); i += 2) left.push_back(stereo[i]);
  if (left.size() < sound.size()) return 0;
  size_t onset = 0;
  while (onset < left.size() && std::abs(left[onset]) < 0.01) ++onset;
  double sound_energy = 0;
  for (float v : sound) sound_energy += double(v) * v;
  double best = 0;
  const size_t from = onset > 3000 ? onset - 3000 : 0;
  for (size_t lag = from; lag <= onset + 3000 && lag + sound.size() <= left.size(); ++lag) {
    double dot = 0, energy = 0;
    for (size_t i = 0; i < sound.size(); ++i) {
      dot += left[lag + i] * sound[i];
      energy += left[lag + i] * left[lag + i];
    }
    if (energy > 0) best = std::max(best, dot / std::sqrt(energy * sound_energy));
  }
  return best;
}

std::vector<float> chirp(double seconds) {
  const size_t n = static_cast<size_t>(seconds * SAMPLE_RATE);
  std::vector<float> v(n);
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / n;
    phase += 2 * std::numbers::pi * (300 + 2700 * t) / SAMPLE_RATE;
    v[i] = static_cast<float>(0.5 * std::sin(std::numbers::pi * t) * std::sin(phase));
  }
  return v;
}

class Log {
 public:
  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  size_t count(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (auto& l : lines_) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  std::string all() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string s;
    for (auto& l : lines_) s += l + "\n";
    return s;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

::testing::AssertionResult eventually(const std::function<bool()>& pred) {
  return test::wait_until(pred, test::WAIT_LIMIT, {5ms});
}

// Whether a stream plays into the server (a corked one waits).
bool a_stream_plays() {
  return run("pactl list sink-inputs").find("Corked: no") != std::string::npos;
}

const std::string READY = "[audio] 输出设备就绪：";
const std::string INTERRUPTED = "[audio] 输出中断，重开设备：";

TEST(PulseOutput, PlaysFollowsTheDefaultSinkAndRecoversFromItsLoss) {
  if (std::system("pactl info >/dev/null 2>&1") != 0) GTEST_SKIP() << "no PulseAudio server";
  const std::string first_sink = [] {
    std::string s = run("pactl get-default-sink");
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
  }();
  ASSERT_FALSE(first_sink.empty());

  auto backend = create_pulse_backend();
  ASSERT_TRUE(backend.ok()) << backend.error();
  Mixer mixer;
  Log log;
  std::atomic<bool> stop{false};
  AudioOutputOptions options;
  options.stop = &stop;
  options.log = [&](const std::string& line) { log.add(line); };
  std::thread output([&] { run_audio_output(mixer, *backend.value(), options); });
  auto voices_done = [&] {
    std::lock_guard<std::mutex> lock(mixer.mutex);
    return mixer.voices.empty();
  };

  // 1. A known sound is heard on the sink, sample for sample, on both channels. A 10 ms buffer
  // can run dry on a machine busy with other tests, which shifts the rest of the sound; that is
  // a scheduling hiccup, not a fault of the path, so a glitched take is played again.
  const auto sound = chirp(0.6);
  double correlation = 0;
  for (int take = 0; take < 10 && correlation < 0.99; ++take) {
    Recorder recorder(first_sink + ".monitor");
    // The monitor streams silence from the moment the recorder is connected.
    ASSERT_TRUE(eventually([&] { return recorder.sample_count() > 0; }))
        << "parec recorded nothing";
    const size_t before = recorder.sample_count();
    push_voice(mixer, Voice{make_sound_buffer(sound), 0, 0, 1.0f});
    ASSERT_TRUE(eventually(voices_done));
    // The sound and 0.4 s after it, in two channels.
    const size_t enough = before + 2 * (sound.size() + SAMPLE_RATE * 2 / 5);
    ASSERT_TRUE(eventually([&] { return recorder.sample_count() >= enough; }));
    recorder.stop();
    const auto got = recorder.samples();
    correlation = best_correlation(got, sound);
    for (size_t i = 0; i + 1 < got.size(); i += 2) ASSERT_EQ(got[i], got[i + 1]) << i;
  }
  EXPECT_GE(correlation, 0.99);
  // One device, opened once; once everything has played the stream is stopped (corked) but
  // stays open.
  EXPECT_EQ(log.count(READY), 1u) << log.all();
  EXPECT_TRUE(eventually([] {
    return run("pactl list sink-inputs").find("Corked: yes") != std::string::npos;
  })) << run("pactl list sink-inputs");

  // 2. A new default sink takes over within a second, while a sound plays.
  const std::string alt = "bw_alt_" + std::to_string(getpid());
  const std::string module =
      run("pactl load-module module-null-sink sink_name=" + alt + " norewinds=1");
  ASSERT_FALSE(module.empty());
  std::vector<float> hum(SAMPLE_RATE * 6);
  for (size_t i = 0; i < hum.size(); ++i) {
    hum[i] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 220 * i / SAMPLE_RATE));
  }
  push_voice(mixer, Voice{make_sound_buffer(hum), 0, 0, 1.0f});
  ASSERT_TRUE(eventually(a_stream_plays)) << run("pactl list sink-inputs");
  const size_t ready_before = log.count(READY);
  run("pactl set-default-sink " + alt);
  const auto switched_at = Clock::now();
  EXPECT_TRUE(eventually([&] { return log.count(READY) > ready_before; })) << log.all();
  EXPECT_LT(Clock::now() - switched_at, 1000ms);
  EXPECT_EQ(log.count(INTERRUPTED), 0u) << log.all();

  // 3. The sink goes away under the stream: the interruption is reported and playback resumes
  // on the default sink the server falls back to.
  ASSERT_TRUE(eventually(a_stream_plays)) << run("pactl list sink-inputs");
  const size_t ready_mid = log.count(READY);
  run("pactl unload-module " + module);
  EXPECT_TRUE(eventually([&] { return log.count(INTERRUPTED) == 1; })) << log.all();
  EXPECT_TRUE(eventually([&] { return log.count(READY) > ready_mid; })) << log.all();
  EXPECT_FALSE(voices_done());  // the sound went on
  ASSERT_TRUE(eventually(voices_done));

  stop = true;
  wake_audio_output(mixer);
  output.join();
  run("pactl set-default-sink " + first_sink);
}

}  // namespace
}  // namespace bw::audio_pulse_test
