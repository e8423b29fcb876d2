#include "ui/preview_stage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/l10n.h"
#include "settings/catalog.h"
#include "settings/catalog_lookup.h"
#include "settings/play_choice.h"
#include "ui/data_url.h"
#include "ui/page_window.h"

namespace bw {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr auto PRESS_AFTER = 95ms;
constexpr auto PLAY_AFTER = 184ms;
constexpr auto FRAMES_WAIT = 1500ms;
constexpr double STAGE_ASPECT = 1.6;

int32_t round_px(double v) {
  const double r = std::round(v);
  if (!(r > double(INT32_MIN))) return INT32_MIN;
  if (r > double(INT32_MAX)) return INT32_MAX;
  return int32_t(r);
}

int32_t saturating_add(int32_t a, int32_t b) {
  return int32_t(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX));
}

struct Region {
  double x, y, w, h;
};

bool overlaps(const ScreenRect& a, const ScreenRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Left, top, width and height of the stage in physical pixels.
struct StageBox {
  int32_t left, top, width, height;
};

StageBox beside_anchor(const ScreenRect& a, const MonitorArea& m, double s) {
  const ScreenRect& work = m.work;
  const double x0 = work.left, y0 = work.top, ww = work.width(), wh = work.height();
  const double ux = x0 + 40 * s, uy = y0 + 40 * s, uw = ww - 80 * s, uh = wh - 80 * s;
  const double gap = 48 * s;
  const std::array<Region, 4> regions = {{
      {ux, uy, a.left - gap - ux, uh},
      {a.right + gap, uy, ux + uw - (a.right + gap), uh},
      {ux, a.bottom + gap, uw, uy + uh - (a.bottom + gap)},
      {ux, uy, uw, a.top - gap - uy},
  }};
  std::optional<size_t> chosen;
  int64_t best_area = -1;
  int32_t best_w = 0, best_h = 0;
  for (size_t i = 0; i < regions.size(); ++i) {
    const Region& r = regions[i];
    if (r.w < 300 * s || r.h < 190 * s) continue;
    const int32_t w = round_px(std::min({r.h * STAGE_ASPECT, r.w, 660 * s}));
    const int32_t h = round_px(w / STAGE_ASPECT);
    // On equal areas the later region wins.
    if (int64_t(w) * h >= best_area) {
      best_area = int64_t(w) * h;
      chosen = i;
      best_w = w;
      best_h = h;
    }
  }
  if (!chosen) {
    // No room around the anchor: the side with more of it, the left on a tie.
    const bool left_side = a.left - x0 >= x0 + ww - a.right;
    const double aw =
        std::max(left_side ? a.left - 32 * s - x0 : x0 + ww - 32 * s - a.right, 240 * s);
    const int32_t w = round_px(std::min({aw, 660 * s, uh * STAGE_ASPECT}));
    const int32_t h = round_px(w / STAGE_ASPECT);
    const double origin = left_side ? x0 : double(a.right);
    return {round_px(16 * s + origin + (aw - w) / 2), round_px(uy + uh / 2 - h / 2.0), w, h};
  }
  const Region& r = regions[*chosen];
  const double sw = best_w, sh = best_h;
  const double ox = std::min(std::max((r.w - sw) * 0.35, 0.0), 28 * s);
  const double oy = std::min(std::max((r.h - sh) * 0.3, 0.0), 18 * s);
  // Kept a little further from the anchor than the gap.
  const double lx = r.x + sw / 2 + (*chosen == 1 ? ox : 0);
  const double ly = r.y + sh / 2 + (*chosen == 2 ? oy : 0);
  const double hx = std::max(r.x + r.w - sw / 2 - (*chosen == 0 ? ox : 0), lx);
  const double hy = std::max(r.y + r.h - sh / 2 - (*chosen == 3 ? oy : 0), ly);
  const double cx = std::clamp(ux + uw / 2, lx, hx);
  const double cy = std::clamp(uy + uh / 2, ly, hy);
  return {round_px(cx - sw / 2), round_px(cy - sh / 2), best_w, best_h};
}

StageBox stage_box(const std::optional<ScreenRect>& anchor, const MonitorArea& m, double s) {
  const ScreenRect& work = m.work;
  const double x0 = work.left, y0 = work.top, ww = work.width(), wh = work.height();
  const double ux = x0 + 40 * s, uy = y0 + 40 * s, uw = ww - 80 * s, uh = wh - 80 * s;
  if (uw <= 240 * s || uh <= 180 * s) {
    return {round_px(x0 + 16 * s), round_px(y0 + 16 * s), round_px(ww - 32 * s),
            round_px(wh - 32 * s)};
  }
  if (anchor && overlaps(*anchor, work)) return beside_anchor(*anchor, m, s);
  const int32_t w = round_px(std::min({uw, 680 * s, uh * STAGE_ASPECT}));
  const int32_t h = round_px(w / STAGE_ASPECT);
  return {round_px(ux + uw / 2 - w / 2.0), round_px(uy + uh / 2 - h / 2.0), w, h};
}

std::optional<ScreenRect> anchor_of(PageHost& pages) {
  PagePlatform& platform = pages.platform();
  // A minimized page is not where the user looks.
  auto shown = [&](const UiWindow* w) {
    return w && platform.is_visible(w->hwnd) && !platform.is_minimized(w->hwnd);
  };
  if (const UiWindow* panel = pages.record(PAGE_PANEL); shown(panel) && panel->placed_rect) {
    return panel->placed_rect;
  }
  for (std::string_view label : {PAGE_RANDOM, PAGE_SETTINGS}) {
    const UiWindow* w = pages.record(label);
    if (shown(w)) return platform.frame_rect(w->hwnd);
  }
  return std::nullopt;
}

bool animations_off(const PreviewStageState& stage) {
  return stage.edges.animations_enabled && !stage.edges.animations_enabled();
}

Instant now_of(const PreviewStageState& stage) {
  return (stage.edges.clock ? *stage.edges.clock : system_clock()).steady_now();
}

bool dark_for(const PreviewStageState& stage, const AppSettings& s) {
  if (s.appearance != Appearance::System) return s.appearance == Appearance::Dark;
  return stage.edges.theme_dark && stage.edges.theme_dark(s.appearance);
}

std::string request_json(const StagePlacement& p, uint64_t token) {
  return json{{"type", "stage_render"},
              {"token", token},
              {"width", p.width},
              {"height", p.height},
              {"scale", p.scale_milli / 1000.0},
              {"margin", p.margin},
              {"dark", p.dark},
              {"lang", p.lang}}
      .dump();
}

void present(PreviewStageState& stage, const BgraPicture& bitmap, int32_t x, int32_t y) {
  OverlayWindow& w = *stage.window;
  w.place(ScreenRect{x, y, saturating_add(x, int32_t(bitmap.width)),
                     saturating_add(y, int32_t(bitmap.height))});
  if (!w.visible()) w.show();
  (void)w.present(bitmap.pixels.data(), bitmap.width, bitmap.height, size_t(bitmap.width) * 4);
  w.raise();
}

// Makes the window on first use and shows the idle frame when the waiting play is `token`'s.
void create_preview_stage_window(PreviewStageState& stage, uint64_t token) {
  if (!stage.window) {
    if (stage.window_failed || !stage.edges.make_window) return;
    auto made = stage.edges.make_window();
    if (!made.ok()) {
      stage.window_failed = true;
      std::fprintf(stderr, "示例窗口创建失败：%s\n", made.error().c_str());
      return;
    }
    stage.window = std::move(made).value();
  }
  PreviewPlay* play = stage.play ? &*stage.play : nullptr;
  if (!stage.frames || !play || play->token != token) return;
  play->shown = true;
  play->since = now_of(stage);
  const StagePlacement& p = play->placement;
  present(stage, *stage.frames->idle, p.rect.left - p.margin, p.rect.top - p.margin);
}

void start_play(PreviewStageState& stage, PreviewPlay play,
                std::shared_ptr<const WindowSnapshot> snapshot) {
  EFFECT_DARK_THEME.store(play.dark ? 1 : 0);
  // The sample stays until the play's first frame is up over it, so its place never shows the
  // bare desktop in between; the play fills what it reads of the screen there from around it.
  play.request.window_still_shown = stage.window && stage.window->visible();
  play.request.snapshot = std::move(snapshot);
  const float speed = play.request.speed;
  const bool played = stage.edges.play && stage.edges.play(std::move(play.request));
  hide_preview_stage(stage);
  if (played && play.with_sound && stage.edges.sound) {
    stage.edges.sound(play.sound, play.volume, speed);
  }
}

// The request's rectangle, else 42 % x 48 % of the primary screen around its centre.
ScreenRect direct_rect(const PreviewStageState& stage, const PreviewRequest& request) {
  if (request.rect) return *request.rect;
  const ScreenRect screen =
      stage.edges.primary_screen ? stage.edges.primary_screen() : ScreenRect{0, 0, 1920, 1080};
  const int32_t cx = screen.width(), cy = screen.height();
  const int32_t w = round_px(0.42 * cx), h = round_px(0.48 * cy);
  return ScreenRect{screen.left + (cx - w) / 2, screen.top + (cy - h) / 2,
                    screen.left + (cx + w) / 2, screen.top + (cy + h) / 2};
}

PreviewPlay play_parameters(const PreviewStageContext& ctx, const PreviewRequest& request) {
  const AppSettings& s = ctx.settings;
  PreviewPlay play;
  PlayRequest& r = play.request;
  r.kind = request.effect;
  r.style_id = std::string(find_style(request.effect, request.style).id);
  r.speed = speed_factor_for_step(variant_speed_step(s, request.effect, r.style_id));
  const std::string key = variant_key(request.effect, r.style_id);
  r.follow = find_style(request.effect, r.style_id).follow_cursor &&
             std::find(s.follow_cursor_variants.begin(), s.follow_cursor_variants.end(), key) !=
                 s.follow_cursor_variants.end();
  r.preview = true;
  r.slowdown = 1.0f;
  play.sound = request.sound;
  play.volume = s.volume;
  play.with_sound = !ctx.mute && s.sound_enabled;
  play.dark = dark_for(ctx.stage, s);
  return play;
}

void aim_at(PlayRequest& r, const ScreenRect& rect) {
  r.window_rect = rect;
  r.cursor = ScreenPoint{int32_t((int64_t(rect.left) + rect.right) / 2),
                         int32_t((int64_t(rect.top) + rect.bottom) / 2)};
}

std::optional<uint64_t> token_of(const json& m) {
  auto it = m.find("token");
  if (it == m.end()) return uint64_t{0};
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return uint64_t(it->get<int64_t>());
  return std::nullopt;
}

std::optional<bool> dark_of(const json& m) {
  auto it = m.find("dark");
  return it != m.end() && it->is_boolean() ? std::optional<bool>(it->get<bool>()) : std::nullopt;
}

std::optional<std::string> lang_of(const json& m) {
  auto it = m.find("lang");
  return it != m.end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
}

void frames_from_buffer(PreviewStageState& stage, const json& m) {
  auto token = token_of(m);
  if (!token) return;
  auto lent = take_preview_frame(stage, *token);
  if (!lent) return;
  std::span<const uint8_t> bytes = lent->buffer.bytes();
  const size_t frame = size_t(lent->full_width) * size_t(lent->full_height) * 4;
  if (!lent->buffer.released_by_page() ||
      bytes.size() !=
          stage_buffer_size(lent->width, lent->height, (lent->full_width - lent->width) / 2)) {
    std::fputs("示例窗口共享内存读取失败\n", stderr);
    return;
  }
  const uint32_t fw = uint32_t(lent->full_width), fh = uint32_t(lent->full_height);
  BgraPicture idle = rgba_to_premultiplied_bgra(bytes.subspan(0, frame), fw, fh);
  BgraPicture pressed = rgba_to_premultiplied_bgra(bytes.subspan(frame, frame), fw, fh);
  BgraPicture snapshot = rgba_to_premultiplied_bgra(bytes.subspan(2 * frame), uint32_t(lent->width),
                                                    uint32_t(lent->height));
  lent->buffer.close();
  store_stage_frames(stage, *token, std::move(idle), std::move(pressed), std::move(snapshot),
                     dark_of(m), lang_of(m));
}

void frames_from_images(PreviewStageState& stage, const json& m) {
  auto token = token_of(m);
  if (!token) return;
  auto idle = decode_data_url_image(m, "idle");
  auto pressed = decode_data_url_image(m, "pressed");
  auto snapshot = decode_data_url_image(m, "snapshot");
  if (!idle || !pressed || !snapshot) {
    std::fputs("示例窗口画面解码失败\n", stderr);
    return;
  }
  store_stage_frames(stage, *token, std::move(*idle), std::move(*pressed), std::move(*snapshot),
                     dark_of(m), lang_of(m));
}

bool sized(const BgraPicture& p, int32_t w, int32_t h) {
  return int64_t(p.width) == w && int64_t(p.height) == h &&
         p.pixels.size() == size_t(w) * size_t(h) * 4;
}

}  // namespace

bool draws_same_frames(const StagePlacement& a, const StagePlacement& b) {
  return a.width == b.width && a.height == b.height && a.scale_milli == b.scale_milli &&
         a.dark == b.dark && a.lang == b.lang;
}

size_t stage_buffer_size(int32_t width, int32_t height, int32_t margin) {
  const size_t w = size_t(std::max(width, 1)), h = size_t(std::max(height, 1));
  const size_t m = size_t(std::max(margin, 0));
  return 2 * (w + 2 * m) * (h + 2 * m) * 4 + w * h * 4;
}

StagePlacement place_stage_in(const std::optional<ScreenRect>& anchor, const MonitorArea& monitor,
                              bool dark, std::string lang) {
  const double s = std::max(monitor.scale, 1.0);
  const StageBox box = stage_box(anchor, monitor, s);
  StagePlacement p;
  p.rect = ScreenRect{box.left, box.top, saturating_add(box.left, box.width),
                      saturating_add(box.top, box.height)};
  p.width = std::max(p.rect.width(), 0);
  p.height = std::max(p.rect.height(), 0);
  p.margin = round_px(34 * s);
  p.scale_milli = round_px(1000 * s);
  p.dark = dark;
  p.lang = std::move(lang);
  return p;
}

StagePlacement place_preview_stage(const PreviewStageContext& ctx) {
  const auto anchor = anchor_of(ctx.pages);
  PagePlatform& platform = ctx.pages.platform();
  const MonitorArea monitor =
      anchor ? platform.monitor_for_rect(*anchor) : platform.monitor_at_pointer();
  return place_stage_in(anchor, monitor, dark_for(ctx.stage, ctx.settings),
                        resolve_ui_language(ctx.settings.language));
}

void show_preview_stage(const PreviewStageContext& ctx) {
  PreviewStageState& stage = ctx.stage;
  PageHost& pages = ctx.pages;
  if (!pages.find_window(PAGE_PREVIEW_STAGE)) stage.page_ready = false;
  pages.prewarm_window(PAGE_PREVIEW_STAGE, dark_for(stage, ctx.settings));
  if (const UiWindow* w = pages.record(PAGE_PREVIEW_STAGE)) {
    // A page in use is not left to its keep-alive.
    const uint32_t keep = w->descriptor ? w->descriptor->keep_alive_secs : 0;
    if (keep > 0 && !pages.platform().is_visible(w->hwnd)) {
      pages.platform().start_timer(w->hwnd, KEEP_ALIVE_TIMER, keep * 1000);
    }
  }
  if (animations_off(stage)) return;
  const StagePlacement placement = place_preview_stage(ctx);
  if (stage.frames && draws_same_frames(stage.frames->key, placement)) return;
  if (stage.play) return;
  if (stage.frame_request && draws_same_frames(stage.frame_request->placement, placement)) return;
  stage.frame_request = FrameRequest{placement, ++stage.request_counter};
  request_stage_frames(stage, pages);
}

void request_stage_frames(PreviewStageState& stage, PageHost& pages) {
  if (!stage.page_ready) return;
  const StagePlacement* subject = nullptr;
  uint64_t token = 0;
  if (stage.play && !stage.play->shown) {
    subject = &stage.play->placement;
    token = stage.play->token;
  } else if (stage.frame_request) {
    subject = &stage.frame_request->placement;
    token = stage.frame_request->token;
  }
  if (!subject) return;
  const StagePlacement p = *subject;
  const std::string request = request_json(p, token);
  std::optional<SharedBuffer> buffer =
      create_shared_buffer(pages, stage_buffer_size(p.width, p.height, p.margin));
  if (!buffer) {
    stage.shared_buffer.reset();
    pages.post_json_to_window(PAGE_PREVIEW_STAGE, request);
    return;
  }
  if (!post_shared_buffer(pages, PAGE_PREVIEW_STAGE, *buffer, request)) {
    buffer->close();
    pages.post_json_to_window(PAGE_PREVIEW_STAGE, request);
    return;
  }
  const int32_t w = std::max(p.width, 1), h = std::max(p.height, 1), m = std::max(p.margin, 0);
  stage.shared_buffer = LentStageBuffer{std::move(*buffer), token, w + 2 * m, h + 2 * m, w, h};
}

void store_stage_frames(PreviewStageState& stage, uint64_t token, BgraPicture idle,
                        BgraPicture pressed, BgraPicture snapshot, std::optional<bool> dark,
                        std::optional<std::string> lang) {
  const bool for_play = stage.play && !stage.play->shown && stage.play->token == token;
  const bool for_request = !for_play && stage.frame_request && stage.frame_request->token == token;
  if (!for_play && !for_request) return;
  StagePlacement key = for_play ? stage.play->placement : stage.frame_request->placement;
  // Frames of another size than asked for would be shown out of place.
  const int32_t fw = std::max(key.width, 1) + 2 * std::max(key.margin, 0);
  const int32_t fh = std::max(key.height, 1) + 2 * std::max(key.margin, 0);
  if (!sized(idle, fw, fh) || !sized(pressed, fw, fh) ||
      !sized(snapshot, std::max(key.width, 1), std::max(key.height, 1))) {
    std::fputs("示例窗口画面尺寸不符\n", stderr);
    return;
  }
  if (for_request) stage.frame_request.reset();
  const StagePlacement requested = key;
  if (dark != key.dark || lang != key.lang) key.lang.clear();
  stage.frames =
      StageFrames{std::make_shared<const BgraPicture>(std::move(idle)),
                  std::make_shared<const BgraPicture>(std::move(pressed)),
                  std::make_shared<const WindowSnapshot>(std::move(snapshot)), token, key};
  if (!stage.play || stage.play->shown) return;
  if (for_play || draws_same_frames(stage.play->placement, requested)) {
    create_preview_stage_window(stage, stage.play->token);
  }
}

std::optional<LentStageBuffer> take_preview_frame(PreviewStageState& stage, uint64_t token) {
  if (!stage.shared_buffer || stage.shared_buffer->token != token) return std::nullopt;
  std::optional<LentStageBuffer> lent = std::move(stage.shared_buffer);
  stage.shared_buffer.reset();
  return lent;
}

void release_preview_stage(PreviewStageState& stage) {
  stage.page_ready = false;
  if (stage.shared_buffer) stage.shared_buffer->buffer.close();
  stage.shared_buffer.reset();
}

void hide_preview_stage(PreviewStageState& stage) {
  if (stage.window && stage.window->visible()) stage.window->hide();
}

void on_preview_stage_timer(PreviewStageState& stage) {
  if (!stage.play) return;
  PreviewPlay& play = *stage.play;
  const auto elapsed = now_of(stage) - play.since;
  if (play.shown) {
    if (elapsed >= PRESS_AFTER && !play.pressed) {
      play.pressed = true;
      if (stage.window && stage.frames) {
        const StagePlacement& p = play.placement;
        present(stage, *stage.frames->pressed, p.rect.left - p.margin, p.rect.top - p.margin);
      }
    }
    if (elapsed <= PLAY_AFTER) return;
    std::shared_ptr<const WindowSnapshot> snapshot;
    if (stage.frames) snapshot = std::make_shared<const WindowSnapshot>(*stage.frames->snapshot);
    PreviewPlay taken = std::move(play);
    stage.play.reset();
    start_play(stage, std::move(taken), std::move(snapshot));
    return;
  }
  if (elapsed <= FRAMES_WAIT) return;
  PreviewPlay taken = std::move(play);
  stage.play.reset();
  start_play(stage, std::move(taken), nullptr);
}

void preview_play(const PreviewStageContext& ctx, const PreviewRequest& request) {
  PreviewStageState& stage = ctx.stage;
  PreviewPlay play = play_parameters(ctx, request);
  EFFECT_DARK_THEME.store(play.dark ? 1 : 0);
  if (request.rect || animations_off(stage)) {
    aim_at(play.request, direct_rect(stage, request));
    start_play(stage, std::move(play), request.snapshot);
    return;
  }
  stage.play.reset();
  hide_preview_stage(stage);
  play.placement = place_preview_stage(ctx);
  aim_at(play.request, play.placement.rect);
  play.request.snapshot = request.snapshot;
  play.token = ++stage.request_counter;
  play.since = now_of(stage);
  const StagePlacement placement = play.placement;
  stage.play = std::move(play);
  if (stage.frames && draws_same_frames(stage.frames->key, placement)) {
    create_preview_stage_window(stage, stage.play->token);
    return;
  }
  show_preview_stage(ctx);
  if (!stage.frame_request || !draws_same_frames(stage.frame_request->placement, placement)) {
    request_stage_frames(stage, ctx.pages);
  }
}

BgraPicture rgba_to_premultiplied_bgra(std::span<const uint8_t> rgba, uint32_t width,
                                       uint32_t height) {
  BgraPicture out;
  out.width = width;
  out.height = height;
  const size_t pixels = rgba.size() / 4;
  out.pixels.resize(pixels * 4);
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* in = &rgba[i * 4];
    uint8_t* o = &out.pixels[i * 4];
    const unsigned a = in[3];
    if (a == 0) {
      o[0] = o[1] = o[2] = o[3] = 0;
    } else if (a == 255) {
      o[0] = in[2], o[1] = in[1], o[2] = in[0], o[3] = 255;
    } else {
      o[0] = uint8_t((in[2] * a + 127) / 255);
      o[1] = uint8_t((in[1] * a + 127) / 255);
      o[2] = uint8_t((in[0] * a + 127) / 255);
      o[3] = uint8_t(a);
    }
  }
  return out;
}

bool handle_preview_stage_message(const PreviewStageContext& ctx, const PageMessage& m) {
  PreviewStageState& stage = ctx.stage;
  if (m.type == "ready") {
    if (m.label == PAGE_PREVIEW_STAGE) {
      stage.page_ready = true;
      request_stage_frames(stage, ctx.pages);
    } else if (m.label == PAGE_PANEL || m.label == PAGE_SETTINGS) {
      show_preview_stage(ctx);
    }
    return false;
  }
  if (m.label != PAGE_PREVIEW_STAGE) return false;
  if (m.type == "stage_frames_buf") {
    frames_from_buffer(stage, m.body);
  } else if (m.type == "stage_frames") {
    frames_from_images(stage, m.body);
  } else if (m.type == "window_closed") {
    release_preview_stage(stage);
  } else {
    return false;
  }
  return true;
}

}  // namespace bw
