#include "overlay/overlay_thread.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/overlay_fakes.h"

namespace bw {
namespace {

using test::FakeOverlay;

PrepareTarget target(uint64_t key, ScreenRect rect) {
  return {"", key, rect, false, EffectKind::Tv};
}

// A stand-in that notes which windows' pictures it was told to take down.
struct TakingDown : StandIn {
  std::vector<WindowHandle> taken;
  void stand_for(WindowHandle) override {}
  void stand_down() override {}
  void no_picture_of(WindowHandle) override {}
  bool shows_for(WindowHandle) override { return false; }
  void take_down(WindowHandle window) override { taken.push_back(window); }
};

// A stand-in that notes everything it is told, in order.
struct Heard : StandIn {
  std::vector<std::string> said;
  void stand_for(WindowHandle window) override { said.push_back("for " + std::to_string(window)); }
  void stand_down() override { said.push_back("down"); }
  void no_picture_of(WindowHandle window) override {
    said.push_back("none of " + std::to_string(window));
  }
  bool shows_for(WindowHandle) override { return false; }
  void take_down(WindowHandle window) override { said.push_back("take " + std::to_string(window)); }
};

struct LoopFixture {
  FakeOverlay o;
  OverlayCommandQueue commands;
  OverlayShared shared;

  OverlayTurn turn() { return run_overlay_turn(*o.engine, commands, shared); }
  std::shared_ptr<ReplySlot<PlayResult>> play(PlayRequest r, std::optional<uint64_t> key) {
    auto slot = std::make_shared<ReplySlot<PlayResult>>();
    EXPECT_TRUE(commands.send(
        overlay_command::Play{PlayCommand{std::move(r), key, ReplySender<PlayResult>(slot)}}));
    return slot;
  }
};

// The loop with a stand-in that notes what it is told, and the animation switch in the test's hand.
struct HeardLoop : LoopFixture {
  Heard stand_in;
  bool animations = true;
  HeardLoop() {
    o.engine->env.stand_in = &stand_in;
    o.engine->env.animations_enabled = [this] { return animations; };
  }
  ~HeardLoop() { o.engine->env.stand_in = nullptr; }
};

TEST(OverlayLoopTest, TenPreparesInOneTurnPlaceTheStandbyOnceForTheLast) {
  LoopFixture f;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(
        f.commands.send(overlay_command::Prepare{target(uint64_t(i), {i, 0, 300 + i, 200})}));
  }
  const int places = f.o.windows->places;
  EXPECT_EQ(f.turn(), OverlayTurn::Idle);
  EXPECT_EQ(f.o.windows->places, places + 1);
  ASSERT_TRUE(f.o.engine->standby);
  EXPECT_EQ(f.o.engine->standby_key, 9u);
  EXPECT_EQ(f.o.engine->standby->placed_rect, (ScreenRect{9, 0, 309, 200}));
  EXPECT_FALSE(f.o.engine->standby->window->visible());

  // The same target again changes nothing.
  ASSERT_TRUE(f.commands.send(overlay_command::Prepare{target(9, {9, 0, 309, 200})}));
  f.turn();
  EXPECT_EQ(f.o.windows->places, places + 1);
}

TEST(OverlayLoopTest, PrepareThenCancelLeavesNoStandby) {
  LoopFixture f;
  ASSERT_TRUE(f.commands.send(overlay_command::Prepare{target(1, {0, 0, 300, 200})}));
  f.turn();
  ASSERT_TRUE(f.o.engine->standby);
  ASSERT_TRUE(f.commands.send(overlay_command::Prepare{target(2, {0, 0, 400, 200})}));
  ASSERT_TRUE(f.commands.send(overlay_command::CancelPrepare{}));
  f.turn();
  EXPECT_FALSE(f.o.engine->standby);
  EXPECT_EQ(f.o.engine->pool.size(), 2u);
}

TEST(OverlayLoopTest, ACancelNamingAClosedWindowTakesItsPictureDown) {
  TakingDown stand_in;
  LoopFixture f;
  f.o.engine->env.stand_in = &stand_in;
  ASSERT_TRUE(f.commands.send(overlay_command::Prepare{target(7, {0, 0, 300, 200})}));
  ASSERT_TRUE(f.commands.send(overlay_command::CancelPrepare{7}));
  ASSERT_TRUE(f.commands.send(overlay_command::CancelPrepare{}));
  f.turn();
  EXPECT_EQ(stand_in.taken, std::vector<WindowHandle>{7});
  f.o.engine->env.stand_in = nullptr;
}

// The stand-in keeps pictures of windows named before the front one for their closes: a front
// window gone (or none in front) keeps them, and they all go only where no play would take them
// down (animations turned off).
TEST(OverlayLoopTest, PicturesAllGoOnlyWhereNoPlayWouldTakeThemDown) {
  HeardLoop f;
  Heard& stand_in = f.stand_in;
  bool& animations = f.animations;
  PrepareTarget pictured = target(7, {0, 0, 300, 200});
  pictured.stand_in = true;
  const auto turn_with = [&](OverlayCommand command) {
    stand_in.said.clear();
    ASSERT_TRUE(f.commands.send(std::move(command)));
    f.turn();
  };
  turn_with(overlay_command::Prepare{pictured});
  EXPECT_EQ(stand_in.said, std::vector<std::string>{"for 7"});
  turn_with(overlay_command::Prepare{target(8, {0, 0, 300, 200})});
  EXPECT_EQ(stand_in.said, std::vector<std::string>{"none of 8"});
  turn_with(overlay_command::CancelPrepare{});
  EXPECT_EQ(stand_in.said, std::vector<std::string>{"for 0"});
  animations = false;
  turn_with(overlay_command::Prepare{pictured});
  EXPECT_EQ(stand_in.said, (std::vector<std::string>{"down", "for 0"}));
}

// Several windows may be named in front before the thread's turn (focus passed on at once): each
// was in front, and may close at once, so each is pictured, in the order named, though only the
// last one's surface is made ready. With animations off none is.
TEST(OverlayLoopTest, EveryWindowNamedInFrontInOneTurnIsPictured) {
  HeardLoop f;
  Heard& stand_in = f.stand_in;
  bool& animations = f.animations;
  const auto named = [](uint64_t key, bool pictured) {
    PrepareTarget t = target(key, {int32_t(key), 0, 300, 200});
    t.stand_in = pictured;
    return t;
  };
  // Each a Prepare, or none: a CancelPrepare.
  using Named = std::vector<std::optional<PrepareTarget>>;
  struct Case {
    const char* name;
    Named named;
    bool animations;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"two in front", {named(7, true), named(9, true)}, true, {"for 7", "for 9"}},
      {"one of three with no picture",
       {named(7, true), named(8, false), named(9, true)},
       true,
       {"for 7", "none of 8", "for 9"}},
      {"the same window twice", {named(7, true), named(7, true)}, true, {"for 7"}},
      {"in front, then none", {named(7, true), std::nullopt}, true, {"for 7", "for 0"}},
      {"animations off", {named(7, true), named(9, true)}, false, {"down", "for 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    animations = c.animations;
    stand_in.said.clear();
    for (const std::optional<PrepareTarget>& t : c.named) {
      ASSERT_TRUE(t ? f.commands.send(overlay_command::Prepare{*t})
                    : f.commands.send(overlay_command::CancelPrepare{}));
    }
    f.turn();
    EXPECT_EQ(stand_in.said, c.said);
  }
  animations = true;
  ASSERT_TRUE(f.commands.send(overlay_command::Prepare{named(7, true)}));
  ASSERT_TRUE(f.commands.send(overlay_command::Prepare{named(9, true)}));
  f.turn();
  EXPECT_EQ(f.o.engine->standby_key, 9u) << "the standby was not made ready for the last";
}

// A close's play takes its window's picture down once it has its first frame, also where the
// stand-in did not yet count the picture when the play asked (it judged the close a moment
// later): left, it would show where the window was once the play ended.
TEST(OverlayLoopTest, AClosesPlayTakesItsWindowsPictureDownWhetherItSawItOrNot) {
  TakingDown stand_in;
  LoopFixture f;
  f.o.engine->env.stand_in = &stand_in;
  auto close = f.play(FakeOverlay::request(), 7);
  (void)f.play(FakeOverlay::request(), std::nullopt);
  f.turn();
  ASSERT_TRUE(close->receive());
  EXPECT_EQ(stand_in.taken, std::vector<WindowHandle>{7});
  f.o.engine->env.stand_in = nullptr;
}

TEST(OverlayLoopTest, PrepareBeforeAPlayInTheSameTurnIsAppliedFirst) {
  LoopFixture f;
  ASSERT_TRUE(f.commands.send(overlay_command::Prepare{target(7, {100, 100, 500, 400})}));
  auto reply = f.play(FakeOverlay::request(), 7);
  EXPECT_EQ(f.turn(), OverlayTurn::Frame);
  std::optional<PlayResult> r = reply->receive();
  ASSERT_TRUE(r && r->ok());
  EXPECT_EQ((*r)->path, OverlayPath::Standby);
  EXPECT_TRUE(f.shared.plays_running.load());
}

TEST(OverlayLoopTest, APlayWhoseRequesterLeftStillPlays) {
  LoopFixture f;
  f.play(FakeOverlay::request(), std::nullopt).reset();
  f.turn();
  EXPECT_EQ(f.o.engine->plays.size(), 1u);
}

TEST(OverlayLoopTest, StopTokenPlaysEndsDemosAndPublishesTheToken) {
  LoopFixture f;
  PlayRequest demo = FakeOverlay::request();
  demo.play_token = 42;
  auto a = f.play(demo, std::nullopt);
  auto b = f.play(FakeOverlay::request(), std::nullopt);
  f.turn();
  EXPECT_EQ(f.shared.current_play_token.load(), 42u);
  ASSERT_TRUE(f.commands.send(overlay_command::StopTokenPlays{}));
  f.turn();
  EXPECT_EQ(f.o.engine->plays.size(), 1u);
  EXPECT_EQ(f.shared.current_play_token.load(), 0u);
  EXPECT_TRUE(f.shared.plays_running.load());
}

TEST(OverlayLoopTest, TicksOnlyPlaysThatRanBeforeTheTurnAndStopsOnShutdown) {
  LoopFixture f;
  test::fake_effect().duration_ms = 100;
  auto reply = f.play(FakeOverlay::request(), std::nullopt);
  EXPECT_EQ(f.turn(), OverlayTurn::Frame);
  const int draws = test::fake_effect().draws;  // the first frame only
  EXPECT_EQ(draws, 1);
  f.o.clock += 0.05;
  EXPECT_EQ(f.turn(), OverlayTurn::Frame);
  EXPECT_EQ(test::fake_effect().draws, 2);
  f.o.clock += 0.05;
  f.turn();  // reaches the end
  f.o.clock += 0.05;
  EXPECT_EQ(f.turn(), OverlayTurn::Idle);  // grace over: hidden and pooled
  EXPECT_FALSE(f.shared.plays_running.load());

  ASSERT_TRUE(f.commands.send(overlay_command::Shutdown{}));
  ASSERT_TRUE(f.commands.send(overlay_command::Prepare{target(1, {0, 0, 300, 200})}));
  EXPECT_EQ(f.turn(), OverlayTurn::Stop);
}

TEST(OverlayLoopTest, ShutdownWhilePlaysRunReleasesEverythingWithoutMoreFrames) {
  LoopFixture f;
  auto reply = f.play(FakeOverlay::request(), std::nullopt);
  f.turn();
  const int presents = f.o.windows->presents;
  ASSERT_TRUE(f.commands.send(overlay_command::Shutdown{}));
  f.o.clock += 0.05;
  EXPECT_EQ(f.turn(), OverlayTurn::Stop);
  drop_overlay_engine(std::move(f.o.engine));
  EXPECT_EQ(f.o.windows->presents, presents);
  EXPECT_EQ(f.o.windows->destroyed, f.o.windows->created);
}

TEST(OverlayLinkTest, RequestsToAGoneThreadFailWithItsText) {
  OverlayLink link;
  link.commands = std::make_shared<OverlayCommandQueue>();
  link.wake = std::make_shared<AutoResetEvent>();
  link.commands->close();
  PlayResult r = request_overlay_play(link, FakeOverlay::request(), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "渲染线程已退出");

  // A receiver that drops the command without answering.
  auto open = std::make_shared<OverlayCommandQueue>();
  link.commands = open;
  std::thread dropper([&] {
    for (;;) {
      if (auto c = open->try_receive()) return;  // dropped here
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  PlayResult dropped = request_overlay_play(link, FakeOverlay::request(), std::nullopt);
  dropper.join();
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error(), "渲染线程已退出");

  // A thread that never answers does not hold the caller for ever.
  PlayResult late = request_overlay_play(link, FakeOverlay::request(), std::nullopt,
                                         std::chrono::milliseconds(20));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "渲染线程无响应");
}

}  // namespace
}  // namespace bw
