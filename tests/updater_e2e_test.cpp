// The real program's update check on a private desktop (Xvfb with openbox), with the privacy
// notice accepted, an install record naming the program's own folder and a local HTTPS host in
// place of the download host (the test overrides of a build with tests). The first run meets a
// manifest changed after signing; the second a good one, which the About page then offers with
// its notes (the picture is kept in ui-shots/ for a reviewer).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "persistence_support.h"
#include "support/program_pages.h"
#include "support/program_session.h"
#include "support/update_e2e.h"
#include "support/x11_test_env.h"
#include "support/xwd_image.h"
#include "updater/changelog.h"
#include "x11/x11_window_queries.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class UpdaterE2E : public test::UpdateE2ETest {
 protected:
  void SetUp() override {
    test::UpdateE2ETest::SetUp();
    if (!fixture_ready()) return;
    // The install record names the folder the program runs from: this copy is the installed one.
    test::write_file(session_->dir() / "share" / "brindlewick-install.json",
                     json{{"InstallLocation", BW_BINARY_DIR}}.dump());
  }

  UpdateRelease release(const std::string& version) {
    UpdateRelease r;
    r.version = version;
    r.build = 120;
    r.url = url("brindlewick-setup");
    r.sha256 = std::string(64, 'a');
    r.published_at = "2026-03-01T08:00:00Z";
    r.summary = {{"en", "A faster start"}};
    r.changelog["en"] = {"Windows close faster than ever.",
                         {{"added", "unordered", {"A new effect pack", "Sounds follow the volume"}},
                          {"fixed", "unordered", {"The tray icon after a theme change"}}}};
    test::sign_release(r, key_->key, key_->kid);
    return r;
  }

  // The stable track's notes: the release on offer and the running one.
  static std::string changelog_feed_json() {
    ChangelogFeed feed;
    feed.schema = 1;
    feed.track = "stable";
    feed.updated_at = "2026-03-01T08:00:00Z";
    feed.latest_version = "1.8.0";
    ChangelogRelease next{"1.8.0", 120, "stable", "2026-03-01T08:00:00Z"};
    next.changelog["en"] = {std::nullopt, {{"added", "unordered", {"A new effect pack"}}}};
    ChangelogRelease now{"1.7.1", 110, "stable", "2026-01-10T08:00:00Z"};
    now.summary = {{"en", "Quieter sounds; fewer wake-ups."}};
    feed.releases = {next, now};
    return changelog_feed_to_json(feed).dump();
  }

  test::Child& start(const std::vector<std::string>& args) {
    test::Child& program = session_->start(args, download_host_env());
    EXPECT_TRUE(program.wait_for_output(test::PROGRAM_STARTED, 60s)) << program.poll_err();
    return program;
  }

  // The requests the host has seen, in order.
  std::vector<std::string> requests() { return server_.request_paths(); }

  std::string dev_log() {
    std::error_code ec;
    const fs::path log = session_->dir() / "cache" / "logs" / "brindlewick.log";
    return fs::exists(log, ec) ? test::read_file(log) : std::string();
  }

  // Dark pixels (text) inside the window on the screen's picture; none when it cannot be read.
  size_t text_pixels(WindowHandle w) {
    auto shot = test::read_xwd(fb_dir_.path() / "Xvfb_screen0");
    auto rect = X11WindowQueries(*conn_).window_frame_rect(w);
    if (!shot || !rect) return 0;
    size_t dark = 0;
    for (int y = std::max(rect->top, 0); y < std::min<int>(rect->bottom, int(shot->height)); ++y) {
      for (int x = std::max(rect->left, 0); x < std::min<int>(rect->right, int(shot->width)); ++x) {
        const uint8_t* px = &shot->pixels[(size_t(y) * shot->width + size_t(x)) * 4];
        if (px[0] + px[1] + px[2] < 300) ++dark;
      }
    }
    return dark;
  }

  void quit() {
    ASSERT_TRUE(test::send_quit(*conn_));
    EXPECT_TRUE(session_->program().wait(test::WAIT_LIMIT).has_value());
    session_->stop();
  }
};

TEST_F(UpdaterE2E, TheFirstCheckComesEightSecondsInAndTheAboutPageOffersTheRelease) {
  // A manifest whose version was changed after it was signed.
  UpdateRelease tampered = release("1.8.0");
  tampered.version = "1.9.0";
  serve("win-latest.json", update_release_to_json(tampered).dump());
  test::Child& first = start({"--mute"});
  const Clock::time_point started = Clock::now();
  ASSERT_TRUE(test::wait_until([&] { return !requests().empty(); })) << "no manifest request\n"
                                                                     << first.poll_err();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf("first manifest request %.2f s after the start-up line\n", seconds);
  EXPECT_EQ(requests(), std::vector<std::string>{"/win-latest.json"});
  EXPECT_GE(seconds, 7.5) << "the schedule waits 8 s";
  EXPECT_LE(seconds, 30.0);
  const std::string line = "更新清单 Ed25519 验签失败，已忽略：" + url("win-latest.json");
  EXPECT_TRUE(test::wait_until([&] { return dev_log().find(line) != std::string::npos; }))
      << dev_log();
  quit();

  // A good release, found by the next run's first check while the dashboard is open.
  serve("win-latest.json", update_release_to_json(release("1.8.0")).dump());
  serve("win-changelog.json", changelog_feed_json());
  const size_t asked = requests().size();
  test::Child& second = start({"--mute", "--restore-window", "settings"});
  ASSERT_TRUE(test::wait_until([&] { return requests().size() > asked; })) << second.poll_err();
  std::optional<WindowHandle> settings;
  ASSERT_TRUE(test::wait_until([&] {
    for (WindowHandle w : test::program_page_windows(*conn_, second.pid())) settings = w;
    return settings.has_value();
  })) << "the dashboard did not open";
  // The brand's version label at the sidebar's top leads to Privacy & About.
  ASSERT_TRUE(test::wait_until([&] { return text_pixels(*settings) > 2000; }))
      << "the dashboard never painted";
  std::this_thread::sleep_for(1s);  // the check's broadcast
  char window[32];
  std::snprintf(window, sizeof window, "%llu", static_cast<unsigned long long>(*settings));
  const size_t overview = text_pixels(*settings);
  test::xdotool(*display_, std::string("mousemove --window ") + window + " 70 41 click 1");
  EXPECT_TRUE(test::wait_until([&] { return text_pixels(*settings) != overview; }));
  std::this_thread::sleep_for(1500ms);
  test::keep_screenshot("updater-about-offer", test::read_xwd(fb_dir_.path() / "Xvfb_screen0"));
  // The "Release Notes" row below the offer opens the track's notes, fetched from the host.
  const size_t about = text_pixels(*settings);
  test::xdotool(*display_, std::string("mousemove --window ") + window + " 300 468 click 1");
  EXPECT_TRUE(test::wait_until([&] {
    const auto asked_now = requests();
    return std::find(asked_now.begin(), asked_now.end(), "/win-changelog.json") != asked_now.end();
  })) << "the notes were not asked for";
  EXPECT_TRUE(test::wait_until([&] { return text_pixels(*settings) != about; }));
  std::this_thread::sleep_for(1500ms);
  test::keep_screenshot("updater-about-notes", test::read_xwd(fb_dir_.path() / "Xvfb_screen0"));
  EXPECT_EQ(dev_log().find(line), dev_log().rfind(line)) << "the good manifest verified";
  quit();
}

}  // namespace
}  // namespace bw
