// Random mode in the real program on a private desktop: with two variants selected, the closes
// of four xterms play them in turn, as the shuffle bag holds the last pick back.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/program_session.h"
#include "support/subprocess.h"
#include "support/x11_test_env.h"
#include "x11/x11_connection.h"

namespace bw {
namespace {

using namespace std::chrono_literals;

const char* const WARMED = "着色器预热完成";

// The variant of each complete played-close line about `w`, as "effect(style)", in order.
std::vector<std::string> played_variants(test::Child& program, WindowHandle w) {
  const std::string tag = test::window_tag(w);
  std::vector<std::string> variants;
  for (const std::string* text : {&program.poll_out(), &program.poll_err()}) {
    for (size_t at = text->find(tag); at != std::string::npos; at = text->find(tag, at + 1)) {
      const size_t end = text->find('\n', at);
      const size_t arrow = text->find(") -> ", at);
      if (end == std::string::npos || arrow == std::string::npos || arrow > end) continue;
      const size_t from = arrow + 5;
      variants.push_back(text->substr(from, text->find(' ', from) - from));
    }
  }
  return variants;
}

TEST(RandomE2E, TwoSelectedVariantsTakeTurnsOverFourCloses) {
  BW_REQUIRE_X11();
  test::PrivateDisplay display(1280, 800);
  ASSERT_TRUE(display.ok()) << "Xvfb did not start";
  auto conn = display.connect();
  ASSERT_NE(conn, nullptr);
  test::ChildProcess wm = test::start_openbox(display, *conn);
  test::ProgramSession session(display);
  session.write_settings(R"({"privacy_notice_version": 9, "capture_window_content": true,
      "onboarding_completed": true, "enabled": true, "random_enabled": true,
      "random_variants": ["tv", "confetti.paper"], "follow_cursor_variants": []})");
  test::Child& program = session.start({"--mute"});
  ASSERT_TRUE(program.wait_for_output(test::PROGRAM_STARTED, 60s))
      << program.poll_out() << program.poll_err();
  // Every shader ready, so no close falls back to tv while its effect compiles. With an empty
  // shader cache beside the shader-compiling tests, two loaded cores take minutes for that: the
  // limit is far above it, and the test runs under the long limit of the slow tests.
  ASSERT_TRUE(program.wait_for_output(WARMED, 900s)) << program.poll_out() << program.poll_err();

  std::vector<std::string> played;
  for (int i = 0; i < 4; ++i) {
    test::ChildProcess xterm;
    const std::optional<WindowHandle> w = test::open_xterm(display, *conn, xterm);
    ASSERT_TRUE(w.has_value()) << "xterm " << i << " never appeared";
    std::this_thread::sleep_for(1s);  // known to the sweep
    // X may hand a closed window's id to the next xterm: only lines after this close count.
    const size_t earlier = played_variants(program, *w).size();
    test::request_window_close(*conn, *w);
    std::vector<std::string> now;
    ASSERT_TRUE(test::wait_until([&] {
      now = played_variants(program, *w);
      return now.size() > earlier;
    })) << "no played line for close "
        << i << "\nout: " << program.poll_out() << "\nerr: " << program.poll_err();
    played.push_back(now[earlier]);
  }

  const std::set<std::string> both{"tv(default)", "confetti(paper)"};
  for (size_t i = 0; i < played.size(); ++i) {
    EXPECT_TRUE(both.contains(played[i])) << played[i];
    if (i > 0) {
      EXPECT_NE(played[i], played[i - 1]) << "close " << i;
    }
  }

  ASSERT_TRUE(test::send_quit(*conn));
  auto done = program.wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value()) << "the program did not quit";
  EXPECT_EQ(done->exit_code, 0) << done->err;
}

}  // namespace
}  // namespace bw
