// The usage counts in the real program, pointed at the local usage service through the test
// overrides: a queue left by an earlier run goes out once due after start-up, and a window closed
// afterwards is counted and saved to the queue file after the quiet time.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "base/http_client.h"
#include "persistence_support.h"
#include "support/https_server.h"
#include "support/program_session.h"
#include "support/subprocess.h"
#include "support/x11_test_env.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

const char* const WARMED = "着色器预热完成";
const char* const DELIVERED = "已上报特效使用统计：2 个变体，共 5 次。";

class UsageE2E : public test::PrivateDisplayTest {
 protected:
  void SetUp() override {
    test::PrivateDisplayTest::SetUp();
    if (!display_ready()) return;
    ASSERT_TRUE(service_.ready()) << "the usage service did not start";
    wm_ = test::start_openbox(*display_, *conn_);
    session_ = std::make_unique<test::ProgramSession>(*display_);
  }

  void TearDown() override {
    if (session_) session_->stop();
    session_.reset();
    set_http_ca_file_for_tests("");
  }

  std::string output() { return program_->poll_out() + program_->poll_err(); }
  fs::path data() const { return session_->dir() / "data"; }

  // What the service heard, through its test routes.
  json service_get(const std::string& path) {
    set_http_ca_file_for_tests(service_.cert());
    auto got = http_request("GET", service_.url("https", path), std::nullopt);
    set_http_ca_file_for_tests("");
    return got.ok() ? json::parse(got->body, nullptr, false) : json();
  }

  test::HttpsServer service_{"IP:127.0.0.1", {}, "sync_test_service.py"};
  test::ChildProcess wm_;
  std::unique_ptr<test::ProgramSession> session_;
  test::Child* program_ = nullptr;
};

TEST_F(UsageE2E, AQueuedBatchGoesOutWhenDueAndACloseIsSavedAfterTheQuietTime) {
  session_->write_settings(R"({"privacy_notice_version": 9, "onboarding_completed": true,
                               "enabled": true, "usage_stats_enabled": true,
                               "capture_window_content": false})");
  const fs::path queue = data() / "usage-queue.json";
  test::write_file(queue, R"({"version":1,"counts":{"portal.vortex":1,"tv":4}})");

  program_ = &session_->start(
      {"--mute"},
      {{"BW_TEST_SERVICE_URL", service_.url("https", "")},
       {"BW_TEST_CA_FILE", service_.cert()},
       // No session bus: the device identifier is kept in the data folder.
       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (session_->dir() / "no-bus").string()}});
  ASSERT_TRUE(program_->wait_for_output(test::PROGRAM_STARTED, 60s)) << output();
  const auto started = std::chrono::steady_clock::now();

  // The first upload falls due 15 s after start-up; the line comes once it was delivered.
  ASSERT_TRUE(program_->wait_for_output(DELIVERED, 90s)) << output();
  const double after_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("queued batch delivered %.1f s after the start line\n", after_s);
  EXPECT_GE(after_s, 12.0) << "sent before it was due";

  EXPECT_EQ(service_get("/__usage"), (json{{"portal.vortex", 1}, {"tv", 4}}));
  const json log = service_get("/__log");
  ASSERT_TRUE(log.is_array() && log.size() == 1) << log;
  EXPECT_EQ(log[0]["path"], "/v1/usage/effects");
  const json body = json::parse(log[0]["body"].get<std::string>(), nullptr, false);
  EXPECT_EQ(body.value("platform", ""), "linux") << body;
  EXPECT_EQ(body.value("model", ""), "Linux PC") << body;
  // The device identifier is the one the program made and keeps.
  const json account = json::parse(test::read_file(data() / "account.json"), nullptr, false);
  ASSERT_TRUE(account.is_object()) << "no device identifier was kept";
  EXPECT_EQ(body.value("device", "?"), account.value("device_id", "")) << body;
  // Everything was delivered: the queue file goes.
  EXPECT_TRUE(test::wait_until([&] { return !fs::exists(queue); })) << test::read_file(queue);

  // A close plays once the effects' shaders are ready, and is counted.
  ASSERT_TRUE(program_->wait_for_output(WARMED, 150s)) << output();
  test::ChildProcess xterm;
  ASSERT_TRUE(test::open_xterm(*display_, *conn_, xterm).has_value()) << "no xterm";
  std::this_thread::sleep_for(1s);
  const size_t before = test::close_line_count(output());
  xterm.stop();
  ASSERT_TRUE(test::wait_until([&] { return test::close_line_count(output()) == before + 1; }))
      << "the close was not heard\n"
      << output();
  const auto closed = std::chrono::steady_clock::now();

  json saved;
  ASSERT_TRUE(test::wait_until([&] {
    if (!fs::exists(queue)) return false;
    saved = json::parse(test::read_file(queue), nullptr, false);
    return saved.is_object();
  })) << "the close never reached the queue file\n"
      << output();
  const double saved_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count();
  std::printf("close saved to the queue %.1f s after its line\n", saved_s);
  EXPECT_GE(saved_s, 3.0) << "saved before the quiet time was over";
  EXPECT_EQ(saved.value("version", 0), 1) << saved;
  ASSERT_TRUE(saved.contains("counts") && saved["counts"].is_object()) << saved;
  ASSERT_EQ(saved["counts"].size(), 1u) << saved;
  EXPECT_EQ(saved["counts"].begin().value(), 1) << saved;
  // Not yet sent: a single play waits for the later upload.
  EXPECT_EQ(service_get("/__log").size(), 1u);

  ASSERT_TRUE(test::send_quit(*conn_));
  auto done = program_->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value()) << "the program did not quit";
  EXPECT_EQ(done->exit_code, 0) << done->err;
  EXPECT_EQ(json::parse(test::read_file(queue), nullptr, false), saved) << "kept for the next run";
}

}  // namespace
}  // namespace bw
