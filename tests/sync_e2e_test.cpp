// Settings sync in the real program: two data folders on one desktop (Xvfb with openbox and
// xcompmgr), each with the same account, against a stateful local HTTPS service. A setting
// changed with a real click in the first one's settings page reaches the second one's
// settings.json after its next pull, and the Cloud Sync page shows the synced state. The token
// goes to the service and nowhere else.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/http_client.h"
#include "persistence_support.h"
#include "settings/settings_load.h"
#include "support/https_server.h"
#include "support/processes.h"
#include "support/program_pages.h"
#include "support/program_session.h"
#include "support/subprocess.h"
#include "support/x11_test_env.h"
#include "support/xwd_image.h"
#include "x11/x11_connection.h"
#include "x11/x11_window_queries.h"

namespace bw::sync_e2e_test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* TOKEN = "tok-e2e-5f1c";
constexpr int SCREEN_W = 1800, SCREEN_H = 800;

class SyncE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    BW_REQUIRE_X11();
    ASSERT_TRUE(service_.ready()) << "the sync service did not start";
    set_http_ca_file_for_tests(service_.cert());
    ASSERT_NO_FATAL_FAILURE(test::start_managed_desktop(SCREEN_W, SCREEN_H, fb_dir_.path().string(),
                                                        display_, conn_, wm_, cm_));
  }
  void TearDown() override {
    for (auto& d : devices_) d.session.reset();
    set_http_ca_file_for_tests("");
  }

  struct Device {
    std::unique_ptr<test::ProgramSession> session;
    test::Child* program = nullptr;
    std::optional<ScreenRect> frame;
    fs::path data() const { return session->dir() / "data"; }
    std::string output() { return program->poll_out() + program->poll_err(); }
  };

  // A data folder with consent given, sync on and the account in its private file; the program
  // started on it with the settings page open (or none, without `settings_page`).
  Device& start_device(const std::string& name, int x, bool settings_page = true) {
    Device& d = devices_.emplace_back();
    d.session = std::make_unique<test::ProgramSession>(*display_);
    d.session->write_settings(
        R"({"privacy_notice_version": 9, "onboarding_completed": true, "cloud_sync_enabled": true,
            "language": "en"})");
    test::write_file(d.data() / "account.json",
                     json{{"account_id", "acct-e2e"}, {"token", TOKEN}}.dump());
    fs::permissions(d.data() / "account.json", fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> args{"--mute"};
    if (settings_page) args.push_back("--dashboard");
    d.program = &d.session->start(
        args, {{"BRINDLEWICK_LANG", "en"},
               {"BW_TEST_SERVICE_URL", service_.url("https", "")},
               {"BW_TEST_CA_FILE", service_.cert()},
               // No session bus: the account comes from the data folder's file.
               {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (d.session->dir() / "no-bus").string()},
               {"COMPUTERNAME", name}});
    EXPECT_TRUE(d.program->wait_for_output(test::PROGRAM_STARTED, test::WAIT_LIMIT)) << d.output();
    if (!settings_page) return d;
    // Its settings page, moved to its own part of the screen.
    std::vector<WindowHandle> pages;
    EXPECT_TRUE(test::wait_until([&] {
      return (pages = test::program_page_windows(*conn_, d.program->pid())).size() == 1;
    })) << d.output();
    if (pages.size() != 1) return d;
    xdotool("windowmove " + std::to_string(pages[0]) + " " + std::to_string(x) + " 40");
    X11WindowQueries queries(*conn_);
    test::wait_until([&] {
      d.frame = queries.window_frame_rect(pages[0]);
      return d.frame && std::abs(d.frame->left - x) <= 2;
    });
    return d;
  }

  // The pixels of a window's frame as they are on the screen now.
  std::vector<uint8_t> pixels_of(const ScreenRect& r) {
    std::vector<uint8_t> out;
    if (auto shot = framebuffer()) {
      for (int y = std::max(r.top, 0); y < std::min(r.bottom, int(shot->height)); ++y) {
        const uint8_t* row = &shot->pixels[size_t(y) * shot->width * 4];
        out.insert(out.end(), row + std::max(r.left, 0) * 4,
                   row + std::min(r.right, int(shot->width)) * 4);
      }
    }
    return out;
  }

  // A click at a point of a page, given from its window's top left corner; true once the page
  // shows something else.
  ::testing::AssertionResult click(const ScreenRect& frame, int x, int y) {
    const std::vector<uint8_t> before = pixels_of(frame);
    xdotool("mousemove " + std::to_string(frame.left + x) + " " + std::to_string(frame.top + y) +
            " sleep 0.3 click 1 sleep 0.3 mousemove 5 5");
    return test::wait_until([&] { return pixels_of(frame) != before; });
  }

  // The sound of Old TV in a computer's settings.json; empty while it does not read.
  static std::string tv_sound(const Device& d) {
    const json settings = json::parse(test::read_file(d.data() / "settings.json"), nullptr, false);
    if (!settings.is_object() || !settings.contains("sounds")) return "";
    return settings["sounds"].value("tv", "");
  }

  json service_log() {
    auto r = http_request("GET", service_.url("https", "/__log"), std::nullopt);
    return r.ok() ? json::parse(r->body) : json::array();
  }
  size_t requests_to(const std::string& path) {
    size_t n = 0;
    for (const json& entry : service_log()) n += entry["path"] == path;
    return n;
  }

  std::optional<BgraPicture> framebuffer() {
    std::this_thread::sleep_for(250ms);
    return test::read_xwd(fb_dir_.path() / "Xvfb_screen0");
  }
  void keep(const std::string& name) { test::keep_screenshot(name, framebuffer()); }

  // The picture of the screen once the window shows a painted page: more than a few colours
  // inside its frame.
  std::optional<BgraPicture> painted(const ScreenRect& r, int timeout_ms = 60000) {
    std::optional<BgraPicture> shot;
    test::wait_until(
        [&] {
          shot = framebuffer();
          if (!shot) return false;
          std::set<uint32_t> colours;
          for (int y = std::max(r.top, 0); y < std::min(r.bottom, int(shot->height)); y += 3) {
            for (int x = std::max(r.left, 0); x < std::min(r.right, int(shot->width)); x += 3) {
              const uint8_t* px = &shot->pixels[(size_t(y) * shot->width + size_t(x)) * 4];
              colours.insert(uint32_t(px[0]) | uint32_t(px[1]) << 8 | uint32_t(px[2]) << 16);
            }
          }
          return colours.size() > 40;
        },
        timeout_ms);
    return shot;
  }
  std::string xdotool(const std::string& args) { return test::xdotool(*display_, args); }
  int service_port() const {
    const std::string base = service_.url("https", "");
    return std::stoi(base.substr(base.rfind(':') + 1));
  }

  test::HttpsServer service_{"IP:127.0.0.1", {}, "sync_test_service.py"};
  test::TempDir fb_dir_;
  std::unique_ptr<test::PrivateDisplay> display_;
  std::unique_ptr<X11Connection> conn_;
  test::ChildProcess wm_, cm_;
  std::deque<Device> devices_;
};

TEST_F(SyncE2E, AClickOnOneComputerReachesTheOtherAfterItsNextPull) {
  if (!test::on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  // The first computer uploads its settings; the second, with the same ones, finds them equal.
  Device& a = start_device("Desk A", 0);
  ASSERT_TRUE(test::wait_until([&] { return requests_to("/v1/sync/push") == 1; }))
      << "the first start uploads nothing\n"
      << a.output();
  Device& b = start_device("Desk B", 900);
  ASSERT_TRUE(test::wait_until([&] { return requests_to("/v1/sync/pull") == 2; })) << b.output();
  test::keep_screenshot("sync-e2e-both", painted(*b.frame));

  // On the first, the Included pack's page, and another sound for Old TV.
  ASSERT_TRUE(click(*a.frame, 63, 244)) << "the Included pack did not open";
  test::keep_screenshot("sync-e2e-a-included", painted(*a.frame));
  ASSERT_TRUE(click(*a.frame, 380, 352)) << "the sound did not change";
  std::string chosen;
  ASSERT_TRUE(test::wait_until([&] {
    chosen = tv_sound(a);
    return !chosen.empty() && chosen != "click";
  })) << "the first computer's settings.json kept its sound";
  ASSERT_TRUE(test::wait_until([&] { return requests_to("/v1/sync/push") == 2; }))
      << "the change was not uploaded\n"
      << a.output();

  // On the second, the Cloud Sync page, where Sync Now pulls the change in.
  ASSERT_TRUE(click(*b.frame, 70, 470)) << "the Cloud Sync page did not open";
  test::keep_screenshot("sync-e2e-b-cloud-sync", painted(*b.frame));
  EXPECT_NE(tv_sound(b), chosen);
  ASSERT_TRUE(click(*b.frame, 292, 269)) << "Sync Now changed nothing";
  EXPECT_TRUE(test::wait_until([&] { return tv_sound(b) == chosen; }))
      << "the second computer's settings.json did not follow\n"
      << b.output();
  EXPECT_TRUE(test::wait_until([&] {
    const std::string state = test::read_file(b.data() / "sync-state.json");
    return state.find("\"last_synced_revision\": 2") != std::string::npos &&
           state.find("\"last_remote_device_name\": \"Desk A\"") != std::string::npos;
  }));
  std::this_thread::sleep_for(1s);
  test::keep_screenshot("sync-e2e-b-synced", painted(*b.frame));

  // The token went to the service in every body, and nowhere else: not to the output, the
  // developer log or any file of the program.
  const json log = service_log();
  ASSERT_GE(log.size(), 5u);
  for (const json& entry : log) {
    EXPECT_NE(entry["body"].get<std::string>().find(TOKEN), std::string::npos) << entry["path"];
  }
  for (Device* d : {&a, &b}) {
    EXPECT_EQ(d->output().find(TOKEN), std::string::npos);
    for (const auto& entry : fs::recursive_directory_iterator(d->session->dir())) {
      if (!entry.is_regular_file() || entry.path().filename() == "account.json") continue;
      if (entry.path().extension() == ".spv") continue;
      EXPECT_EQ(test::read_file(entry.path()).find(TOKEN), std::string::npos) << entry.path();
    }
  }
}

TEST_F(SyncE2E, AProfileNestedAMillionDeepIsRefusedAndTheProgramKeepsRunning) {
  // Every pull answers a changed profile that is an array nested 1,000,000 deep (2 MB).
  ASSERT_TRUE(http_request("POST", service_.url("https", "/__control"),
                           json{{"deep_profile", 1000000}}.dump())
                  .ok());
  Device& a = start_device("Desk A", 0);
  ASSERT_TRUE(test::wait_until([&] { return requests_to("/v1/sync/pull") >= 1; })) << a.output();
  // The answer is read within a moment of its arrival; the program must still run well after.
  EXPECT_FALSE(a.program->wait(6s).has_value()) << "the program ended\n" << a.output();
}

// The web engine starts its processes while the program waits on a pull that the service holds:
// they hold none of the program's sockets or pipes (the pull's connection and curl's own pair
// among them), so an exchange the program gives up on ends with the program's side, not when
// the pages end.
TEST_F(SyncE2E, TheWebProcessesHoldNoneOfTheProgramsSocketsWhileAPullWaits) {
  if (!test::on_path("trayer") || !test::on_path("xdotool")) {
    GTEST_SKIP() << "needs trayer and xdotool";
  }
  test::ChildProcess trayer = test::start_tray(*display_);
  ASSERT_TRUE(
      http_request("POST", service_.url("https", "/__control"), json{{"hold_pulls", true}}.dump())
          .ok());
  Device& d = start_device("Desk A", 0, false);
  const pid_t pid = d.program->pid();
  // What the program inherited from this test is not of its making.
  const std::set<std::string> inherited =
      test::socket_and_pipe_ends(test::descriptor_targets(getpid()));
  std::set<std::string> pull;
  ASSERT_TRUE(test::wait_until([&] {
    const std::set<std::string> own = test::socket_and_pipe_ends(test::descriptor_targets(pid));
    pull.clear();
    for (const std::string& end : test::tcp_connections_to(pid, service_port())) {
      if (own.count(end)) pull.insert(end);
    }
    return requests_to("/v1/sync/pull") == 1 && !pull.empty();
  })) << "the start's pull is not waiting\n"
      << d.output();

  const std::string icon = test::wait_for_tray_icon(*display_);
  ASSERT_FALSE(icon.empty()) << d.output();
  ASSERT_TRUE(test::click_icon_until_page(*display_, *conn_, icon, pid)) << d.output();
  std::vector<pid_t> web;
  ASSERT_TRUE(test::wait_until([&] {
    web = test::web_processes_of(pid);
    return !web.empty();
  })) << "no web processes\n"
      << d.output();

  const std::set<std::string> program = test::socket_and_pipe_ends(test::descriptor_targets(pid));
  for (const std::string& end : pull) {
    ASSERT_EQ(program.count(end), 1u) << "the pull ended before the web processes were looked at";
  }
  for (pid_t child : web) {
    for (const std::string& end : test::socket_and_pipe_ends(test::descriptor_targets(child, 3))) {
      EXPECT_TRUE(program.count(end) == 0 || inherited.count(end) == 1)
          << test::process_name(child) << " " << child << " holds the program's " << end;
    }
  }
  ASSERT_TRUE(
      http_request("POST", service_.url("https", "/__control"), json{{"hold_pulls", false}}.dump())
          .ok());
}

}  // namespace
}  // namespace bw::sync_e2e_test
