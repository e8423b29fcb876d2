#include "ui/onboarding.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/numeric.h"
#include "settings/catalog.h"
#include "settings/catalog_lookup.h"
#include "ui/page_window.h"
#include "ui/ui_bridge.h"

namespace bw {
namespace {

using json = nlohmann::json;
using std::chrono::milliseconds;

constexpr std::string_view GUIDE = PAGE_ONBOARDING;
constexpr milliseconds PAUSE_FADE{250};
constexpr milliseconds DISMISS_FADE{220};
constexpr milliseconds END_AFTER_DISMISS{240};
// The page's window while its page has not drawn, where nothing can show through it: one pixel,
// over the dimmed screen (a web view without a frame paints black).
constexpr ScreenRect WAITING_PAGE_REGION{0, 0, 1, 1};
// How long the dims stay over a page that reported its frame while its window's pixels do not
// show it: a busy machine takes a second or two to draw there; a window that cannot be read
// back, or is never drawn, shows after this as it is.
constexpr milliseconds PAGE_PIXELS_WAIT{8000};
// How often the waiting page's window is read back: a few rows of it, cheap to the server.
constexpr milliseconds PAGE_PIXELS_POLL{15};
constexpr int PAGE_PIXEL_ROWS = 9;

double bx(const CubicCurve& c, double u) {
  const double v = 1.0 - u;
  return 3.0 * v * v * u * c.x1 + 3.0 * v * u * u * c.x2 + u * u * u;
}

double by(const CubicCurve& c, double u) {
  const double v = 1.0 - u;
  return 3.0 * v * v * u * c.y1 + 3.0 * v * u * u * c.y2 + u * u * u;
}

double bx_slope(const CubicCurve& c, double u) {
  const double v = 1.0 - u;
  return 3.0 * v * v * c.x1 + 6.0 * v * u * (c.x2 - c.x1) + 3.0 * u * u * (1.0 - c.x2);
}

double fade_elapsed_ms(Instant start, Instant now) {
  if (now < start) return 0.0;
  return std::chrono::duration<double, std::milli>(now - start).count();
}

std::optional<double> number_member(const json& message, const char* key) {
  if (!message.is_object()) return std::nullopt;
  auto it = message.find(key);
  if (it == message.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

int32_t saturate_i32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()));
}

bool screen_rects_overlap(const ScreenRect& a, const ScreenRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

int64_t overlap_area(const ScreenRect& a, const ScreenRect& b) {
  const int64_t w = int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
  const int64_t h = int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// The monitor holding most of `rect`, else the one nearest to it.
std::optional<ScreenRect> monitor_nearest(const ScreenRect& rect,
                                          const std::vector<ScreenRect>& monitors) {
  std::optional<ScreenRect> best;
  int64_t best_area = 0;
  double best_distance = std::numeric_limits<double>::infinity();
  const double cx = (double(rect.left) + rect.right) / 2.0;
  const double cy = (double(rect.top) + rect.bottom) / 2.0;
  for (const ScreenRect& m : monitors) {
    const int64_t area = overlap_area(rect, m);
    const double dx = std::max({double(m.left) - cx, 0.0, cx - double(m.right)});
    const double dy = std::max({double(m.top) - cy, 0.0, cy - double(m.bottom)});
    const double distance = dx * dx + dy * dy;
    if (area > best_area || (best_area == 0 && area == 0 && distance < best_distance)) {
      best = m;
      best_area = area;
      best_distance = distance;
    }
  }
  return best;
}

GuideDesktop* desktop_of(const OnboardingContext& ctx) { return guide_desktop(ctx.host); }

bool probe_reduce_motion(const OnboardingContext& ctx) {
  return ctx.host.edges.animations_enabled && !ctx.host.edges.animations_enabled();
}

std::optional<PageWindowId> guide_window(const OnboardingContext& ctx) {
  return ctx.pages.find_window(GUIDE);
}

uint64_t guide_native_window(const OnboardingContext& ctx) {
  auto id = guide_window(ctx);
  return id ? ctx.pages.platform().native_window(*id) : 0;
}

double guide_scale(const OnboardingContext& ctx, PageWindowId id) {
  return std::max(ctx.pages.platform().monitor_for_window(id).scale, 1.0);
}

void print_out(const OnboardingContext& ctx, const std::string& line) {
  if (ctx.host.edges.print_out) ctx.host.edges.print_out(line);
}

void print_err(const OnboardingContext& ctx, const std::string& line) {
  if (ctx.host.edges.print_err) ctx.host.edges.print_err(line);
}

void stop_plays(const OnboardingContext& ctx) {
  if (ctx.host.edges.stop_plays) ctx.host.edges.stop_plays();
}

// Where the page's window stands as the guide put it; as the window says without a guide.
ScreenRect guide_window_rect(const OnboardingContext& ctx, PageWindowId id) {
  if (ctx.host.state && !ctx.host.state->window_rect.empty()) return ctx.host.state->window_rect;
  return ctx.pages.platform().client_rect(id);
}

json geometry_json(const OnboardingContext& ctx) {
  auto id = guide_window(ctx);
  if (!id) return nullptr;
  PagePlatform& platform = ctx.pages.platform();
  const ScreenRect window = guide_window_rect(ctx, *id);
  const MonitorArea monitor = platform.monitor_for_window(*id);
  std::optional<ScreenRect> tray;
  if (ctx.host.edges.tray_icon_rect) tray = ctx.host.edges.tray_icon_rect();
  return onboarding_geometry_json(window, std::max(monitor.scale, 1.0), monitor.work, tray);
}

// The page's whole window takes clicks and shows again.
void clear_guide_region(const OnboardingContext& ctx) {
  auto id = guide_window(ctx);
  if (!id) return;
  const ScreenRect c = guide_window_rect(ctx, *id);
  ctx.pages.platform().set_region(*id, {0, 0, c.width(), c.height()});
}

// The page's window to `rect` on the screen, whole, and the page told its new size.
void place_guide_window(const OnboardingContext& ctx, const ScreenRect& rect) {
  auto id = guide_window(ctx);
  if (!id || !ctx.host.state || ctx.host.state->window_rect == rect) return;
  ctx.host.state->window_rect = rect;
  ctx.pages.platform().set_client_rect(*id, rect);
  clear_guide_region(ctx);
  post_to_onboarding(ctx, json{{"geometry", geometry_json(ctx)}, {"type", "onboarding_geometry"}});
}

// The page asks for its window to be cut down to its paused card. The window is made that size
// where the card stands rather than shaped: a web view in a shaped window stops drawing, and a
// whole-monitor window would stand over the program the user went to, black where nothing
// composites it.
void set_guide_region(const OnboardingContext& ctx, const json& message) {
  auto id = guide_window(ctx);
  if (!id || !ctx.host.state) return;
  OnboardingState& s = *ctx.host.state;
  // A page that asks for its region has drawn.
  s.page_waits_paint = false;
  const json rect = message.is_object() && message.contains("rect") ? message["rect"] : json();
  auto screen = css_rect_to_screen(rect, guide_window_rect(ctx, *id), guide_scale(ctx, *id));
  if (!screen || screen->empty()) {
    clear_guide_region(ctx);
    return;
  }
  // Kept on its monitor.
  const ScreenRect& m = s.stage_rect;
  const ScreenRect card{std::max(screen->left, m.left), std::max(screen->top, m.top),
                        std::min(screen->right, m.right), std::min(screen->bottom, m.bottom)};
  if (card.empty()) return;
  place_guide_window(ctx, card);
}

// Right under the page, or over everything while the page's window waits for its pixels.
void show_dim_windows(const OnboardingContext& ctx, OnboardingState& s) {
  const uint64_t page = s.page_waits_paint ? 0 : guide_native_window(ctx);
  for (GuideDimWindow& dim : s.dim_windows) dim.window->show_below(page);
}

// Whether the dims cannot be see-through (no compositing manager): they show a picture of the
// screen they read, darkened.
bool dims_show_the_screen(const std::vector<GuideDimWindow>& dims) {
  return std::any_of(dims.begin(), dims.end(),
                     [](const GuideDimWindow& d) { return d.window->screen() != nullptr; });
}

// A dim that cannot be see-through shows its monitor as the screen was, darkened; the page's
// window over it cannot let it show through either, so it draws the same picture under the page
// at the dim's darkness (see step_onboarding). Nothing to draw under a compositing manager.
void give_page_the_dim_picture(const OnboardingContext& ctx, const OnboardingState& s) {
  auto id = guide_window(ctx);
  if (!id || !s.page_monitor_dim) return;
  const GuideDimWindow& dim = s.dim_windows[*s.page_monitor_dim];
  ctx.pages.platform().set_backdrop(*id, dim.window->screen(), {dim.rect.left, dim.rect.top});
}

// Whether the page's window holds a frame of its own over its whole size, as rows across it read
// back from the server show: where nothing has drawn yet it holds the screen it was mapped over,
// undimmed, or black. Pixels the screen itself shows dark tell neither apart and are left out;
// where nothing can be read or compared there is nothing to wait for.
bool page_window_drawn(const OnboardingContext& ctx, const OnboardingState& s) {
  GuideDesktop* desktop = desktop_of(ctx);
  auto id = guide_window(ctx);
  if (!desktop || !id || !s.page_monitor_dim) return true;
  const GuideDimWindow& dim = s.dim_windows[*s.page_monitor_dim];
  const std::shared_ptr<const BgraPicture> screen = dim.window->screen();
  if (!screen) return true;
  PagePlatform& platform = ctx.pages.platform();
  const ScreenRect client = platform.client_rect(*id);
  const uint64_t window = platform.native_window(*id);
  if (client.empty() || !window) return true;
  const size_t screen_size = size_t(screen->width) * screen->height * 4;
  if (screen->pixels.size() < screen_size) return true;
  int compared = 0, stale = 0, read = 0;
  for (int i = 0; i < PAGE_PIXEL_ROWS; ++i) {
    const int y = int((int64_t(client.height()) * (2 * i + 1)) / (2 * PAGE_PIXEL_ROWS));
    const std::optional<BgraPicture> row =
        desktop->window_pixels(window, {0, y, client.width(), y + 1});
    if (!row || row->pixels.size() < size_t(row->width) * 4) return true;
    const int64_t sy = int64_t(client.top) + y - dim.rect.top;
    if (sy < 0 || sy >= int64_t(screen->height)) continue;
    for (uint32_t x = 0; x < row->width; ++x) {
      const int64_t sx = int64_t(client.left) + x - dim.rect.left;
      if (sx < 0 || sx >= int64_t(screen->width)) continue;
      ++read;
      const uint8_t* was = &screen->pixels[(size_t(sy) * screen->width + size_t(sx)) * 4];
      const uint8_t* now = &row->pixels[size_t(x) * 4];
      if (was[0] + was[1] + was[2] < 120) continue;
      ++compared;
      bool same = true;
      for (int k = 0; k < 3; ++k) same = same && std::abs(was[k] - now[k]) <= 8;
      stale += same || now[0] + now[1] + now[2] < 24;
    }
  }
  if (compared * 8 < read) return true;
  return stale * 50 <= compared;
}

// A page that reported its frame is made whole under the dims; once its window's pixels show
// that frame the dims go under it, so the screen goes from the dim straight to the drawn page.
void wait_for_page_pixels(const OnboardingContext& ctx, OnboardingState& s) {
  const UiWindow* record = ctx.pages.record(GUIDE);
  if (record && !record->painted) return;
  if (record && !s.page_painted_at) {
    s.page_painted_at = ctx.now;
    // Over the page again first: a window manager may have raised it since.
    if (s.visible) show_dim_windows(ctx, s);
    clear_guide_region(ctx);
    return;
  }
  if (record && ctx.now - *s.page_painted_at < PAGE_PIXELS_WAIT && !page_window_drawn(ctx, s)) {
    return;
  }
  s.page_waits_paint = false;
  s.page_painted_at.reset();
  if (!record) return;
  clear_guide_region(ctx);
  if (s.visible) show_dim_windows(ctx, s);
}

void set_darkness(const OnboardingContext& ctx, const json& message) {
  if (!ctx.host.state) return;
  OnboardingState& s = *ctx.host.state;
  const double level = number_member(message, "darkness").value_or(0.0);
  const double ms = number_member(message, "ms").value_or(0.0);
  const json curve = message.is_object() && message.contains("curve") ? message["curve"] : json();
  s.darkness = Fade{dim_curve_from(curve), cubic_bezier_ease(s.darkness, ctx.now),
                    std::clamp(level, 0.0, 1.0), ms > 0 ? ms : 0.0, ctx.now};
}

void set_mode(const OnboardingContext& ctx, const std::string& mode) {
  if (!ctx.host.state) {
    if (mode == "stage") resume_onboarding(ctx);
    return;
  }
  OnboardingState& s = *ctx.host.state;
  if (mode != "stage") {
    release_held_picture(ctx);
    s.foreground_watch_since.reset();
    s.running_demo.reset();
    s.pending_play.reset();
    s.visibility = Fade{CURVE_EASE, cubic_bezier_ease(s.visibility, ctx.now), 0.0,
                        double(PAUSE_FADE.count()), ctx.now};
    stop_plays(ctx);
    return;
  }
  const bool was_visible = s.visible;
  const bool was_watching = s.foreground_watch_since.has_value();
  s.visibility = Fade{CURVE_EASE, 1.0, 1.0, 0.0, ctx.now};
  s.foreground_watch_since = ctx.now;
  PagePlatform& platform = ctx.pages.platform();
  const auto id = guide_window(ctx);
  // Dims shown again read the screen again; where they cannot be see-through the page's paused
  // card would be in that picture, so the page shows nothing while they read it.
  const bool reread = !was_visible && dims_show_the_screen(s.dim_windows) && id;
  if (reread) platform.set_region(*id, {0, 0, 0, 0});
  // The whole monitor again, from the card's place; where the dims read the screen, once they
  // have read it: a window made larger shows what it held at its new corner until it draws again.
  if (!reread) place_guide_window(ctx, s.stage_rect);
  if (!(was_visible && was_watching)) {
    // Topmost and active again: the window manager is asked to activate it.
    if (id) platform.show(*id, true, true);
  }
  if (reread) platform.flush();
  // Shown again, or stacked again under the page: the window manager frames the page after it
  // first shows, and may stack that frame under windows shown before.
  show_dim_windows(ctx, s);
  if (reread) {
    give_page_the_dim_picture(ctx, s);
    place_guide_window(ctx, s.stage_rect);
  }
  if (s.page_waits_paint && !s.page_painted_at) {
    if (id) platform.set_region(*id, WAITING_PAGE_REGION);
  } else {
    clear_guide_region(ctx);
  }
  if (!was_visible) {
    s.visible = true;
    s.last_alpha.reset();
  }
  resume_onboarding(ctx);
}

void dismiss_onboarding(const OnboardingContext& ctx) {
  if (!ctx.host.state) return;
  OnboardingState& s = *ctx.host.state;
  s.foreground_watch_since.reset();
  s.visibility = Fade{CURVE_WINDOW, cubic_bezier_ease(s.visibility, ctx.now), 0.0,
                      double(DISMISS_FADE.count()), ctx.now};
  if (!s.end_at) s.end_at = ctx.now + END_AFTER_DISMISS;
}

void commit_choice(const OnboardingContext& ctx, const json& message) {
  if (!ctx.host.state || ctx.host.state->replay) return;
  auto id = string_member(message, "effect");
  auto kind = id ? parse_effect_id(*id) : std::nullopt;
  if (!kind) return;
  AppSettings& s = ctx.settings;
  s.effect = *kind;
  const CatalogEffect& effect = catalog_effect(*kind);
  const std::optional<std::string> style_text = string_member(message, "style");
  const CatalogStyle& style =
      find_style(*kind, style_text ? std::optional<std::string_view>(*style_text) : std::nullopt);
  if (effect.styles.size() >= 2) s.styles[std::string(effect.id)] = std::string(style.id);
  if (auto sound = string_member(message, "sound")) {
    if (std::find(style.sounds.begin(), style.sounds.end(), *sound) != style.sounds.end()) {
      s.sounds[variant_key(*kind, style.id)] = *sound;
    }
  }
  if (ctx.host.edges.commit_settings) ctx.host.edges.commit_settings();
}

void complete_onboarding(const OnboardingContext& ctx, const json& message) {
  if (ctx.host.state && !ctx.host.state->replay) {
    ctx.settings.onboarding_completed = true;
    if (ctx.host.edges.commit_settings) ctx.host.edges.commit_settings();
    print_out(ctx, "首次设置引导已完成。");
  }
  dismiss_onboarding(ctx);
  if (string_member(message, "then").value_or("none") != "panel") return;
  if (ctx.host.edges.broadcast_state) ctx.host.edges.broadcast_state();
  if (!ctx.host.edges.open_tray_panel) return;
  if (Result<void> opened = ctx.host.edges.open_tray_panel(); !opened.ok()) {
    print_err(ctx, "打开托盘面板失败：" + opened.error());
  }
}

void set_usage_stats(const OnboardingContext& ctx, const json& message) {
  if (!ctx.host.state || ctx.host.state->replay) return;
  const bool on = bool_member(message, "on").value_or(true);
  ctx.settings.usage_stats_enabled = on;
  if (ctx.host.edges.set_usage_stats) ctx.host.edges.set_usage_stats(on);
  if (ctx.host.edges.commit_settings) ctx.host.edges.commit_settings();
}

}  // namespace

GuideDesktop* guide_desktop(OnboardingHost& host) {
  if (host.desktop || host.desktop_failed || !host.edges.make_desktop) return host.desktop.get();
  auto made = host.edges.make_desktop();
  if (made.ok()) {
    host.desktop = std::move(made).value();
  } else {
    host.desktop_failed = true;
    if (host.edges.print_err) host.edges.print_err("首次设置引导无法连接桌面：" + made.error());
  }
  return host.desktop.get();
}

double cubic_bezier_at(const CubicCurve& c, double x) {
  x = std::clamp(x, 0.0, 1.0);
  double u = x;
  for (int i = 0; i < 8; ++i) {
    const double slope = bx_slope(c, u);
    if (std::abs(slope) < 1e-6) break;
    u = std::clamp(u - (bx(c, u) - x) / slope, 0.0, 1.0);
  }
  double lo = 0.0, hi = 1.0;
  for (int i = 0; i < 20; ++i) {
    const double value = bx(c, u);
    if (std::abs(value - x) < 1e-5) break;
    if (value < x) {
      lo = u;
    } else {
      hi = u;
    }
    u = (lo + hi) / 2.0;
  }
  return by(c, u);
}

double cubic_bezier_ease(const Fade& fade, Instant now) {
  if (!(fade.duration_ms > 0.0)) return fade.to;
  const double t = fade_elapsed_ms(fade.start, now) / fade.duration_ms;
  if (t >= 1.0) return fade.to;
  return fade.from + (fade.to - fade.from) * cubic_bezier_at(fade.curve, t);
}

bool fade_running(const Fade& fade, Instant now) {
  return fade.duration_ms > 0.0 && fade_elapsed_ms(fade.start, now) < fade.duration_ms;
}

CubicCurve dim_curve_from(const json& curve) {
  if (!curve.is_array()) return CURVE_EASE;
  std::vector<double> numbers;
  for (const json& item : curve) {
    if (item.is_number()) numbers.push_back(item.get<double>());
  }
  if (numbers.size() != 4) return CURVE_EASE;
  return CubicCurve{numbers[0], numbers[1], numbers[2], numbers[3]};
}

bool is_replay_query(std::string_view query) {
  while (true) {
    const size_t amp = query.find('&');
    if (query.substr(0, amp) == "replay=1") return true;
    if (amp == std::string_view::npos) return false;
    query.remove_prefix(amp + 1);
  }
}

json css_rect_json(const ScreenRect& rect, const ScreenRect& window, double scale) {
  return json{{"x", finite_or_null((double(rect.left) - window.left) / scale)},
              {"y", finite_or_null((double(rect.top) - window.top) / scale)},
              {"w", finite_or_null((double(rect.right) - rect.left) / scale)},
              {"h", finite_or_null((double(rect.bottom) - rect.top) / scale)}};
}

std::optional<ScreenRect> css_rect_to_screen(const json& rect, const ScreenRect& window,
                                             double scale) {
  if (!rect.is_object()) return std::nullopt;
  double v[4];
  const char* keys[] = {"x", "y", "w", "h"};
  for (int i = 0; i < 4; ++i) {
    auto it = rect.find(keys[i]);
    if (it == rect.end() || !it->is_number()) return std::nullopt;
    v[i] = it->get<double>();
  }
  const int32_t left = saturate_i32(int64_t(window.left) + saturating_round_i32(v[0] * scale));
  const int32_t top = saturate_i32(int64_t(window.top) + saturating_round_i32(v[1] * scale));
  return ScreenRect{left, top, saturate_i32(int64_t(left) + saturating_round_i32(v[2] * scale)),
                    saturate_i32(int64_t(top) + saturating_round_i32(v[3] * scale))};
}

json onboarding_geometry_json(const ScreenRect& window, double scale, const ScreenRect& work,
                              const std::optional<ScreenRect>& tray) {
  json tray_json = nullptr;
  if (tray && !tray->empty() && screen_rects_overlap(*tray, window)) {
    tray_json = css_rect_json(*tray, window, scale);
  }
  return json{{"height", finite_or_null(window.height() / scale)},
              {"tray", tray_json},
              {"width", finite_or_null(window.width() / scale)},
              {"work", css_rect_json(work, window, scale)}};
}

void post_to_onboarding(const OnboardingContext& ctx, const json& message) {
  ctx.pages.post_json_to_window(GUIDE, message.dump());
}

void give_up_onboarding_play(const OnboardingContext& ctx, uint64_t token) {
  post_to_onboarding(
      ctx, json{{"ok", false}, {"play_token", token}, {"type", "onboarding_play_started"}});
  post_to_onboarding(ctx, json{{"play_token", token}, {"type", "onboarding_played"}});
}

bool resume_onboarding(const OnboardingContext& ctx) {
  if (!ctx.host.state) return false;
  const bool reduce = probe_reduce_motion(ctx);
  OnboardingState& s = *ctx.host.state;
  s.reduce_motion_probed_at = ctx.now;
  if (reduce == s.reduce_motion) return false;
  s.reduce_motion = reduce;
  post_to_onboarding(ctx, json{{"reduce_motion", reduce}, {"type", "onboarding_reduce_motion"}});
  return true;
}

json onboarding_init_json(const OnboardingContext& ctx) {
  const AppSettings& s = ctx.settings;
  const bool replay = ctx.host.state && ctx.host.state->replay;
  const bool reduce = probe_reduce_motion(ctx);
  if (ctx.host.state) {
    ctx.host.state->reduce_motion = reduce;
    ctx.host.state->reduce_motion_probed_at = ctx.now;
  }
  // A notice accepted earlier means the choice was made: the guide starts at its last step.
  const int step = replay || s.privacy_notice_version == 0 ? 1 : 3;
  return json{{"can_capture", s.capture_window_content},
              {"consented", !replay && privacy_notice_accepted(s)},
              {"geometry", geometry_json(ctx)},
              {"muted", !s.sound_enabled},
              {"reduce_motion", reduce},
              {"replay", replay},
              {"step", step},
              {"type", "onboarding_init"},
              {"usage_stats_enabled", s.usage_stats_enabled}};
}

void open_onboarding(const OnboardingContext& ctx, std::string_view query) {
  const bool replay = is_replay_query(query);
  if (guide_window(ctx)) {
    if (!replay) {
      ctx.pages.post_json_to_window(GUIDE, R"({"type":"onboarding_resume"})");
      return;
    }
    end_onboarding(ctx, true, false);
  }
  ctx.pages.hide_window(PAGE_PANEL);
  ctx.pages.hide_window(PAGE_SETTINGS);
  if (replay) ctx.pages.destroy_window(PAGE_PRIVACY);

  const OnboardingEdges& e = ctx.host.edges;
  GuideDesktop* desktop = desktop_of(ctx);
  std::vector<ScreenRect> monitors;
  if (desktop) monitors = desktop->monitor_rects();
  // The guide goes on the monitor of the tray icon where the desktop tells where that is.
  std::optional<ScreenRect> guide_rect;
  if (auto tray = e.tray_icon_rect ? e.tray_icon_rect() : std::nullopt; tray && !tray->empty()) {
    guide_rect = monitor_nearest(*tray, monitors);
  }
  if (!guide_rect && e.primary_monitor) guide_rect = e.primary_monitor();
  if (!guide_rect && !monitors.empty()) guide_rect = monitors.front();
  if (!guide_rect) guide_rect = ctx.pages.platform().monitor_at_pointer().work;
  if (monitors.empty()) monitors.push_back(*guide_rect);

  std::vector<GuideDimWindow> dims;
  if (desktop) {
    for (const ScreenRect& monitor : monitors) {
      auto made = desktop->create_dim_window(monitor);
      if (!made.ok()) continue;  // that monitor stays clear
      (*made)->set_alpha(0);
      dims.push_back(GuideDimWindow{monitor, std::move(made).value()});
    }
  }

  const bool dark = e.theme_dark && e.theme_dark(ctx.settings.appearance);
  Result<void> opened = ctx.pages.open_or_show_window(GUIDE, query, dark);
  auto id = opened.ok() ? guide_window(ctx) : std::nullopt;
  if (!id) {
    const std::string error = opened.ok() ? "引导页面窗口不见了" : opened.error();
    print_err(ctx, "打开首次设置引导失败：" + error);
    if (!opened.ok() && opened.error_code() == ErrCode::WebEngineUnavailable &&
        e.web_engine_missing) {
      e.web_engine_missing();
    }
    return;  // the dim windows go with `dims`
  }
  PagePlatform& platform = ctx.pages.platform();
  platform.set_client_rect(*id, *guide_rect);
  ctx.pages.set_window_topmost(GUIDE, true);
  const uint64_t page = platform.native_window(*id);
  // Dims that show a picture of the screen have no compositing manager to see through them, nor
  // has the page's window: it stays a pixel until its page has drawn, over the dimmed screen.
  const UiWindow* record = ctx.pages.record(GUIDE);
  const bool waits_paint = dims_show_the_screen(dims) && record && !record->painted;
  if (waits_paint) platform.set_region(*id, WAITING_PAGE_REGION);
  // Over everything while the page waits: the window manager may raise the page's window above
  // whatever is below it, and a view that has no frame shows black.
  for (GuideDimWindow& dim : dims) dim.window->show_below(waits_paint ? 0 : page);

  OnboardingState s;
  s.window_rect = s.stage_rect = *guide_rect;
  s.page_waits_paint = waits_paint;
  for (size_t i = 0; i < dims.size(); ++i) {
    if (dims[i].rect == *guide_rect) s.page_monitor_dim = i;
  }
  s.dim_windows = std::move(dims);
  give_page_the_dim_picture(ctx, s);
  s.darkness = waits_paint ? Fade{CURVE_EASE, 0.0, STAGE_DARKNESS, STAGE_DARKNESS_MS, ctx.now}
                           : Fade{CURVE_EASE, 0.0, 0.0, 0.0, ctx.now};
  s.visibility = Fade{CURVE_EASE, 1.0, 1.0, 0.0, ctx.now};
  s.reduce_motion = probe_reduce_motion(ctx);
  s.reduce_motion_probed_at = ctx.now;
  s.replay = replay;
  ctx.host.state = std::move(s);
}

void end_onboarding(const OnboardingContext& ctx, bool destroy_page, bool open_privacy) {
  stop_plays(ctx);
  std::optional<OnboardingState> state = std::exchange(ctx.host.state, std::nullopt);
  if (destroy_page) ctx.pages.destroy_window(GUIDE);
  if (!state) return;
  state->dim_windows.clear();
  const AppSettings& s = ctx.settings;
  // The notice is owed after a replay of a finished guide only; a first run's guide asks for it
  // itself.
  if (s.privacy_notice_version < CURRENT_PRIVACY_NOTICE_VERSION && open_privacy && state->replay &&
      s.onboarding_completed && ctx.host.edges.open_privacy_on_top) {
    ctx.host.edges.open_privacy_on_top();
  }
}

bool handle_onboarding_action(const OnboardingContext& ctx, const PageMessage& m) {
  if (m.label != GUIDE) return false;
  const std::string& type = m.type;
  const OnboardingEdges& e = ctx.host.edges;
  if (type == "onboarding_ready") {
    // The page has loaded, long after the window manager took its window: the dim goes right
    // under it now.
    if (ctx.host.state && ctx.host.state->visible) show_dim_windows(ctx, *ctx.host.state);
    post_to_onboarding(ctx, onboarding_init_json(ctx));
  } else if (type == "onboarding_region") {
    set_guide_region(ctx, m.body);
  } else if (type == "onboarding_dim") {
    set_darkness(ctx, m.body);
  } else if (type == "onboarding_page_dim") {
    if (ctx.host.state) {
      ctx.host.state->page_dim = true;
      ctx.host.state->last_alpha.reset();
    }
  } else if (type == "onboarding_play") {
    start_onboarding_play(ctx, m.body);
  } else if (type == "onboarding_cancel_play") {
    cancel_onboarding_play(ctx);
  } else if (type == "onboarding_prewarm") {
    prewarm_onboarding_effect(ctx, m.body);
  } else if (type == "onboarding_consent") {
    if (ctx.host.state && !ctx.host.state->replay && e.accept_privacy_notice) {
      e.accept_privacy_notice();
    }
  } else if (type == "onboarding_dismiss") {
    dismiss_onboarding(ctx);
  } else if (type == "onboarding_mode") {
    set_mode(ctx, string_member(m.body, "mode").value_or("stage"));
  } else if (type == "onboarding_tray") {
    post_to_onboarding(ctx,
                       json{{"geometry", geometry_json(ctx)}, {"type", "onboarding_geometry"}});
  } else if (type == "onboarding_commit") {
    commit_choice(ctx, m.body);
  } else if (type == "onboarding_complete") {
    complete_onboarding(ctx, m.body);
  } else if (type == "onboarding_quit") {
    if (e.quit) e.quit();
  } else if (type == "onboarding_open_motion_settings") {
    // The desktops have no one page of animation settings to open.
    print_out(ctx, "首次设置引导：桌面的动画设置没有可以打开的页面，请在系统设置里打开动画。");
  } else if (type == "onboarding_set_usage_stats") {
    set_usage_stats(ctx, m.body);
  } else if (type == "window_closed") {
    end_onboarding(ctx, false, true);
  } else {
    return false;
  }
  return true;
}

std::optional<Instant> step_onboarding(const OnboardingContext& ctx) {
  if (!ctx.host.state) return std::nullopt;
  OnboardingState& s = *ctx.host.state;
  const Instant now = ctx.now;

  const double level = cubic_bezier_ease(s.visibility, now) * cubic_bezier_ease(s.darkness, now);
  const auto alpha = uint8_t(std::clamp(std::round(level * 255.0), 0.0, 255.0));
  if (s.last_alpha != alpha) {
    s.last_alpha = alpha;
    for (size_t i = 0; i < s.dim_windows.size(); ++i) {
      const bool painted_by_page = s.page_dim && s.page_monitor_dim == i;
      s.dim_windows[i].window->set_alpha(painted_by_page ? 0 : alpha);
    }
    // The picture under the page darkens with its monitor's dim.
    if (auto id = guide_window(ctx); id && s.page_monitor_dim) {
      ctx.pages.platform().set_backdrop_dim(*id, s.page_dim ? 0 : alpha);
    }
  }

  if (s.visible && !s.foreground_watch_since && cubic_bezier_ease(s.visibility, now) <= 0.0 &&
      s.visibility.to == 0.0) {
    for (GuideDimWindow& dim : s.dim_windows) dim.window->hide();
    s.visible = false;
  }

  if (s.page_waits_paint) wait_for_page_pixels(ctx, s);

  DemoTurn demo = look_at_onboarding_demo(ctx);

  bool pause = false;
  if (s.foreground_watch_since && now - *s.foreground_watch_since >= FOREGROUND_WATCH_DELAY) {
    GuideDesktop* desktop = desktop_of(ctx);
    const std::optional<uint32_t> pid = desktop ? desktop->foreground_pid() : std::nullopt;
    if (pid && *pid != ctx.host.edges.own_pid) {
      s.foreground_watch_since.reset();
      desktop->hand_keyboard_to_front(ctx.host.edges.own_pid);
      print_out(ctx, "首次设置引导：前台换成了别的程序，收成小卡。");
      pause = true;
    }
  }
  const bool reprobe = now - s.reduce_motion_probed_at >= REDUCE_MOTION_REPROBE;
  const bool end = s.end_at && now >= *s.end_at;

  if (reprobe && resume_onboarding(ctx) && ctx.host.edges.broadcast_state) {
    ctx.host.edges.broadcast_state();
  }
  finish_onboarding_demo_turn(ctx, std::move(demo));
  if (pause) post_to_onboarding(ctx, json{{"type", "onboarding_pause"}});
  if (end) end_onboarding(ctx, true, true);

  if (!ctx.host.state) return std::nullopt;
  const OnboardingState& after = *ctx.host.state;
  std::optional<Instant> due = after.reduce_motion_probed_at + REDUCE_MOTION_REPROBE;
  auto sooner = [&](Instant at) { due = due ? std::min(*due, at) : at; };
  if (after.end_at) sooner(*after.end_at);
  if (after.foreground_watch_since) {
    sooner(std::max(*after.foreground_watch_since + FOREGROUND_WATCH_DELAY, now + FOREGROUND_POLL));
  }
  const bool moving = fade_running(after.darkness, now) || fade_running(after.visibility, now);
  // A faded backdrop is hidden on the turn after its fade ends.
  const bool to_hide = after.visible && !after.foreground_watch_since && after.visibility.to == 0.0;
  if (moving || to_hide || after.running_demo || after.pending_play) sooner(now + GUIDE_FRAME);
  if (after.page_waits_paint) {
    sooner(now + (after.page_painted_at ? PAGE_PIXELS_POLL : FOREGROUND_POLL));
  }
  return due;
}

}  // namespace bw
