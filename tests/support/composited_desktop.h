#pragma once
// A desktop like a user's for end-to-end tests of the real program: a private Xvfb whose
// framebuffer the test reads, a window manager and compositor (ComposedDesktop) and a session for
// the program; the tests drive it with xdotool and put xterms and a tray on it, so those must be
// installed.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "persistence_support.h"
#include "support/program_pages.h"
#include "support/program_session.h"
#include "support/subprocess.h"
#include "support/x11_test_env.h"
#include "support/xwd_image.h"
#include "x11/x11_connection.h"

namespace bw::test {

class CompositedDesktopTest : public ::testing::Test {
 protected:
  CompositedDesktopTest(int width, int height,
                        ComposedDesktop kind = ComposedDesktop::OpenboxXcompmgr)
      : width_(width), height_(height), kind_(kind) {}

  void SetUp() override {
    BW_REQUIRE_X11();
    if (!on_path("trayer") || !on_path("xdotool") || !on_path("xterm")) {
      GTEST_SKIP() << "needs trayer, xdotool and xterm";
    }
    if (const char* needs = desktop_needs(kind_); needs && !on_path(needs)) {
      GTEST_SKIP() << "needs " << needs;
    }
    ASSERT_NO_FATAL_FAILURE(start_managed_desktop(width_, height_, fb_dir_.path().string(),
                                                  display_, conn_, wm_, cm_, kind_));
    session_ = std::make_unique<ProgramSession>(*display_);
  }

  void TearDown() override {
    program_ = nullptr;
    session_.reset();
  }

  // An XEmbed tray along the bottom, its icons at the right, its strip kept out of the work area
  // (where the program's icon docks when no notification host runs).
  void start_trayer() {
    trayer_ = display_->spawn({"trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                               "request", "--height", "24", "--transparent", "false",
                               "--SetDockType", "true", "--SetPartialStrut", "true"});
  }
  // What the program printed since the last look.
  std::string output() { return program_ ? program_->poll_out() + program_->poll_err() : ""; }
  std::string xdotool(const std::string& args) { return test::xdotool(*display_, args); }
  // A user's click: the pointer moves there, rests a moment, then the button.
  void click(ScreenPoint p) {
    xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " sleep 0.3 click 1");
  }
  // The screen as the X server holds it, a moment after the last change asked for.
  std::optional<BgraPicture> framebuffer() {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    return read_xwd(fb_dir_.path() / "Xvfb_screen0");
  }

  TempDir fb_dir_;
  std::unique_ptr<PrivateDisplay> display_;
  std::unique_ptr<X11Connection> conn_;
  ChildProcess wm_, cm_, trayer_, xterm_;
  std::unique_ptr<ProgramSession> session_;
  Child* program_ = nullptr;

 private:
  int width_, height_;
  ComposedDesktop kind_;
};

}  // namespace bw::test
