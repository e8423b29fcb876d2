#pragma once
// The first-run guide's desktop in memory: dim windows that note their alpha, place, stacking and
// the picture they hold, monitors, the foreground process and screen pictures of one grey level.

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "settings/catalog_lookup.h"
#include "ui/onboarding.h"

namespace bw::test {

class FakeDim final : public DimWindow {
 public:
  // The grey of the screen a dim reads where it cannot be see-through.
  static constexpr uint8_t SCREEN_GREY = 200;

  FakeDim(ScreenRect r, std::vector<FakeDim*>& live, bool holds, bool opaque)
      : rect(r), composited(holds), opaque_(opaque), live_(live) {
    live_.push_back(this);
    read_screen();
  }
  ~FakeDim() override { std::erase(live_, this); }
  void set_alpha(uint8_t a) override {
    alpha = a;
    ++alpha_writes;
  }
  void show_below(uint64_t page) override {
    if (!visible && shown_before_) read_screen();
    shown_before_ = true;
    visible = true;
    below = page;
  }
  std::shared_ptr<const BgraPicture> screen() const override { return screen_; }
  void hide() override { visible = false; }
  bool hold_picture(const ScreenRect& r, const BgraPicture&) override {
    if (!composited) return false;
    held = r;
    return true;
  }
  void release_picture() override { held.reset(); }

  ScreenRect rect;
  bool composited = false;  // a compositing manager runs: the dim can hold a picture
  uint8_t alpha = 255;
  int alpha_writes = 0;
  bool visible = false;
  std::optional<uint64_t> below;
  std::optional<ScreenRect> held;
  // Where it cannot be see-through it reads its monitor when made and when shown again after a
  // hide, as the X11 one does: how often, and what runs at each read after the first.
  int reads = 0;
  std::function<void()> on_read;

 private:
  void read_screen() {
    if (!opaque_) return;
    ++reads;
    auto picture = std::make_shared<BgraPicture>();
    picture->width = uint32_t(rect.width());
    picture->height = uint32_t(rect.height());
    picture->pixels.assign(size_t(picture->width) * picture->height * 4, SCREEN_GREY);
    screen_ = std::move(picture);
    if (on_read) on_read();
  }

  bool opaque_ = false;
  std::vector<FakeDim*>& live_;
  std::shared_ptr<const BgraPicture> screen_;
  bool shown_before_ = false;
};

class FakeGuideDesktop final : public GuideDesktop {
 public:
  std::vector<ScreenRect> monitors{{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
  std::set<size_t> failing;  // monitors whose dim window cannot be made
  std::vector<FakeDim*> dims;
  std::optional<uint32_t> foreground;
  std::vector<uint32_t> keyboard_handed_from;  // hand_keyboard_to_front's calls
  std::optional<BgraPicture> picture;
  std::vector<ScreenRect> captures;
  bool composited = false;
  bool opaque_dims = false;
  bool page_draws = false;  // the page's window still draws where it is asked about
  std::vector<std::pair<uint64_t, ScreenRect>> draw_checks;

  std::vector<ScreenRect> monitor_rects() override { return monitors; }
  Result<std::unique_ptr<DimWindow>> create_dim_window(const ScreenRect& monitor) override {
    for (size_t i : failing) {
      if (monitors[i] == monitor) return Err("xcb_create_window 失败: BadAlloc");
    }
    return std::unique_ptr<DimWindow>(
        std::make_unique<FakeDim>(monitor, dims, composited, opaque_dims));
  }
  std::optional<uint32_t> foreground_pid() override { return foreground; }
  void hand_keyboard_to_front(uint32_t own_pid) override {
    keyboard_handed_from.push_back(own_pid);
  }
  std::optional<BgraPicture> capture_screen_rect(const ScreenRect& rect) override {
    captures.push_back(rect);
    if (!picture) return std::nullopt;
    BgraPicture p = *picture;
    p.width = uint32_t(rect.width());
    p.height = uint32_t(rect.height());
    p.pixels.assign(size_t(p.width) * p.height * 4, 200);
    return p;
  }
  bool draws_in(uint64_t window, const ScreenRect& area) override {
    draw_checks.emplace_back(window, area);
    return page_draws;
  }
  // The page's window's own pixels, all of one grey; none: they cannot be read.
  std::optional<uint8_t> page_grey = FakeDim::SCREEN_GREY;
  int pixel_reads = 0;
  std::optional<BgraPicture> window_pixels(uint64_t, const ScreenRect& area) override {
    ++pixel_reads;
    if (!page_grey || area.empty()) return std::nullopt;
    BgraPicture p;
    p.width = uint32_t(area.width());
    p.height = uint32_t(area.height());
    p.pixels.assign(size_t(p.width) * p.height * 4, *page_grey);
    return p;
  }
};

// The desktop, the overlay thread and the shaders as the guide reaches them, with the knobs a test
// turns; a fixture derives from it and fills the guide's edges with fill_guide_fakes.
struct FakeGuideWorld {
  std::vector<ScreenRect> monitors{{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
  std::optional<ScreenRect> tray;
  bool animations = true;
  std::deque<PlayResult> play_results;  // answers of the next plays; ok after them
  std::vector<PlayRequest> plays;
  std::vector<bool> held_at_play;  // whether a dim held the sample's picture as each play began
  uint64_t showing = 0;  // the overlay's newest demo showing
  int stops = 0;
  std::set<std::string> not_ready;  // sources of shader jobs still compiling
  std::vector<size_t> compiles;
  std::vector<std::pair<std::string, float>> sounds;
  bool composited = false;  // the desktop's dim windows can hold the sample's picture
  // No compositing manager: the dims read the screen and show it darkened.
  bool opaque_dims = false;
  FakeGuideDesktop* desktop_ = nullptr;

  FakeGuideDesktop& desktop() { return *desktop_; }

  void fill_guide_fakes(OnboardingEdges& e, uint32_t own_pid) {
    e.animations_enabled = [this] { return animations; };
    e.theme_dark = [](Appearance a) { return a == Appearance::Dark; };
    e.tray_icon_rect = [this] { return tray; };
    e.primary_monitor = [this] { return std::optional<ScreenRect>(monitors.front()); };
    e.make_desktop = [this]() -> Result<std::unique_ptr<GuideDesktop>> {
      auto made = std::make_unique<FakeGuideDesktop>();
      made->monitors = monitors;
      made->picture = BgraPicture{};
      made->composited = composited;
      made->opaque_dims = opaque_dims;
      desktop_ = made.get();
      return std::unique_ptr<GuideDesktop>(std::move(made));
    };
    e.own_pid = own_pid;
    e.play = [this](PlayRequest r) -> PlayResult {
      plays.push_back(r);
      held_at_play.push_back(desktop_ && std::any_of(desktop_->dims.begin(), desktop_->dims.end(),
                                                     [](const FakeDim* d) { return d->held; }));
      PlayResult next = PlayReply{};
      if (!play_results.empty()) {
        next = play_results.front();
        play_results.pop_front();
      }
      if (next.ok()) showing = *r.play_token;
      return next;
    };
    e.stop_plays = [this] {
      ++stops;
      showing = 0;
    };
    e.current_play_token = [this] { return showing; };
    e.shader_jobs = [](EffectKind kind) {
      return std::vector<ShaderJob>{{"overlay", "main", "vs_5_0"}, {effect_id(kind), "main", "ps_5_0"}};
    };
    e.shader_ready = [this](const ShaderJob& j) { return !not_ready.contains(std::string(j.source)); };
    e.compile_shaders = [this](const std::vector<ShaderJob>& jobs) { compiles.push_back(jobs.size()); };
    e.play_sound = [this](const std::string& sound, float volume) { sounds.emplace_back(sound, volume); };
  }
};

}  // namespace bw::test
