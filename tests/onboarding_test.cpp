// The first-run guide's host with fakes for the clock, the overlay, shader readiness, the dim
// windows and the page window: opening and resuming, the init reply, the page's commands, the
// dim fades and their curves, the demo play from request to its end, the foreground watch and
// the end of the guide.
#include "ui/onboarding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "settings/catalog.h"
#include "settings/catalog_lookup.h"
#include "settings/defaults.h"
#include "ui/page_window.h"
#include "support/guide_fakes.h"
#include "ui_test_support.h"

namespace bw::onboarding_test {
namespace {

using test::FakeDim;

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr uint32_t OWN_PID = 4242;
constexpr ScreenRect TRAY_ON_SECOND{3100, 990, 3124, 1014};

// The guide over fakes: the page platform, the desktop, the overlay and the rest of the program.
class Guide : public ::testing::Test, public test::FakeGuideWorld {
 protected:
  void SetUp() override {
    settings = default_settings();
    settings.language = "en";
    settings.appearance = Appearance::Light;
    auto platform = std::make_unique<test::FakePagePlatform>();
    platform_ = platform.get();
    platform_->monitor = {{0, 0, 1920, 1040}, 1.0};
    // A compositing desktop unless a test says otherwise.
    platform_->compositor = true;
    pages_ = std::make_unique<PageHost>(std::move(platform));

    OnboardingEdges& e = host.edges;
    fill_guide_fakes(e, OWN_PID);
    e.commit_settings = [this] { ++commits; };
    e.broadcast_state = [this] { ++broadcasts; };
    e.accept_privacy_notice = [this] {
      ++accepts;
      settings.privacy_notice_version = CURRENT_PRIVACY_NOTICE_VERSION;
    };
    e.set_usage_stats = [this](bool on) { usage_switch.push_back(on); };
    e.quit = [this] { ++quits; };
    e.open_privacy_on_top = [this] { ++privacy_opened; };
    e.open_tray_panel = [this]() -> Result<void> {
      ++panels;
      return panel_result;
    };
    e.print_out = [this](const std::string& line) { out.push_back(line); };
    e.print_err = [this](const std::string& line) { err.push_back(line); };
  }

  Instant at(std::chrono::milliseconds ms) const { return T0 + ms; }
  OnboardingContext ctx(std::chrono::milliseconds ms = 0ms) {
    return OnboardingContext{host, settings, *pages_, at(ms), false};
  }
  test::FakePagePlatform& platform() { return *platform_; }
  PageHost& pages() { return *pages_; }

  void open(const std::string& query = "", std::chrono::milliseconds ms = 0ms) {
    open_onboarding(ctx(ms), query);
  }
  bool send(const std::string& type, json body = json::object(),
            std::chrono::milliseconds ms = 0ms, const std::string& label = "onboarding") {
    body["type"] = type;
    return handle_onboarding_action(ctx(ms), PageMessage{label, type, body});
  }
  std::optional<Instant> step(std::chrono::milliseconds ms) { return step_onboarding(ctx(ms)); }

  const test::FakeWindow* page() { return platform().by_label("onboarding"); }
  // What the guide page was sent, parsed, from the `from`th message on.
  std::vector<json> posts(size_t from = 0) {
    std::vector<json> out_messages;
    const test::FakeWindow* w = page();
    if (!w) return out_messages;
    for (size_t i = from; i < w->posted.size(); ++i) out_messages.push_back(json::parse(w->posted[i]));
    return out_messages;
  }
  std::vector<std::string> types(size_t from = 0) {
    std::vector<std::string> t;
    for (const json& m : posts(from)) t.push_back(m.value("type", ""));
    return t;
  }
  size_t post_count() { return page() ? page()->posted.size() : 0; }
  std::vector<uint8_t> alphas() {
    std::vector<uint8_t> a;
    for (FakeDim* d : desktop().dims) a.push_back(d->alpha);
    return a;
  }

  static const Instant T0;
  AppSettings settings;
  OnboardingHost host;
  int commits = 0, broadcasts = 0, accepts = 0, quits = 0, privacy_opened = 0, panels = 0;
  std::vector<bool> usage_switch;
  Result<void> panel_result;
  std::vector<std::string> out, err;

 private:
  test::FakePagePlatform* platform_ = nullptr;
  std::unique_ptr<PageHost> pages_;
};

const Instant Guide::T0 = Instant{} + std::chrono::hours(2);

const json SAMPLE_RECT{{"x", 498}, {"y", 350}, {"w", 520}, {"h", 340}};

// --- opening ---

TEST_F(Guide, OpensOverTheTrayMonitorWithADimWindowBelowThePageOnEveryMonitor) {
  tray = TRAY_ON_SECOND;
  open();
  ASSERT_TRUE(host.state);
  ASSERT_NE(page(), nullptr);
  EXPECT_EQ(page()->client, monitors[1]);  // the whole monitor, not its work area
  EXPECT_TRUE(page()->visible);
  EXPECT_TRUE(page()->topmost);
  const auto page_id = *pages().find_window("onboarding");
  ASSERT_EQ(desktop().dims.size(), 2u);
  for (FakeDim* d : desktop().dims) {
    EXPECT_TRUE(d->visible);
    EXPECT_EQ(d->below, test::FakePagePlatform::NATIVE_BASE + page_id);
    EXPECT_EQ(d->alpha, 0);
  }
  EXPECT_EQ(host.state->page_monitor_dim, 1u);
  EXPECT_FALSE(host.state->replay);
  EXPECT_TRUE(host.state->visible);
}

TEST_F(Guide, WithoutATrayRectangleTheGuideTakesThePrimaryMonitorAndTheGeometryHasNoTray) {
  open();
  EXPECT_EQ(page()->client, monitors[0]);
  EXPECT_EQ(host.state->page_monitor_dim, 0u);
  send("onboarding_ready");
  const json init = posts().back();
  EXPECT_EQ(init["type"], "onboarding_init");
  EXPECT_TRUE(init["geometry"]["tray"].is_null());
  EXPECT_EQ(init["geometry"]["width"], 1920.0);
  EXPECT_EQ(init["geometry"]["work"], (json{{"h", 1040.0}, {"w", 1920.0}, {"x", 0.0}, {"y", 0.0}}));
}

TEST_F(Guide, AMonitorWithoutADimWindowIsSkippedAndTheGuideStillOpens) {
  host.edges.make_desktop = [this, base = host.edges.make_desktop]() {
    auto made = base();
    static_cast<test::FakeGuideDesktop&>(**made).failing = {0};
    return made;
  };
  open();
  ASSERT_TRUE(host.state);
  ASSERT_EQ(desktop().dims.size(), 1u);
  EXPECT_EQ(desktop().dims[0]->rect, monitors[1]);
  EXPECT_FALSE(host.state->page_monitor_dim);
}

TEST_F(Guide, APageThatCannotBeMadeLeavesNoGuideAndNoDimWindow) {
  platform().create_error = Err("WebKit 进程无法启动", ErrCode::WebEngineUnavailable);
  int prompts = 0;
  host.edges.web_engine_missing = [&] { ++prompts; };
  open();
  EXPECT_FALSE(host.state);
  EXPECT_TRUE(desktop().dims.empty());
  ASSERT_EQ(err.size(), 1u);
  EXPECT_TRUE(err[0].starts_with("打开首次设置引导失败："));
  EXPECT_EQ(prompts, 1);
}

TEST_F(Guide, OpeningAgainResumesTheOpenGuideAndAReplayStartsAFreshOne) {
  open();
  send("onboarding_dim", {{"darkness", 0.74}});
  const size_t before = post_count();
  open();
  EXPECT_EQ(types(before), std::vector<std::string>{"onboarding_resume"});
  EXPECT_EQ(host.state->darkness.to, 0.74);

  ASSERT_TRUE(pages().open_or_show_window("privacy", "", false).ok());
  open("win=x&replay=1", 10ms);
  ASSERT_TRUE(host.state);
  EXPECT_TRUE(host.state->replay);
  EXPECT_EQ(host.state->darkness.to, 0.0);  // a new state
  EXPECT_GE(stops, 1);
  EXPECT_EQ(desktop().dims.size(), 2u);  // the old ones went with the old state
  EXPECT_FALSE(pages().find_window("privacy"));
  EXPECT_NE(page()->url.find("replay=1"), std::string::npos);
}

TEST(GuideQuery, ReplayIsOnePieceExactly) {
  struct Case {
    const char* query;
    bool replay;
  };
  const Case cases[] = {{"replay=1", true},       {"a=2&replay=1", true}, {"replay=1&a=2", true},
                        {"", false},              {"replay=10", false},   {"Replay=1", false},
                        {"xreplay=1", false},     {"replay=1 ", false},   {"a&&replay=1&", true}};
  for (const Case& c : cases) EXPECT_EQ(is_replay_query(c.query), c.replay) << c.query;
}

// --- the init reply and consent ---

TEST_F(Guide, InitStepAndConsentFollowTheNoticeVersionAndTheReplay) {
  struct Case {
    uint32_t version;
    bool replay;
    int step;
    bool consented;
  };
  const Case cases[] = {{0, false, 1, false}, {5, false, 3, false}, {9, false, 3, true},
                        {0, true, 1, false},  {5, true, 1, false},  {9, true, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "version " << c.version << (c.replay ? " replay" : ""));
    settings.privacy_notice_version = c.version;
    open(c.replay ? "replay=1" : "");
    host.state->replay = c.replay;
    send("onboarding_ready");
    const json init = posts().back();
    EXPECT_EQ(init["step"], c.step);
    EXPECT_EQ(init["consented"], c.consented);
    EXPECT_EQ(init["replay"], c.replay);
    end_onboarding(ctx(), true, false);
  }
}

TEST_F(Guide, InitCarriesTheSettingsAndAFreshMotionProbe) {
  settings.sound_enabled = false;
  settings.capture_window_content = false;
  settings.usage_stats_enabled = false;
  open();
  animations = false;
  send("onboarding_ready", {}, 30ms);
  const json init = posts().back();
  EXPECT_EQ(init["muted"], true);
  EXPECT_EQ(init["can_capture"], false);
  EXPECT_EQ(init["usage_stats_enabled"], false);
  EXPECT_EQ(init["reduce_motion"], true);
  EXPECT_TRUE(host.state->reduce_motion);
  EXPECT_EQ(host.state->reduce_motion_probed_at, at(30ms));
}

TEST_F(Guide, WithoutAGuideReadyStillGetsAFirstRunAnswer) {
  ASSERT_TRUE(pages().open_or_show_window("onboarding", "", false).ok());
  settings.privacy_notice_version = 5;
  EXPECT_TRUE(send("onboarding_ready"));
  const json init = posts().back();
  EXPECT_EQ(init["replay"], false);
  EXPECT_EQ(init["step"], 3);
  EXPECT_FALSE(send("onboarding_ready", {}, 0ms, "panel"));
  EXPECT_FALSE(send("onboarding_unknown"));
}

// --- fades ---

TEST(GuideCurves, DimCurveIsFourNumbersOrTheDefault) {
  struct Case {
    const char* name;
    json curve;
    CubicCurve expected;
  };
  const CubicCurve own{0.4, 0, 0.2, 1};
  const Case cases[] = {
      {"four numbers", json::array({0.4, 0, 0.2, 1}), own},
      {"a string among them", json::array({0.4, "x", 0, 0.2, 1}), own},
      {"three numbers", json::array({0.4, 0, 0.2}), CURVE_EASE},
      {"five numbers", json::array({0.4, 0, 0.2, 1, 1}), CURVE_EASE},
      {"a string", "ease", CURVE_EASE},
      {"absent", json(), CURVE_EASE},
  };
  for (const Case& c : cases) EXPECT_EQ(dim_curve_from(c.curve), c.expected) << c.name;
}

TEST(GuideCurves, EaseMeetsTheSharedVectors) {
  std::ifstream in(std::filesystem::path(BW_TEST_DIR) / "fixtures/onboarding/cubic_bezier_vectors.json");
  const json vectors = json::parse(in);
  const double tolerance = vectors["tolerance"];
  for (const json& c : vectors["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const CubicCurve curve{c["curve"][0], c["curve"][1], c["curve"][2], c["curve"][3]};
    for (size_t i = 0; i < c["x"].size(); ++i) {
      const double x = c["x"][i];
      EXPECT_NEAR(cubic_bezier_at(curve, x), c["y"][i].get<double>(), tolerance) << "x = " << x;
      // The same through a fade of 1000 ms from 0 to 1, at whole microseconds.
      const Fade fade{curve, 0.0, 1.0, 1000.0, Instant{}};
      const auto t = std::chrono::microseconds(int64_t(std::llround(x * 1e6)));
      EXPECT_NEAR(cubic_bezier_ease(fade, Instant{} + t), cubic_bezier_at(curve, std::llround(x * 1e6) / 1e6), 1e-12);
    }
  }
}

TEST(GuideCurves, EaseEndsAndStarts) {
  const Instant s = Instant{} + 10s;
  EXPECT_EQ(cubic_bezier_ease(Fade{CURVE_EASE, 0.2, 0.9, 0.0, s}, s), 0.9);
  EXPECT_EQ(cubic_bezier_ease(Fade{CURVE_EASE, 0.2, 0.9, -5.0, s}, s), 0.9);
  EXPECT_EQ(cubic_bezier_ease(Fade{CURVE_EASE, 0.2, 0.9, 400.0, s}, s + 400ms), 0.9);
  EXPECT_EQ(cubic_bezier_ease(Fade{CURVE_EASE, 0.2, 0.9, 400.0, s}, s - 50ms), 0.2);
  EXPECT_NEAR(cubic_bezier_ease(Fade{{0, 0, 1, 1}, 1.0, 0.0, 400.0, s}, s + 100ms), 0.75, 1e-9);
  EXPECT_TRUE(fade_running(Fade{CURVE_EASE, 0, 1, 400.0, s}, s + 399ms));
  EXPECT_FALSE(fade_running(Fade{CURVE_EASE, 0, 1, 400.0, s}, s + 400ms));
}

TEST_F(Guide, DimCommandFadesFromWhereItIsAndClamps) {
  open();
  send("onboarding_dim", {{"darkness", 1.7}, {"ms", 400}, {"curve", {0.4, 0, 0.2, 1}}});
  const Fade& d = host.state->darkness;
  EXPECT_EQ(d.to, 1.0);
  EXPECT_EQ(d.from, 0.0);
  EXPECT_EQ(d.duration_ms, 400.0);
  EXPECT_EQ(d.curve, (CubicCurve{0.4, 0, 0.2, 1}));
  send("onboarding_dim", {{"darkness", 0.5}, {"ms", 400}}, 200ms);
  EXPECT_NEAR(host.state->darkness.from, cubic_bezier_at({0.4, 0, 0.2, 1}, 0.5), 1e-12);
  EXPECT_EQ(host.state->darkness.curve, CURVE_EASE);
  send("onboarding_dim", {{"darkness", -3}, {"ms", -5}}, 300ms);
  EXPECT_EQ(host.state->darkness.to, 0.0);
  EXPECT_EQ(host.state->darkness.duration_ms, 0.0);
  send("onboarding_dim", {{"darkness", "0.5"}}, 300ms);
  EXPECT_EQ(host.state->darkness.to, 0.0);  // not a number: the default 0
}

TEST_F(Guide, AlphaIsTheRoundedProductOfTheFadesWrittenOnlyWhenItChanges) {
  open();
  send("onboarding_dim", {{"darkness", 0.74}, {"ms", 420}, {"curve", {0.42, 0, 0.58, 1}}});
  step(0ms);
  const int writes = desktop().dims[0]->alpha_writes;
  step(0ms);
  EXPECT_EQ(desktop().dims[0]->alpha_writes, writes);
  step(210ms);
  const double mid = 0.74 * cubic_bezier_at({0.42, 0, 0.58, 1}, 0.5);
  EXPECT_EQ(alphas(), (std::vector<uint8_t>{uint8_t(std::lround(mid * 255)), uint8_t(std::lround(mid * 255))}));
  step(420ms);
  EXPECT_EQ(alphas(), (std::vector<uint8_t>{189, 189}));  // round(0.74 x 255)

  send("onboarding_mode", {{"mode", "paused"}}, 500ms);
  step(625ms);
  const double vis = 1.0 - cubic_bezier_at(CURVE_EASE, 0.5);
  EXPECT_EQ(desktop().dims[1]->alpha, uint8_t(std::lround(vis * 0.74 * 255)));
}

// Without a compositing manager the page's window would be black over the whole monitor until its
// page draws, many seconds on a busy machine: it stays a pixel until the page reports a frame,
// while the dims darken the screen at once, over everything. Once reported it is made whole under
// the dims, which go under it only when its own pixels read back show a frame: until GTK draws
// there its new area holds the undimmed screen it was mapped over.
TEST_F(Guide, WithoutACompositorThePageShowsOnlyOnceItsWindowHoldsItsFrame) {
  platform().compositor = false;
  opaque_dims = true;
  open();
  ASSERT_NE(page(), nullptr);
  EXPECT_EQ(page()->region, (ScreenRect{0, 0, 1, 1}));
  for (FakeDim* d : desktop().dims) {
    EXPECT_TRUE(d->visible);
    EXPECT_EQ(d->below, 0u) << "a dim under the page while the page waits";
  }
  step(0ms);
  step(500ms);
  const auto stage = uint8_t(std::lround(STAGE_DARKNESS * 255));
  EXPECT_EQ(alphas(), (std::vector<uint8_t>{stage, stage}));
  // The page's own dim level later fades from there.
  send("onboarding_ready", {}, 600ms);
  send("onboarding_dim", {{"darkness", 0.74}, {"ms", 420}}, 600ms);
  // The page asks for its stage before its first frame has come.
  send("onboarding_mode", {{"mode", "stage"}}, 650ms);
  step(700ms);
  EXPECT_EQ(alphas(), (std::vector<uint8_t>{stage, stage}));
  EXPECT_EQ(page()->region, (ScreenRect{0, 0, 1, 1}));  // loaded is not drawn
  for (FakeDim* d : desktop().dims) EXPECT_EQ(d->below, 0u);

  // Reported, but its window still holds the screen it was mapped over, then black.
  desktop().page_grey = FakeDim::SCREEN_GREY;
  pages().handle_window_command("onboarding", "painted", platform().painted("onboarding"));
  step(800ms);
  EXPECT_EQ(page()->region, (ScreenRect{0, 0, 1920, 1080}));
  const std::optional<Instant> next = step(810ms);
  ASSERT_TRUE(next.has_value());
  EXPECT_LE(*next - at(810ms), 20ms) << "the window's pixels are looked at again soon";
  desktop().page_grey = 0;
  // The stage asked again meanwhile keeps the page whole and under the dims.
  send("onboarding_mode", {{"mode", "stage"}}, 820ms);
  step(830ms);
  EXPECT_TRUE(host.state->page_waits_paint);
  EXPECT_EQ(page()->region, (ScreenRect{0, 0, 1920, 1080}));
  for (FakeDim* d : desktop().dims) EXPECT_EQ(d->below, 0u);

  // Drawn: the dimmed screen under the page's card.
  desktop().page_grey = 52;
  step(845ms);
  EXPECT_FALSE(host.state->page_waits_paint);
  for (FakeDim* d : desktop().dims) EXPECT_EQ(d->below, platform().native_window(*pages().find_window("onboarding")));
  EXPECT_EQ(page()->region, (ScreenRect{0, 0, 1920, 1080}));
}

// A page window whose pixels cannot be read shows as soon as its page reports its frame; one that
// never shows that frame shows after a while as it is, rather than never.
TEST_F(Guide, WithoutACompositorAPageWindowThatCannotBeJudgedShowsAnyway) {
  struct Case {
    const char* what;
    std::optional<uint8_t> grey;
    std::chrono::milliseconds shown_by;
  };
  for (const Case& c : {Case{"unreadable", std::nullopt, 100ms},
                        Case{"never drawn", FakeDim::SCREEN_GREY, 9000ms}}) {
    SCOPED_TRACE(c.what);
    // A fresh program for each: the dims go before the desktop that made them.
    host.state.reset();
    host = OnboardingHost{};
    SetUp();
    platform().compositor = false;
    opaque_dims = true;
    open();
    ASSERT_NE(page(), nullptr);
    desktop().page_grey = c.grey;
    pages().handle_window_command("onboarding", "painted", platform().painted("onboarding"));
    step(50ms);
    for (auto t = 60ms; t < c.shown_by; t += 500ms) step(t);
    step(c.shown_by);
    EXPECT_FALSE(host.state->page_waits_paint);
    for (FakeDim* d : desktop().dims) {
      EXPECT_EQ(d->below, platform().native_window(*pages().find_window("onboarding")));
    }
  }
}

// Without a compositor neither the dim nor the page's window can be see-through: the page's
// window draws its monitor's picture under the page, darkened as that dim is, from the start; a
// stage shown again after a pause reads the screen without the page's paused card in it.
TEST_F(Guide, WithoutACompositorThePageDrawsItsDimsPictureUnderItselfAtTheDimsDarkness) {
  platform().compositor = false;
  opaque_dims = true;
  tray = TRAY_ON_SECOND;
  open();
  ASSERT_NE(page(), nullptr);
  FakeDim& dim = *desktop().dims[1];
  ASSERT_TRUE(dim.screen());
  EXPECT_EQ(page()->backdrop, dim.screen());
  EXPECT_EQ(page()->backdrop_at, (ScreenPoint{1920, 0}));
  step(0ms);
  step(500ms);
  const auto stage = uint8_t(std::lround(STAGE_DARKNESS * 255));
  EXPECT_EQ(page()->backdrop_dim, stage);
  send("onboarding_dim", {{"darkness", 0.2}}, 600ms);
  step(600ms);
  EXPECT_EQ(page()->backdrop_dim, 51);
  // The page paints the dim of its monitor itself, over the picture.
  send("onboarding_page_dim", {}, 610ms);
  step(610ms);
  EXPECT_EQ(page()->backdrop_dim, 0);

  send("onboarding_mode", {{"mode", "stage"}}, 700ms);
  send("onboarding_mode", {{"mode", "paused"}}, 800ms);
  step(1200ms);
  step(1210ms);
  ASSERT_FALSE(dim.visible);
  send("onboarding_region", {{"rect", {{"x", 1600}, {"y", 16}, {"w", 348}, {"h", 200}}}}, 1300ms);
  std::optional<ScreenRect> region_at_read;
  int flushes_at_read = -1;
  dim.on_read = [&] {
    region_at_read = page()->region;
    flushes_at_read = platform().flushes;
  };
  const int flushes_before = platform().flushes;
  const int reads_before = dim.reads;
  send("onboarding_mode", {{"mode", "stage"}}, 2000ms);
  EXPECT_EQ(dim.reads, reads_before + 1);
  EXPECT_EQ(region_at_read, (ScreenRect{0, 0, 0, 0})) << "the paused card was in the screen read";
  EXPECT_GT(flushes_at_read, flushes_before) << "the screen was read before the card went";
  EXPECT_EQ(page()->backdrop, dim.screen()) << "the page kept the picture from before the pause";
  EXPECT_EQ(page()->region, (ScreenRect{0, 0, 1280, 1024}));
}

TEST_F(Guide, OnACompositedDesktopThePageShowsAtOnceAndTheDimWaitsForThePage) {
  open();
  EXPECT_FALSE(page()->region.has_value());
  EXPECT_FALSE(host.state->page_waits_paint);
  step(500ms);
  EXPECT_EQ(alphas(), (std::vector<uint8_t>{0, 0}));
}

TEST_F(Guide, WithThePageDimmingItsOwnMonitorThatDimWindowStaysClear) {
  tray = TRAY_ON_SECOND;
  open();
  send("onboarding_dim", {{"darkness", 0.6}});
  step(0ms);
  EXPECT_EQ(alphas(), (std::vector<uint8_t>{153, 153}));
  send("onboarding_page_dim", {}, 10ms);
  EXPECT_FALSE(host.state->last_alpha);
  step(10ms);
  EXPECT_EQ(alphas(), (std::vector<uint8_t>{153, 0}));
  send("onboarding_dim", {{"darkness", 0.2}}, 20ms);
  step(20ms);
  EXPECT_EQ(alphas(), (std::vector<uint8_t>{51, 0}));
}

TEST_F(Guide, PausingFadesTheBackdropAwayHidesItAndTheStageBringsItBack) {
  open();
  send("onboarding_dim", {{"darkness", 0.74}});
  send("onboarding_mode", {{"mode", "stage"}});
  EXPECT_TRUE(host.state->foreground_watch_since);
  step(0ms);

  send("onboarding_play", {{"effect", "tv"}, {"rect", SAMPLE_RECT}, {"play_token", 3}}, 100ms);
  ASSERT_TRUE(host.state->running_demo);
  const int stops_before = stops;
  send("onboarding_mode", {{"mode", "paused"}}, 200ms);
  EXPECT_FALSE(host.state->foreground_watch_since);
  EXPECT_FALSE(host.state->running_demo);
  EXPECT_EQ(stops, stops_before + 1);
  EXPECT_EQ(step(300ms), at(308ms));  // a fade runs: the next frame
  EXPECT_TRUE(desktop().dims[0]->visible);
  step(450ms);
  step(458ms);
  EXPECT_FALSE(desktop().dims[0]->visible);
  EXPECT_FALSE(host.state->visible);

  // The window goes to the paused card's place and size, whole: nothing of it stays over the
  // rest of the monitor, and the page learns where its window now is.
  const size_t before = post_count();
  send("onboarding_region", {{"rect", {{"x", 1560}, {"y", 0}, {"w", 348}, {"h", 200}}}}, 460ms);
  EXPECT_EQ(page()->client, (ScreenRect{1560, 0, 1908, 200}));
  EXPECT_EQ(page()->region, (ScreenRect{0, 0, 348, 200}));
  ASSERT_EQ(types(before), std::vector<std::string>{"onboarding_geometry"});
  const json geometry = posts(before)[0]["geometry"];
  EXPECT_EQ(geometry["width"], 348);
  EXPECT_EQ(geometry["work"]["x"], -1560);
  // The page asks again from its new corner: the same place.
  send("onboarding_region", {{"rect", {{"x", 0}, {"y", 0}, {"w", 348}, {"h", 200}}}}, 500ms);
  EXPECT_EQ(page()->client, (ScreenRect{1560, 0, 1908, 200}));
  // Never off its monitor.
  send("onboarding_region", {{"rect", {{"x", 100}, {"y", -20}, {"w", 348}, {"h", 200}}}}, 500ms);
  EXPECT_EQ(page()->client, (ScreenRect{1660, 0, 1920, 180}));

  send("onboarding_mode", {{"mode", "stage"}}, 2000ms);
  EXPECT_TRUE(desktop().dims[0]->visible);
  EXPECT_TRUE(host.state->visible);
  EXPECT_FALSE(host.state->last_alpha);
  EXPECT_EQ(host.state->foreground_watch_since, at(2000ms));
  EXPECT_EQ(page()->client, (ScreenRect{0, 0, 1920, 1080}));  // the whole monitor again
  EXPECT_EQ(page()->region, (ScreenRect{0, 0, 1920, 1080}));
  step(2000ms);
  EXPECT_EQ(alphas()[0], 189);
}

TEST_F(Guide, RegionNullOrInvalidLeavesTheWindowWhole) {
  open();
  for (const json& rect : {json(nullptr), json{{"x", 1}, {"y", 2}, {"w", "3"}, {"h", 4}}, json("x")}) {
    send("onboarding_region", {{"rect", rect}});
    EXPECT_EQ(page()->client, (ScreenRect{0, 0, 1920, 1080})) << rect;
    EXPECT_EQ(page()->region, (ScreenRect{0, 0, 1920, 1080})) << rect;
  }
}

// --- geometry ---

TEST(GuideGeometry, CssRectsRoundHalfAwayAndSaturate) {
  struct Case {
    const char* name;
    json rect;
    ScreenRect window;
    double scale;
    std::optional<ScreenRect> expected;
  };
  const ScreenRect w{100, 50, 2020, 1130};
  const Case cases[] = {
      {"whole numbers", {{"x", 498}, {"y", 350}, {"w", 520}, {"h", 340}}, w, 1.0,
       ScreenRect{598, 400, 1118, 740}},
      {"halves away from zero", {{"x", 0.5}, {"y", -0.5}, {"w", 2.5}, {"h", 1.5}}, w, 1.0,
       ScreenRect{101, 49, 104, 51}},
      {"scale 1.5", {{"x", 1}, {"y", 1}, {"w", 3}, {"h", 5}}, w, 1.5, ScreenRect{102, 52, 107, 60}},
      {"saturated", {{"x", 1e12}, {"y", -1e12}, {"w", 1e12}, {"h", 10}}, w, 1.0,
       ScreenRect{INT32_MAX, INT32_MIN + 50, INT32_MAX, INT32_MIN + 60}},
      {"a string", {{"x", "1"}, {"y", 1}, {"w", 3}, {"h", 5}}, w, 1.0, std::nullopt},
      {"a member missing", {{"x", 1}, {"y", 1}, {"w", 3}}, w, 1.0, std::nullopt},
      {"not an object", json::array({1, 2, 3, 4}), w, 1.0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(css_rect_to_screen(c.rect, c.window, c.scale), c.expected) << c.name;
}

TEST(GuideGeometry, SizesWorkAreaAndTrayInCssPixelsOfTheWindow) {
  const ScreenRect window{1920, 0, 4800, 1620};
  const json g = onboarding_geometry_json(window, 1.5, {1920, 0, 4800, 1560},
                                          ScreenRect{4700, 1572, 4736, 1608});
  EXPECT_EQ(g["width"], 1920.0);
  EXPECT_EQ(g["height"], 1080.0);
  EXPECT_EQ(g["work"], (json{{"h", 1040.0}, {"w", 1920.0}, {"x", 0.0}, {"y", 0.0}}));
  EXPECT_EQ(g["tray"], (json{{"h", 24.0}, {"w", 24.0}, {"x", 1853.3333333333333}, {"y", 1048.0}}));
  // A tray icon on another monitor, or an empty one, is not shown.
  EXPECT_TRUE(onboarding_geometry_json(window, 1.5, window, ScreenRect{0, 0, 24, 24})["tray"].is_null());
  EXPECT_TRUE(onboarding_geometry_json(window, 1.5, window, ScreenRect{2000, 5, 2000, 9})["tray"].is_null());
  EXPECT_TRUE(css_rect_json(window, window, std::numeric_limits<double>::quiet_NaN())["x"].is_null());
}

// --- the page's other commands ---

TEST_F(Guide, CommitStoresTheChoiceOnAFirstRunOnly) {
  open();
  send("onboarding_commit", {{"effect", "PORTAL"}, {"style", "astral"}, {"sound", "bell"}});
  EXPECT_EQ(settings.effect, EffectKind::Portal);
  EXPECT_EQ(settings.styles["portal"], "astral");
  const CatalogStyle& astral = find_style(EffectKind::Portal, "astral");
  EXPECT_EQ(commits, 1);
  // A sound the style offers is stored under its variant; another is ignored.
  const std::string offered(astral.sounds.back());
  send("onboarding_commit", {{"effect", "portal"}, {"style", "astral"}, {"sound", offered}});
  EXPECT_EQ(settings.sounds["portal.astral"], offered);
  const AppSettings before = settings;
  send("onboarding_commit", {{"effect", "confetti"}, {"sound", "not-a-sound"}});
  EXPECT_EQ(settings.effect, EffectKind::Confetti);
  EXPECT_EQ(settings.sounds, before.sounds);
  // A one-style effect keeps no style entry of its own.
  send("onboarding_commit", {{"effect", "tv"}});
  EXPECT_EQ(settings.styles.count("tv"), before.styles.count("tv"));

  const int commits_before = commits;
  send("onboarding_commit", {{"effect", "nope"}});
  EXPECT_EQ(commits, commits_before);
}

TEST_F(Guide, AReplayWritesNothing) {
  settings.privacy_notice_version = 9;
  settings.onboarding_completed = true;
  open("replay=1");
  const AppSettings before = settings;
  for (const char* type : {"onboarding_commit", "onboarding_consent", "onboarding_set_usage_stats",
                           "onboarding_complete"}) {
    EXPECT_TRUE(send(type, {{"effect", "portal"}, {"on", false}})) << type;
  }
  EXPECT_EQ(settings, before);
  EXPECT_EQ(commits, 0);
  EXPECT_EQ(accepts, 0);
  EXPECT_TRUE(usage_switch.empty());
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(host.state->end_at);  // complete still dismisses
}

TEST_F(Guide, ConsentAndUsageSwitchOnAFirstRun) {
  open();
  send("onboarding_set_usage_stats", {{"on", false}});
  EXPECT_FALSE(settings.usage_stats_enabled);
  send("onboarding_set_usage_stats", {{"on", "no"}});
  EXPECT_TRUE(settings.usage_stats_enabled);  // not a flag: the default, on
  EXPECT_EQ(usage_switch, (std::vector<bool>{false, true}));
  EXPECT_EQ(commits, 2);
  send("onboarding_consent");
  EXPECT_EQ(accepts, 1);
  end_onboarding(ctx(), true, false);
  send("onboarding_consent");  // no guide: nothing
  EXPECT_EQ(accepts, 1);
}

TEST_F(Guide, CompleteMarksTheGuideDoneFadesAwayAndEndsIt) {
  open();
  send("onboarding_dim", {{"darkness", 0.6}});
  send("onboarding_mode", {{"mode", "stage"}});
  send("onboarding_complete", {{"then", "panel"}}, 1000ms);
  EXPECT_TRUE(settings.onboarding_completed);
  EXPECT_EQ(out, std::vector<std::string>{"首次设置引导已完成。"});
  EXPECT_EQ(broadcasts, 1);
  EXPECT_EQ(panels, 1);
  EXPECT_FALSE(host.state->foreground_watch_since);
  EXPECT_EQ(host.state->end_at, at(1240ms));
  EXPECT_EQ(host.state->visibility.curve, CURVE_WINDOW);
  EXPECT_EQ(step(1000ms), at(1008ms));
  step(1230ms);
  EXPECT_TRUE(host.state);
  EXPECT_EQ(step(1239ms), at(1240ms));
  step(1240ms);
  EXPECT_FALSE(host.state);
  EXPECT_EQ(page(), nullptr);
  EXPECT_TRUE(desktop().dims.empty());
  EXPECT_EQ(privacy_opened, 0);

  panel_result = Err("没有面板");
  open("", 2000ms);
  send("onboarding_complete", {{"then", "panel"}}, 2000ms);
  EXPECT_EQ(err.back(), "打开托盘面板失败：没有面板");
  send("onboarding_complete", {}, 2010ms);  // "none": no second panel
  EXPECT_EQ(panels, 2);
  EXPECT_EQ(host.state->end_at, at(2240ms));  // already set: kept
}

TEST_F(Guide, TheEndOpensTheNoticeOnlyAfterAReplayOfACompletedGuide) {
  struct Case {
    const char* name;
    bool replay;
    bool completed;
    uint32_t version;
    bool open_privacy;
    bool opened;
  };
  const Case cases[] = {
      {"replay of a completed guide, old notice", true, true, 8, true, true},
      {"first run", false, false, 0, true, false},
      {"first run marked completed", false, true, 0, true, false},
      {"notice current", true, true, 9, true, false},
      {"not asked to", true, true, 8, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.onboarding_completed = c.completed;
    settings.privacy_notice_version = c.version;
    open(c.replay ? "replay=1" : "");
    privacy_opened = 0;
    if (c.open_privacy) {
      send("window_closed");
    } else {
      end_onboarding(ctx(), true, false);
    }
    EXPECT_FALSE(host.state);
    EXPECT_EQ(privacy_opened, c.opened ? 1 : 0);
  }
}

TEST_F(Guide, QuitMotionSettingsAndTheTray) {
  open();
  send("onboarding_quit");
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(send("onboarding_open_motion_settings"));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].find("动画"), std::string::npos);
  tray = ScreenRect{1880, 1050, 1904, 1074};
  send("onboarding_tray");
  const json g = posts().back();
  EXPECT_EQ(g["type"], "onboarding_geometry");
  EXPECT_EQ(g["geometry"]["tray"], (json{{"h", 24.0}, {"w", 24.0}, {"x", 1880.0}, {"y", 1050.0}}));
}

// --- the foreground watch and the animation setting ---

TEST_F(Guide, AnotherProgramInFrontAfterHalfASecondPausesTheGuide) {
  open();
  send("onboarding_mode", {{"mode", "stage"}});
  desktop().foreground = 999;
  step(499ms);
  EXPECT_TRUE(host.state->foreground_watch_since);
  // Our own window in front, or none, changes nothing.
  desktop().foreground = OWN_PID;
  step(500ms);
  desktop().foreground.reset();
  step(600ms);
  EXPECT_TRUE(host.state->foreground_watch_since);
  EXPECT_TRUE(desktop().keyboard_handed_from.empty());
  const size_t before = post_count();
  desktop().foreground = 999;
  step(700ms);
  EXPECT_FALSE(host.state->foreground_watch_since);
  // Without a window manager nobody else gives that program the keyboard the guide held.
  EXPECT_EQ(desktop().keyboard_handed_from, std::vector<uint32_t>{OWN_PID});
  EXPECT_EQ(out, std::vector<std::string>{"首次设置引导：前台换成了别的程序，收成小卡。"});
  EXPECT_EQ(types(before), std::vector<std::string>{"onboarding_pause"});
  step(800ms);
  EXPECT_EQ(out.size(), 1u);
}

TEST_F(Guide, TheAnimationSettingIsReadAgainEveryHalfSecond) {
  open();
  EXPECT_EQ(step(100ms), at(500ms));
  animations = false;
  step(499ms);
  EXPECT_FALSE(host.state->reduce_motion);
  const size_t before = post_count();
  EXPECT_EQ(step(500ms), at(1000ms));
  EXPECT_TRUE(host.state->reduce_motion);
  EXPECT_EQ(posts(before), (std::vector<json>{{{"reduce_motion", true}, {"type", "onboarding_reduce_motion"}}}));
  EXPECT_EQ(broadcasts, 1);
  step(1000ms);
  EXPECT_EQ(broadcasts, 1);  // unchanged: no broadcast
  EXPECT_FALSE(resume_onboarding(ctx(1100ms)));
  animations = true;
  EXPECT_TRUE(resume_onboarding(ctx(1100ms)));
}

// --- the demo play ---

TEST(GuideDemo, TokenZeroOrAbsentIsOne) {
  struct Case {
    json message;
    uint64_t token;
  };
  const Case cases[] = {{{{"play_token", 7}}, 7},   {{{"play_token", 0}}, 1},
                        {json::object(), 1},         {{{"play_token", -3}}, 1},
                        {{{"play_token", 2.5}}, 1},  {{{"play_token", "9"}}, 1},
                        {{{"play_token", UINT64_MAX}}, UINT64_MAX}};
  for (const Case& c : cases) EXPECT_EQ(read_play_token(c.message), c.token) << c.message;
}

BgraPicture white(uint32_t w, uint32_t h) { return BgraPicture{std::vector<uint8_t>(size_t(w) * h * 4, 255), w, h}; }
uint8_t byte_at(const BgraPicture& p, uint32_t x, uint32_t y) { return p.pixels[(size_t(y) * p.width + x) * 4 + 3]; }

TEST(GuideDemo, CornersAreRoundedToTheWindowRadius) {
  BgraPicture p = white(40, 40);
  round_demo_corners(p, 1.0);
  EXPECT_EQ(std::vector<uint8_t>(p.pixels.begin(), p.pixels.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(byte_at(p, 20, 0), 255);
  EXPECT_EQ(byte_at(p, 14, 0), 255);  // just outside the band
  EXPECT_EQ(byte_at(p, 39, 39), 0);
  EXPECT_EQ(byte_at(p, 0, 20), 255);
  // Where the edge crosses a pixel, its bytes are scaled by the covered part.
  const double dx = 14 - 9.5, dy = 14 - 0.5;
  const double cover = 14 - std::sqrt(dx * dx + dy * dy) + 0.5;
  ASSERT_GT(cover, 0.0);
  EXPECT_EQ(byte_at(p, 9, 0), uint8_t(std::lround(255 * cover)));
  EXPECT_EQ(p.pixels[(9 * 1) * 4], uint8_t(std::lround(255 * cover)));  // blue alike

  BgraPicture big = white(40, 40);
  round_demo_corners(big, 1.5);  // radius 21, band 21: the bands meet in the middle
  EXPECT_EQ(byte_at(big, 9, 0), 0);
  EXPECT_GT(byte_at(big, 20, 0), 240);
  EXPECT_LT(byte_at(big, 20, 0), 255);

  BgraPicture wide = white(30, 20);
  round_demo_corners(wide, 1.0);  // radius 10: half the height
  EXPECT_EQ(byte_at(wide, 0, 0), 0);
  EXPECT_LT(byte_at(wide, 0, 9), 255);
  EXPECT_GT(byte_at(wide, 0, 9), 240);
  EXPECT_EQ(byte_at(wide, 15, 0), 255);
  EXPECT_EQ(byte_at(wide, 10, 5), 255);
}

TEST_F(Guide, ADemoWithReadyShadersPlaysAtOnceWithItsSoundAndStaysAboveTheOverlay) {
  open();
  settings.volume = 0.45f;
  send("onboarding_play", {{"effect", "Portal"}, {"style", "astral"}, {"sound", "chime"},
                           {"rect", SAMPLE_RECT}, {"play_token", 0}}, 50ms);
  ASSERT_EQ(plays.size(), 1u);
  const PlayRequest& r = plays[0];
  EXPECT_EQ(r.play_token, 1u);
  EXPECT_EQ(r.kind, EffectKind::Portal);
  EXPECT_EQ(r.style_id, "astral");
  EXPECT_EQ(r.window_rect, (ScreenRect{498, 350, 1018, 690}));
  EXPECT_EQ(r.cursor, (ScreenPoint{758, 520}));
  EXPECT_TRUE(r.preview);
  EXPECT_FALSE(r.follow);
  ASSERT_TRUE(r.snapshot);
  EXPECT_EQ(r.snapshot->width, 520u);
  EXPECT_EQ(r.snapshot->pixels[3], 0);  // rounded corner
  EXPECT_EQ(desktop().captures, std::vector<ScreenRect>{r.window_rect});
  EXPECT_EQ(sounds, (std::vector<std::pair<std::string, float>>{{"chime", 0.45f}}));
  EXPECT_EQ(posts().back(), (json{{"ok", true}, {"play_token", 1}, {"type", "onboarding_play_started"}}));
  EXPECT_EQ(host.state->running_demo->token, 1u);
  EXPECT_EQ(host.state->running_demo->started, at(50ms));
  EXPECT_TRUE(page()->topmost);
  ASSERT_TRUE(host.state->snapshot_cache);
  EXPECT_EQ(host.state->snapshot_cache->rect, r.window_rect);

  // Muted, unknown style, sound from the effect's first style.
  const OnboardingContext muted{host, settings, pages(), at(60ms), true};
  json body{{"type", "onboarding_play"}, {"effect", "tv"}, {"style", "nope"}, {"rect", SAMPLE_RECT}};
  const std::string type = "onboarding_play";
  handle_onboarding_action(muted, PageMessage{"onboarding", type, body});
  EXPECT_EQ(plays.back().style_id, "default");
  EXPECT_EQ(sounds.size(), 1u);
}

TEST_F(Guide, AReusedSnapshotComesFromTheCacheWithoutANewCapture) {
  open();
  // No cache yet: the demo plays without a picture and nothing is captured.
  send("onboarding_play", {{"effect", "tv"}, {"rect", SAMPLE_RECT}, {"reuse_snapshot", true}});
  EXPECT_FALSE(plays.back().snapshot);
  EXPECT_TRUE(desktop().captures.empty());
  send("onboarding_play", {{"effect", "tv"}, {"rect", SAMPLE_RECT}});
  EXPECT_EQ(desktop().captures.size(), 1u);
  // Another place of the same size still uses it.
  json moved = SAMPLE_RECT;
  moved["x"] = 10;
  send("onboarding_play", {{"effect", "dust"}, {"rect", moved}, {"reuse_snapshot", true}});
  EXPECT_TRUE(plays.back().snapshot);
  EXPECT_EQ(desktop().captures.size(), 1u);
  json smaller = SAMPLE_RECT;
  smaller["w"] = 300;
  send("onboarding_play", {{"effect", "dust"}, {"rect", smaller}, {"reuse_snapshot", true}});
  EXPECT_FALSE(plays.back().snapshot);
  // Only what the guide's window shows is read.
  json outside{{"x", 1800}, {"y", 900}, {"w", 400}, {"h", 400}};
  send("onboarding_play", {{"effect", "tv"}, {"rect", outside}});
  EXPECT_EQ(desktop().captures.back(), (ScreenRect{1800, 900, 1920, 1080}));
}

TEST_F(Guide, ADemoThatCannotPlayIsAlwaysAnswered) {
  struct Case {
    const char* name;
    json body;
    bool animations;
  };
  const Case cases[] = {
      {"unknown effect", {{"effect", "nope"}, {"rect", SAMPLE_RECT}}, true},
      {"bad rect", {{"effect", "tv"}, {"rect", {{"x", 1}}}}, true},
      {"no rect", {{"effect", "tv"}}, true},
      {"animations off", {{"effect", "tv"}, {"rect", SAMPLE_RECT}}, false},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    animations = c.animations;
    json body = c.body;
    body["play_token"] = 5;
    const size_t before = post_count();
    send("onboarding_play", body);
    std::vector<json> sent = posts(before);
    if (!c.animations) {
      ASSERT_EQ(sent.front()["type"], "onboarding_reduce_motion");
      sent.erase(sent.begin());
    }
    EXPECT_EQ(sent, (std::vector<json>{{{"ok", false}, {"play_token", 5}, {"type", "onboarding_play_started"}},
                                       {{"play_token", 5}, {"type", "onboarding_played"}}}));
  }
  EXPECT_TRUE(plays.empty());

  animations = true;
  play_results.push_back(Err("Vulkan 设备丢失"));
  send("onboarding_play", {{"effect", "tv"}, {"rect", SAMPLE_RECT}, {"play_token", 6}});
  EXPECT_EQ(err.back(), "引导演示播放失败：Vulkan 设备丢失");
  EXPECT_EQ(types(post_count() - 2), (std::vector<std::string>{"onboarding_play_started", "onboarding_played"}));
  EXPECT_FALSE(host.state->running_demo);

  // Without the page window there is nothing to read the rectangle against.
  pages().destroy_window("onboarding");
  send("onboarding_play", {{"effect", "tv"}, {"rect", SAMPLE_RECT}});
  EXPECT_EQ(plays.size(), 1u);
}

TEST_F(Guide, AParkedRequestPlaysWhenItsShadersAreReadyOrIsGivenUpAfterEightSeconds) {
  open();
  not_ready = {"dust"};
  send("onboarding_play", {{"effect", "dust"}, {"rect", SAMPLE_RECT}, {"play_token", 4}}, 0ms);
  EXPECT_TRUE(plays.empty());
  EXPECT_EQ(compiles, std::vector<size_t>{2});
  EXPECT_EQ(posts().back(), (json{{"play_token", 4}, {"type", "onboarding_play_preparing"}}));
  ASSERT_TRUE(host.state->pending_play);
  EXPECT_EQ(step(100ms), at(108ms));
  EXPECT_TRUE(plays.empty());
  not_ready.clear();
  step(300ms);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].play_token, 4u);
  EXPECT_FALSE(host.state->pending_play);
  EXPECT_EQ(posts().back()["type"], "onboarding_play_started");

  // A second request while one is parked drops the first without a word.
  not_ready = {"flux"};
  send("onboarding_play", {{"effect", "flux"}, {"rect", SAMPLE_RECT}, {"play_token", 7}}, 1000ms);
  const size_t before = post_count();
  send("onboarding_play", {{"effect", "flux"}, {"rect", SAMPLE_RECT}, {"play_token", 8}}, 1100ms);
  EXPECT_EQ(posts(before), (std::vector<json>{{{"play_token", 8}, {"type", "onboarding_play_preparing"}}}));
  step(9099ms);
  EXPECT_TRUE(host.state->pending_play);
  step(9100ms);
  EXPECT_FALSE(host.state->pending_play);
  EXPECT_EQ(err, std::vector<std::string>{"引导演示等待着色器编译超时，已回退跳过。"});
  EXPECT_EQ(posts(post_count() - 2),
            (std::vector<json>{{{"ok", false}, {"play_token", 8}, {"type", "onboarding_play_started"}},
                               {{"play_token", 8}, {"type", "onboarding_played"}}}));
  EXPECT_EQ(plays.size(), 1u);
}

TEST_F(Guide, TheOverlayStillCompilingParksTheRequestAgainForEightSeconds) {
  open();
  const std::string compiling = std::string("dust ") + SHADERS_STILL_COMPILING;
  play_results = {Err(compiling), Err(compiling)};
  send("onboarding_play", {{"effect", "dust"}, {"rect", SAMPLE_RECT}, {"play_token", 2}}, 0ms);
  EXPECT_EQ(posts().back()["type"], "onboarding_play_preparing");
  EXPECT_EQ(compiles.size(), 1u);
  ASSERT_TRUE(host.state->pending_play);
  // Ready by the flag, refused by the overlay once more, played on the third try.
  step(8ms);
  EXPECT_EQ(plays.size(), 2u);
  EXPECT_TRUE(host.state->pending_play);
  step(16ms);
  EXPECT_EQ(plays.size(), 3u);
  EXPECT_EQ(posts().back()["ok"], true);

  // Past the wait the refusal is an error like any other.
  play_results = {Err(compiling)};
  send("onboarding_play", {{"effect", "dust"}, {"rect", SAMPLE_RECT}, {"play_token", 3}}, 1000ms);
  host.state->pending_play->created = at(-8000ms);
  play_results = {Err(compiling)};
  step(1008ms);
  EXPECT_EQ(err.back(), "引导演示播放失败：" + compiling);
  EXPECT_EQ(posts().back(), (json{{"play_token", 3}, {"type", "onboarding_played"}}));
}

TEST_F(Guide, TheDemoEndsWhenTheOverlayShowsAnotherPlayOrAfterTenSeconds) {
  open();
  send("onboarding_play", {{"effect", "tv"}, {"rect", SAMPLE_RECT}, {"play_token", 11}}, 0ms);
  EXPECT_EQ(step(100ms), at(108ms));
  EXPECT_TRUE(host.state->running_demo);
  showing = 0;  // the play ended
  const size_t before = post_count();
  step(200ms);
  EXPECT_EQ(posts(before), (std::vector<json>{{{"play_token", 11}, {"type", "onboarding_played"}}}));
  EXPECT_FALSE(host.state->running_demo);

  send("onboarding_play", {{"effect", "tv"}, {"rect", SAMPLE_RECT}, {"play_token", 12}}, 1000ms);
  step(11000ms);
  EXPECT_TRUE(host.state->running_demo);
  step(11001ms);
  EXPECT_FALSE(host.state->running_demo);
  EXPECT_EQ(posts().back(), (json{{"play_token", 12}, {"type", "onboarding_played"}}));

  // A cancel forgets the demo without a message and ends every demo play.
  send("onboarding_play", {{"effect", "tv"}, {"rect", SAMPLE_RECT}, {"play_token", 13}}, 12000ms);
  const int stops_before = stops;
  const size_t quiet = post_count();
  send("onboarding_cancel_play", {}, 12100ms);
  EXPECT_EQ(stops, stops_before + 1);
  EXPECT_FALSE(host.state->running_demo);
  step(12200ms);
  EXPECT_EQ(post_count(), quiet);
}

// With a compositing manager the page and the overlay reach the screen apart: the dim holds the
// sample's picture from the capture until the play's first frame, and the play waits until the
// page's window shows its sample gone beneath it.
TEST_F(Guide, OnACompositedDesktopTheDimHoldsTheSampleUntilThePageHidItAndThePlayShows) {
  composited = true;
  open();
  FakeDim& dim = *desktop().dims[0];
  desktop().page_draws = true;
  const ScreenRect sample{498, 350, 1018, 690};
  send("onboarding_play", {{"effect", "tv"}, {"rect", SAMPLE_RECT}, {"play_token", 3}}, 50ms);
  EXPECT_EQ(dim.held, sample);
  EXPECT_EQ(posts().back(), (json{{"play_token", 3}, {"type", "onboarding_play_held"}}));
  EXPECT_EQ(step(60ms), at(68ms));
  EXPECT_TRUE(plays.empty());
  // Asked about the sample's place in the page's window.
  ASSERT_FALSE(desktop().draw_checks.empty());
  EXPECT_EQ(desktop().draw_checks.back(),
            std::make_pair(platform().native_window(*pages().find_window("onboarding")), sample));
  desktop().page_draws = false;
  step(68ms);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(held_at_play, std::vector<bool>{true});
  EXPECT_FALSE(dim.held);
  EXPECT_EQ(posts().back(),
            (json{{"ok", true}, {"play_token", 3}, {"type", "onboarding_play_started"}}));

  // A page that never hides it: the play goes on after a second.
  desktop().page_draws = true;
  send("onboarding_play", {{"effect", "tv"}, {"rect", SAMPLE_RECT}, {"play_token", 4}}, 1000ms);
  step(1999ms);
  EXPECT_EQ(plays.size(), 1u);
  step(2000ms);
  EXPECT_EQ(plays.size(), 2u);
  EXPECT_FALSE(dim.held);

  // A page window that shows no sample (or cannot be read) is not waited for; the page is still
  // told to take its sample away.
  desktop().page_draws = false;
  send("onboarding_play", {{"effect", "tv"}, {"rect", SAMPLE_RECT}, {"play_token", 6}}, 2050ms);
  EXPECT_EQ(plays.size(), 3u);
  EXPECT_EQ(held_at_play.back(), true);
  EXPECT_EQ(types(post_count() - 2),
            (std::vector<std::string>{"onboarding_play_held", "onboarding_play_started"}));

  // A pick while the sample is gone reuses the picture: nothing to hold, it plays at once.
  const size_t before = post_count();
  send("onboarding_play",
       {{"effect", "dust"}, {"rect", SAMPLE_RECT}, {"play_token", 5}, {"reuse_snapshot", true}},
       2100ms);
  EXPECT_EQ(plays.size(), 4u);
  EXPECT_EQ(types(before), std::vector<std::string>{"onboarding_play_started"});
  EXPECT_FALSE(dim.held);
}

TEST_F(Guide, AHeldPictureGoesWithEveryEndOfItsRequest) {
  composited = true;
  open();
  FakeDim& dim = *desktop().dims[0];
  desktop().page_draws = true;
  auto held_play = [&](uint64_t token, std::chrono::milliseconds ms) {
    send("onboarding_play", {{"effect", "dust"}, {"rect", SAMPLE_RECT}, {"play_token", token}}, ms);
    EXPECT_TRUE(dim.held) << "play " << token;
  };
  held_play(1, 0ms);
  send("onboarding_cancel_play", {}, 10ms);
  EXPECT_FALSE(dim.held);
  EXPECT_FALSE(host.state->pending_play);

  held_play(2, 100ms);
  send("onboarding_mode", {{"mode", "paused"}}, 110ms);
  EXPECT_FALSE(dim.held);
  send("onboarding_mode", {{"mode", "stage"}}, 200ms);

  // Still compiling once the page has hidden the sample: it waits for the shaders, held, and is
  // given up with the picture after eight seconds.
  not_ready = {"dust"};
  held_play(3, 300ms);
  EXPECT_EQ(types(post_count() - 2),
            (std::vector<std::string>{"onboarding_play_held", "onboarding_play_preparing"}));
  desktop().page_draws = false;
  step(8299ms);
  EXPECT_TRUE(dim.held);
  step(8300ms);
  EXPECT_FALSE(dim.held);
  EXPECT_EQ(posts().back(), (json{{"play_token", 3}, {"type", "onboarding_played"}}));

  // A play the overlay refuses lets go of it too.
  not_ready.clear();
  play_results.push_back(Err("Vulkan 设备丢失"));
  desktop().page_draws = true;
  held_play(4, 9000ms);
  desktop().page_draws = false;
  step(9010ms);
  EXPECT_EQ(held_at_play.back(), true);
  EXPECT_FALSE(dim.held);
  EXPECT_EQ(posts().back(), (json{{"play_token", 4}, {"type", "onboarding_played"}}));
  EXPECT_EQ(plays.size(), 1u);
}

TEST_F(Guide, PrewarmCompilesOnlyAKnownEffectWithShadersMissing) {
  open();
  send("onboarding_prewarm", {{"effect", "BLOOM"}});
  EXPECT_TRUE(compiles.empty());
  not_ready = {"bloom"};
  send("onboarding_prewarm", {{"effect", "BLOOM"}});
  send("onboarding_prewarm", {{"effect", "nope"}});
  send("onboarding_prewarm", {});
  EXPECT_EQ(compiles, std::vector<size_t>{2});
  EXPECT_EQ(post_count(), 0u);
}

}  // namespace
}  // namespace bw::onboarding_test
