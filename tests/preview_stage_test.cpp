// The preview stage with a fake clock, overlay, stage window and page: where the stage goes, when
// frames are asked for and reused, the timeline from the idle frame to the play, and the pixel
// conversion of the page's frames.
#include "ui/preview_stage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "persistence_support.h"
#include "random/preset_link.h"
#include "render/png.h"
#include "settings/defaults.h"
#include "support/fake_clock.h"
#include "ui/data_url.h"
#include "ui/page_window.h"
#include "ui_test_support.h"

namespace bw {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

TEST(StagePlacement, BesideTheAnchorOrCentredInTheWorkArea) {
  struct Case {
    const char* name;
    std::optional<ScreenRect> anchor;
    MonitorArea monitor;
    ScreenRect stage;
  };
  const MonitorArea desk{{0, 0, 1920, 1040}, 1.0};
  const Case cases[] = {
      // The left region (1512 x 960) gives 660 x 413 and beats the region above (627 x 392).
      {"left of the panel", ScreenRect{1600, 480, 1908, 1040}, desk, {630, 314, 1290, 727}},
      {"no anchor", std::nullopt, desk, {620, 308, 1300, 733}},
      {"an anchor on another monitor", ScreenRect{2000, 0, 2300, 400}, desk, {620, 308, 1300, 733}},
      // Left and right of a centred window give equal stages: the later region, right, wins.
      {"equal areas", ScreenRect{800, 300, 1120, 700}, desk, {1186, 314, 1846, 727}},
      {"a narrow work area", std::nullopt, {{0, 0, 300, 500}, 1.0}, {16, 16, 284, 484}},
      {"no region fits", ScreenRect{100, 100, 1820, 940}, desk, {16, 445, 256, 595}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StagePlacement p = place_stage_in(c.anchor, c.monitor, true, "en");
    EXPECT_EQ(p.rect, c.stage);
    EXPECT_EQ(p.width, c.stage.width());
    EXPECT_EQ(p.margin, 34);
    EXPECT_EQ(p.scale_milli, 1000);
  }
  const StagePlacement hi = place_stage_in(std::nullopt, {{0, 0, 3840, 2080}, 1.5}, false, "ja");
  EXPECT_EQ(hi.margin, 51);
  EXPECT_EQ(hi.scale_milli, 1500);
  EXPECT_EQ(hi.width, 1020);
  EXPECT_EQ(stage_buffer_size(600, 375, 34), 3'267'392u);
}

TEST(StageFramesPixels, StraightRgbaBecomesPremultipliedBgra) {
  const std::vector<uint8_t> rgba = {10, 20, 30,  128, 10, 20, 30, 0,  10,
                                     20, 30, 255, 255, 0,  0,  1,  99, 99};
  const BgraPicture out = rgba_to_premultiplied_bgra(rgba, 4, 1);
  EXPECT_EQ(out.pixels,
            (std::vector<uint8_t>{15, 10, 5, 128, 0, 0, 0, 0, 30, 20, 10, 255, 0, 0, 1, 1}));
}

std::string standard_base64(std::string_view bytes) {
  std::string text = base64url_encode(bytes);
  for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (text.size() % 4) text += '=';
  return text;
}

TEST(StageFramesPixels, OnlyPngDataUrlsDecode) {
  test::TempDir dir;
  const auto file = dir.path() / "f.png";
  const std::vector<uint8_t> straight = {0, 0, 255, 255, 0, 255, 0, 128};  // B, G, R, A
  ASSERT_TRUE(
      write_png_file(in_its_folder(file), 2, 1, straight, bw::OwnProof::chosen_by_user()).ok());
  std::ifstream in(file, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(in)), {});
  const std::string good = "data:image/png;base64," + standard_base64(png);

  auto image = decode_data_url_image(json{{"idle", good}}, "idle");
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->pixels, (std::vector<uint8_t>{0, 0, 255, 255, 0, 128, 0, 128}));

  for (const json& bad : {json("data:image/jpeg;base64," + standard_base64(png)),
                          json(good.substr(0, good.size() - 1)), json(good + "===="),
                          json("data:image/png;base64," + standard_base64("not a png")),
                          json(standard_base64(png)), json(42)}) {
    EXPECT_FALSE(decode_data_url_image(json{{"idle", bad}}, "idle").has_value()) << bad.dump();
  }
  EXPECT_FALSE(decode_data_url_image(json::array(), "idle").has_value());
}

class FakeStageWindow final : public OverlayWindow {
 public:
  explicit FakeStageWindow(std::vector<std::string>& log) : log_(log) {}
  void place(ScreenRect rect) override {
    placed_ = rect;
    log_.push_back("place " + std::to_string(rect.left) + "," + std::to_string(rect.top));
  }
  ScreenRect placed_rect() const override { return placed_; }
  void show() override {
    visible_ = true;
    log_.push_back("show");
  }
  void raise() override {}
  void hide() override {
    visible_ = false;
    log_.push_back("hide");
  }
  bool visible() const override { return visible_; }
  Result<void> present(const uint8_t* bgra, uint32_t width, uint32_t height, size_t) override {
    log_.push_back("present " + std::to_string(width) + "x" + std::to_string(height) + " " +
                   std::to_string(bgra[0]));
    return {};
  }

 private:
  std::vector<std::string>& log_;
  ScreenRect placed_;
  bool visible_ = false;
};

// A picture of one grey level, which tells the frames apart in the log.
BgraPicture picture(int32_t w, int32_t h, uint8_t level) {
  return BgraPicture{std::vector<uint8_t>(size_t(w) * size_t(h) * 4, level), uint32_t(w),
                     uint32_t(h)};
}

class PreviewStage : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.language = "en";
    settings.appearance = Appearance::Light;
    auto platform = std::make_unique<test::FakePagePlatform>();
    fake = platform.get();
    pages = std::make_unique<PageHost>(std::move(platform));
    PreviewStageEdges& e = stage.edges;
    e.clock = &clock;
    e.animations_enabled = [this] { return animations; };
    e.theme_dark = [](Appearance) { return false; };
    e.primary_screen = [] { return ScreenRect{0, 0, 1920, 1080}; };
    e.play = [this](PlayRequest r) {
      log.push_back("play " + r.style_id + (r.snapshot ? " with snapshot" : " bare"));
      plays.push_back(std::move(r));
      return true;
    };
    e.sound = [this](const std::string& sound, float, float) { log.push_back("sound " + sound); };
    e.make_window = [this]() -> Result<std::unique_ptr<OverlayWindow>> {
      return std::unique_ptr<OverlayWindow>(std::make_unique<FakeStageWindow>(log));
    };
  }

  PreviewStageContext ctx() { return {stage, settings, *pages, false}; }
  void play(const char* style = "vortex") {
    preview_play(ctx(), PreviewRequest{EffectKind::Portal, style, "chime"});
  }
  // The hidden page is made (as the first preview makes it) and says it is ready.
  void page_ready() {
    pages->prewarm_window(PAGE_PREVIEW_STAGE, false);
    handle_preview_stage_message(ctx(), PageMessage{label, ready, json{{"type", "ready"}}});
  }
  // The frame requests the page received, as JSON.
  std::vector<json> requests() {
    std::vector<json> out;
    auto id = pages->find_window(PAGE_PREVIEW_STAGE);
    if (!id) return out;
    for (const std::string& text : fake->windows.at(*id).posted) out.push_back(json::parse(text));
    return out;
  }
  // The page's answer in the size it was asked for.
  void answer(uint64_t token, const json& request, std::optional<std::string> lang = "en") {
    const int32_t w = request["width"], h = request["height"], m = request["margin"];
    store_stage_frames(stage, token, picture(w + 2 * m, h + 2 * m, 10),
                       picture(w + 2 * m, h + 2 * m, 20), picture(w, h, 30), false,
                       std::move(lang));
  }
  void advance(std::chrono::milliseconds by) {
    clock.advance(by);
    on_preview_stage_timer(stage);
  }

  const std::string label{PAGE_PREVIEW_STAGE};
  const std::string ready{"ready"};
  AppSettings settings = default_settings();
  test::FakePagePlatform* fake = nullptr;
  std::unique_ptr<PageHost> pages;
  PreviewStageState stage;
  test::FakeClock clock{0};
  bool animations = true;
  std::vector<std::string> log;
  std::vector<PlayRequest> plays;
};

TEST_F(PreviewStage, FramesAskedForOnReadyShowTheIdleThenPressedFrameThenPlay) {
  play();
  EXPECT_TRUE(pages->find_window(PAGE_PREVIEW_STAGE)) << "the hidden page is made";
  EXPECT_TRUE(requests().empty()) << "nothing is asked before the page is ready";
  page_ready();
  const auto asked = requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], (json{{"type", "stage_render"},
                            {"token", 1},
                            {"width", 680},
                            {"height", 425},
                            {"scale", 1.0},
                            {"margin", 34},
                            {"dark", false},
                            {"lang", "en"}}));
  clock.advance(40ms);
  answer(1, asked[0]);
  EXPECT_EQ(log, (std::vector<std::string>{"place 586,274", "show", "present 748x493 10"}));
  log.clear();
  advance(94ms);
  EXPECT_TRUE(log.empty());
  advance(1ms);
  EXPECT_EQ(log, (std::vector<std::string>{"place 586,274", "present 748x493 20"}));
  log.clear();
  advance(89ms);
  EXPECT_TRUE(log.empty()) << "184 ms after the idle frame";
  advance(1ms);
  // The sample stays until the play (whose answer comes with its first frame shown) covers it.
  EXPECT_EQ(log, (std::vector<std::string>{"play vortex with snapshot", "hide", "sound chime"}));
  ASSERT_EQ(plays.size(), 1u);
  const PlayRequest& r = plays[0];
  EXPECT_EQ(r.window_rect, (ScreenRect{620, 308, 1300, 733}));
  EXPECT_EQ(r.cursor, (ScreenPoint{960, 520}));
  EXPECT_TRUE(r.preview);
  EXPECT_TRUE(r.window_still_shown);
  EXPECT_EQ(r.snapshot->width, 680u);
  EXPECT_EQ(r.snapshot->pixels[0], 30);
  EXPECT_FALSE(stage.play);

  // The same placement later shows the kept frames at once, without asking the page.
  log.clear();
  play("astral");
  EXPECT_EQ(requests().size(), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"place 586,274", "show", "present 748x493 10"}));
}

TEST_F(PreviewStage, WithoutFramesThePlayStartsBareAfterOneAndAHalfSeconds) {
  page_ready();
  play();
  advance(1500ms);
  EXPECT_TRUE(plays.empty());
  advance(1ms);
  EXPECT_EQ(log, (std::vector<std::string>{"play vortex bare", "sound chime"}));
  // Frames for the play that is gone are dropped.
  answer(1, requests().at(0));
  EXPECT_FALSE(stage.frames);
}

TEST_F(PreviewStage, StaleTokensAreDroppedAndANewPreviewReplacesTheWaitingOne) {
  page_ready();
  play();
  play("astral");
  const auto asked = requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1]["token"], 2);
  answer(1, asked[0]);
  EXPECT_FALSE(stage.frames);
  EXPECT_TRUE(log.empty());
  // Frames of the wrong size are refused too.
  store_stage_frames(stage, 2, picture(10, 10, 1), picture(10, 10, 2), picture(4, 4, 3), false,
                     "en");
  EXPECT_FALSE(stage.frames);
  answer(2, asked[1]);
  EXPECT_EQ(log.back(), "present 748x493 10");
  advance(200ms);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].style_id, "astral");
}

TEST_F(PreviewStage, FramesInAnotherLanguageServeThePlayButAreAskedForAgain) {
  page_ready();
  play();
  answer(1, requests().at(0), "ja");
  EXPECT_EQ(log.back(), "present 748x493 10");
  advance(200ms);
  ASSERT_EQ(plays.size(), 1u);
  play();
  EXPECT_EQ(requests().size(), 2u) << "the kept frames match no placement";
}

TEST_F(PreviewStage, PreparedFramesServeAPreviewWaitingForTheSamePlacement) {
  page_ready();
  show_preview_stage(ctx());
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0]["token"], 1);
  play();
  EXPECT_EQ(requests().size(), 1u) << "the pending request already covers it";
  answer(1, requests()[0]);
  EXPECT_EQ(log, (std::vector<std::string>{"place 586,274", "show", "present 748x493 10"}));
  EXPECT_FALSE(stage.frame_request);
  // Shown frames need no new request, and prepared ones are not asked for twice.
  show_preview_stage(ctx());
  EXPECT_EQ(requests().size(), 1u);
}

TEST_F(PreviewStage, AnimationsOffPlayAtOnceCentredOnThePrimaryScreen) {
  animations = false;
  page_ready();
  play();
  EXPECT_EQ(log, (std::vector<std::string>{"play vortex bare", "sound chime"}));
  EXPECT_EQ(plays.at(0).window_rect, (ScreenRect{557, 281, 1363, 799}));
  EXPECT_EQ(plays.at(0).cursor, (ScreenPoint{960, 540}));
  EXPECT_TRUE(requests().empty());
  // A muted program plays without sound; an explicit rectangle is used as it is.
  log.clear();
  animations = true;
  preview_play(PreviewStageContext{stage, settings, *pages, true},
               PreviewRequest{EffectKind::Tv, "", "click", nullptr, ScreenRect{0, 0, 100, 80}});
  EXPECT_EQ(log, std::vector<std::string>{"play default bare"});
  EXPECT_EQ(plays.at(1).window_rect, (ScreenRect{0, 0, 100, 80}));
}

// The stage goes beside the page the user looks at: a visible one that is not minimized.
TEST_F(PreviewStage, AMinimizedPageIsNoAnchor) {
  ASSERT_TRUE(pages->open_or_show_window(PAGE_SETTINGS, "", false).ok());
  const auto id = *pages->find_window(PAGE_SETTINGS);
  fake->windows.at(id).client = {100, 100, 940, 760};
  const StagePlacement beside = place_preview_stage(ctx());
  EXPECT_GE(beside.rect.left, 940 + 48);
  fake->minimize(id);
  ASSERT_TRUE(fake->is_visible(id));
  const StagePlacement centred = place_preview_stage(ctx());
  EXPECT_EQ(centred.rect, place_stage_in(std::nullopt, fake->monitor, false, "en").rect);
}

TEST_F(PreviewStage, TheStagePagesCloseDropsItsReadinessAndLentBuffer) {
  page_ready();
  EXPECT_TRUE(stage.page_ready);
  const std::string closed = "window_closed";
  EXPECT_TRUE(handle_preview_stage_message(ctx(), PageMessage{label, closed, json::object()}));
  EXPECT_FALSE(stage.page_ready);
  play();
  EXPECT_TRUE(requests().empty());
  // Only the stage page's frames are taken.
  const std::string other = "settings", frames = "stage_frames";
  EXPECT_FALSE(handle_preview_stage_message(ctx(), PageMessage{other, frames, json::object()}));
}

}  // namespace
}  // namespace bw
