#include "shell/test_modes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "settings/app_settings.h"
#include "settings/catalog.h"
#include "settings/catalog_lookup.h"
#include "settings/defaults.h"
#include "support/fake_overlay.h"

namespace bw {
namespace {

// Plays last a fixed number of frames; kinds listed in `failing` fail to start.
class FakeEngine : public TestOverlayEngine {
 public:
  std::vector<PlayRequest>* requests = nullptr;  // outlives the engine
  std::vector<EffectKind> failing;
  bool starts = true;
  int frames_per_play = 5;
  std::string adapter = "llvmpipe";

  Result<PlayReply> play_with_recovery(const PlayRequest& r) override {
    requests->push_back(r);
    if (std::find(failing.begin(), failing.end(), r.kind) != failing.end()) {
      return Err("着色器仍在后台编译");
    }
    running_ = starts;
    left_ = frames_per_play;
    started_ = std::chrono::steady_clock::now();
    // Unknown styles play the effect's first style.
    return PlayReply{std::string(effect_id(r.kind)), std::string(find_style(r.kind, r.style_id).id),
                     7.25f, 0.0f, OverlayPath::Fresh};
  }
  bool tick() override {
    if (!running_) return false;
    ++counter_;
    running_ = --left_ > 0;
    return running_;
  }
  bool has_running_play() const override { return running_; }
  uint64_t frame_counter() const override { return counter_; }
  std::string adapter_name() const override { return adapter; }
  uint32_t raymarch_steps() const override { return 64; }
  std::chrono::steady_clock::time_point play_started_at() const override { return started_; }
  uint32_t play_surface_width() const override { return 806; }
  uint32_t play_surface_height() const override { return 518; }
  bool wait_for_frame() override { return true; }

 private:
  bool running_ = false;
  int left_ = 0;
  uint64_t counter_ = 0;
  std::chrono::steady_clock::time_point started_{};
};

class TestModes : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = default_settings();
    settings.effect = EffectKind::Portal;
    settings.styles["portal"] = "astral";
    settings.variant_speed_steps["portal.astral"] = 2;
    settings.follow_cursor_variants = {"portal.astral"};
    settings.volume = 0.7f;
    env.create_engine = [this](GpuQuality) -> Result<std::unique_ptr<TestOverlayEngine>> {
      if (engine_error) return Err(*engine_error);
      auto e = std::make_unique<FakeEngine>();
      e->failing = failing;
      e->starts = starts;
      e->adapter = adapter;
      e->requests = &requests;
      return std::unique_ptr<TestOverlayEngine>(std::move(e));
    };
    env.sound = &sound;
    env.out = &out;
    env.err = &err;
  }

  AppSettings settings;
  TestModeEnv env;
  FakeSound sound;
  std::vector<PlayRequest> requests;
  std::vector<EffectKind> failing;
  bool starts = true;
  std::string adapter = "llvmpipe";
  std::optional<std::string> engine_error;
  std::ostringstream out, err;
};

TEST(TestRect, CentredFortyTwoByFortyEightPercent) {
  EXPECT_EQ(test_rect(1920, 1080), (WindowRect{557, 281, 1363, 799}));
  EXPECT_EQ(test_rect(1, 1), (WindowRect{0, 0, 0, 0}));
}

TEST_F(TestModes, ASinglePlayPrintsWhatItMeasured) {
  EXPECT_EQ(run_test_mode(TestModeChoice{}, settings, env), 0);
  ASSERT_EQ(requests.size(), 1u);
  const PlayRequest& r = requests[0];
  EXPECT_EQ(r.kind, EffectKind::Portal);
  EXPECT_EQ(r.style_id, "astral");
  EXPECT_FLOAT_EQ(r.speed, 1.1f);
  EXPECT_TRUE(r.follow);
  EXPECT_TRUE(r.preview);
  EXPECT_FALSE(r.snapshot);
  EXPECT_EQ(r.window_rect, (WindowRect{557, 281, 1363, 799}));
  EXPECT_EQ(r.cursor, (CursorPos{960, 540}));
  ASSERT_EQ(sound.played.size(), 1u);
  EXPECT_EQ(sound.played[0].id, "astral-rift");
  EXPECT_FLOAT_EQ(sound.played[0].gain, 0.7f);
  EXPECT_EQ(sound.played[0].offset_ms, 0.0f);

  const std::string line = out.str();
  EXPECT_EQ(line.rfind("试播完成：effect=portal style=astral 806x518 frames=6 fps=", 0), 0u)
      << line;
  EXPECT_NE(line.find(" setup=7.2ms gpu=llvmpipe\n"), std::string::npos) << line;
  EXPECT_EQ(err.str(), "");
}

TEST_F(TestModes, OptionsOverrideTheSettingsAndMuteSilences) {
  TestModeChoice c;
  c.effect = EffectKind::Mower;
  c.style = "no-such-style";
  c.sound = "zap";
  c.mute = true;
  EXPECT_EQ(run_test_mode(c, settings, env), 0);
  EXPECT_EQ(requests[0].kind, EffectKind::Mower);
  EXPECT_EQ(requests[0].style_id, "no-such-style");
  EXPECT_TRUE(sound.played.empty());
  EXPECT_NE(out.str().find("effect=mower style=default "), std::string::npos) << out.str();

  c.mute = false;
  run_test_mode(c, settings, env);
  ASSERT_EQ(sound.played.size(), 1u);
  EXPECT_EQ(sound.played[0].id, "zap");
}

TEST_F(TestModes, FailuresEndWithExitCodeOne) {
  failing = {EffectKind::Portal};
  EXPECT_EQ(run_test_mode(TestModeChoice{}, settings, env), 1);
  EXPECT_EQ(err.str(), "试播失败：着色器仍在后台编译\n");

  err.str("");
  failing.clear();
  starts = false;
  EXPECT_EQ(run_test_mode(TestModeChoice{}, settings, env), 1);
  EXPECT_EQ(err.str(), "试播失败：动画没有开始\n");

  err.str("");
  engine_error = "找不到 Vulkan 设备";
  EXPECT_EQ(run_test_mode(TestModeChoice{}, settings, env), 1);
  EXPECT_EQ(err.str(), "初始化 D3D11/DirectComposition 引擎失败：找不到 Vulkan 设备\n");
  EXPECT_EQ(out.str(), "");
}

TEST_F(TestModes, TheBenchmarkReportsEveryEffectThatPlayed) {
  failing = {EffectKind::Scan};
  TestModeChoice c;
  c.benchmark = true;
  EXPECT_EQ(run_test_mode(c, settings, env), 0);
  EXPECT_EQ(err.str(), "特效 scan 压测失败: 着色器仍在后台编译\n");
  EXPECT_TRUE(sound.played.empty());
  ASSERT_EQ(requests.size(), 16u);
  for (const PlayRequest& r : requests) {
    EXPECT_EQ(r.style_id, catalog_effect(r.kind).styles.front().id);
    EXPECT_EQ(r.speed, 1.0f);
    EXPECT_TRUE(r.follow);
  }

  const auto report = nlohmann::ordered_json::parse(out.str());
  ASSERT_EQ(report.size(), 15u);
  const auto& first = report[0];
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"effect", "style", "width", "height", "frames",
                                            "avg_fps", "setup_ms", "adapter", "raymarch_steps"}));
  EXPECT_EQ(first["effect"], "tv");
  EXPECT_EQ(first["frames"], 6);
  EXPECT_EQ(first["adapter"], "llvmpipe");
  EXPECT_EQ(first["raymarch_steps"], 64);
  EXPECT_EQ(report[1]["effect"], "mower");
  EXPECT_EQ(report[2]["style"], "vortex");
  EXPECT_NE(out.str().find("\n  {\n    \"effect\": \"tv\""), std::string::npos) << "indent 2";
}

TEST_F(TestModes, TheBenchmarkReportStaysValidJsonWhateverTheDriverCallsItself) {
  adapter = "llvmpipe \xff\"quoted\"";
  TestModeChoice c;
  c.benchmark = true;
  EXPECT_EQ(run_test_mode(c, settings, env), 0);
  const auto report = nlohmann::ordered_json::parse(out.str(), nullptr, false);
  ASSERT_TRUE(report.is_array()) << out.str();
  EXPECT_EQ(report[0]["adapter"], "llvmpipe \xEF\xBF\xBD\"quoted\"");
}

}  // namespace
}  // namespace bw
