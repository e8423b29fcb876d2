// The switches that let no picture stand (pictures no longer allowed, animations off) as they go
// from the main loop through the overlay thread to the stand-in on a private X server: the
// pictures of every window go, those behind the front one too, and the X server frees what
// they took.
#include <gtest/gtest.h>
#include <xcb/res.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "overlay/overlay_thread.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "shell/close_handling.h"
#include "support/overlay_fakes.h"
#include "support/x11_test_env.h"
#include "x11/x11_connection.h"
#include "x11/x11_stand_in.h"
#include "x11/x11_window_queries.h"
#include "x11/x11_window_tree.h"

namespace bw {
namespace {

struct Pictures {
  size_t shown = 0;      // stand-in windows on screen
  uint64_t bytes = 0;    // pixmaps their connection holds in the server
  bool found = false;    // any stand-in window at all
};

Pictures stand_in_pictures(X11Connection& c) {
  Pictures p;
  X11WindowQueries q(c);
  std::optional<xcb_window_t> any;
  for (xcb_window_t w : root_children(c)) {
    if (q.window_class_name(w) != STAND_IN_WINDOW_CLASS) continue;
    any = w;
    const std::optional<WindowAttributes> a = window_attributes(c, w);
    if (a && a->viewable) ++p.shown;
  }
  if (!any) return p;
  p.found = true;
  XcbReply<xcb_res_query_client_pixmap_bytes_reply_t> r(xcb_res_query_client_pixmap_bytes_reply(
      c.xcb(), xcb_res_query_client_pixmap_bytes(c.xcb(), *any), nullptr));
  if (r) p.bytes = uint64_t(r->bytes) | uint64_t(r->bytes_overflow) << 32;
  return p;
}

TEST(StandInSwitches, NoWindowsPictureStaysWhereNoneMayStand) {
  BW_REQUIRE_X11();
  test::PrivateDisplay display(640, 480);
  ASSERT_TRUE(display.ok()) << "Xvfb did not start";
  const std::unique_ptr<X11Connection> conn = display.connect();
  ASSERT_TRUE(conn);
  struct Case {
    const char* name;
    std::function<void(WatcherState&, bool& animations)> switch_off;
  };
  const Case cases[] = {
      {"pictures no longer allowed", [](WatcherState& st, bool&) { st.capture_enabled = false; }},
      {"animations off", [](WatcherState&, bool& animations) { animations = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestWindow behind(display, {.x = 20, .y = 20, .width = 200, .height = 150});
    test::TestWindow front(display, {.x = 300, .y = 200, .width = 200, .height = 150});
    ASSERT_TRUE(behind.show() && front.show());

    const std::unique_ptr<X11StandInThread> stand_in = X11StandInThread::start(display.name());
    ASSERT_TRUE(stand_in);
    test::FakeOverlay overlay;
    ASSERT_TRUE(overlay.engine);
    overlay.engine->env.stand_in = stand_in.get();
    OverlayLink link{std::make_shared<OverlayCommandQueue>(), std::make_shared<AutoResetEvent>(),
                     std::make_shared<OverlayShared>(), {}};
    AppSettings settings = default_settings();
    ClosePipeline pipeline;
    pipeline.settings = &settings;
    pipeline.watcher = std::make_shared<WatcherCell>();
    pipeline.overlay = link;
    pipeline.animations_enabled = [&] { return overlay.animations; };
    // One turn of the main loop, then one of the overlay thread.
    const auto turn = [&] {
      run_close_pipeline(pipeline);
      (void)run_overlay_turn(*overlay.engine, *link.commands, *link.shared);
    };
    {
      std::lock_guard<std::mutex> lock(pipeline.watcher->mutex);
      WatcherState& st = pipeline.watcher->state;
      st.capture_enabled = st.watching_enabled = st.notice_accepted = true;
    }
    for (const test::TestWindow* w : {&behind, &front}) {
      {
        std::lock_guard<std::mutex> lock(pipeline.watcher->mutex);
        WatcherState& st = pipeline.watcher->state;
        TrackedWindow tracked;
        tracked.exe = "editor";
        tracked.rect = *window_root_rect(*conn, w->id());
        st.windows[w->id()] = tracked;
        st.foreground = ForegroundWindow{w->id(), tracked.rect};
      }
      turn();
      ASSERT_TRUE(test::wait_until([&] { return stand_in->shows_for(w->id()); }))
          << "no picture stood beneath a window named in front";
    }
    ASSERT_TRUE(stand_in->shows_for(behind.id())) << "the window behind lost its picture";
    const Pictures standing = stand_in_pictures(*conn);
    ASSERT_EQ(standing.shown, 2u);
    ASSERT_GT(standing.bytes, 0u);

    {
      std::lock_guard<std::mutex> lock(pipeline.watcher->mutex);
      c.switch_off(pipeline.watcher->state, overlay.animations);
    }
    turn();
    Pictures left;
    EXPECT_TRUE(test::wait_until([&] {
      left = stand_in_pictures(*conn);
      return left.found && left.shown == 0 && left.bytes == 0;
    })) << left.shown << " pictures on screen, " << left.bytes << " bytes of them kept";
    overlay.engine->env.stand_in = nullptr;
  }
}

}  // namespace
}  // namespace bw
