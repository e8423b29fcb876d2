// The first-run guide's pointer in real WebKitGTK on a desktop of its own, in a left-to-right and
// a right-to-left language: the ring and the pill of the first step stand on the sample's close
// button as it is drawn, the card's words name that corner, and a user's click where the pointer
// points plays the demo and moves the guide on to its second step. The bubbles under a hand on the
// screen: the close button's goes with its press and stays gone when the sample comes back under
// the pointer, a tile's goes when the tile is chosen and when the pointer leaves it.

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
    hidden: document.querySelector('[data-sample]') ? getComputedStyle(document.querySelector('[data-sample]')).visibility
      === 'hidden' : null,
    moving: document.getAnimations().filter((a) => a.playState === 'running'
      && Number.isFinite(a.effect?.getComputedTiming().endTime)).length,
    endless: document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime === Infinity)
      .map((a) => `${a.animationName ?? 'script'} on ${a.effect?.target?.className}`),
    bubble: document.querySelector('[data-tooltip-shown]')?.dataset.tooltipShown ?? null,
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
      // The host's side of a demo play: it holds the sample's picture, then, once the test lets
      // it, shows and ends at once.
      if (event->label == PAGE_ONBOARDING && type == "onboarding_play") {
        plays_.push_back(m);
        pages(t_->app).post_json_to_window(
            PAGE_ONBOARDING,
            json{{"type", "onboarding_play_held"}, {"play_token", m.value("play_token", 0)}}
                .dump());
        if (answer_plays_) answer_play(m);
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

  void answer_play(const json& play) {
    for (const char* answer : {"onboarding_play_started", "onboarding_played"}) {
      pages(t_->app).post_json_to_window(
          PAGE_ONBOARDING,
          json{{"type", answer}, {"play_token", play.value("play_token", 0)}}.dump());
    }
  }

  // The middle of `selector`, scrolled into its list's view as a person scrolls to it, once it
  // has held its place over a few frames (the card glides as its height changes), in page
  // pixels; null when the page shows no such element.
  json still_centre(const std::string& selector) {
    read_ = json();
    auto id = pages(t_->app).find_window(std::string(PAGE_ONBOARDING));
    if (!id) return json();
    pages(t_->app).platform().run_script(
        *id, "(async () => { document.querySelector('" + selector +
                 "')?.scrollIntoView({block: 'nearest'}); const box = () => { const r = "
                 "document.querySelector('" +
                 selector +
                 "')?.getBoundingClientRect(); return r ? [(r.left + r.right) / 2, (r.top + "
                 "r.bottom) / 2] : null; }; const frame = () => new Promise((r) => "
                 "setTimeout(() => requestAnimationFrame(r), 100)); let last = null; for (let "
                 "i = 0; i < 200; ++i) { await frame(); const now = box(); if (now && last && "
                 "now[0] === last[0] && now[1] === last[1]) break; last = now; } "
                 "window.webkit.messageHandlers.bw.postMessage(JSON.stringify({type: "
                 "'guide_read', at: box()})); })();");
    (void)pump_until([&] { return read_.is_object(); }, 30s);
    return read_.is_object() ? read_["at"] : json();
  }

  // The pointer moved by a hand onto `at` (page pixels), from 60 px below and beside it.
  void move_to(const json& at) {
    const ScreenRect page = pages(t_->app).platform().client_rect(
        *pages(t_->app).find_window(std::string(PAGE_ONBOARDING)));
    const int x = page.left + int(at[0].get<double>()), y = page.top + int(at[1].get<double>());
    test::xdotool(*display_, "mousemove " + std::to_string(x - 60) + " " + std::to_string(y + 60) +
                                 " sleep 0.1 mousemove " + std::to_string(x) + " " +
                                 std::to_string(y));
  }

  // The bubble the page shows now: its name, null when none, "unread" when the page never said.
  json bubble() {
    const json now = read_guide();
    return now.is_object() ? now["bubble"] : json("unread");
  }

  // Until the page's bubble is `shown` (null: none), read again every few frames.
  bool bubble_is(const json& shown) {
    return pump_until([&] {
      pump_for(50ms);
      return bubble() == shown;
    });
  }

  static double centre_x(const json& r) { return r["x"].get<double>() + r["w"].get<double>() / 2; }
  static double centre_y(const json& r) { return r["y"].get<double>() + r["h"].get<double>() / 2; }

  json read_;
  std::vector<json> plays_;
  bool answer_plays_ = false;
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

  // Waiting for the click, nothing runs on and on: every frame of a moving layer repaints the
  // whole screen-sized page in software.
  EXPECT_EQ(guide["endless"], json::array()) << code;

  // A hand onto the middle of the ring: the close button's bubble comes up; the press ends it.
  const json ring_at = json::array({centre_x(ring), centre_y(ring)});
  move_to(ring_at);
  EXPECT_TRUE(pump_until([&] {
    pump_for(50ms);
    return bubble().is_string() && bubble() != json("unread");
  })) << code
      << ": no bubble over the close button";
  test::xdotool(*display_, "click 1");
  ASSERT_TRUE(pump_until([&] { return !plays_.empty(); }, 20s))
      << code << ": a click at the ring's middle, where the pointer points, played nothing";
  EXPECT_EQ(bubble(), json()) << code << ": the bubble outlived the press";
  // The demo plays on the sample where the page stands it, and the sample goes as soon as the
  // host holds its picture, before the play starts.
  EXPECT_EQ(plays_.front()["rect"], sample) << code;
  EXPECT_TRUE(pump_until([&] {
    const json now = read_guide();
    return now["hidden"] == json(true) && now.value("phase", "") == "playing";
  })) << code
      << ": the sample stayed in sight once its picture was held: " << read_.dump();
  answer_plays_ = true;
  answer_play(plays_.front());
  EXPECT_TRUE(pump_until([&] { return read_guide().value("step", "") == "2"; }, 30s))
      << code << ": the guide never reached its second step: " << read_.dump();
  EXPECT_EQ(read_["hidden"], json(false)) << code << ": the sample is not back for step 2";

  // The sample is back under the resting pointer, and the engine hovers its button again: the
  // bubble stays gone. Longer than the bubble's delay (160 ms): a bubble on its way would be up.
  pages(t_->app).platform().run_script(
      *pages(t_->app).find_window(std::string(PAGE_ONBOARDING)),
      "(() => { const [x, y] = " + ring_at.dump() +
          "; const el = document.elementFromPoint(x, y); for (const type of ['pointerover', "
          "'mouseover']) el?.dispatchEvent(new PointerEvent(type, {bubbles: true, clientX: x, "
          "clientY: y})); })();");
  pump_for(600ms);
  EXPECT_EQ(bubble(), json()) << code << ": the bubble came back over the next card";

  // A tile's bubble goes when the tile is chosen: the drawer opens under its row and the list
  // scrolls while the pointer stays.
  const json portal = still_centre("[data-effect=\"portal\"]");
  ASSERT_TRUE(portal.is_array()) << code << ": no portal tile";
  move_to(portal);
  EXPECT_TRUE(bubble_is("effect-portal")) << code << ": no bubble over the tile";
  const size_t played = plays_.size();
  test::xdotool(*display_, "click 1");
  ASSERT_TRUE(pump_until([&] { return plays_.size() > played; }, 20s)) << code;
  ASSERT_TRUE(pump_until([&] {
    pump_for(50ms);
    return read_guide().value("phase", "") == "ready";
  })) << code;
  pump_for(600ms);
  EXPECT_EQ(bubble(), json()) << code << ": the bubble outlived the choice";
  // And when the pointer leaves the tile for the card's heading.
  const json tv = still_centre("[data-effect=\"tv\"]");
  ASSERT_TRUE(tv.is_array()) << code << ": no tv tile";
  move_to(tv);
  EXPECT_TRUE(bubble_is("effect-tv")) << code << ": no bubble over the tile";
  const json heading = still_centre("[data-card] h1, [data-card] h2");
  ASSERT_TRUE(heading.is_array()) << code << ": no heading";
  move_to(heading);
  EXPECT_TRUE(bubble_is(json())) << code << ": the bubble outlived the pointer's leaving";
}

std::string language_name(const ::testing::TestParamInfo<const char*>& p) { return p.param; }

INSTANTIATE_TEST_SUITE_P(Directions, GuidePointer, ::testing::Values("en", "ar"), language_name);

}  // namespace
}  // namespace bw
