#pragma once
// The guide's demo play: when the user closes the sample window the guide page draws, a real
// close effect plays with its sound exactly where that window was. The host takes the window's
// picture from the screen (or reuses the one taken before), waits until the effect's shaders are
// compiled, hands the play to the overlay thread and tells the page when the play starts and
// ends. Every message about a play carries the page's token, and the page always gets an answer.
// Main thread only, with the guide's state (onboarding.h).
//
// The page and the overlay are windows of their own, drawn apart: a sample the page hid only
// once the play had started would show under its first frames. Where the dim can hold the
// sample's picture, it does from the capture on; the page is told and hides its sample beneath
// it, and once the page's window shows it gone the play starts, the held picture going with its
// first frame.

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/page_message.h"
#include "base/picture.h"
#include "base/screen_rect.h"
#include "render/shader_job.h"
#include "settings/effect_kind.h"

namespace bw {

struct OnboardingContext;

// How long a demo waits for its effect's shaders, and the longest a demo counts as showing.
inline constexpr std::chrono::milliseconds DEMO_SHADER_WAIT{8000};
inline constexpr std::chrono::milliseconds DEMO_LONGEST{10000};
// How long a demo whose picture the dim holds waits for the page's window to show its sample
// gone.
inline constexpr std::chrono::milliseconds DEMO_PAGE_WAIT{1000};
// The sample window's corner radius in DIP, which its picture is rounded to.
inline constexpr double DEMO_CORNER_RADIUS = 14.0;

// One demo play.
struct OnboardingPlayRequest {
  std::string style;
  std::string sound;
  std::vector<ShaderJob> jobs;
  std::shared_ptr<const BgraPicture> snapshot;  // the sample window's pixels, when taken
  Instant created{};                            // the shader wait counts from here
  // Since when it waits for the page's window to show the sample gone; none once it need not.
  std::optional<Instant> awaits_page;
  uint64_t token = 1;
  ScreenRect rect;  // the sample window, physical pixels
  bool play_sound = true;
  bool dark = false;
  EffectKind kind = EffectKind::Tv;
};

// The last picture of the sample window and the key it was taken under.
struct DemoSnapshotCache {
  std::string language;
  ScreenRect rect;
  bool dark = false;
  BgraPicture picture;
};

struct RunningDemo {
  uint64_t token = 0;
  Instant started{};
};

// The page's token as an unsigned integer: 0, a missing member or anything else gives 1.
uint64_t read_play_token(const nlohmann::json& message);

// Rounds the corners of a picture of the sample window taken at `scale` to the window's radius:
// pixels outside the rounded corner fade to transparent black (all four bytes scaled alike).
void round_demo_corners(BgraPicture& picture, double scale);

// A copy of the cached picture when its language, rectangle and theme are the current ones, or
// its size is the rectangle's; none without a cache.
std::optional<BgraPicture> take_cached_demo_snapshot(const std::optional<DemoSnapshotCache>& cache,
                                                     const std::string& language,
                                                     const ScreenRect& rect, bool dark);

// "onboarding_play": builds the request and plays it or parks it.
void start_onboarding_play(const OnboardingContext& ctx, const nlohmann::json& message);
// Plays the request now, or parks it while its shaders compile.
void advance_onboarding_play(const OnboardingContext& ctx, OnboardingPlayRequest request);
// "onboarding_cancel_play": forgets the demo and the parked request, then ends every demo play.
void cancel_onboarding_play(const OnboardingContext& ctx);
// The dim lets go of the sample's picture, if it held one.
void release_held_picture(const OnboardingContext& ctx);
// "onboarding_prewarm": compiles a known effect's shaders ahead when some are not ready.
void prewarm_onboarding_effect(const OnboardingContext& ctx, const nlohmann::json& message);

// What the demo's share of a turn found, carried out after the rest of the turn's look.
struct DemoTurn {
  std::optional<uint64_t> played;               // the showing demo ended
  std::optional<OnboardingPlayRequest> resumed;  // the parked request's shaders are ready
  std::optional<uint64_t> timed_out;             // the parked request waited too long
};

// The demo's share of a main-loop turn, on an open guide: the showing demo ends when the overlay
// shows another play or none, or after 10 s; a parked request goes on once its shaders are ready
// and the page's window shows its sample gone (or 1 s has passed), and is given up after 8 s.
DemoTurn look_at_onboarding_demo(const OnboardingContext& ctx);
// The messages and the resumed play, in that order.
void finish_onboarding_demo_turn(const OnboardingContext& ctx, DemoTurn turn);

}  // namespace bw
