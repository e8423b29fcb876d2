// The panel commands and the preview stage with the real pages in WebKitGTK: a click in the tray
// panel ends in settings.json, and the hidden stage page draws frames into the lent buffer that
// the test close then plays on. BW_STAGE_SHOTS names a folder for the frames as PNG files.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "gtk/desktop_probe.h"
#include "gtk/gtk_main.h"
#include "gtk/webview_host.h"
#include "persistence_support.h"
#include "render/png.h"
#include "settings/defaults.h"
#include "settings/write_queue.h"
#include "shell/panel_host.h"
#include "support/test_app.h"
#include "support/wait.h"

namespace bw {
namespace {

using namespace std::chrono_literals;

class PanelPages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) {
      GTEST_SKIP() << "no X display";
    }
    test::use_private_folders(env_, dir_.path(), false);
    env_.set("XDG_CONFIG_HOME", (dir_.path() / "config").string());
    env_.set("BRINDLEWICK_LANG", "en");
    AppSettings s = default_settings();
    s.onboarding_completed = true;
    s.privacy_notice_version = 9;
    s.language = "en";
    s.appearance = Appearance::Light;
    t.load(std::move(s));
    t.app.edges.pages = make_webkit_page_platform;
    pages(t.app).set_ui_event_sender(t.app.ui_events);
  }
  void TearDown() override {
    if (t.app.page_host) t.app.page_host->close_all_windows();
    pump_main_context();
    wait_all_writes();
  }

  // The main loop's share of a turn: GTK, the pages' messages, the stage's timeline.
  ::testing::AssertionResult run_until(const std::function<bool()>& done) {
    return test::wait_until(done, test::WAIT_LIMIT,
                            {5ms, [&] {
                               pump_main_context();
                               while (auto ev = t.app.ui_events->try_recv()) {
                                 auto m = nlohmann::json::parse(ev->json, nullptr, false);
                                 if (m.is_discarded()) continue;
                                 t.dispatch(ev->label, m);
                                 if (m["type"] == "ready" && on_ready) on_ready(ev->label);
                               }
                               tick_preview_stage(t.app);
                             }});
  }

  // Runs when a page says it is ready, after the program answered.
  std::function<void(const std::string& label)> on_ready;
  test::TempDir dir_;
  test::ScopedEnv env_;
  DesktopProbeOverride probe_{true, false};
  test::TestApp t;
};

TEST_F(PanelPages, AClickOnThePanelsMasterSwitchIsSaved) {
  // Clicked once the panel has drawn itself from the state.
  on_ready = [&](const std::string& label) {
    if (label != "panel") return;
    t.app.page_host->platform().run_script(*t.app.page_host->find_window("panel"), R"(
      (function click() {
        const b = document.querySelector('.bw-master-switch');
        if (b) b.click(); else setTimeout(click, 50);
      })();)");
  };
  open_window(t.app, "panel", "");
  ASSERT_TRUE(run_until([&] { return !t.app.settings->enabled; }));
  wait_all_writes();
  const auto saved = nlohmann::json::parse(test::read_file(dir_.path() / "data" / "settings.json"));
  EXPECT_EQ(saved["enabled"], false);
}

// Premultiplied pixels back to straight ones, for a PNG a person can look at.
std::vector<uint8_t> straight(const BgraPicture& p) {
  std::vector<uint8_t> out = p.pixels;
  for (size_t i = 0; i + 3 < out.size(); i += 4) {
    const unsigned a = out[i + 3];
    if (a == 0 || a == 255) continue;
    for (size_t c = 0; c < 3; ++c)
      out[i + c] = uint8_t(std::min(255u, (out[i + c] * 255 + a / 2) / a));
  }
  return out;
}

void save(const BgraPicture& p, const char* name) {
  const char* dir = std::getenv("BW_STAGE_SHOTS");
  if (!dir) return;
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(write_png_file({std::filesystem::path(dir), name}, p.width, p.height, straight(p),
                             bw::OwnProof::chosen_by_user())
                  .ok());
}

// The stage window is the X11 module's: here only what it is given counts.
class CountingStageWindow final : public OverlayWindow {
 public:
  explicit CountingStageWindow(int& presents) : presents_(presents) {}
  void place(ScreenRect rect) override { rect_ = rect; }
  ScreenRect placed_rect() const override { return rect_; }
  void show() override { visible_ = true; }
  void raise() override {}
  void hide() override { visible_ = false; }
  bool visible() const override { return visible_; }
  Result<void> present(const uint8_t*, uint32_t, uint32_t, size_t) override {
    ++presents_;
    return {};
  }

 private:
  int& presents_;
  ScreenRect rect_;
  bool visible_ = false;
};

TEST_F(PanelPages, TheTestCloseOfThePanelPlaysOnFramesTheStagePageDrew) {
  std::vector<PlayRequest> plays;
  int presents = 0;
  PreviewStageEdges& e = t.app.preview_stage.edges;
  e.play = [&](PlayRequest r) {
    plays.push_back(std::move(r));
    return true;
  };
  e.primary_screen = [] { return ScreenRect{0, 0, 1920, 1080}; };
  e.make_window = [&]() -> Result<std::unique_ptr<OverlayWindow>> {
    return std::unique_ptr<OverlayWindow>(std::make_unique<CountingStageWindow>(presents));
  };

  // The panel coming up has the frames drawn ahead; the test close then shows them at once.
  const PreviewStageState& stage = t.app.preview_stage;
  t.dispatch("panel", {{"type", "panel_shown"}});
  ASSERT_TRUE(run_until([&] { return stage.frames.has_value(); }));
  t.dispatch("panel", {{"type", "play_test"}});
  ASSERT_TRUE(run_until([&] { return !plays.empty(); }));
  const StageFrames& f = *stage.frames;
  const PlayRequest& r = plays[0];
  ASSERT_TRUE(r.snapshot) << "played with the stage's picture";
  EXPECT_EQ(int32_t(r.snapshot->width), r.window_rect.width());
  EXPECT_EQ(int32_t(r.snapshot->height), r.window_rect.height());
  EXPECT_EQ(f.idle->width, r.snapshot->width + 68);
  EXPECT_EQ(f.key.lang, "en");
  EXPECT_EQ(presents, 2) << "the idle frame, then the pressed one";
  // The close button of the pressed frame is red where the idle one is not: its centre sits 20
  // DIP from the right edge and 15 DIP from the top of the window body.
  auto pixel = [](const BgraPicture& p, uint32_t x, uint32_t y) {
    return &p.pixels[(size_t(y) * p.width + x) * 4];
  };
  const uint32_t cx = f.idle->width - 34 - 20, cy = 34 + 15;
  EXPECT_GT(pixel(*f.pressed, cx + 8, cy)[2], 150) << "red close button when pressed";
  EXPECT_LT(pixel(*f.idle, cx + 8, cy)[2] - pixel(*f.idle, cx + 8, cy)[1], 30);
  EXPECT_EQ(pixel(*f.idle, 0, 0)[3], 0) << "the shadow fades out at the corner";
  save(*f.idle, "stage-idle.png");
  save(*f.pressed, "stage-pressed.png");
  save(*r.snapshot, "stage-snapshot.png");

  // A second preview at the same place needs no new drawing: it plays after the short timeline.
  const uint64_t token = f.token;
  t.dispatch("panel", {{"type", "choose_effect"}, {"effect", "tv"}});
  ASSERT_TRUE(run_until([&] { return plays.size() == 2; }));
  EXPECT_EQ(t.app.preview_stage.frames->token, token);
  EXPECT_TRUE(plays[1].snapshot);
}

}  // namespace
}  // namespace bw
