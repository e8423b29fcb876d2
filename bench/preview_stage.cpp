// Prints how long a preview takes from the request to the idle frame on the stage and to the
// overlay's play request: with the hidden page made from nothing, with the page up but no frames
// kept, and with the frames kept from an earlier preview. The real stage page draws in WebKitGTK;
// the stage window and the overlay are stand-ins that note the time. Needs an X display.
#include "ui/preview_stage.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "gtk/gtk_main.h"
#include "gtk/webview_host.h"
#include "settings/defaults.h"
#include "ui/page_window.h"
#include "ui/ui_state.h"

namespace bw {
namespace {

using Clock = std::chrono::steady_clock;

class TimedWindow final : public OverlayWindow {
 public:
  explicit TimedWindow(std::optional<Clock::time_point>& first) : first_(first) {}
  void place(ScreenRect rect) override { rect_ = rect; }
  ScreenRect placed_rect() const override { return rect_; }
  void show() override { visible_ = true; }
  void raise() override {}
  void hide() override { visible_ = false; }
  bool visible() const override { return visible_; }
  Result<void> present(const uint8_t*, uint32_t, uint32_t, size_t) override {
    if (!first_) first_ = Clock::now();
    return {};
  }

 private:
  std::optional<Clock::time_point>& first_;
  ScreenRect rect_;
  bool visible_ = false;
};

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

int run() {
  if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) {
    std::puts("preview stage: no X display, nothing measured");
    return 0;
  }
  UiEventSender events = std::make_shared<UiEventChannel>();
  PageHost pages(make_webkit_page_platform());
  pages.set_ui_event_sender(events);
  AppSettings settings = default_settings();
  settings.language = "en";
  settings.appearance = Appearance::Light;

  PreviewStageState stage;
  std::optional<Clock::time_point> idle_at, play_at;
  PreviewStageEdges& e = stage.edges;
  e.animations_enabled = [] { return true; };
  e.theme_dark = [](Appearance) { return false; };
  e.play = [&](PlayRequest) {
    play_at = Clock::now();
    return true;
  };
  e.make_window = [&]() -> Result<std::unique_ptr<OverlayWindow>> {
    return std::unique_ptr<OverlayWindow>(std::make_unique<TimedWindow>(idle_at));
  };
  const PreviewStageContext ctx{stage, settings, pages, true};

  // The main loop's turns until `done` or 60 s.
  auto turn_until = [&](const auto& done) {
    const Clock::time_point start = Clock::now();
    while (!done() && Clock::now() - start < std::chrono::seconds(60)) {
      pump_main_context();
      while (auto event = events->try_recv()) {
        auto m = nlohmann::json::parse(event->json, nullptr, false);
        if (!m.is_object() || !m.contains("type") || !m["type"].is_string()) continue;
        const std::string type = m["type"];
        // The program answers every page's ready with the full state, which starts the page.
        if (type == "ready") {
          UiStateSources sources;
          sources.settings = &settings;
          pages.post_json_to_window(event->label, ui_state_full_json(sources));
        }
        handle_preview_stage_message(ctx, PageMessage{event->label, type, m});
      }
      on_preview_stage_timer(stage);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  };

  // One preview from request to play.
  auto measure = [&](const char* name) {
    idle_at.reset();
    play_at.reset();
    const Clock::time_point start = Clock::now();
    preview_play(ctx, PreviewRequest{EffectKind::Portal, "vortex", "chime"});
    turn_until([&] { return play_at.has_value(); });
    if (!play_at) {
      std::printf("%-34s no play within 60 s\n", name);
      return;
    }
    std::printf("%-34s idle frame %8.1f ms   play request %8.1f ms%s\n", name,
                idle_at ? ms_between(start, *idle_at) : -1.0, ms_between(start, *play_at),
                idle_at ? "" : "   (no stage: frames late)");
  };

  std::puts("preview stage, 680 x 425 at scale 1, time from the request:");
  const Clock::time_point cold = Clock::now();
  show_preview_stage(ctx);
  turn_until([&] { return stage.frames.has_value(); });
  std::printf("%-34s %8.1f ms\n", "page made, first frames drawn",
              stage.frames ? ms_between(cold, Clock::now()) : -1.0);
  for (int i = 0; i < 3; ++i) {
    stage.frames.reset();
    measure("page up, frames drawn on request");
  }
  for (int i = 0; i < 3; ++i) measure("frames kept from before");
  pages.close_all_windows();
  pump_main_context();
  return 0;
}

}  // namespace
}  // namespace bw

int main() { return bw::run(); }
