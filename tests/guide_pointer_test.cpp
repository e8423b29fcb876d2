// The first-run guide's pointer in real WebKitGTK on a desktop of its own, in a left-to-right and
// a right-to-left language: the ring and the pill of the first step stand on the sample's close
// button as it is drawn, the card's words name that corner, and a user's click where the pointer
// points plays the demo and moves the guide on to its second step.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/l10n.h"
#include "shell/app.h"
#include "shell/dispatch.h"
#include "shell/guide_host.h"
#include "support/program_pages.h"
#include "support/webkit_desktop.h"
#include "ui/onboarding.h"
#include "ui/page_table.h"

namespace bw {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// What the page shows of its first step, as the page itself lays it out (page pixels).
constexpr const char* READ_GUIDE = R"JS((() => {
  const box = (sel) => {
    const el = document.querySelector(sel);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  };
  const page = document.querySelector('.bw-ob-page');
  window.webkit.messageHandlers.bw.postMessage(JSON.stringify({
    type: 'guide_read', step: page?.dataset.step ?? '', phase: page?.dataset.phase ?? '',
    ring: box('.bw-ob-try-ring'), pill: box('[data-try-pill]'), close: box('[data-caption="close"]'),
    sample: box('[data-sample]'),
    moving: document.getAnimations().filter((a) => a.playState === 'running'
      && Number.isFinite(a.effect?.getComputedTiming().endTime)).length,
    words: document.querySelector('[data-card]')?.innerText ?? '' }));
})();)JS";

class GuidePointer : public test::WebKitDesktopTest,
                     public ::testing::WithParamInterface<const char*> {
 protected:
  void pump() {
    pump_main_context();
    while (auto event = t_->app.ui_events->try_recv()) {
      json m = json::parse(event->json, nullptr, false);
      if (!m.is_object()) continue;
      const std::string type = m.value("type", "");
      if (type == "guide_read") {
        read_ = m;
        continue;
      }
      if (event->label == PAGE_ONBOARDING && type == "onboarding_ready") {
        json init = onboarding_init_json(guide_context(t_->app, t_->app.edges.clock->steady_now()));
        init["step"] = 1;
        init["consented"] = false;
        pages(t_->app).post_json_to_window(PAGE_ONBOARDING, init.dump());
        continue;
      }
      // The host's side of a demo play: it shows and ends at once.
      if (event->label == PAGE_ONBOARDING && type == "onboarding_play") {
        plays_.push_back(m);
        for (const char* answer : {"onboarding_play_started", "onboarding_played"}) {
          pages(t_->app).post_json_to_window(
              PAGE_ONBOARDING,
              json{{"type", answer}, {"play_token", m.value("play_token", 0)}}.dump());
        }
        continue;
      }
      dispatch_page_message(t_->app, event->label, m);
    }
    (void)step_guide(t_->app, t_->app.edges.clock->steady_now());
  }

  ::testing::AssertionResult pump_until(const std::function<bool()>& done,
                                        std::chrono::milliseconds limit = test::WAIT_LIMIT) {
    return test::wait_until(done, limit, {5ms, [&] { pump(); }});
  }

  // The page's first step as it is drawn now.
  json read_guide() {
    read_ = json();
    auto id = pages(t_->app).find_window(std::string(PAGE_ONBOARDING));
    if (!id) return json();
    pages(t_->app).platform().run_script(*id, READ_GUIDE);
    (void)pump_until([&] { return read_.is_object(); }, 10s);
    return read_;
  }

  static double centre_x(const json& r) { return r["x"].get<double>() + r["w"].get<double>() / 2; }
  static double centre_y(const json& r) { return r["y"].get<double>() + r["h"].get<double>() / 2; }

  json read_;
  std::vector<json> plays_;
};

TEST_P(GuidePointer, AClickWhereThePointerPointsPlaysTheDemoAndMovesOnToStepTwo) {
  const std::string code = GetParam();
  AppSettings& s = *t_->app.settings;
  s.language = code;
  s.onboarding_completed = false;
  s.privacy_notice_version = 0;
  open_window(t_->app, PAGE_ONBOARDING, "");

  // The first step waits for the click, its pill up, and holds still: its entrances and the
  // pill's few bobs have ended (a software-drawn page may take seconds over them).
  json guide, last;
  ASSERT_TRUE(pump_until([&] {
    pump_for(250ms);
    last = guide;
    guide = read_guide();
    const bool waits = guide.value("step", "") == "1" && guide.value("phase", "") == "ready" &&
                       guide["ring"].is_object() && guide["pill"].is_object() &&
                       guide["close"].is_object() && guide.value("moving", 1) == 0;
    return waits && pages(t_->app).is_window_visible(PAGE_ONBOARDING) && last.is_object() && guide["close"] == last["close"] &&
           guide["pill"] == last["pill"] && guide["ring"] == last["ring"];
  })) << code << ": the first step never waited still for its click: " << guide.dump();
  test::keep_screenshot("guide-pointer-" + code, framebuffer());

  // The ring surrounds the close button as drawn; the pill stands above it, toward the sample's
  // middle and inside its width.
  const json& close = guide["close"];
  const json& ring = guide["ring"];
  const json& pill = guide["pill"];
  const json& sample = guide["sample"];
  EXPECT_NEAR(centre_x(ring), centre_x(close), 2) << code << ": " << guide.dump();
  EXPECT_NEAR(centre_y(ring), centre_y(close), 2) << code << ": " << guide.dump();
  EXPECT_LE(std::abs(centre_x(pill) - centre_x(close)), 100) << code << ": " << guide.dump();
  EXPECT_LT(centre_y(pill), close["y"].get<double>()) << code << ": " << guide.dump();
  EXPECT_GE(pill["x"].get<double>(), sample["x"].get<double>()) << code << ": " << guide.dump();
  EXPECT_LE(pill["x"].get<double>() + pill["w"].get<double>(),
            sample["x"].get<double>() + sample["w"].get<double>())
      << code << ": " << guide.dump();

  // The words name the corner where the button is drawn.
  const bool on_left = centre_x(close) < centre_x(guide["sample"]);
  EXPECT_EQ(on_left, code == "ar") << code << ": the caption buttons follow the writing direction";
  const std::string words = translate(
      code, on_left ? "Click the close button (×) in its top-left corner and watch how it exits."
                    : "Click the close button (×) in its top-right corner and watch how it exits.");
  EXPECT_NE(guide.value("words", "").find(words), std::string::npos)
      << code << ": the card says\n"
      << guide.value("words", "") << "\nwhere it should say\n"
      << words;

  // A user's click on the middle of the ring: the pointer comes there, rests, then the button.
  const ScreenRect page = pages(t_->app).platform().client_rect(
      *pages(t_->app).find_window(std::string(PAGE_ONBOARDING)));
  const int x = page.left + int(centre_x(ring)), y = page.top + int(centre_y(ring));
  test::xdotool(*display_, "mousemove " + std::to_string(x) + " " + std::to_string(y) +
                               " sleep 0.3 click 1");
  EXPECT_TRUE(pump_until([&] { return !plays_.empty(); }, 20s))
      << code << ": a click at " << x << "," << y << " where the pointer points played nothing";
  EXPECT_TRUE(pump_until([&] { return read_guide().value("step", "") == "2"; }, 30s))
      << code << ": the guide never reached its second step: " << read_.dump();
}

std::string language_name(const ::testing::TestParamInfo<const char*>& p) { return p.param; }

INSTANTIATE_TEST_SUITE_P(Directions, GuidePointer, ::testing::Values("en", "ar"), language_name);

}  // namespace
}  // namespace bw
