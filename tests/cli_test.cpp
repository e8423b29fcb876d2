#include <gtest/gtest.h>

#include "shell/launch_options.h"
#include "support/subprocess.h"

namespace bw {
namespace {

LaunchOptions parse(std::vector<std::string> args) { return parse_launch_options(args); }

TEST(LaunchOptions, OptionTable) {
  struct Case {
    std::vector<std::string> args;
    LaunchOptions want;
  };
  auto with = [](auto f) {
    LaunchOptions o;
    f(o);
    return o;
  };
  const Case cases[] = {
      {{}, {}},
      {{"--effect", "PORTAL", "--style", "vortex"}, with([](auto& o) {
         o.effect = EffectKind::Portal;
         o.style = "vortex";
       })},
      {{"--effect", "tv", "--effect", "nosuch"}, {}},
      {{"--effect", "tv", "--effect"}, with([](auto& o) { o.effect = EffectKind::Tv; })},
      {{"--effect", "t v"}, {}},
      {{"--effect", "Bloom"}, with([](auto& o) { o.effect = EffectKind::Bloom; })},
      {{"--style", "a", "--style"}, {}},
      {{"--sound", "x", "--sound"}, {}},
      {{"--restore-window", "settings", "--restore-window"}, {}},
      {{"--from-update", "--relaunch"}, with([](auto& o) { o.from_update = "--relaunch"; })},
      {{"--from-update", "1.7.0", "--from-update"}, {}},
      {{"--from-update", " 1.7.0 "}, with([](auto& o) { o.from_update = " 1.7.0 "; })},
      {{"--benchmark-all"}, with([](auto& o) { o.test = o.benchmark = true; })},
      {{"--benchmark"}, with([](auto& o) { o.test = o.benchmark = true; })},
      {{"--render-frames", "out", "--effect", "tv", "--test"}, {}},
      {{"--test", "--render-frames", "out"}, with([](auto& o) { o.test = true; })},
      {{"-H", "--HELP", "--Help"}, {}},
      {{"--slow", "4"}, {}},
      {{"--slow", "--mute"}, {}},
      {{"--slow"}, {}},
      {{""}, {}},
      {{"--test-concurrent", "--steam-daemon", "--steam-launch", "--no-steam-detach"}, {}},
      {{"-h", "--test"}, with([](auto& o) { o.help = o.test = true; })},
      {{"--relaunch", "--from-update", "1.7.0", "--restore-window", "settings"}, with([](auto& o) {
         o.relaunch = true;
         o.from_update = "1.7.0";
         o.restore_window = "settings";
       })},
      {{"--dashboard", "--autostart", "--mute", "--test-webview"},
       with([](auto& o) { o.dashboard = o.autostart = o.mute = o.test_webview = true; })},
      {{"--style", "Celestial", "--sound", "--mute"}, with([](auto& o) {
         o.style = "Celestial";
         o.sound = "--mute";
       })},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(parse(c.args), c.want) << joined;
  }
}

TEST(LaunchOptions, EffectIdsFollowEffectKindOrder) {
  const char* ids[] = {"tv",    "mower",    "portal",   "ascii", "scan",    "sticker",
                       "prism", "confetti", "chroma",   "flux",  "collage", "shield",
                       "abyss", "dust",     "spectrum", "bloom"};
  for (uint8_t i = 0; i < 16; ++i) {
    EXPECT_EQ(launch_effect_from_id(ids[i]), static_cast<EffectKind>(i)) << ids[i];
  }
  EXPECT_EQ(launch_effect_from_id("TV"), EffectKind::Tv);
  EXPECT_EQ(launch_effect_from_id("tvx"), std::nullopt);
  EXPECT_EQ(launch_effect_from_id(""), std::nullopt);
}

// No display, and folders that do not exist: a run that got past the command line could touch
// nothing of the user's.
const std::map<std::string, std::optional<std::string>> NO_DISPLAY_ENV = {
    {"DISPLAY", std::nullopt},
    {"BRINDLEWICK_DATA_DIR", "/nonexistent/bw-cli-test/data"},
    {"XDG_RUNTIME_DIR", "/nonexistent/bw-cli-test/run"}};

// The program's own command line: its name, its page engine and its options as it takes them.
const char* const EXPECTED_HELP =
    "Brindlewick Linux 原生客户端 v1.7.1 (release)\n"
    "用法：brindlewick [选项]\n"
    "\n"
    "选项：\n"
    "--dashboard          启动后立即打开设置窗口\n"
    "--test               立即在屏幕中央试播一次特效并退出\n"
    "--benchmark          依次压测全部 16 款特效的着色器编译与 FPS 并输出 JSON 报告\n"
    "--test-webview       自检 WebKitGTK 页面窗口打开 -> 消息握手 -> 关闭彻底销毁生命周期\n"
    "--render-frames <目录> --effect <id> [...]  离屏逐帧渲染 "
    "PNG（不带其他参数运行可查看全部选项）\n"
    "--test-concurrent    三段动画同时播放，自检点击穿透与主循环不阻塞（仅开发通道可用）\n"
    "--effect <id>        指定测试特效 ID（如 tv / mower / portal / sticker / prism ...）\n"
    "--style <id>         指定特效变体 ID（如 celestial / prism / pleats ...）\n"
    "--sound <id>         指定试听音效 ID\n"
    "--mute               静音播放\n"
    "--slow <n>           慢放倍率（仅开发通道可用）\n"
    "-h, --help           显示此帮助信息\n";

TEST(LaunchOptions, HelpTextIsExact) { EXPECT_EQ(help_text(), EXPECTED_HELP); }

TEST(Program, HelpPrintsAndExitsZeroWithoutStartingAnything) {
  // No display: anything past the help would fail, so exit 0 proves nothing else ran.
  for (auto args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"--test", "-h"}, {"--relaunch", "--help", "--dashboard"}}) {
    args.insert(args.begin(), test::program_path());
    auto r = test::run_program(args, NO_DISPLAY_ENV);
    EXPECT_EQ(r.exit_code, 0) << args[1];
    EXPECT_EQ(r.out, EXPECTED_HELP) << args[1];
    EXPECT_EQ(r.err, "") << args[1];
  }
}

TEST(Program, HelpAfterRenderFramesIsDiscarded) {
  auto r =
      test::run_program({test::program_path(), "--render-frames", "out", "--help"}, NO_DISPLAY_ENV);
  EXPECT_NE(r.out, EXPECTED_HELP);
}

TEST(Program, ArgumentThatIsNotUtf8StopsBeforeAnyOption) {
  auto r =
      test::run_program({test::program_path(), "--help", "--style", "\xff\xfe"}, NO_DISPLAY_ENV);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err, "");
}

}  // namespace
}  // namespace bw
