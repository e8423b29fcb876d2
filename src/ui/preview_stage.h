#pragma once
// Previews play on a sample window shown beside the page the user is looking at: a hidden page
// ("preview-stage") draws the window's idle and pressed frames and the snapshot the effect takes
// as the closing window's picture; this module asks for those frames, keeps them, shows them in
// an input-transparent stage window and runs the short timeline that ends in the play. With the
// desktop's animations off, or for an explicit rectangle, the effect plays at once. Main thread
// only.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "base/clock.h"
#include "base/page_message.h"
#include "base/picture.h"
#include "base/result.h"
#include "base/screen_rect.h"
#include "overlay/overlay_commands.h"
#include "overlay/overlay_window.h"
#include "settings/app_settings.h"
#include "ui/page_table.h"
#include "ui/shared_buffer.h"

namespace bw {

class PageHost;

// Where the sample window goes and what its frames look like (physical pixels).
struct StagePlacement {
  ScreenRect rect;  // the sample window's body, without its shadow
  int32_t margin = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t scale_milli = 1000;
  bool dark = false;
  std::string lang;
};

// Two placements draw the same frames when their size, scale, theme and language agree.
bool draws_same_frames(const StagePlacement& a, const StagePlacement& b);

// Beside the anchor (the visible panel or window the preview was asked from) on its monitor,
// else centred in the monitor's work area.
StagePlacement place_stage_in(const std::optional<ScreenRect>& anchor, const MonitorArea& monitor,
                              bool dark, std::string lang);

struct StageFrames {
  std::shared_ptr<const BgraPicture> idle;  // premultiplied, with the shadow margins
  std::shared_ptr<const BgraPicture> pressed;
  std::shared_ptr<const WindowSnapshot> snapshot;  // the pressed window without shadow
  uint64_t token = 0;
  // The placement key they were drawn for; an empty language never matches a placement.
  StagePlacement key;
};

struct PreviewPlay {
  PlayRequest request;  // the rectangle, cursor, speed and follow flag already in place
  std::string sound;
  float volume = 0.0f;
  bool with_sound = false;
  bool dark = false;
  StagePlacement placement;
  uint64_t token = 0;
  bool shown = false;
  bool pressed = false;
  Instant since{};
};

struct FrameRequest {
  StagePlacement placement;
  uint64_t token = 0;
};

// The buffer lent to the page until its frames come back.
struct LentStageBuffer {
  SharedBuffer buffer;
  uint64_t token = 0;
  int32_t full_width = 0;
  int32_t full_height = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// What the stage reaches of the desktop; tests give fakes.
struct PreviewStageEdges {
  const Clock* clock = nullptr;  // the system's when unset
  std::function<bool()> animations_enabled;
  std::function<bool(Appearance)> theme_dark;
  std::function<ScreenRect()> primary_screen;
  // The overlay's play; false when it failed.
  std::function<bool(PlayRequest)> play;
  std::function<void(const std::string& sound, float volume, float speed)> sound;
  // The stage window, made on first show.
  std::function<Result<std::unique_ptr<OverlayWindow>>()> make_window;
};

struct PreviewStageState {
  PreviewStageEdges edges;
  std::unique_ptr<OverlayWindow> window;
  bool window_failed = false;
  std::optional<PreviewPlay> play;
  std::optional<StageFrames> frames;
  std::optional<FrameRequest> frame_request;
  uint64_t request_counter = 0;
  std::optional<LentStageBuffer> shared_buffer;
  bool page_ready = false;
};

// One preview: what to play, and optionally the caller's snapshot and rectangle.
struct PreviewRequest {
  EffectKind effect = EffectKind::Tv;
  std::string style;
  std::string sound;
  std::shared_ptr<const WindowSnapshot> snapshot;
  std::optional<ScreenRect> rect;
};

struct PreviewStageContext {
  PreviewStageState& stage;
  const AppSettings& settings;
  PageHost& pages;
  bool mute = false;  // --mute: previews are silent
};

// Bytes of the buffer lent for one request: idle and pressed with margins, then the snapshot.
size_t stage_buffer_size(int32_t width, int32_t height, int32_t margin);

// The placement for the pages as they are now.
StagePlacement place_preview_stage(const PreviewStageContext& ctx);

void preview_play(const PreviewStageContext& ctx, const PreviewRequest& request);
// Keeps the hidden page alive and has frames drawn ahead for the current placement.
void show_preview_stage(const PreviewStageContext& ctx);
void request_stage_frames(PreviewStageState& stage, PageHost& pages);
// Frames from the page, already premultiplied; `dark` and `lang` as the page reported them.
void store_stage_frames(PreviewStageState& stage, uint64_t token, BgraPicture idle,
                        BgraPicture pressed, BgraPicture snapshot, std::optional<bool> dark,
                        std::optional<std::string> lang);
// The buffer lent for `token`, handed over once.
std::optional<LentStageBuffer> take_preview_frame(PreviewStageState& stage, uint64_t token);
// The page went away: it is not ready, and a lent buffer is closed.
void release_preview_stage(PreviewStageState& stage);
void hide_preview_stage(PreviewStageState& stage);
// One step of the timeline; the main loop runs it every turn.
void on_preview_stage_timer(PreviewStageState& stage);

// Straight R, G, B, A to premultiplied B, G, R, A: c' = (c x a + 127) / 255.
BgraPicture rgba_to_premultiplied_bgra(std::span<const uint8_t> rgba, uint32_t width,
                                       uint32_t height);

// The stage's page messages: its ready mark (which goes on to the other handlers), its frames,
// its end; and the ready mark of the panel and the dashboard, which prepares frames. True when
// the message ends here.
bool handle_preview_stage_message(const PreviewStageContext& ctx, const PageMessage& message);

}  // namespace bw
