#pragma once
// Page windows of the test process itself, in real WebKitGTK, on a desktop of their own (Xvfb
// with openbox and xcompmgr) seen through the X server's framebuffer: a test app whose page host
// makes real windows, and the page host's share of the main loop.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "gtk/gtk_main.h"
#include "gtk/webview_host.h"
#include "persistence_support.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "settings/write_queue.h"
#include "shell/app.h"
#include "shell/main_loop.h"
#include "support/test_app.h"
#include "support/x11_test_env.h"
#include "support/xwd_image.h"
#include "ui/page_window.h"

namespace bw::test {

class WebKitDesktopTest : public ::testing::Test {
 protected:
  WebKitDesktopTest(int width = 1280, int height = 800) : width_(width), height_(height) {}

  void SetUp() override {
    BW_REQUIRE_X11();
    ASSERT_NO_FATAL_FAILURE(
        start_managed_desktop(width_, height_, fb_dir_.path().string(), display_, conn_, wm_, cm_));
    // GTK draws on this desktop, with its own file dialogs rather than a portal's, so they are
    // windows of this process.
    env_.set("DISPLAY", display_->name());
    env_.set("GTK_USE_PORTAL", "0");
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "GTK did not start";
    use_private_folders(env_, dir_.path());
    t_ = std::make_unique<TestApp>();
    t_->app.edges.pages = make_webkit_page_platform;
    AppSettings s = default_settings();
    s.privacy_notice_version = 9;
    s.onboarding_completed = true;
    s.sound_enabled = false;
    t_->load(s);
    pages(t_->app).set_ui_event_sender(t_->app.ui_events);
  }

  void TearDown() override {
    if (!t_) return;
    pages(t_->app).close_all_windows();
    pump_main_context();
    t_.reset();
    wait_all_writes();
  }

  // Runs the page host's share of the main loop until `done` or the time is up.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      pump_main_context();
      drain_ui_events(t_->app);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::filesystem::path framebuffer_file() const { return fb_dir_.path() / "Xvfb_screen0"; }
  std::optional<BgraPicture> framebuffer() const { return read_xwd(framebuffer_file()); }

  int width_, height_;
  TempDir fb_dir_;
  std::unique_ptr<PrivateDisplay> display_;
  std::unique_ptr<X11Connection> conn_;
  ChildProcess wm_, cm_;
  TempDir dir_;
  ScopedEnv env_;
  std::unique_ptr<TestApp> t_;
};

}  // namespace bw::test
