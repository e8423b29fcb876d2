#include "ui/onboarding_demo.h"

#include <algorithm>
#include <cmath>

#include "base/l10n.h"
#include "settings/catalog.h"
#include "settings/catalog_lookup.h"
#include "ui/onboarding.h"
#include "ui/page_window.h"
#include "ui/ui_bridge.h"

namespace bw {
namespace {

using json = nlohmann::json;

ScreenRect intersect_rects(const ScreenRect& a, const ScreenRect& b) {
  ScreenRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  if (r.empty()) return {};
  return r;
}

bool animations_off(const OnboardingContext& ctx) {
  const OnboardingEdges& e = ctx.host.edges;
  return e.animations_enabled && !e.animations_enabled();
}

bool shaders_ready(const OnboardingContext& ctx, const std::vector<ShaderJob>& jobs) {
  const OnboardingEdges& e = ctx.host.edges;
  if (!e.shader_ready) return true;
  return std::all_of(jobs.begin(), jobs.end(), [&](const ShaderJob& j) { return e.shader_ready(j); });
}

void compile_shaders(const OnboardingContext& ctx, const std::vector<ShaderJob>& jobs) {
  if (ctx.host.edges.compile_shaders) ctx.host.edges.compile_shaders(jobs);
}

void post_preparing(const OnboardingContext& ctx, uint64_t token) {
  post_to_onboarding(ctx, json{{"play_token", token}, {"type", "onboarding_play_preparing"}});
}

// Parks the request (only an open guide keeps it): while its shaders compile, which the page is
// told, or while the page hides its sample.
void park(const OnboardingContext& ctx, OnboardingPlayRequest request, bool compiling) {
  if (compiling) compile_shaders(ctx, request.jobs);
  const uint64_t token = request.token;
  if (ctx.host.state) ctx.host.state->pending_play = std::move(request);
  if (compiling) post_preparing(ctx, token);
}

// Whether the page's window still draws the sample at `rect` (screen pixels).
bool page_draws(const OnboardingContext& ctx, const ScreenRect& rect) {
  GuideDesktop* desktop = guide_desktop(ctx.host);
  const std::optional<PageWindowId> id = ctx.pages.find_window(PAGE_ONBOARDING);
  if (!desktop || !id) return false;
  PagePlatform& platform = ctx.pages.platform();
  const ScreenRect window = platform.client_rect(*id);
  const ScreenRect area = intersect_rects(rect, window);
  if (area.empty()) return false;
  return desktop->draws_in(platform.native_window(*id),
                           {area.left - window.left, area.top - window.top,
                            area.right - window.left, area.bottom - window.top});
}

// The dim under the sample shows its picture; false where it cannot.
bool hold_sample_picture(const OnboardingContext& ctx, const ScreenRect& rect,
                         const BgraPicture& picture) {
  if (!ctx.host.state) return false;
  OnboardingState& s = *ctx.host.state;
  if (!s.page_monitor_dim || !s.visible || s.page_dim) return false;
  if (!s.dim_windows[*s.page_monitor_dim].window->hold_picture(rect, picture)) {
    release_held_picture(ctx);
    return false;
  }
  s.picture_held = true;
  return true;
}

void give_up(const OnboardingContext& ctx, uint64_t token) {
  release_held_picture(ctx);
  give_up_onboarding_play(ctx, token);
}

// The language the pages show: "system" follows the desktop.
std::string ui_language(const AppSettings& settings) {
  return resolve_ui_language(settings.language);
}

std::optional<uint64_t> try_token(const json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer() && value.get<int64_t>() >= 0) return uint64_t(value.get<int64_t>());
  return std::nullopt;
}

}  // namespace

uint64_t read_play_token(const json& message) {
  if (!message.is_object()) return 1;
  auto it = message.find("play_token");
  if (it == message.end()) return 1;
  const std::optional<uint64_t> token = try_token(*it);
  return token && *token != 0 ? *token : 1;
}

void round_demo_corners(BgraPicture& picture, double scale) {
  const double w = picture.width;
  const double h = picture.height;
  const double r = std::clamp(DEMO_CORNER_RADIUS * scale, 0.0, std::min(w * 0.5, h * 0.5));
  const auto band = uint32_t(std::ceil(r));
  if (band == 0 || picture.pixels.size() < size_t(picture.width) * picture.height * 4) return;
  auto side = [&](uint32_t i, uint32_t size) -> std::optional<double> {
    if (i < band) return std::max(r - (i + 0.5), 0.0);
    if (i >= size - std::min(band, size)) return std::max((i + 0.5) + r - size, 0.0);
    return std::nullopt;
  };
  for (uint32_t y = 0; y < picture.height; ++y) {
    const std::optional<double> dy = side(y, picture.height);
    if (!dy) continue;
    for (uint32_t x = 0; x < picture.width; ++x) {
      const std::optional<double> dx = side(x, picture.width);
      if (!dx) continue;
      const double coverage =
          std::min(1.0, std::max(0.0, r - std::sqrt(*dx * *dx + *dy * *dy) + 0.5));
      if (coverage >= 1.0) continue;
      uint8_t* px = &picture.pixels[(size_t(y) * picture.width + x) * 4];
      for (int c = 0; c < 4; ++c) px[c] = uint8_t(std::clamp(std::round(px[c] * coverage), 0.0, 255.0));
    }
  }
}

std::optional<BgraPicture> take_cached_demo_snapshot(const std::optional<DemoSnapshotCache>& cache,
                                                     const std::string& language,
                                                     const ScreenRect& rect, bool dark) {
  if (!cache) return std::nullopt;
  const bool same_key = cache->language == language && cache->rect == rect && cache->dark == dark;
  const bool same_size = int64_t(cache->picture.width) == rect.width() &&
                         int64_t(cache->picture.height) == rect.height();
  if (!same_key && !same_size) return std::nullopt;
  return cache->picture;
}

void release_held_picture(const OnboardingContext& ctx) {
  if (!ctx.host.state || !ctx.host.state->picture_held) return;
  OnboardingState& s = *ctx.host.state;
  s.picture_held = false;
  if (s.page_monitor_dim) s.dim_windows[*s.page_monitor_dim].window->release_picture();
}

void start_onboarding_play(const OnboardingContext& ctx, const json& message) {
  const uint64_t token = read_play_token(message);
  // A picture the dim holds for the dropped request stays: the sample is hidden under it.
  if (ctx.host.state) ctx.host.state->pending_play.reset();

  std::optional<EffectKind> kind;
  if (auto effect_text = string_member(message, "effect")) kind = parse_effect_id(*effect_text);
  const std::optional<PageWindowId> id = ctx.pages.find_window(PAGE_ONBOARDING);
  PagePlatform& platform = ctx.pages.platform();
  const ScreenRect window = id ? platform.client_rect(*id) : ScreenRect{};
  const double scale = id ? std::max(platform.monitor_for_window(*id).scale, 1.0) : 1.0;
  const json rect_json =
      message.is_object() && message.contains("rect") ? message["rect"] : json();
  const std::optional<ScreenRect> rect = css_rect_to_screen(rect_json, window, scale);
  if (!id || window.empty() || !kind || !rect || rect->empty()) {
    give_up(ctx, token);
    return;
  }
  if (animations_off(ctx)) {
    resume_onboarding(ctx);
    give_up(ctx, token);
    return;
  }

  const EffectKind effect_kind = kind.value_or(EffectKind::Tv);
  const CatalogEffect& effect = catalog_effect(effect_kind);
  const std::optional<std::string> style_text = string_member(message, "style");
  const CatalogStyle& style = find_style(
      effect_kind, style_text ? std::optional<std::string_view>(*style_text) : std::nullopt);
  OnboardingPlayRequest request;
  request.kind = effect_kind;
  request.style = std::string(style.id);
  request.sound =
      string_member(message, "sound").value_or(std::string(effect.styles.front().default_sound));
  request.play_sound = bool_member(message, "play_sound").value_or(true);
  request.dark = ctx.host.edges.theme_dark && ctx.host.edges.theme_dark(ctx.settings.appearance);
  request.token = token;
  request.rect = *rect;
  const std::string language = ui_language(ctx.settings);
  bool held = false;

  if (bool_member(message, "reuse_snapshot").value_or(false)) {
    const auto& cache =
        ctx.host.state ? ctx.host.state->snapshot_cache : std::optional<DemoSnapshotCache>{};
    if (auto copy = take_cached_demo_snapshot(cache, language, *rect, request.dark)) {
      request.snapshot = std::make_shared<const BgraPicture>(std::move(*copy));
    }
  } else {
    // Only what the guide's own window shows is read, and the picture stays in memory.
    const ScreenRect area = intersect_rects(*rect, window);
    GuideDesktop* desktop = guide_desktop(ctx.host);
    std::optional<BgraPicture> picture;
    if (desktop && !area.empty()) picture = desktop->capture_screen_rect(area);
    if (picture) {
      round_demo_corners(*picture, scale);
      if (ctx.host.state) {
        ctx.host.state->snapshot_cache = DemoSnapshotCache{language, *rect, request.dark, *picture};
      }
      request.snapshot = std::make_shared<const BgraPicture>(std::move(*picture));
      held = hold_sample_picture(ctx, area, *request.snapshot);
      // Where the page's window can be read, the play waits until it shows the sample gone.
      if (held && page_draws(ctx, area)) request.awaits_page = ctx.now;
    }
  }
  if (ctx.host.edges.shader_jobs) request.jobs = ctx.host.edges.shader_jobs(effect_kind);
  request.created = ctx.now;
  if (held) post_to_onboarding(ctx, json{{"play_token", token}, {"type", "onboarding_play_held"}});
  advance_onboarding_play(ctx, std::move(request));
}

void advance_onboarding_play(const OnboardingContext& ctx, OnboardingPlayRequest request) {
  const OnboardingEdges& e = ctx.host.edges;
  if (animations_off(ctx)) {
    resume_onboarding(ctx);
    give_up(ctx, request.token);
    return;
  }
  const bool compiling = !shaders_ready(ctx, request.jobs);
  if (compiling || request.awaits_page) {
    park(ctx, std::move(request), compiling);
    return;
  }
  EFFECT_DARK_THEME.store(request.dark ? 1 : 0);
  PlayRequest play;
  play.play_token = request.token;
  play.style_id = request.style;
  play.snapshot = request.snapshot;
  play.window_rect = request.rect;
  play.cursor = {int32_t((int64_t(request.rect.left) + request.rect.right) / 2),
                 int32_t((int64_t(request.rect.top) + request.rect.bottom) / 2)};
  play.speed = 1.0f;
  play.slowdown = 1.0f;
  play.follow = false;
  play.preview = true;
  play.kind = request.kind;
  PlayResult result = e.play ? e.play(std::move(play)) : PlayResult(Err(OVERLAY_THREAD_GONE));
  if (result.ok()) {
    // The first frame shows over the sample's place: nothing else may show there now.
    release_held_picture(ctx);
    if (request.play_sound && !ctx.mute && e.play_sound) {
      e.play_sound(request.sound, ctx.settings.volume);
    }
    // The guide stays above the overlay's window.
    if (auto id = ctx.pages.find_window(PAGE_ONBOARDING)) ctx.pages.platform().set_topmost(*id, true);
    if (ctx.host.state) ctx.host.state->running_demo = RunningDemo{request.token, ctx.now};
    post_to_onboarding(
        ctx, json{{"ok", true}, {"play_token", request.token}, {"type", "onboarding_play_started"}});
    return;
  }
  const std::string& error = result.error();
  if (error.find(SHADERS_STILL_COMPILING) != std::string::npos &&
      ctx.now - request.created < DEMO_SHADER_WAIT) {
    park(ctx, std::move(request), true);
    return;
  }
  if (e.print_err) e.print_err("引导演示播放失败：" + error);
  give_up(ctx, request.token);
}

void cancel_onboarding_play(const OnboardingContext& ctx) {
  release_held_picture(ctx);
  if (ctx.host.state) {
    ctx.host.state->running_demo.reset();
    ctx.host.state->pending_play.reset();
  }
  if (ctx.host.edges.stop_plays) ctx.host.edges.stop_plays();
}

void prewarm_onboarding_effect(const OnboardingContext& ctx, const json& message) {
  const std::optional<std::string> text = string_member(message, "effect");
  const std::optional<EffectKind> kind = text ? parse_effect_id(*text) : std::nullopt;
  if (!kind || !ctx.host.edges.shader_jobs) return;
  const std::vector<ShaderJob> jobs = ctx.host.edges.shader_jobs(*kind);
  if (!shaders_ready(ctx, jobs)) compile_shaders(ctx, jobs);
}

DemoTurn look_at_onboarding_demo(const OnboardingContext& ctx) {
  DemoTurn turn;
  if (!ctx.host.state) return turn;
  OnboardingState& s = *ctx.host.state;
  if (s.running_demo) {
    const uint64_t showing =
        ctx.host.edges.current_play_token ? ctx.host.edges.current_play_token() : 0;
    if (showing != s.running_demo->token || ctx.now - s.running_demo->started > DEMO_LONGEST) {
      turn.played = s.running_demo->token;
      s.running_demo.reset();
    }
  }
  if (s.pending_play) {
    OnboardingPlayRequest& parked = *s.pending_play;
    if (parked.awaits_page &&
        (ctx.now - *parked.awaits_page >= DEMO_PAGE_WAIT || !page_draws(ctx, parked.rect))) {
      parked.awaits_page.reset();
    }
    if (!parked.awaits_page && shaders_ready(ctx, parked.jobs)) {
      turn.resumed = std::exchange(s.pending_play, std::nullopt);
    } else if (ctx.now - parked.created >= DEMO_SHADER_WAIT) {
      turn.timed_out = parked.token;
      s.pending_play.reset();
    }
  }
  return turn;
}

void finish_onboarding_demo_turn(const OnboardingContext& ctx, DemoTurn turn) {
  if (turn.played) {
    post_to_onboarding(ctx, json{{"play_token", *turn.played}, {"type", "onboarding_played"}});
  }
  if (turn.resumed) advance_onboarding_play(ctx, std::move(*turn.resumed));
  if (turn.timed_out) {
    if (ctx.host.edges.print_err) ctx.host.edges.print_err("引导演示等待着色器编译超时，已回退跳过。");
    give_up(ctx, *turn.timed_out);
  }
}

}  // namespace bw
