// The desktops the tests put together are what their names say: a compositor owns the screen's
// compositing selection and holds its windows on each that composites, and nothing owns it on
// the others. A test of a desktop that is another would prove nothing about the one it names.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/program_pages.h"
#include "support/x11_test_env.h"
#include "x11/x11_connection.h"

namespace bw {
namespace {

using namespace std::chrono_literals;
using test::ComposedDesktop;

class TestDesktops : public ::testing::TestWithParam<ComposedDesktop> {
 protected:
  void SetUp() override {
    BW_REQUIRE_X11();
    if (const char* needs = test::desktop_needs(GetParam()); needs && !test::on_path(needs)) {
      GTEST_SKIP() << "needs " << needs;
    }
  }
};

TEST_P(TestDesktops, EachIsWhatItsNameSays) {
  std::unique_ptr<test::PrivateDisplay> display;
  std::unique_ptr<X11Connection> conn;
  test::ChildProcess wm, cm;
  ASSERT_NO_FATAL_FAILURE(
      test::start_managed_desktop(640, 400, {}, display, conn, wm, cm, GetParam()));
  EXPECT_EQ(test::compositing_selection_owned(*conn), test::desktop_composites(GetParam()));
}

std::string kind_name(const ::testing::TestParamInfo<ComposedDesktop>& row) {
  constexpr const char* NAMES[] = {"openbox_xcompmgr", "xfwm4_compositing", "openbox_picom",
                                   "openbox",          "xfwm4",             "no_window_manager"};
  return NAMES[int(row.param)];
}

INSTANTIATE_TEST_SUITE_P(Kinds, TestDesktops,
                         ::testing::Values(ComposedDesktop::OpenboxXcompmgr, ComposedDesktop::Xfwm4,
                                           ComposedDesktop::OpenboxPicom, ComposedDesktop::Openbox,
                                           ComposedDesktop::Xfwm4NoCompositor,
                                           ComposedDesktop::NoWindowManager),
                         kind_name);

// A desktop that is not what it is called is told so: one called compositing where nothing
// composites, and one called plain where a compositor runs.
TEST(TestDesktopProof, ADesktopThatIsAnotherIsToldSo) {
  BW_REQUIRE_X11();
  test::PrivateDisplay display(640, 400);
  ASSERT_TRUE(display.ok());
  std::unique_ptr<X11Connection> conn = display.connect();
  ASSERT_NE(conn, nullptr);
  test::ChildProcess wm = test::start_openbox(display, *conn);
  EXPECT_NE(test::desktop_not_as_named(*conn, ComposedDesktop::OpenboxXcompmgr, 3s), "");
  EXPECT_EQ(test::desktop_not_as_named(*conn, ComposedDesktop::Openbox), "");
  test::ChildProcess cm = test::start_xcompmgr(display, *conn);
  EXPECT_NE(test::desktop_not_as_named(*conn, ComposedDesktop::Openbox), "");
  EXPECT_EQ(test::desktop_not_as_named(*conn, ComposedDesktop::OpenboxXcompmgr), "");
}

}  // namespace
}  // namespace bw
