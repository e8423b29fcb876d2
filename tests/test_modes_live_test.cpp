// "--test" and "--benchmark" of the real program on a private 800 x 600 desktop: the overlay
// engine on lavapipe, the result line, the JSON report and the failures' lines and exit codes.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "effects/effect.h"
#include "persistence_support.h"
#include "settings/catalog.h"
#include "settings/catalog_lookup.h"
#include "support/program_session.h"
#include "support/subprocess.h"
#include "support/x11_test_env.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Env = test::ProgramEnv;

constexpr int SCREEN_W = 800;
constexpr int SCREEN_H = 600;

class TestModesLive : public ::testing::Test {
 protected:
  void SetUp() override {
    BW_REQUIRE_X11();
    display_ = std::make_unique<test::PrivateDisplay>(SCREEN_W, SCREEN_H);
    ASSERT_TRUE(display_->ok()) << "Xvfb did not start";
    session_ = std::make_unique<test::ProgramSession>(*display_);
  }

  // Runs the program to its end; its output and exit code.
  test::ChildResult run(const std::vector<std::string>& args, const Env& extra = {}) {
    test::Child& child = session_->start(args, extra);
    std::optional<test::ChildResult> result = child.wait(300s);
    EXPECT_TRUE(result.has_value()) << "the program did not end";
    return result.value_or(test::ChildResult{});
  }

  void write_settings(const std::string& json) { session_->write_settings(json); }

  std::unique_ptr<test::PrivateDisplay> display_;
  std::unique_ptr<test::ProgramSession> session_;
};

// The built effects in catalogue order, and the first one that is not built (if any).
std::vector<std::string> built_effects() {
  std::vector<std::string> ids;
  for (const CatalogEffect& e : effect_catalog()) {
    if (effect_descriptor(e.kind)) ids.emplace_back(e.id);
  }
  return ids;
}

std::optional<std::string> unbuilt_effect() {
  for (const CatalogEffect& e : effect_catalog()) {
    if (!effect_descriptor(e.kind)) return std::string(e.id);
  }
  return std::nullopt;
}

TEST_F(TestModesLive, OnePlayPrintsWhatItMeasured) {
  const test::ChildResult r = run({"--test", "--effect", "tv", "--mute"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  static const std::regex LINE(
      "试播完成：effect=tv style=([a-z0-9-]+) ([0-9]+)x([0-9]+) frames=([0-9]+) "
      "fps=[0-9]+\\.[0-9] setup=[0-9]+\\.[0-9]ms gpu=(.+)\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.out, m, LINE)) << r.out;
  EXPECT_EQ(m[1], "default");
  // The surface covers at least the test rectangle (42 % x 48 % of the screen) and stays on it.
  const int w = std::stoi(m[2]), h = std::stoi(m[3]);
  EXPECT_GE(w, 336);
  EXPECT_GE(h, 288);
  EXPECT_LE(w, SCREEN_W);
  EXPECT_LE(h, SCREEN_H);
  EXPECT_GT(std::stoi(m[4]), 1) << "the play ran for more than its first frame";
  EXPECT_EQ(r.err.find("失败"), std::string::npos) << r.err;
}

TEST_F(TestModesLive, AnEffectOutsideTheCatalogPlaysTheSettingsEffect) {
  write_settings(R"({"effect": "mower"})");
  const test::ChildResult r = run({"--test", "--effect", "no-such-effect", "--mute"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("试播完成：effect=mower style=default ", 0), 0u) << r.out;
}

TEST_F(TestModesLive, FailuresPrintTheirLineAndExitWithOne) {
  struct Case {
    std::vector<std::string> args;
    Env env;
    std::string err_head;
  };
  std::vector<Case> cases{
      {{"--test", "--mute"},
       {{"VK_ICD_FILENAMES", "/nonexistent/icd.json"}},
       "初始化 D3D11/DirectComposition 引擎失败："},
      {{"--benchmark", "--mute"},
       {{"VK_ICD_FILENAMES", "/nonexistent/icd.json"}},
       "初始化 D3D11/DirectComposition 引擎失败："},
  };
  if (std::optional<std::string> id = unbuilt_effect()) {
    cases.push_back({{"--test", "--effect", *id, "--mute"},
                     {},
                     "试播失败：特效 " + *id + " 在此版本中不可用\n"});
  }
  for (const Case& c : cases) {
    const test::ChildResult r = run(c.args, c.env);
    EXPECT_EQ(r.exit_code, 1) << c.args[0] << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_NE(r.err.find(c.err_head), std::string::npos) << c.args[0] << "\n" << r.err;
  }
}

TEST_F(TestModesLive, TheBenchmarkReportsEveryBuiltEffect) {
  const auto started = std::chrono::steady_clock::now();
  const test::ChildResult r = run({"--benchmark", "--mute"});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("benchmark run: %.1f s\n", seconds);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  const auto report = nlohmann::ordered_json::parse(r.out, nullptr, false);
  ASSERT_TRUE(report.is_array()) << r.out;

  std::vector<std::string> played;
  for (const auto& record : report) {
    std::vector<std::string> keys;
    for (auto it = record.begin(); it != record.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"effect", "style", "width", "height", "frames",
                                              "avg_fps", "setup_ms", "adapter", "raymarch_steps"}));
    const std::string id = record.value("effect", "");
    played.push_back(id);
    const std::optional<EffectKind> kind = parse_effect_id(id);
    ASSERT_TRUE(kind.has_value()) << id;
    EXPECT_EQ(record["style"], std::string(catalog_effect(*kind).styles.front().id)) << id;
    EXPECT_GT(record["width"].get<int>(), 0) << id;
    EXPECT_LE(record["width"].get<int>(), SCREEN_W) << id;
    EXPECT_GT(record["height"].get<int>(), 0) << id;
    EXPECT_LE(record["height"].get<int>(), SCREEN_H) << id;
    EXPECT_GE(record["frames"].get<int>(), 2) << id;
    EXPECT_GT(record["avg_fps"].get<double>(), 0.0) << id;
    EXPECT_GE(record["setup_ms"].get<double>(), 0.0) << id;
    EXPECT_FALSE(record["adapter"].get<std::string>().empty()) << id;
    EXPECT_GT(record["raymarch_steps"].get<int>(), 0) << id;
  }
  EXPECT_EQ(played, built_effects());

  // Every effect that is not built is named on standard error and left out.
  for (const CatalogEffect& e : effect_catalog()) {
    if (effect_descriptor(e.kind)) continue;
    const std::string line = "特效 " + std::string(e.id) + " 压测失败: ";
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  }
}

}  // namespace
}  // namespace bw
