#include "audio/audio_output.h"

#include <pthread.h>

#include <cstdio>
#include <thread>

#include "audio/dsp.h"
#include "audio/pulse_backend.h"
#include "base/thread_priority.h"

namespace bw {
namespace {

using Clock = std::chrono::steady_clock;

void log_to_stderr(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

class OutputLoop {
 public:
  OutputLoop(Mixer& mixer, AudioBackend& backend, const AudioOutputOptions& options)
      : mixer_(mixer), backend_(backend), options_(options) {}

  void run() {
    open_ahead();
    while (wait_for_voices()) {
      if (!choose_device()) continue;
      play();
    }
  }

 private:
  bool stopping() const { return options_.stop && options_.stop->load(); }

  void log(const std::string& line) {
    if (options_.log) {
      options_.log(line);
    } else {
      log_to_stderr(line);
    }
  }

  // Idle: sleep until a voice arrives. False when a test asks the loop to end.
  bool wait_for_voices() {
    std::unique_lock<std::mutex> lock(mixer_.mutex);
    mixer_.voices_ready.wait(lock, [&] { return !mixer_.voices.empty() || stopping(); });
    return !stopping();
  }

  // The default device is opened at once, its stream stopped: the first sound then only starts
  // it instead of waiting for the sound server's connection and a new stream. Idle, the stopped
  // stream costs no wake-ups (nothing is written or waited for). A failure here is silent: no
  // sound was lost, and the first voice tries again.
  void open_ahead() {
    if (stopping()) return;
    auto opened = backend_.open_default();
    if (!opened) return;
    stream_ = std::move(opened.value());
    started_ = false;
    log(output_ready_message(stream_->buffer_frames()));
  }

  // Keeps the open stream when the default device is still the one it plays on, else opens the
  // default device. False after an open failure (the voices are then dropped).
  bool choose_device() {
    if (stream_) {
      auto id = backend_.default_device_id();
      if (id && *id == stream_->device_id()) return true;
      close_stream();
    }
    pause_before_reopen();
    auto opened = backend_.open_default();
    if (!opened) {
      // Sounds that could not play now must not start late once a device appears; they are
      // gone by the time the failure is reported.
      {
        std::lock_guard<std::mutex> lock(mixer_.mutex);
        mixer_.voices.clear();
      }
      log("[audio] 打开输出设备失败：" + opened.error());
      return false;
    }
    stream_ = std::move(opened.value());
    started_ = false;
    log(output_ready_message(stream_->buffer_frames()));
    return true;
  }

  // A stream that fails as soon as it is opened (a sound server going away) would otherwise
  // be reopened in a tight loop; the first retry is immediate, later ones wait longer each time.
  void pause_before_reopen() {
    if (failures_in_row_ < 2) return;
    const int shift = std::min(failures_in_row_ - 2, 5);
    auto delay = std::min(std::chrono::milliseconds(100 << shift), MAX_REOPEN_DELAY);
    const auto until = Clock::now() + delay;
    while (Clock::now() < until && !stopping()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  void close_stream() {
    if (stream_ && started_) (void)stream_->stop();
    stream_.reset();
    started_ = false;
  }

  void fail(const std::string& error) {
    log("[audio] 输出中断，重开设备：" + error);
    close_stream();
    failures_in_row_++;
  }

  void play() {
    auto filled = mixer_fill(*stream_, mixer_, scratch_);
    if (!filled) return fail(filled.error());
    if (!started_) {
      if (auto r = stream_->start(); !r) return fail(r.error());
      started_ = true;
    }
    auto last_check = Clock::now();
    while (!stopping()) {
      stream_->wait(OUTPUT_WAIT_TIMEOUT);
      filled = mixer_fill(*stream_, mixer_, scratch_);
      if (!filled) return fail(filled.error());
      failures_in_row_ = 0;
      if (!*filled) {
        auto padding = stream_->padding();
        if (!padding) return fail(padding.error());
        if (*padding == 0) return idle_stop();
      }
      const auto now = Clock::now();
      const bool hinted = backend_.take_device_hint();
      if (hinted || now - last_check >= DEVICE_CHECK_INTERVAL) {
        last_check = now;
        auto id = backend_.default_device_id();
        if (id && *id != stream_->device_id()) {
          // The voices keep their positions and continue on the new device.
          close_stream();
          return;
        }
      }
    }
  }

  // Everything has played: stop, but keep the stream open for the next sound.
  void idle_stop() {
    if (auto r = stream_->stop(); !r) return fail(r.error());
    if (auto r = stream_->reset(); !r) return fail(r.error());
    started_ = false;
  }

  Mixer& mixer_;
  AudioBackend& backend_;
  const AudioOutputOptions& options_;
  std::unique_ptr<AudioOutputStream> stream_;
  bool started_ = false;
  int failures_in_row_ = 0;
  std::vector<float> scratch_;
};

}  // namespace

std::string output_ready_message(uint32_t buffer_frames) {
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.1f", buffer_frames / static_cast<double>(SAMPLE_RATE) * 1000.0);
  return "[audio] 输出设备就绪：缓冲 " + std::to_string(buffer_frames) + " 帧（" + ms + "ms）";
}

void run_audio_output(Mixer& mixer, AudioBackend& backend, const AudioOutputOptions& options) {
  OutputLoop(mixer, backend, options).run();
}

void wake_audio_output(Mixer& mixer) {
  { std::lock_guard<std::mutex> lock(mixer.mutex); }
  mixer.voices_ready.notify_all();
}

void audio_output_thread(std::shared_ptr<Mixer> mixer) {
  // A sound server's stream wants its next samples on time, however busy the machine.
  (void)prioritize_this_thread(ThreadPriority::Realtime);
  auto backend = create_pulse_backend();
  if (!backend) {
    log_to_stderr("[audio] 无法创建设备枚举器：" + backend.error());
    return;
  }
  run_audio_output(*mixer, *backend.value());
}

}  // namespace bw
