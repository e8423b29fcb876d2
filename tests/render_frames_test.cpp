// --render-frames: its argument parser, and the program itself writing frames of Old TV.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "effects/frames.h"
#include "gpu_test_support.h"
#include "render/png.h"
#include "support/subprocess.h"

namespace bw {
namespace {

namespace fs = std::filesystem;

const std::string FIXTURE = std::string(BW_TEST_DIR) + "/fixtures/frames/window.png";

TEST(RenderFramesArgs, DefaultsWithOnlyTheOutputFolder) {
  Result<RenderFramesOptions> o = parse_render_frames_args({"out"});
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o->output_folder, "out");
  EXPECT_EQ(o->kind, EffectKind::Tv);
  EXPECT_FALSE(o->style);
  EXPECT_EQ(o->seed, 42u);
  EXPECT_EQ(o->stage_width, 800);
  EXPECT_EQ(o->stage_height, 500);
  EXPECT_EQ(o->scale, 2);
  EXPECT_EQ(o->fps, 30u);
  EXPECT_EQ(o->window, (std::array<double, 4>{140, 74, 520, 352}));
  EXPECT_FALSE(o->screen);
  EXPECT_FALSE(o->follow);
  EXPECT_FALSE(o->warp);
}

TEST(RenderFramesArgs, ValuesAreReadAndLaterOptionsWin) {
  Result<RenderFramesOptions> o = parse_render_frames_args(
      {"--effect", "--effect", "PORTAL", "--seed",  "+7",  "--stage",  " 320 x 220 x 9", "--fps",
       "15",       "--fps",    "12",     "--scale", "1.5", "--follow", "10,20",          "--window",
       "1,2,3,4",  "--screen", "100x50", "--style", "",    "--warp"});
  ASSERT_TRUE(o.ok()) << o.error();
  EXPECT_EQ(o->output_folder, "--effect");  // the first argument is the folder, whatever it is
  EXPECT_EQ(o->kind, EffectKind::Portal);
  EXPECT_EQ(o->seed, 7u);
  EXPECT_EQ(o->stage_width, 320);
  EXPECT_EQ(o->stage_height, 220);
  EXPECT_EQ(o->fps, 12u);
  EXPECT_EQ(o->scale, 1.5);
  EXPECT_EQ(o->follow, (std::array<double, 4>{10, 20, 10, 20}));
  EXPECT_EQ(o->window, (std::array<double, 4>{1, 2, 3, 4}));
  EXPECT_EQ(o->screen, (std::pair<double, double>{100, 50}));
  EXPECT_FALSE(o->style);
  EXPECT_TRUE(o->warp);
  Result<RenderFramesOptions> big = parse_render_frames_args(
      {"out", "--seed", "18446744073709551615", "--fps", "4294967295", "--follow", "1,2,3,4"});
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->seed, 18446744073709551615ull);
  EXPECT_EQ(big->fps, 4294967295u);
  EXPECT_EQ(big->follow, (std::array<double, 4>{1, 2, 3, 4}));
}

TEST(RenderFramesArgs, ErrorsCarryTheirTexts) {
  const std::string usage = render_frames_usage();
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{}, usage},
      {{"out", "--bogus"}, "未知参数 --bogus\n" + usage},
      {{"out", "--scale"}, "--scale 缺少参数"},
      {{"out", "--effect", "foo"}, "未知特效"},
      {{"out", "--fps", "-5"}, "帧率无效"},
      {{"out", "--fps", "4294967296"}, "帧率无效"},
      {{"out", "--fps", ""}, "帧率无效"},
      {{"out", "--fps", "0"}, usage},
      {{"out", "--seed", "-1"}, "种子必须是非负整数"},
      {{"out", "--seed", "18446744073709551616"}, "种子必须是非负整数"},
      {{"out", "--seed", " 7"}, "种子必须是非负整数"},
      {{"out", "--scale", "0"}, usage},
      {{"out", "--scale", "-1"}, usage},
      {{"out", "--scale", "two"}, "像素倍数无效"},
      {{"out", "--stage", "800x"}, "无法解析数字：800x"},
      {{"out", "--stage", "800"}, usage},
      {{"out", "--window", "1,2,3"}, usage},
      {{"out", "--window", "1,2,3,x"}, "无法解析数字：1,2,3,x"},
      {{"out", "--follow", "1,2,3"}, usage},
  };
  for (const Case& c : cases) {
    Result<RenderFramesOptions> o = parse_render_frames_args(c.args);
    ASSERT_FALSE(o.ok()) << (c.args.empty() ? "" : c.args.back());
    EXPECT_EQ(o.error(), c.error);
  }
}

TEST(RenderFramesArgs, FrameCounts) {
  EXPECT_EQ(render_frame_count(680, 30), 22u);  // ceil(20.4) + 1
  EXPECT_EQ(render_frame_count(1000, 30), 31u);
  EXPECT_EQ(render_frame_count(0, 30), 1u);
  EXPECT_EQ(render_frame_count(1e300, 30), 4294967295u);
}

// Runs the program with the test's shader cache as its cache folder.
class RenderFramesProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    cache = test::use_test_shader_cache();
    fs::create_directories(cache);
    out = fs::temp_directory_path() / ("bw-frames-test-" + std::to_string(getpid()));
    fs::remove_all(out);
  }
  void TearDown() override { fs::remove_all(out); }

  test::ChildResult run(std::vector<std::string> args) {
    args.insert(args.begin(), {std::string(BW_BINARY_DIR) + "/brindlewick", "--render-frames"});
    test::Child child(args, {{"BRINDLEWICK_CACHE_DIR", cache.string()}});
    EXPECT_TRUE(child.started());
    std::optional<test::ChildResult> result = child.wait(std::chrono::seconds(240));
    EXPECT_TRUE(result.has_value());
    return result.value_or(test::ChildResult{});
  }

  static std::string bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path cache;
  fs::path out;
};

TEST_F(RenderFramesProgram, TvWritesEveryFrameFromWindowToNothing) {
  const test::ChildResult r =
      run({(out / "a").string(), "--effect", "tv", "--stage", "320x220", "--scale", "1", "--window",
           "60,40,200,140", "--snapshot", FIXTURE, "--seed", "7"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("tv/default：22 帧，30 帧/秒，种子 7，悬浮层 320x260 像素，", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find("，GPU "), std::string::npos);
  EXPECT_NE(r.out.find(" → " + (out / "a").string() + "\n"), std::string::npos);
  for (int i = 0; i < 22; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%04d.png", i);
    EXPECT_TRUE(fs::exists(out / "a" / name)) << name;
  }
  EXPECT_FALSE(fs::exists(out / "a" / "frame_0022.png"));

  // The first frame shows the window picture where the window stands on the stage.
  Result<DecodedImage> first = read_png_file(out / "a" / "frame_0000.png");
  Result<DecodedImage> window = read_png_file(FIXTURE);
  ASSERT_TRUE(first.ok() && window.ok());
  ASSERT_EQ(first->width, 320u);
  ASSERT_EQ(first->height, 220u);
  int differing = 0;
  for (uint32_t y = 2; y < 138; y += 3) {
    for (uint32_t x = 2; x < 198; x += 3) {
      const uint8_t* a = &first->pixels[(size_t(40 + y) * 320 + 60 + x) * 4];
      const uint8_t* b = &window->pixels[(size_t(y) * 200 + x) * 4];
      for (int c = 0; c < 4; ++c) differing += std::abs(int(a[c]) - int(b[c])) > 8;
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(first->pixels[(size_t(10) * 320 + 10) * 4 + 3], 0);  // outside the window and glow

  // The last frame (700.25 ms) is fully transparent.
  Result<DecodedImage> last = read_png_file(out / "a" / "frame_0021.png");
  ASSERT_TRUE(last.ok());
  EXPECT_TRUE(std::all_of(last->pixels.begin(), last->pixels.end(), [](uint8_t v) { return !v; }));
}

TEST_F(RenderFramesProgram, SameSeedGivesTheSameBytes) {
  const std::vector<std::string> options = {"--stage", "320x220",    "--scale", "1",      "--fps",
                                            "10",      "--snapshot", FIXTURE,   "--seed", "7"};
  std::vector<std::string> a = {(out / "a").string()}, b = {(out / "b").string()},
                           c = {(out / "c").string()};
  a.insert(a.end(), options.begin(), options.end());
  b.insert(b.end(), options.begin(), options.end());
  c.insert(c.end(), options.begin(), options.end());
  c.back() = "8";
  ASSERT_EQ(run(a).exit_code, 0);
  ASSERT_EQ(run(b).exit_code, 0);
  ASSERT_EQ(run(c).exit_code, 0);
  bool any_differs_from_c = false;
  for (int i = 0; i < 8; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%04d.png", i);
    ASSERT_TRUE(fs::exists(out / "a" / name));
    EXPECT_EQ(bytes(out / "a" / name), bytes(out / "b" / name)) << name;
    any_differs_from_c |= bytes(out / "a" / name) != bytes(out / "c" / name);
  }
  EXPECT_TRUE(any_differs_from_c);  // the static and the glints follow the seed
}

TEST_F(RenderFramesProgram, FailuresPrintOneLineAndExitWithOne) {
  const std::string usage = render_frames_usage();
  fs::create_directories(out);
  std::ofstream(out / "file") << "x";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, "逐帧渲染失败：" + usage + "\n"},
      {{(out / "x").string(), "--fps", "-5"}, "逐帧渲染失败：帧率无效\n"},
      {{(out / "x").string(), "--stage", "800x"}, "逐帧渲染失败：无法解析数字：800x\n"},
      {{(out / "x").string(), "--effect", "foo"}, "逐帧渲染失败：未知特效\n"},
      {{(out / "x").string(), "--scale"}, "逐帧渲染失败：--scale 缺少参数\n"},
      {{(out / "x").string(), "--nope"}, "逐帧渲染失败：未知参数 --nope\n" + usage + "\n"},
  };
  for (const Case& c : cases) {
    const test::ChildResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Failures after parsing carry the text of whatever failed.
  test::ChildResult r = run({(out / "file" / "sub").string(), "--stage", "64x64", "--scale", "1"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("逐帧渲染失败：建不了目录 " + (out / "file" / "sub").string() + "：", 0),
            0u)
      << r.err;
  r = run({(out / "y").string(), "--snapshot", (out / "missing.png").string(), "--stage", "64x64",
           "--scale", "1"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("逐帧渲染失败：读不了 ", 0), 0u) << r.err;
  r = run({(out / "z").string(), "--stage", "100000x100000", "--scale", "1"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(fs::exists(out / "z" / "frame_0000.png"));
}

// A first start in a home without ~/.cache: the driver's shader cache folder is made before the
// driver starts, where the program puts it and where the user names one, so the driver keeps a
// cache from the first session on and says nothing about it.
TEST(DriverShaderCache, AFreshHomeGetsItsFolderBeforeTheDriverStarts) {
  const fs::path home = fs::temp_directory_path() / ("bw-fresh-home-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  struct Case {
    const char* what;
    std::optional<std::string> named;  // MESA_SHADER_CACHE_DIR
    fs::path folder;
  } cases[] = {
      {"the program's cache folder", std::nullopt, home / ".cache" / "Brindlewick"},
      {"the user's own folder", (home / "own" / "mesa").string(), home / "own" / "mesa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Child child({std::string(BW_BINARY_DIR) + "/brindlewick", "--render-frames",
                       (home / "frames").string(), "--effect", "tv", "--stage", "160x120", "--scale",
                       "1", "--fps", "10"},
                      {{"HOME", home.string()},
                       {"XDG_CACHE_HOME", std::nullopt},
                       {"BRINDLEWICK_CACHE_DIR", std::nullopt},
                       {"MESA_SHADER_CACHE_DIR", c.named}});
    ASSERT_TRUE(child.started());
    const std::optional<test::ChildResult> r = child.wait(std::chrono::seconds(240));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 0) << r->err;
    EXPECT_EQ(r->err.find("shader cache"), std::string::npos) << r->err;
    EXPECT_TRUE(fs::is_directory(c.folder / "mesa_shader_cache")) << "the driver kept no cache";
    EXPECT_EQ(fs::status(c.folder).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  fs::remove_all(home);
}

// A link of the user's in place of the driver's cache folder in the program's cache folder: the
// driver writes nothing through it, and the folder it names stays empty.
TEST(DriverShaderCache, ALinkInPlaceOfTheDriversFolderLeadsNowhere) {
  const fs::path home = fs::temp_directory_path() / ("bw-linked-home-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home / ".cache" / "Brindlewick");
  fs::create_directories(home / "mine");
  fs::create_directory_symlink(home / "mine", home / ".cache" / "Brindlewick" / "mesa_shader_cache");
  test::Child child({std::string(BW_BINARY_DIR) + "/brindlewick", "--render-frames",
                     (home / "frames").string(), "--effect", "tv", "--stage", "160x120", "--scale",
                     "1", "--fps", "10"},
                    {{"HOME", home.string()},
                     {"XDG_CACHE_HOME", std::nullopt},
                     {"BRINDLEWICK_CACHE_DIR", std::nullopt},
                     {"MESA_SHADER_CACHE_DIR", std::nullopt}});
  ASSERT_TRUE(child.started());
  const std::optional<test::ChildResult> r = child.wait(std::chrono::seconds(240));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->exit_code, 0) << r->err;
  EXPECT_TRUE(fs::is_symlink(home / ".cache" / "Brindlewick" / "mesa_shader_cache"));
  EXPECT_TRUE(fs::is_empty(home / "mine")) << "the driver wrote through the link";
  fs::remove_all(home);
}

}  // namespace
}  // namespace bw
