#include "audio/audio_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <numbers>

#include "audio/dsp.h"
#include "audio/render_worker.h"
#include "audio/stretch.h"
#include "gtk/desktop_probe.h"
#include "shell/desktop.h"

namespace bw {
namespace {

using namespace std::chrono_literals;

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    AudioEngineOptions options;
    options.start_threads = false;
    options.synthesize = [this](std::string_view id) -> std::optional<std::vector<float>> {
      synth_calls[std::string(id)]++;
      auto it = lengths.find(std::string(id));
      if (it == lengths.end()) return std::nullopt;
      std::vector<float> v(it->second);
      for (size_t i = 0; i < v.size(); ++i) {
        v[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * i / SAMPLE_RATE));
      }
      return v;
    };
    options.animations_enabled = [this] { return animations; };
    options.now = [this] { return clock; };
    options.log = [this](const std::string& line) { log.push_back(line); };
    engine = start_audio(std::move(options));
    engine->background.clear();  // the start-up batch is checked on its own
  }

  void advance(std::chrono::milliseconds ms) { clock += ms; }
  std::vector<Voice> voices() {
    std::lock_guard<std::mutex> lock(engine->mixer->mutex);
    return engine->mixer->voices;
  }
  void cache_base(const std::string& id, size_t n) {
    insert_base_sound(engine->bank, id, make_sound_buffer(std::vector<float>(n, 0.1f)));
  }
  void serve_all() {
    while (auto r = take_sound_request(*engine, false)) serve_sound_request(*engine, *r);
  }

  std::map<std::string, size_t> lengths = {{"click", 31752}, {"zap", 32634}, {"dice-roll", 8599}};
  std::map<std::string, int> synth_calls;
  bool animations = true;
  SteadyClock::time_point clock = SteadyClock::time_point() + 1000s;
  std::vector<std::string> log;
  std::shared_ptr<AudioEngine> engine;
};

TEST(StartAudio, QueuesEverySoundOnceInTheBackground) {
  AudioEngineOptions options;
  options.start_threads = false;
  auto engine = start_audio(options);
  ASSERT_EQ(engine->background.size(), 71u);
  EXPECT_TRUE(engine->urgent.empty());
  std::vector<std::string> ids;
  for (auto& r : engine->background) {
    ids.push_back(r.id);
    EXPECT_FALSE(r.requested_at);
    EXPECT_EQ(r.speed_step, 0u);
  }
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 6),
            (std::vector<std::string>{"theater-ticket-eject", "theater-ticket-return", "dice-roll",
                                      "click", "whine", "zap"}));
  EXPECT_EQ(ids.back(), "vine-weave");
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "click"), 1);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 71u);
}

TEST(SpeedStep, RoundsTheFactorWithinTheSteps) {
  const std::pair<float, uint32_t> cases[] = {
      {1.0f, 0},
      {1.35f, 7},
      {0.5f, 0},
      {3.0f, 20},
      {2.0f, 20},
      {1.05f, 1},
      {1.96f, 19},
      {-4.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 20},
      {-std::numeric_limits<float>::infinity(), 0},
  };
  for (auto [factor, step] : cases) EXPECT_EQ(speed_step_for_factor(factor), step) << factor;
  EXPECT_DOUBLE_EQ(speed_factor_for_step(7), 1.35);
}

TEST(SoundStartPosition, MapsOffsetsOntoTheFastVersionAndSkipsLateEnds) {
  EXPECT_EQ(sound_start_position(26460, 20, 22, std::nullopt), 746u);
  EXPECT_EQ(sound_start_position(26460, 20, 1200, std::nullopt), 26460u);
  EXPECT_EQ(sound_start_position(26460, 20, 0, std::nullopt), 0u);
  EXPECT_EQ(sound_start_position(31752, 0, 22, 0.150), 7585u);
  EXPECT_EQ(sound_start_position(31752, 0, 22, 0.660), std::nullopt);  // 0.682 s of 0.72 s
  EXPECT_EQ(sound_start_position(31752, 0, 0, 0.679), 29943u);
  EXPECT_EQ(sound_start_position(31752, 0, 0, 0.680), std::nullopt);
}

TEST_F(EngineTest, SilentOrUnknownPlaysDoNothingAndKeepTheDedupRecord) {
  for (float gain : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    play_sound(*engine, "click", gain, 1.0f, 0.0f);
  }
  EXPECT_TRUE(engine->urgent.empty());
  EXPECT_FALSE(engine->last_played_id);

  for (const char* id : {"Click", "dice-roll ", ""}) play_sound(*engine, id, 1.0f, 1.0f, 0.0f);
  EXPECT_EQ(log, (std::vector<std::string>{"[audio] 未知音效：Click",
                                           "[audio] 未知音效：dice-roll ", "[audio] 未知音效："}));
  EXPECT_TRUE(engine->urgent.empty());
  EXPECT_FALSE(engine->last_played_id);

  animations = false;
  play_sound(*engine, "click", 1.0f, 1.0f, 0.0f);
  EXPECT_TRUE(engine->urgent.empty());
  animations = true;
  play_sound(*engine, "dice-roll", 1.0f, 1.0f, 0.0f);
  EXPECT_EQ(engine->urgent.size(), 1u);
}

TEST_F(EngineTest, SameSoundWithin50MsIsDroppedOthersPlay) {
  play_sound(*engine, "click", 1.0f, 1.0f, 0.0f);
  advance(30ms);
  play_sound(*engine, "click", 1.0f, 1.0f, 0.0f);  // dropped
  advance(30ms);
  play_sound(*engine, "click", 1.0f, 1.0f, 0.0f);  // 60 ms after the first
  ASSERT_EQ(engine->urgent.size(), 2u);
  engine->urgent.clear();

  advance(100ms);
  for (int i = 0; i < 6; ++i) {
    advance(10ms);
    play_sound(*engine, i % 2 ? "zap" : "click", 1.0f, 1.0f, 0.0f);
  }
  EXPECT_EQ(engine->urgent.size(), 6u);
  engine->urgent.clear();

  clock -= 5s;  // an instant before the last play counts as too soon
  play_sound(*engine, "zap", 1.0f, 1.0f, 0.0f);
  EXPECT_TRUE(engine->urgent.empty());
}

TEST_F(EngineTest, CachedSoundStartsAtOnceAtItsMappedOffset) {
  insert_stretched_sound(engine->bank, "click", 20,
                         make_sound_buffer(std::vector<float>(26460, 0.1f)));
  play_sound(*engine, "click", 3.0f, 2.0f, 22.0f);
  advance(100ms);
  play_sound(*engine, "click", 0.5f, 2.0f, 1200.0f);
  cache_base("zap", 1000);
  play_sound(*engine, "zap", 0.5f, 1.0f, -40.0f);
  EXPECT_TRUE(engine->urgent.empty());
  auto v = voices();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].pos, 746u);
  EXPECT_EQ(v[0].fade_from, 746u);
  EXPECT_EQ(v[0].gain, 1.0f);
  EXPECT_EQ(v[1].pos, 26460u);
  EXPECT_EQ(v[2].pos, 0u);  // a negative offset starts at the beginning, without fade-in
  EXPECT_EQ(v[2].fade_from, 0u);
  EXPECT_EQ(v[2].gain, 0.5f);
}

TEST_F(EngineTest, MissingVersionBecomesAnUrgentRequest) {
  cache_base("click", 31752);
  play_sound(*engine, "click", 0.7f, 1.35f, 22.0f);
  ASSERT_EQ(engine->urgent.size(), 1u);
  const SoundRequest& r = engine->urgent.front();
  EXPECT_EQ(r.id, "click");
  EXPECT_EQ(r.speed_step, 7u);
  EXPECT_EQ(r.requested_at, clock);
  EXPECT_DOUBLE_EQ(r.offset_ms, 22.0);
  EXPECT_EQ(r.gain, 0.7f);
  EXPECT_TRUE(voices().empty());
}

TEST_F(EngineTest, PrerenderQueuesEachMissingVersionOnce) {
  prerender_sound(*engine, "click", 1.35f);
  prerender_sound(*engine, "click", 1.35f);
  prerender_sound(*engine, "click", 1.0f);
  prerender_sound(*engine, "dice-roll", 1.0f);  // interface sounds are queued at start only
  cache_base("zap", 100);
  prerender_sound(*engine, "zap", 1.0f);
  ASSERT_EQ(engine->urgent.size(), 2u);
  EXPECT_EQ(engine->urgent[0].speed_step, 7u);
  EXPECT_FALSE(engine->urgent[0].requested_at);
  EXPECT_EQ(engine->urgent[1].speed_step, 0u);
}

TEST_F(EngineTest, UrgentRequestsGoBeforeBackgroundOnes) {
  engine->background.push_back(SoundRequest{"whine", std::nullopt, 0, 0, 0});
  engine->background.push_back(SoundRequest{"soft", std::nullopt, 0, 0, 0});
  auto first = take_sound_request(*engine, false);
  play_sound(*engine, "zap", 1.0f, 1.0f, 0.0f);  // arrives while "whine" renders
  prerender_sound(*engine, "click", 1.5f);
  std::vector<std::string> order{first->id};
  while (auto r = take_sound_request(*engine, false)) order.push_back(r->id);
  EXPECT_EQ(order, (std::vector<std::string>{"whine", "zap", "click", "soft"}));
}

TEST_F(EngineTest, WorkerStartsTheSoundLateByTheRenderingTime) {
  play_sound(*engine, "click", 0.8f, 1.0f, 22.0f);
  advance(150ms);  // the rendering took this long
  serve_all();
  auto v = voices();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].pos, 7585u);
  EXPECT_EQ(v[0].fade_from, 7585u);
  EXPECT_EQ(v[0].gain, 0.8f);
  EXPECT_EQ(v[0].samples->size(), 31752u);

  engine->mixer->voices.clear();
  advance(1s);
  play_sound(*engine, "zap", 0.8f, 1.0f, 22.0f);
  advance(700ms);  // only 18 ms of the 740 ms sound would remain
  serve_all();
  EXPECT_TRUE(voices().empty());
  EXPECT_TRUE(find_sound(engine->bank, "zap", 0));  // kept for the next play
}

TEST_F(EngineTest, FastVersionIsStretchedFromTheCachedBase) {
  play_sound(*engine, "click", 1.0f, 1.0f, 0.0f);
  serve_all();
  ASSERT_EQ(synth_calls["click"], 1);
  const uint64_t renders = engine->render_count;

  advance(1s);
  play_sound(*engine, "click", 1.0f, 2.0f, 0.0f);
  serve_all();
  EXPECT_EQ(synth_calls["click"], 1);
  EXPECT_EQ(engine->render_count, renders + 1);
  auto fast = find_sound(engine->bank, "click", 20);
  ASSERT_TRUE(fast);
  EXPECT_EQ((*fast)->size(), 15876u);
  auto v = voices();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[1].samples, *fast);
}

TEST_F(EngineTest, SecondRequestForAVersionFindsItCached) {
  play_sound(*engine, "click", 1.0f, 1.5f, 0.0f);
  advance(100ms);
  play_sound(*engine, "click", 1.0f, 1.5f, 0.0f);
  serve_all();
  EXPECT_EQ(synth_calls["click"], 1);
  EXPECT_EQ(engine->render_count, 2u);  // one synthesis, one stretch
  auto v = voices();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].samples, v[1].samples);

  prerender_sound(*engine, "click", 1.5f);
  engine->urgent.push_back(SoundRequest{"click", std::nullopt, 0, 0, 10});
  engine->urgent.push_back(SoundRequest{"click", std::nullopt, 0, 0, 10});
  serve_all();
  EXPECT_EQ(engine->render_count, 2u);  // render-only for a cached version does nothing
  EXPECT_EQ(voices().size(), 2u);
}

TEST_F(EngineTest, UnknownRecipeIsDroppedSilently) {
  play_sound(*engine, "whine", 1.0f, 1.0f, 0.0f);  // a valid id the fake cannot render
  serve_all();
  EXPECT_TRUE(voices().empty());
  EXPECT_FALSE(find_sound(engine->bank, "whine", 0));
  EXPECT_TRUE(log.empty());
}

TEST(SoundBank, EvictsFastVersionsInInsertionOrder) {
  SoundBank bank;
  insert_base_sound(bank, "click", make_sound_buffer({0.1f}));
  std::vector<SoundBuffer> made;
  for (uint32_t i = 0; i < 48; ++i) {
    made.push_back(make_sound_buffer(std::vector<float>(10, static_cast<float>(i))));
    insert_stretched_sound(bank, "s" + std::to_string(i), 1 + i % 20, made.back());
  }
  Voice still_playing{*find_sound(bank, "s0", 1), 0, 0, 1.0f};
  ASSERT_TRUE(find_sound(bank, "s1", 2));  // a lookup does not make an entry younger
  insert_stretched_sound(bank, "s48", 9, make_sound_buffer({0.5f}));
  EXPECT_FALSE(find_sound(bank, "s0", 1));
  EXPECT_TRUE(find_sound(bank, "s1", 2));
  EXPECT_EQ(bank.stretched.size(), 48u);
  EXPECT_EQ(bank.recent.size(), 48u);
  EXPECT_EQ(bank.recent.front().id, "s1");
  EXPECT_EQ((*still_playing.samples)[3], 0.0f);  // the evicted buffer lives on in its voice
  insert_stretched_sound(bank, "s49", 1, make_sound_buffer({0.5f}));
  EXPECT_FALSE(find_sound(bank, "s1", 2));
  // Step 0 is the base map only, other steps the fast map only.
  EXPECT_TRUE(find_sound(bank, "click", 0));
  EXPECT_FALSE(find_sound(bank, "click", 1));
  EXPECT_FALSE(find_sound(bank, "s2", 0));
}

TEST(DesktopProbe, OverridesAndThemeNames) {
  {
    DesktopProbeOverride off(false, true);
    EXPECT_FALSE(desktop_animations_enabled());
    EXPECT_TRUE(desktop_prefers_dark());
    {
      DesktopProbeOverride inner(true, false);
      EXPECT_TRUE(desktop_animations_enabled());
      EXPECT_FALSE(desktop_prefers_dark());
    }
    EXPECT_FALSE(desktop_animations_enabled());
    EXPECT_TRUE(desktop_prefers_dark());
  }
  (void)desktop_animations_enabled();  // the real query must not abort without a desktop
  (void)desktop_prefers_dark();
  for (const char* dark : {"Adwaita-dark", "Arc-Dark", "Adwaita:dark"}) {
    EXPECT_TRUE(theme_name_is_dark(dark)) << dark;
  }
  for (const char* light : {"Adwaita", "darkroom", "", "dark"}) {
    EXPECT_FALSE(theme_name_is_dark(light)) << light;
  }
  EXPECT_FALSE(theme_name_is_dark(nullptr));
}

TEST(PlaySound, TheDesktopsEngineFollowsItsAnimationSetting) {
  AudioEngineOptions options;
  options.start_threads = false;
  auto engine = start_desktop_audio(options);
  engine->background.clear();
  {
    DesktopProbeOverride off(false, std::nullopt);
    play_sound(*engine, "click", 1.0f, 1.0f, 0.0f);
    EXPECT_TRUE(engine->urgent.empty());
  }
  DesktopProbeOverride on(true, std::nullopt);
  play_sound(*engine, "click", 1.0f, 1.0f, 0.0f);
  EXPECT_EQ(engine->urgent.size(), 1u);
}

}  // namespace
}  // namespace bw
