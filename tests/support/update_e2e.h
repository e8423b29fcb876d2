#pragma once
// The private desktop of the updater's end-to-end tests: Xvfb (its framebuffer kept in a file)
// with openbox and a compositor, the program's own folders with the privacy notice accepted and
// 1.7.1 as the last version seen, and the local HTTPS host serving a folder in place of the
// download host, whose manifests the test key signs.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "persistence_support.h"
#include "support/https_server.h"
#include "support/program_session.h"
#include "support/update_signer.h"
#include "support/x11_test_env.h"

namespace bw::test {

class UpdateE2ETest : public ::testing::Test {
 protected:
  // A fixture that builds on it calls this first and stops when the test is skipped or failed.
  void SetUp() override {
    BW_REQUIRE_X11();
    key_ = configured_test_key();
    if (!key_) GTEST_SKIP() << "this build verifies with a real key; no test key to sign with";
    ASSERT_TRUE(server_.ready()) << "the local HTTPS server did not start";
    ASSERT_NO_FATAL_FAILURE(
        start_managed_desktop(1280, 800, fb_dir_.path().string(), display_, conn_, wm_, cm_));
    session_ = std::make_unique<ProgramSession>(*display_);
    session_->write_settings(ACCEPTED_SETTINGS);
  }
  void TearDown() override { session_.reset(); }
  bool fixture_ready() const { return !IsSkipped() && !HasFailure(); }

  static constexpr const char* ACCEPTED_SETTINGS =
      R"({"privacy_notice_version": 9, "onboarding_completed": true, "last_seen_app_version": "1.7.1"})";

  void serve(const std::string& name, const std::string& body) {
    write_file(root_.path() / name, body);
  }
  std::string url(const std::string& name) const { return server_.url("https", "/" + name); }

  // What points the program at the local host, in English and without a session bus (the tray
  // icon then docks in an XEmbed tray, or nowhere).
  ProgramEnv download_host_env() const {
    return {{"BRINDLEWICK_LANG", "en"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (session_->dir() / "no-bus").string()},
            {"BW_TEST_DOWNLOAD_URL", server_.url("https", "")},
            {"BW_TEST_CA_FILE", server_.cert()},
            {"NO_PROXY", "127.0.0.1"}};
  }

  TempDir fb_dir_;
  TempDir root_;
  HttpsServer server_{"IP:127.0.0.1", {"--root", root_.path().string()}};
  std::optional<ConfiguredTestKey> key_;
  std::unique_ptr<PrivateDisplay> display_;
  std::unique_ptr<X11Connection> conn_;
  ChildProcess wm_, cm_;
  std::unique_ptr<ProgramSession> session_;
};

}  // namespace bw::test
