#pragma once
// The first-run guide, host side. A full-monitor transparent page ("onboarding") lies over one
// black dim window per monitor; it draws a sample window whose close plays a real effect in its
// place (the demo, onboarding_demo.h), lets the user pick the effect for real windows, asks for
// the privacy notice's agreement and points at the tray icon. This module opens the page and the
// dim windows, keeps the guide's state, answers the page's "onboarding_" commands, steps the dim
// fades, the foreground watch and the end on every main-loop turn, and ends the guide.
//
// A guide opened with the query "replay=1" (the settings' Welcome Guide) shows the same steps but
// never writes the choice, never records agreement and never marks the guide completed.
//
// Main thread only. Every operation is given the moment it runs at; the desktop and the rest of
// the program are reached through OnboardingEdges, which tests fill with fakes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/page_message.h"
#include "base/picture.h"
#include "base/result.h"
#include "base/screen_rect.h"
#include "overlay/overlay_commands.h"
#include "settings/app_settings.h"
#include "ui/onboarding_demo.h"

namespace bw {

class PageHost;

inline constexpr char DIM_WINDOW_CLASS[] = "BrindlewickOnboardingDim";
inline constexpr char DIM_WINDOW_TITLE[] = "Brindlewick Backdrop";

// A CSS cubic-Bézier timing curve from (0, 0) to (1, 1).
struct CubicCurve {
  double x1 = 0.0, y1 = 0.0, x2 = 1.0, y2 = 1.0;
  bool operator==(const CubicCurve&) const = default;
};

inline constexpr CubicCurve CURVE_EASE{0.25, 0.1, 0.25, 1.0};
inline constexpr CubicCurve CURVE_WINDOW{0.22, 1.0, 0.36, 1.0};

// An animated scalar: from `from` to `to` over `duration_ms` from `start` along `curve`.
struct Fade {
  CubicCurve curve = CURVE_EASE;
  double from = 0.0;
  double to = 0.0;
  double duration_ms = 0.0;
  Instant start{};
};

// The curve's progress at x in [0, 1]: Newton steps on x, then bisection. The guide page solves
// its tweens the same way, so the native and the page's fades meet.
double cubic_bezier_at(const CubicCurve& curve, double x);
// The fade's value at `now`.
double cubic_bezier_ease(const Fade& fade, Instant now);
// Still moving at `now`.
bool fade_running(const Fade& fade, Instant now);

// "onboarding_dim"'s curve: the numbers of the array in order when there are exactly four,
// else the default ease.
CubicCurve dim_curve_from(const nlohmann::json& curve);

// Whether one '&'-separated piece of the query is exactly "replay=1".
bool is_replay_query(std::string_view query);

// {x, y, w, h} of a screen rectangle in CSS pixels relative to the window's top-left; a number
// that is not finite is null.
nlohmann::json css_rect_json(const ScreenRect& rect, const ScreenRect& window, double scale);
// The reverse: an object with numeric x, y, w and h in CSS pixels of the window; none when it is
// not one.
std::optional<ScreenRect> css_rect_to_screen(const nlohmann::json& rect, const ScreenRect& window,
                                             double scale);
// {width, height, work, tray}: the window's size in CSS pixels, its monitor's work area and the
// tray icon where it overlaps the window (else null).
nlohmann::json onboarding_geometry_json(const ScreenRect& window, double scale,
                                        const ScreenRect& work,
                                        const std::optional<ScreenRect>& tray);

// One dim window: a black, click-through, never-focused window over a whole monitor.
class DimWindow {
 public:
  virtual ~DimWindow() = default;
  // Premultiplied black at this alpha.
  virtual void set_alpha(uint8_t alpha) = 0;
  // Shows it right below the page's window (its X id; 0: above everything).
  virtual void show_below(uint64_t page_window) = 0;
  virtual void hide() = 0;
  // Shows `picture` at `rect` (screen pixels) over the dim until released, so that the page can
  // take its sample away beneath it before the demo's first frame. False where it cannot: without
  // a compositing manager the page covers the dim.
  virtual bool hold_picture(const ScreenRect& rect, const BgraPicture& picture) = 0;
  virtual void release_picture() = 0;
  // The monitor as the screen showed it just before the dim last showed, where the dim shows
  // that picture darkened because it cannot be see-through (no compositing manager); else none.
  virtual std::shared_ptr<const BgraPicture> screen() const { return nullptr; }
};

// What the guide reaches of the desktop besides the page: the monitors, the dim windows, the
// active window's process and pictures of the screen. The X11 one is in src/x11/.
class GuideDesktop {
 public:
  virtual ~GuideDesktop() = default;
  // Full rectangles of the monitors, physical pixels; empty when they cannot be read.
  virtual std::vector<ScreenRect> monitor_rects() = 0;
  // Hidden, at alpha 0.
  virtual Result<std::unique_ptr<DimWindow>> create_dim_window(const ScreenRect& monitor) = 0;
  // The process of the window in front: none when no window is, 0 when it does not say.
  virtual std::optional<uint32_t> foreground_pid() = 0;
  // Where nobody moves the keyboard (no window manager), gives it to the window in front when a
  // window of process `own_pid` holds it.
  virtual void hand_keyboard_to_front(uint32_t own_pid) = 0;
  // The pixels the screen shows there, opaque; none for an empty rectangle or a failed read.
  virtual std::optional<BgraPicture> capture_screen_rect(const ScreenRect& rect) = 0;
  // Whether the window's own picture (`window` its X id) still draws in `area`, relative to the
  // window, across its middle; false when that cannot be read.
  virtual bool draws_in(uint64_t window, const ScreenRect& area) = 0;
  // The window's own pixels in `area` (relative to the window) as the server holds them, opaque,
  // whatever covers the window on the screen; none when they cannot be read.
  virtual std::optional<BgraPicture> window_pixels(uint64_t window, const ScreenRect& area) = 0;
};

// Everything outside the guide's own state that it uses; the shell fills it (tests with fakes).
struct OnboardingEdges {
  // The desktop's animations are on: the guide's reduced motion is the opposite.
  std::function<bool()> animations_enabled;
  std::function<bool(Appearance)> theme_dark;
  // The tray icon's rectangle, where the desktop tells it (an XEmbed tray).
  std::function<std::optional<ScreenRect>()> tray_icon_rect;
  std::function<std::optional<ScreenRect>()> primary_monitor;
  // The desktop's side, made on first use.
  std::function<Result<std::unique_ptr<GuideDesktop>>()> make_desktop;
  uint32_t own_pid = 0;
  // The overlay thread: a blocking play, the end of every demo play, the newest demo showing.
  std::function<PlayResult(PlayRequest)> play;
  std::function<void()> stop_plays;
  std::function<uint64_t()> current_play_token;
  // The shaders an effect needs at the GPU's settings, whether one is ready, and an urgent
  // background compile.
  std::function<std::vector<ShaderJob>(EffectKind)> shader_jobs;
  std::function<bool(const ShaderJob&)> shader_ready;
  std::function<void(const std::vector<ShaderJob>&)> compile_shaders;
  std::function<void(const std::string& sound, float volume)> play_sound;
  // The rest of the program.
  std::function<void()> commit_settings;
  std::function<void()> broadcast_state;
  std::function<void()> accept_privacy_notice;
  std::function<void(bool on)> set_usage_stats;
  std::function<void()> quit;
  std::function<void()> open_privacy_on_top;
  std::function<Result<void>()> open_tray_panel;
  std::function<void()> web_engine_missing;
  // One line each, without its line feed.
  std::function<void(const std::string&)> print_out;
  std::function<void(const std::string&)> print_err;
};

struct GuideDimWindow {
  ScreenRect rect;  // the monitor
  std::unique_ptr<DimWindow> window;
};

// The open guide.
struct OnboardingState {
  // Where the page's window stands: the whole monitor on the stage; while paused the card's own
  // place, so that nothing of the guide covers another program. A window manager moves and sizes
  // a window some time after it is asked, so the guide reads its place here.
  ScreenRect window_rect;
  // The monitor the stage covers.
  ScreenRect stage_rect;
  // The dim window of the page's own monitor (an index into dim_windows).
  std::optional<size_t> page_monitor_dim;
  std::vector<GuideDimWindow> dim_windows;
  std::optional<OnboardingPlayRequest> pending_play;
  std::optional<DemoSnapshotCache> snapshot_cache;
  Instant reduce_motion_probed_at{};
  Fade darkness;    // 0 clear .. 1 black
  Fade visibility;  // 1 on stage .. 0 faded away; the dim is the product of both
  std::optional<Instant> foreground_watch_since;
  std::optional<Instant> end_at;
  std::optional<RunningDemo> running_demo;
  // The page's monitor's dim shows the sample's picture (DimWindow::hold_picture).
  bool picture_held = false;
  std::optional<uint8_t> last_alpha;  // none: apply on the next turn
  bool replay = false;
  bool visible = true;  // the dim windows are shown
  bool page_dim = false;  // the page paints its own monitor's dim
  // Without a compositing manager the page's window waits under the dims, which stay above it:
  // cut down to a pixel until its page reports a frame (it would show black over the whole
  // monitor), then whole but still covered until its own pixels read back drawn (its new area
  // holds the undimmed screen it was mapped over until GTK draws there).
  bool page_waits_paint = false;
  // When the waiting page reported its frame and its window was made whole under the dims.
  std::optional<Instant> page_painted_at;
  bool reduce_motion = false;
};

// The guide as the program holds it (App::guide).
struct OnboardingHost {
  OnboardingEdges edges;
  // Made on first use; outlives the state's dim windows.
  std::unique_ptr<GuideDesktop> desktop;
  bool desktop_failed = false;
  std::optional<OnboardingState> state;
};

// The desktop's side, made on first use; null when it cannot be had.
GuideDesktop* guide_desktop(OnboardingHost& host);

struct OnboardingContext {
  OnboardingHost& host;
  AppSettings& settings;
  PageHost& pages;
  Instant now;
  bool mute = false;  // --mute: the demo plays without sound
};

// The stage's darkness the page sets once it has loaded; without a compositing manager the dim
// takes it at once, as the page may take many seconds to load.
inline constexpr double STAGE_DARKNESS = 0.74;
inline constexpr double STAGE_DARKNESS_MS = 420.0;

// The foreground watch starts this long after the guide took the stage, and the animation
// setting is read again this often.
inline constexpr std::chrono::milliseconds FOREGROUND_WATCH_DELAY{500};
inline constexpr std::chrono::milliseconds REDUCE_MOTION_REPROBE{500};
// The active window is read this often while the watch runs.
inline constexpr std::chrono::milliseconds FOREGROUND_POLL{100};
// A turn this often while a fade or a demo runs.
inline constexpr std::chrono::milliseconds GUIDE_FRAME{8};

// Opens the guide, or resumes the open one; a replay query ends an open guide first.
void open_onboarding(const OnboardingContext& ctx, std::string_view query);
// The page's commands; false unless the page is "onboarding" and the type is one of them.
bool handle_onboarding_action(const OnboardingContext& ctx, const PageMessage& message);
// The guide's share of a main-loop turn: the dim alpha, hiding the faded dim, the demo, the
// foreground watch, the animation setting and the end. When it next has work; none without a
// guide.
std::optional<Instant> step_onboarding(const OnboardingContext& ctx);
// Stops every demo, drops the state (the dim windows go with it) and, when asked, the page; a
// replay of a completed guide whose notice is older than this version opens the notice on top.
void end_onboarding(const OnboardingContext& ctx, bool destroy_page, bool open_privacy);
// Reads the animation setting again; on an open guide notes when, and tells the page when it
// changed. Whether it changed.
bool resume_onboarding(const OnboardingContext& ctx);
// The reply to "onboarding_ready".
nlohmann::json onboarding_init_json(const OnboardingContext& ctx);
// Posts a message to the guide page only.
void post_to_onboarding(const OnboardingContext& ctx, const nlohmann::json& message);
// The demo's answers when it cannot play: started with ok false, then played.
void give_up_onboarding_play(const OnboardingContext& ctx, uint64_t token);

}  // namespace bw
