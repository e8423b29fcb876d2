#include "audio/audio_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "audio/fake_audio_backend.h"
#include "support/wait.h"

namespace bw {
namespace {

using namespace std::chrono_literals;

::testing::AssertionResult eventually(const std::function<bool()>& pred) {
  return test::wait_until(pred, test::WAIT_LIMIT, {1ms});
}

SoundBuffer ramp(size_t n) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i + 1) / static_cast<float>(n + 1);
  return make_sound_buffer(std::move(v));
}

class OutputLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.stop = &stop_;
    options_.log = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(log_mutex_);
      lines_.push_back(line);
    };
    thread_ = std::thread([this] { run_audio_output(*mixer_, backend_, options_); });
    // The device is opened at start, before any sound.
    ASSERT_TRUE(eventually([&] {
      std::lock_guard<std::mutex> lock(device_->mutex);
      return device_->opens == 1;
    }));
  }
  void TearDown() override {
    stop_ = true;
    wake_audio_output(*mixer_);
    thread_.join();
  }

  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(log_mutex_);
    return lines_;
  }
  size_t lines_starting(const std::string& prefix) {
    size_t n = 0;
    for (auto& l : lines()) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  bool voices_done() {
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    return mixer_->voices.empty();
  }
  template <class F>
  auto with_device(F f) {
    std::lock_guard<std::mutex> lock(device_->mutex);
    return f(*device_);
  }
  // The left channel of everything the device received.
  std::vector<float> heard() {
    return with_device([](FakeAudioDevice& d) {
      std::vector<float> out;
      for (size_t i = 0; i < d.written.size(); i += 2) out.push_back(d.written[i]);
      return out;
    });
  }

  std::shared_ptr<FakeAudioDevice> device_ = std::make_shared<FakeAudioDevice>();
  FakeAudioBackend backend_{device_};
  std::shared_ptr<Mixer> mixer_ = std::make_shared<Mixer>();
  std::atomic<bool> stop_{false};
  AudioOutputOptions options_;
  std::mutex log_mutex_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

const std::string READY = "[audio] 输出设备就绪：";
const std::string OPEN_FAILED = "[audio] 打开输出设备失败：";
const std::string INTERRUPTED = "[audio] 输出中断，重开设备：";

TEST(OutputMessages, ReadyLineShowsFramesAndMilliseconds) {
  EXPECT_EQ(output_ready_message(441), "[audio] 输出设备就绪：缓冲 441 帧（10.0ms）");
  EXPECT_EQ(output_ready_message(1056), "[audio] 输出设备就绪：缓冲 1056 帧（23.9ms）");
}

TEST_F(OutputLoopTest, TwoSoundsOnOneDeviceOpenItOnceAndStopBetween) {
  std::this_thread::sleep_for(20ms);
  with_device([](FakeAudioDevice& d) {
    EXPECT_EQ(d.starts, 0) << "opened stopped: nothing is written or started before a sound";
    EXPECT_TRUE(d.written.empty());
    return 0;
  });
  EXPECT_EQ(lines_starting(READY), 1u);
  auto sound = ramp(5000);
  push_voice(*mixer_, Voice{sound, 0, 0, 1.0f});
  ASSERT_TRUE(eventually([&] { return with_device([](auto& d) { return d.stops == 1; }); }));
  push_voice(*mixer_, Voice{sound, 0, 0, 1.0f});
  ASSERT_TRUE(eventually([&] { return with_device([](auto& d) { return d.stops == 2; }); }));
  with_device([](FakeAudioDevice& d) {
    EXPECT_EQ(d.opens, 1);
    EXPECT_EQ(d.closes, 0);
    EXPECT_EQ(d.starts, 2);
    EXPECT_EQ(d.resets, 2);
    // The stream is stopped only once the device has played every queued frame.
    for (uint32_t q : d.queued_at_stop) EXPECT_EQ(q, 0u);
    return 0;
  });
  EXPECT_EQ(lines_starting(READY), 1u);
  EXPECT_EQ(lines().size(), 1u);
  auto got = heard();
  ASSERT_GE(got.size(), 10000u);
  for (size_t i = 0; i < 5000; ++i) ASSERT_EQ(got[i], (*sound)[i]) << i;
}

TEST_F(OutputLoopTest, DefaultDeviceChangeReopensSilentlyAndTheSoundContinues) {
  with_device([](FakeAudioDevice& d) { return d.frames_per_wait = 44; });  // about real time
  auto sound = ramp(44100 * 3);
  push_voice(*mixer_, Voice{sound, 0, 0, 1.0f});
  ASSERT_TRUE(eventually([&] { return heard().size() > 4410; }));
  const auto changed_at = std::chrono::steady_clock::now();
  with_device([](FakeAudioDevice& d) { return d.default_id = "fake-1"; });
  ASSERT_TRUE(eventually([&] { return with_device([](auto& d) { return d.opens == 2; }); }));
  // Polled every 500 ms while playing.
  EXPECT_LT(std::chrono::steady_clock::now() - changed_at, 900ms);
  ASSERT_TRUE(eventually([&] { return voices_done(); }));
  with_device([](FakeAudioDevice& d) {
    EXPECT_EQ(d.opened_ids, (std::vector<std::string>{"fake-0", "fake-1"}));
    return 0;
  });
  EXPECT_EQ(lines_starting(READY), 2u);
  EXPECT_EQ(lines_starting(INTERRUPTED), 0u);
  // Frames queued on the old device are lost with it; the voice itself never skips or repeats.
  auto got = heard();
  size_t expect = 0;
  for (float v : got) {
    if (v == 0.0f) continue;
    ASSERT_EQ(v, (*sound)[expect]) << expect;
    ++expect;
  }
  EXPECT_EQ(expect, sound->size());
}

TEST_F(OutputLoopTest, DefaultDeviceChangedWhileIdleIsNoticedByTheNextSound) {
  push_voice(*mixer_, Voice{ramp(1000), 0, 0, 1.0f});
  ASSERT_TRUE(eventually([&] { return with_device([](auto& d) { return d.stops == 1; }); }));
  with_device([](FakeAudioDevice& d) { return d.default_id = "fake-1"; });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(with_device([](auto& d) { return d.opens; }), 1);
  push_voice(*mixer_, Voice{ramp(1000), 0, 0, 1.0f});
  ASSERT_TRUE(eventually([&] { return with_device([](auto& d) { return d.stops == 2; }); }));
  with_device([](FakeAudioDevice& d) {
    EXPECT_EQ(d.opened_ids, (std::vector<std::string>{"fake-0", "fake-1"}));
    EXPECT_EQ(d.closes, 1);
    return 0;
  });
  EXPECT_EQ(lines_starting(READY), 2u);
}

TEST_F(OutputLoopTest, ServerHintChecksTheDefaultDeviceAtOnce) {
  with_device([](FakeAudioDevice& d) { return d.frames_per_wait = 44; });
  push_voice(*mixer_, Voice{ramp(44100 * 2), 0, 0, 1.0f});
  ASSERT_TRUE(eventually([&] { return heard().size() > 441; }));
  const auto changed_at = std::chrono::steady_clock::now();
  with_device([](FakeAudioDevice& d) {
    d.default_id = "fake-1";
    return d.device_hint = true;
  });
  ASSERT_TRUE(eventually([&] { return with_device([](auto& d) { return d.opens == 2; }); }));
  EXPECT_LT(std::chrono::steady_clock::now() - changed_at, 300ms);
}

TEST_F(OutputLoopTest, OpenFailureDropsTheVoicesAndTheNextVoiceTriesAgain) {
  // The device opened at start went away.
  with_device([](FakeAudioDevice& d) { return d.default_id = std::nullopt; });
  push_voice(*mixer_, Voice{ramp(1000), 0, 0, 1.0f});
  push_voice(*mixer_, Voice{ramp(1000), 0, 0, 1.0f});
  // The second voice may come after the first failed attempt and try once more itself.
  ASSERT_TRUE(eventually([&] { return voices_done() && lines_starting(OPEN_FAILED) >= 1; }));
  const size_t failures = lines_starting(OPEN_FAILED);
  EXPECT_LE(failures, 2u);
  EXPECT_EQ(lines().back(), "[audio] 打开输出设备失败：no output device");

  with_device([](FakeAudioDevice& d) { return d.default_id = "fake-0"; });
  push_voice(*mixer_, Voice{ramp(1000), 0, 0, 1.0f});
  ASSERT_TRUE(eventually([&] { return with_device([](auto& d) { return d.stops == 1; }); }));
  auto got = heard();
  // Only the new voice: nothing plays late.
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](float v) { return v != 0.0f; }), 1000);
  EXPECT_EQ(lines_starting(READY), 2u);
}

TEST(OutputLoopStart, WithoutADeviceAtStartNothingIsSaidUntilASoundTries) {
  auto device = std::make_shared<FakeAudioDevice>();
  device->default_id = std::nullopt;
  FakeAudioBackend backend(device);
  Mixer mixer;
  std::atomic<bool> stop{false};
  std::vector<std::string> lines;
  std::mutex mutex;
  AudioOutputOptions options;
  options.stop = &stop;
  options.log = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  };
  std::thread loop([&] { run_audio_output(mixer, backend, options); });
  std::this_thread::sleep_for(20ms);
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(lines.empty());
  }
  push_voice(mixer, Voice{ramp(100), 0, 0, 1.0f});
  EXPECT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return lines.size() == 1 && lines[0].rfind(OPEN_FAILED, 0) == 0;
  }));
  stop = true;
  wake_audio_output(mixer);
  loop.join();
}

TEST_F(OutputLoopTest, StreamFailureKeepsTheVoicesAndReopens) {
  auto paddings = std::make_shared<int>(0);
  with_device([&](FakeAudioDevice& d) {
    d.fault = [paddings](const std::string& op) -> std::optional<std::string> {
      if (op == "padding" && ++*paddings == 5) return "device unplugged";
      return std::nullopt;
    };
    return 0;
  });
  auto sound = ramp(20000);
  push_voice(*mixer_, Voice{sound, 0, 0, 1.0f});
  ASSERT_TRUE(eventually([&] { return voices_done(); }));
  ASSERT_TRUE(eventually([&] { return with_device([](auto& d) { return d.resets == 1; }); }));
  EXPECT_EQ(lines_starting(INTERRUPTED), 1u);
  EXPECT_EQ(lines()[1], "[audio] 输出中断，重开设备：device unplugged");
  EXPECT_EQ(lines_starting(READY), 2u);
  auto got = heard();
  size_t expect = 0;
  for (float v : got) {
    if (v == 0.0f) continue;
    ASSERT_EQ(v, (*sound)[expect]);
    ++expect;
  }
  EXPECT_EQ(expect, sound->size());
}

TEST_F(OutputLoopTest, StreamsThatKeepFailingAreReopenedWithGrowingPauses) {
  with_device([](FakeAudioDevice& d) {
    d.fault = [](const std::string& op) -> std::optional<std::string> {
      if (op == "start") return "server gone";
      return std::nullopt;
    };
    return 0;
  });
  push_voice(*mixer_, Voice{ramp(1'000'000), 0, 0, 1.0f});
  std::this_thread::sleep_for(1000ms);
  const int opens = with_device([](auto& d) { return d.opens; });
  // Once at start; then immediate, immediate, 100, 200, 400 ms ... instead of thousands of
  // attempts a second.
  EXPECT_GE(opens, 4);
  EXPECT_LE(opens, 9);
  EXPECT_FALSE(voices_done());
}

}  // namespace
}  // namespace bw
