#include "audio/mixer.h"

#include <gtest/gtest.h>

#include "audio/fake_audio_backend.h"

namespace bw {
namespace {

struct MixerFixture : ::testing::Test {
  std::shared_ptr<FakeAudioDevice> device = std::make_shared<FakeAudioDevice>();
  FakeAudioStream stream{device, "fake-0", 441};
  Mixer mixer;
  std::vector<float> scratch;

  // Mixed left channel of everything written so far.
  std::vector<float> left() const {
    std::vector<float> out;
    for (size_t i = 0; i < device->written.size(); i += 2) out.push_back(device->written[i]);
    return out;
  }
  void played(uint32_t frames) { device->queued -= std::min(device->queued, frames); }
};

SoundBuffer constant(size_t n, float v) { return make_sound_buffer(std::vector<float>(n, v)); }

TEST_F(MixerFixture, EmptyListWritesNothing) {
  auto r = mixer_fill(stream, mixer, scratch);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  EXPECT_TRUE(device->written.empty());
}

TEST_F(MixerFixture, FullDeviceBufferWritesNothingAndKeepsPositions) {
  device->queued = 441;
  push_voice(mixer, Voice{constant(1000, 0.5f), 10, 0, 1.0f});
  auto r = mixer_fill(stream, mixer, scratch);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
  EXPECT_TRUE(device->written.empty());
  EXPECT_EQ(mixer.voices[0].pos, 10u);
}

TEST_F(MixerFixture, PaddingErrorLeavesVoicesAlone) {
  device->fault = [](const std::string& op) -> std::optional<std::string> {
    if (op == "padding") return "device lost";
    return std::nullopt;
  };
  push_voice(mixer, Voice{constant(1000, 0.5f), 0, 0, 1.0f});
  auto r = mixer_fill(stream, mixer, scratch);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "device lost");
  EXPECT_EQ(mixer.voices[0].pos, 0u);
}

TEST_F(MixerFixture, VoiceAtItsEndPlaysNothingAndIsRemoved) {
  push_voice(mixer, Voice{constant(100, 0.5f), 100, 100, 1.0f});
  auto r = mixer_fill(stream, mixer, scratch);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  EXPECT_TRUE(mixer.voices.empty());
  for (float v : device->written) EXPECT_EQ(v, 0.0f);
}

TEST_F(MixerFixture, FadeInFromStartPositionAndGain) {
  device->buffer_frames = 441;
  push_voice(mixer, Voice{constant(2000, 1.0f), 1000, 1000, 0.5f});
  push_voice(mixer, Voice{constant(2000, 1.0f), 0, 0, 0.25f});
  // Second voice alone first: starts at full level, no fade.
  ASSERT_TRUE(mixer_fill(stream, mixer, scratch).ok());
  auto mix = left();
  ASSERT_EQ(mix.size(), 441u);
  // Sample 1000 silent, 1066 at 66/132, 1132 and on at full level (plus the 0.25 voice).
  EXPECT_FLOAT_EQ(mix[0], 0.25f);
  EXPECT_FLOAT_EQ(mix[66], 0.25f + 0.5f * (66.0f / 132.0f));
  EXPECT_FLOAT_EQ(mix[131], 0.25f + 0.5f * (131.0f / 132.0f));
  EXPECT_FLOAT_EQ(mix[132], 0.75f);
  EXPECT_FLOAT_EQ(mix[440], 0.75f);
}

TEST_F(MixerFixture, ClampsTheSumNotEachVoiceAndChannelsMatch) {
  auto buffer = make_sound_buffer({0.8f, -0.8f, 0.3f, 0.9f});
  push_voice(mixer, Voice{buffer, 0, 0, 1.0f});
  push_voice(mixer, Voice{buffer, 0, 0, 1.0f});
  push_voice(mixer, Voice{make_sound_buffer({0.0f, 0.0f, 0.0f, -0.5f}), 0, 0, 1.0f});
  ASSERT_TRUE(mixer_fill(stream, mixer, scratch).ok());
  const std::vector<float> want = {1.0f, -1.0f, 0.6f, 1.0f};  // 0.9 + 0.9 - 0.5 = 1.3 -> 1
  auto mix = left();
  ASSERT_EQ(mix.size(), 441u);
  for (size_t i = 0; i < want.size(); ++i) EXPECT_FLOAT_EQ(mix[i], want[i]) << i;
  for (size_t i = 4; i < mix.size(); ++i) EXPECT_EQ(mix[i], 0.0f);
  for (size_t i = 0; i < device->written.size(); i += 2) {
    EXPECT_EQ(device->written[i], device->written[i + 1]);
  }
}

TEST_F(MixerFixture, VoiceEndingInFillLeavesOthersInOrder) {
  auto a = constant(1000, 0.1f), b = constant(200, 0.2f), c = constant(1000, 0.3f);
  push_voice(mixer, Voice{a, 0, 0, 1.0f});
  push_voice(mixer, Voice{b, 0, 0, 1.0f});
  push_voice(mixer, Voice{c, 0, 0, 1.0f});
  auto r = mixer_fill(stream, mixer, scratch);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
  ASSERT_EQ(mixer.voices.size(), 2u);
  EXPECT_EQ(mixer.voices[0].samples, a);
  EXPECT_EQ(mixer.voices[1].samples, c);
  EXPECT_EQ(mixer.voices[0].pos, 441u);
  auto mix = left();
  EXPECT_FLOAT_EQ(mix[199], 0.6f);
  EXPECT_FLOAT_EQ(mix[200], 0.4f);
}

TEST_F(MixerFixture, WritesOnlyTheFreePartOfTheDeviceBuffer) {
  device->queued = 400;
  push_voice(mixer, Voice{constant(1000, 0.5f), 0, 0, 1.0f});
  ASSERT_TRUE(mixer_fill(stream, mixer, scratch).ok());
  EXPECT_EQ(device->written.size(), 2u * 41);
  EXPECT_EQ(mixer.voices[0].pos, 41u);
  played(441);
  ASSERT_TRUE(mixer_fill(stream, mixer, scratch).ok());
  EXPECT_EQ(mixer.voices[0].pos, 482u);
}

TEST_F(MixerFixture, WriteErrorIsReturnedAfterVoicesMoved) {
  device->fault = [](const std::string& op) -> std::optional<std::string> {
    if (op == "write") return "buffer lost";
    return std::nullopt;
  };
  push_voice(mixer, Voice{constant(1000, 0.5f), 0, 0, 1.0f});
  auto r = mixer_fill(stream, mixer, scratch);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(mixer.voices[0].pos, 441u);
}

TEST(PushVoice, WakesAWaiter) {
  Mixer mixer;
  std::thread waiter([&] {
    std::unique_lock<std::mutex> lock(mixer.mutex);
    mixer.voices_ready.wait(lock, [&] { return !mixer.voices.empty(); });
  });
  push_voice(mixer, Voice{constant(10, 0.1f), 0, 0, 1.0f});
  waiter.join();
  SUCCEED();
}

}  // namespace
}  // namespace bw
