// Time from the guide page's "onboarding_play" to its "onboarding_play_started": the sample
// window's picture read from the screen and its corners rounded, the play handed to the overlay
// thread and its first frame presented. Once with a fresh picture of the 520 x 340 sample
// window for every play, once with the picture taken before ("reuse_snapshot"); median and 95th
// percentile over N plays each.
//
// A private X server 1920 x 1080 with xcompmgr when it is installed; the guide's dim windows and
// screen pictures are the program's X11 ones, the overlay thread is the program's; the guide
// page is a stand-in that keeps what it is sent. Each play is ended at once after it started.
//
//   bench_onboarding_play [--plays N]

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/x11_test_env.h"
#include "bench_timing.h"
#include "effects/effect_shaders.h"
#include "overlay/overlay_thread.h"
#include "render/shader_cache.h"
#include "settings/defaults.h"
#include "ui/onboarding.h"
#include "ui/page_window.h"
#include "ui_test_support.h"
#include "x11/x11_connection.h"
#include "x11/x11_guide_desktop.h"
#include "x11/x11_overlay_host.h"
#include "x11/x11_overlay_window.h"

namespace bw {
namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

const json SAMPLE_RECT{{"x", 698}, {"y", 370}, {"w", 520}, {"h", 340}};

struct Row {
  std::vector<double> ms;
  int failed = 0;
};

int run(int plays) {
  test::PrivateDisplay display(1920, 1080);
  if (!display.ok()) {
    std::puts("onboarding play: Xvfb did not start, nothing measured");
    return 0;
  }
  setenv("DISPLAY", display.name().c_str(), 1);
  std::unique_ptr<X11Connection> conn = display.connect();
  test::ChildProcess compositor;
  if (conn && std::system("command -v xcompmgr >/dev/null 2>&1") == 0) compositor = test::start_xcompmgr(display, *conn);
  const bool composited = conn && compositor_running(*conn);

  Result<OverlayThreadHandle> started =
      start_overlay_thread(GpuQuality::Auto, {x11_overlay_host_factory(display.name(), nullptr), true});
  if (!started) {
    std::printf("onboarding play: no overlay thread: %s\n", started.error().c_str());
    return 1;
  }
  OverlayThreadHandle overlay = std::move(started).value();
  OverlayLink& link = *overlay.link;

  AppSettings settings = default_settings();
  settings.language = "en";
  auto platform = std::make_unique<test::FakePagePlatform>();
  test::FakePagePlatform& page_platform = *platform;
  page_platform.monitor = {{0, 0, 1920, 1080}, 1.0};
  PageHost pages(std::move(platform));

  OnboardingHost host;
  OnboardingEdges& e = host.edges;
  e.animations_enabled = [] { return true; };
  e.theme_dark = [](Appearance) { return false; };
  e.primary_monitor = [] { return std::optional<ScreenRect>(ScreenRect{0, 0, 1920, 1080}); };
  e.tray_icon_rect = [] { return std::optional<ScreenRect>(); };
  e.make_desktop = open_x11_guide_desktop;
  e.play = [&](PlayRequest r) {
    return request_overlay_play(link, std::move(r), std::nullopt, std::chrono::seconds(120));
  };
  e.stop_plays = [&] { stop_overlay_plays(link); };
  e.current_play_token = [&] { return link.shared->current_play_token.load(); };
  e.shader_jobs = [&](EffectKind kind) { return effect_shader_jobs(kind, link.gpu.raymarch_steps); };
  // The overlay thread compiles what it misses here; the first play, which does, is not counted.
  e.shader_ready = [](const ShaderJob&) { return true; };
  e.print_err = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };

  auto ctx = [&] { return OnboardingContext{host, settings, pages, Clock::now(), true}; };
  open_onboarding(ctx(), "");
  if (!host.state) {
    std::puts("onboarding play: the guide did not open");
    shutdown_overlay_thread(overlay);
    return 1;
  }
  auto send = [&](json body) {
    const std::string type = body["type"];
    handle_onboarding_action(ctx(), PageMessage{"onboarding", type, body});
  };
  auto last_started_ok = [&] {
    const test::FakeWindow* w = page_platform.by_label("onboarding");
    if (!w) return false;
    for (auto it = w->posted.rbegin(); it != w->posted.rend(); ++it) {
      json m = json::parse(*it, nullptr, false);
      if (m.value("type", "") == "onboarding_play_started") return m.value("ok", false);
    }
    return false;
  };
  uint64_t token = 0;
  // One demo from the page's message to the started answer, in ms; negative when it failed.
  auto play = [&](bool reuse) {
    json body{{"type", "onboarding_play"}, {"effect", "tv"}, {"rect", SAMPLE_RECT},
              {"play_token", ++token}, {"reuse_snapshot", reuse}};
    const Clock::time_point t0 = Clock::now();
    send(body);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const bool ok = last_started_ok();
    send({{"type", "onboarding_cancel_play"}});
    while (link.shared->plays_running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return ok ? ms : -1.0;
  };

  if (play(false) < 0) std::puts("onboarding play: the first play failed");
  Row fresh, cached;
  for (int i = 0; i < plays; ++i) {
    for (auto [row, reuse] : {std::pair{&fresh, false}, std::pair{&cached, true}}) {
      const double ms = play(reuse);
      if (ms < 0) {
        ++row->failed;
      } else {
        row->ms.push_back(ms);
      }
    }
  }

  std::printf("onboarding_play to onboarding_play_started, tv over 520 x 340, %s, GPU %s, load %s\n",
              composited ? "xcompmgr" : "no compositor", link.gpu.adapter_name.c_str(),
              load_average().c_str());
  for (auto [name, row] : {std::pair{"fresh capture", &fresh}, std::pair{"cached capture", &cached}}) {
    std::printf("  %-15s median %7.2f ms   p95 %7.2f ms   %zu plays", name, percentile(row->ms, 0.5),
                percentile(row->ms, 0.95), row->ms.size());
    if (row->failed) std::printf("   %d failed", row->failed);
    std::puts("");
  }
  end_onboarding(ctx(), true, false);
  shutdown_overlay_thread(overlay);
  return 0;
}

}  // namespace
}  // namespace bw

int main(int argc, char** argv) {
  int plays = 20;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--plays") == 0) plays = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::filesystem::path cache =
      std::filesystem::temp_directory_path() / ("bw-bench-onboarding-" + std::to_string(getpid()));
  bw::set_shader_cache_root(cache);
  const int code = bw::run(plays);
  std::error_code ec;
  std::filesystem::remove_all(cache, ec);
  return code;
}
