#pragma once
// A scriptable sound device for tests of the output thread and the mixer. The device "plays"
// frames_per_wait frames on every wait(), without real time passing beyond a millisecond.

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "audio/audio_backend.h"

namespace bw {

struct FakeAudioDevice {
  std::mutex mutex;
  std::optional<std::string> default_id = std::string("fake-0");
  uint32_t buffer_frames = 441;
  uint32_t frames_per_wait = 441;
  // Called under the mutex with the operation's name ("open", "padding", "write", "start",
  // "stop", "reset"); an answer fails that operation with the text.
  std::function<std::optional<std::string>(const std::string& op)> fault;

  int opens = 0;
  int closes = 0;
  int starts = 0;
  int stops = 0;
  int resets = 0;
  bool device_hint = false;
  std::vector<std::string> opened_ids;
  std::vector<uint32_t> queued_at_stop;  // frames still queued at each stop()
  std::vector<float> written;            // every frame written, interleaved, across all streams
  uint32_t queued = 0;                   // frames on the device not yet played
  bool started = false;

  std::optional<std::string> check(const std::string& op) {
    return fault ? fault(op) : std::nullopt;
  }
};

class FakeAudioStream : public AudioOutputStream {
 public:
  FakeAudioStream(std::shared_ptr<FakeAudioDevice> device, std::string id, uint32_t frames)
      : device_(std::move(device)), id_(std::move(id)), frames_(frames) {}
  ~FakeAudioStream() override {
    std::lock_guard<std::mutex> lock(device_->mutex);
    device_->closes++;
    device_->started = false;
    device_->queued = 0;
  }
  const std::string& device_id() const override { return id_; }
  uint32_t buffer_frames() const override { return frames_; }
  Result<uint32_t> padding() override {
    std::lock_guard<std::mutex> lock(device_->mutex);
    if (auto e = device_->check("padding")) return Err(*e);
    return device_->queued;
  }
  Result<void> write(std::span<const float> interleaved, uint32_t frames) override {
    std::lock_guard<std::mutex> lock(device_->mutex);
    if (auto e = device_->check("write")) return Err(*e);
    if (device_->queued + frames > frames_) return Err("overrun");
    device_->written.insert(device_->written.end(), interleaved.begin(),
                            interleaved.begin() + size_t{2} * frames);
    device_->queued += frames;
    return {};
  }
  Result<void> start() override { return set_started(true, "start", device_->starts); }
  Result<void> stop() override { return set_started(false, "stop", device_->stops); }
  Result<void> reset() override {
    std::lock_guard<std::mutex> lock(device_->mutex);
    if (auto e = device_->check("reset")) return Err(*e);
    device_->resets++;
    device_->queued = 0;
    return {};
  }
  void wait(std::chrono::milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> lock(device_->mutex);
    if (device_->started) device_->queued -= std::min(device_->queued, device_->frames_per_wait);
  }

 private:
  Result<void> set_started(bool on, const char* op, int& counter) {
    std::lock_guard<std::mutex> lock(device_->mutex);
    if (auto e = device_->check(op)) return Err(*e);
    counter++;
    if (!on) device_->queued_at_stop.push_back(device_->queued);
    device_->started = on;
    return {};
  }

  std::shared_ptr<FakeAudioDevice> device_;
  std::string id_;
  uint32_t frames_;
};

class FakeAudioBackend : public AudioBackend {
 public:
  explicit FakeAudioBackend(std::shared_ptr<FakeAudioDevice> device) : device_(std::move(device)) {}
  std::optional<std::string> default_device_id() override {
    std::lock_guard<std::mutex> lock(device_->mutex);
    return device_->default_id;
  }
  Result<std::unique_ptr<AudioOutputStream>> open_default() override {
    std::lock_guard<std::mutex> lock(device_->mutex);
    if (auto e = device_->check("open")) return Err(*e);
    if (!device_->default_id) return Err("no output device");
    device_->opens++;
    device_->opened_ids.push_back(*device_->default_id);
    device_->queued = 0;
    std::unique_ptr<AudioOutputStream> stream =
        std::make_unique<FakeAudioStream>(device_, *device_->default_id, device_->buffer_frames);
    return stream;
  }
  bool take_device_hint() override {
    std::lock_guard<std::mutex> lock(device_->mutex);
    return std::exchange(device_->device_hint, false);
  }

 private:
  std::shared_ptr<FakeAudioDevice> device_;
};

}  // namespace bw
