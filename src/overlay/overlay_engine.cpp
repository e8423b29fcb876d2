#include "overlay/overlay_engine.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>

#include "base/numeric.h"
#include "effects/effect_shaders.h"
#include "overlay/window_picture.h"
#include "render/shader_cache.h"
#include "render/warmup.h"
#include "settings/catalog_lookup.h"

namespace bw {
namespace {

constexpr char ANIMATIONS_OFF[] = "系统已关闭动画效果";
constexpr char NO_RENDER_TARGET[] = "悬浮窗缺少渲染目标";
constexpr char DEVICE_LOST_LATER[] = "显卡设备已丢失，渲染设备稍后重建";
constexpr char WARP_ONLY[] = "只建出了 WARP 软件设备，显卡可能还在重置";
// The largest window-sized picture the device makes; larger overlays present their buffers.
constexpr uint32_t MAX_PRESENT_SIDE = 16384;
// A close that comes while neither its effect nor tv is compiled (the first moments of a warm-up
// from an empty cache) waits this long for either before it plays nothing.
constexpr std::chrono::milliseconds CLOSE_SHADER_WAIT{2000};

void print_line(FILE* stream, const std::string& text) {
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

// A screen rectangle in points of the overlay's scale.
RectF points_of(ScreenRect r, float s) {
  return RectF{float(r.left) / s, float(r.top) / s,
               float(std::max<int64_t>(int64_t(r.right) - r.left, 0)) / s,
               float(std::max<int64_t>(int64_t(r.bottom) - r.top, 0)) / s};
}

std::span<const uint8_t> bytes_of(const FillUniforms& u) {
  return {reinterpret_cast<const uint8_t*>(&u), sizeof(u)};
}

void drop_pending_frames(OverlayEngine& engine, ActivePlay& play) {
  for (const PendingFrame& frame : play.pending_frames) {
    engine.device->drop_read_back(frame.ticket);
  }
  play.pending_frames.clear();
}

// Releases everything a play holds; its surface goes back to the pool.
void end_play(OverlayEngine& engine, ActivePlay& play) {
  drop_pending_frames(engine, play);
  engine.device->gpu().release_scope(play.scope);
  play.scope = 0;
  play.renderer.reset();
  play.ghost.reset();
  play.backdrop_texture = play.under_texture = 0;
  recycle_surface(engine, std::move(play.surface));
}

// Drops plays, the standby and the pool without presenting anything more.
void release_all_surfaces(OverlayEngine& engine) {
  OverlayDevice& device = *engine.device;
  for (ActivePlay& play : engine.plays) {
    drop_pending_frames(engine, play);
    device.gpu().release_scope(play.scope);
    play.renderer.reset();
    release_surface_textures(device, play.surface);
  }
  engine.plays.clear();
  if (engine.standby) release_surface_textures(device, *engine.standby);
  engine.standby.reset();
  engine.standby_play.reset();
  for (OverlaySurface& s : engine.pool) release_surface_textures(device, s);
  engine.pool.clear();
}

void fill_pool(OverlayEngine& engine) {
  while (engine.pool.size() < OVERLAY_POOL_LIMIT) {
    Result<OverlaySurface> surface =
        create_overlay_surface(*engine.device, engine.env.create_window);
    if (!surface) break;
    engine.pool.push_back(std::move(surface).value());
  }
}

std::optional<OverlaySurface> take_standby(OverlayEngine& engine) {
  std::optional<OverlaySurface> s = std::move(engine.standby);
  engine.standby.reset();
  engine.standby_play.reset();
  return s;
}

Result<OverlaySurface> take_pooled_or_new(OverlayEngine& engine) {
  if (!engine.pool.empty()) {
    OverlaySurface s = std::move(engine.pool.back());
    engine.pool.pop_back();
    return s;
  }
  settle_warm_step(engine);
  return create_overlay_surface(*engine.device, engine.env.create_window);
}

// The close-ghost fill step of one frame.
void draw_backdrop_fill(OverlayEngine& engine, ActivePlay& play) {
  if (!play.ghost) return;
  CloseGhost& ghost = *play.ghost;
  GpuDevice& gpu = engine.device->gpu();
  const float mix =
      ghost.lasting ? 1.0f : close_ghost_mix((engine.now_s() - ghost.started_s) * 1000.0);
  auto hand_over = [&] {
    // The last raw capture becomes the backdrop; later captures go straight into it.
    if (play.backdrop_texture != 0 && !ghost.last_capture.empty()) {
      (void)gpu.write_texture(play.backdrop_texture, ghost.last_capture);
    }
    play.ghost.reset();
  };
  if (mix <= 0) {
    hand_over();
    return;
  }
  ghost.uniforms.mix_amount = mix;
  if (play.backdrop_texture == 0) return;
  gpu.set_scope(play.scope);
  Result<uint32_t> pipeline = gpu.create_render_pipeline(backdrop_fill_pipeline());
  if (!pipeline) {
    engine.print_err("背景去残影通道不可用：" + pipeline.error());
    hand_over();
    return;
  }
  gpu.begin_pass(PassTarget::of_texture(play.backdrop_texture), std::nullopt);
  const uint32_t textures[] = {ghost.texture};
  gpu.draw({bytes_of(ghost.uniforms), textures, {}, *pipeline, 3, 1});
}

// Nearest-texel stretch of `src` (sw x sh) to w x h, composed over `under` when given.
std::vector<uint8_t> cpu_present_picture(const std::vector<uint8_t>& src, uint32_t sw, uint32_t sh,
                                         uint32_t w, uint32_t h,
                                         const std::vector<uint8_t>* under) {
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t sy = std::min(uint32_t(uint64_t(y) * sh / h), sh - 1);
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t sx = std::min(uint32_t(uint64_t(x) * sw / w), sw - 1);
      const uint8_t* s = &src[(size_t(sy) * sw + sx) * 4];
      uint8_t* d = &out[(size_t(y) * w + x) * 4];
      if (under) {
        const uint8_t* u = &(*under)[(size_t(y) * w + x) * 4];
        const uint32_t inv = 255u - s[3];
        for (int c = 0; c < 4; ++c) d[c] = uint8_t(std::min(255u, s[c] + (u[c] * inv + 127) / 255));
      } else {
        std::memcpy(d, s, 4);
      }
    }
  }
  return out;
}

// A hidden X window keeps nothing that is drawn into it: the picture waits until it is shown.
void deliver_picture(OverlaySurface& surface, std::vector<uint8_t> picture, uint32_t w,
                     uint32_t h) {
  if (!surface.window->visible()) {
    surface.waiting_picture = std::move(picture);
    surface.waiting_width = w;
    surface.waiting_height = h;
    return;
  }
  surface.waiting_picture.clear();
  (void)surface.window->present(picture.data(), w, h, size_t(w) * 4);
}

// The window-sized picture the frame is stretched into; false when it cannot be made. Leaves the
// surface's present scope current.
bool ensure_present_texture(GpuDevice& gpu, OverlaySurface& surface, uint32_t w, uint32_t h) {
  if (surface.present_texture != 0 && surface.present_width == w && surface.present_height == h) {
    return true;
  }
  if (surface.present_scope != 0) gpu.release_scope(surface.present_scope);
  surface.present_scope = gpu.begin_scope();
  Result<uint32_t> made =
      gpu.create_texture({w, h, TextureFormat::Bgra8, false, true}, std::nullopt);
  surface.present_texture = made ? *made : 0;
  surface.present_width = made ? w : 0;
  surface.present_height = made ? h : 0;
  return made.ok();
}

// Records what brings the frame in the surface's target to its window: stretched to the window
// on the GPU (and composed over the play's first screen picture when no compositor runs) unless
// the buffer already has the window's size.
PresentJob record_present(OverlayEngine& engine, ActivePlay& play) {
  GpuDevice& gpu = engine.device->gpu();
  OverlaySurface& surface = play.surface;
  const ScreenRect placed = surface.placed_rect;
  PresentJob job;
  job.w = uint32_t(std::max<int64_t>(int64_t(placed.right) - placed.left, 1));
  job.h = uint32_t(std::max<int64_t>(int64_t(placed.bottom) - placed.top, 1));
  const uint32_t w = job.w, h = job.h;
  job.compose = !engine.compositor() && play.under_texture != 0;
  const bool compose = job.compose;
  const bool same_size = surface.buffer.width == w && surface.buffer.height == h;
  job.fits = w <= MAX_PRESENT_SIDE && h <= MAX_PRESENT_SIDE;

  job.source = surface.target;
  job.out_w = surface.buffer.width;
  job.out_h = surface.buffer.height;
  if ((compose || !same_size) && job.fits) {
    const bool ready = ensure_present_texture(gpu, surface, w, h);
    gpu.set_scope(play.scope);
    Result<uint32_t> copy = gpu.create_render_pipeline(backdrop_fill_pipeline());
    Result<uint32_t> over = gpu.create_render_pipeline(present_over_pipeline());
    if (ready && copy && over) {
      const FillUniforms u = copy_uniforms();
      gpu.begin_pass(PassTarget::of_texture(surface.present_texture), ClearColor{});
      if (compose) {
        const uint32_t under[] = {play.under_texture};
        gpu.draw({bytes_of(u), under, {}, *copy, 3, 1});
      }
      const uint32_t frame[] = {surface.target};
      gpu.draw({bytes_of(u), frame, {}, compose ? *over : *copy, 3, 1});
      job.source = surface.present_texture;
      job.out_w = w;
      job.out_h = h;
    } else {
      job.cpu_finish = true;
    }
  } else if (compose || !same_size) {
    job.cpu_finish = true;
  }
  return job;
}

// The read-back of a recorded present into the window (stretched on the CPU when the GPU could
// not). Only a lost device is an error.
Result<void> finish_present(OverlayEngine& engine, ActivePlay& play, const PresentJob& job,
                            Result<std::vector<uint8_t>> pixels) {
  OverlaySurface& surface = play.surface;
  if (!pixels) {
    if (engine.device->device_lost()) {
      return Err("Present 失败：设备已丢失 (" + pixels.error() + ")");
    }
    return {};
  }
  if (pixels->size() < size_t(job.out_w) * job.out_h * 4) return {};
  if (job.cpu_finish && job.fits) {
    const bool under_ok = job.compose && play.under_pixels.size() == size_t(job.w) * job.h * 4;
    deliver_picture(surface,
                    cpu_present_picture(*pixels, job.out_w, job.out_h, job.w, job.h,
                                        under_ok ? &play.under_pixels : nullptr),
                    job.w, job.h);
    return {};
  }
  deliver_picture(surface, std::move(pixels).value(), job.out_w, job.out_h);
  return {};
}

Result<void> present_play(OverlayEngine& engine, ActivePlay& play, FramePresent mode) {
  OverlayDevice& device = *engine.device;
  const PresentJob job = record_present(engine, play);
  if (mode != FramePresent::Now) {
    if (Result<uint64_t> ticket = device.start_read_back(job.source)) {
      play.pending_frames.push_back({*ticket, job});
      // A device that had it at once (or had it already) shows it in this tick.
      return deliver_finished_frames(engine, play, false);
    }
    if (device.device_lost()) return Err("Present 失败：设备已丢失 (" + device.lost_reason() + ")");
  }
  return finish_present(engine, play, job, device.read_back_texture(job.source));
}

OverlayEffects with_default_effects(OverlayEffects e) {
  const OverlayEffects d = default_overlay_effects();
  if (!e.descriptor) e.descriptor = d.descriptor;
  // A test's own kind lists stand for its styles too.
  if (!e.shader_jobs && !e.style_jobs) e.style_jobs = d.style_jobs;
  if (!e.shader_jobs) e.shader_jobs = d.shader_jobs;
  if (!e.job_ready) e.job_ready = d.job_ready;
  if (!e.queue_compiles) e.queue_compiles = d.queue_compiles;
  if (!e.wait_for_compiles) e.wait_for_compiles = d.wait_for_compiles;
  return e;
}

}  // namespace

OverlayEffects default_overlay_effects() {
  OverlayEffects e;
  e.descriptor = effect_descriptor;
  e.shader_jobs = effect_shader_jobs;
  e.style_jobs = style_shader_jobs;
  e.job_ready = is_shader_job_ready;
  // A close waits for these (it plays tv meanwhile): compiled at once on every core.
  e.queue_compiles = [](const std::vector<ShaderJob>& jobs) { queue_shader_compiles(jobs, true); };
  e.wait_for_compiles = wait_for_shader_ready;
  return e;
}

OverlayEngine::~OverlayEngine() {
  settle_warm_step(*this);
  if (device) release_all_surfaces(*this);
}

double OverlayEngine::now_s() const {
  if (env.clock_s) return env.clock_s();
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void OverlayEngine::print_out(const std::string& line) const {
  if (env.print_out) {
    env.print_out(line);
  } else {
    print_line(stdout, line);
  }
}

void OverlayEngine::print_err(const std::string& line) const {
  if (env.print_err) {
    env.print_err(line);
  } else {
    print_line(stderr, line);
  }
}

bool OverlayEngine::compositor() const {
  return !env.compositor_running || env.compositor_running();
}

bool OverlayEngine::any_surface_shown() const {
  for (const ActivePlay& play : plays) {
    if (play.surface.window && play.surface.window->visible()) return true;
  }
  return false;
}

Result<std::unique_ptr<OverlayEngine>> create_overlay_engine(GpuQuality quality, OverlayEnv env) {
  register_overlay_shader_sources();
  if (!env.create_device) env.create_device = create_vulkan_overlay_device;
  env.effects = with_default_effects(std::move(env.effects));
  Result<std::unique_ptr<OverlayDevice>> device = env.create_device(quality);
  if (!device) return Err(device.error());
  std::unique_ptr<OverlayEngine> engine(new OverlayEngine());
  engine->env = std::move(env);
  engine->device = std::move(device).value();
  engine->quality = quality;
  engine->epoch_s = engine->now_s();
  fill_pool(*engine);
  return engine;
}

namespace {

bool jobs_ready(OverlayEngine& engine, const std::vector<ShaderJob>& jobs, bool queue_missing) {
  for (const ShaderJob& job : jobs) {
    if (!engine.env.effects.job_ready(job)) {
      if (queue_missing) engine.env.effects.queue_compiles(jobs);
      return false;
    }
  }
  return true;
}

}  // namespace

bool effect_shaders_ready(OverlayEngine& engine, EffectKind kind, bool queue_missing) {
  if (engine.device->compile_now()) return true;
  if (engine.ready_kinds.contains(kind)) return true;
  auto it = engine.shader_jobs.find(kind);
  if (it == engine.shader_jobs.end()) {
    it = engine.shader_jobs
             .emplace(kind,
                      engine.env.effects.shader_jobs(kind, engine.device->info().raymarch_steps))
             .first;
  }
  if (!jobs_ready(engine, it->second, queue_missing)) return false;
  engine.ready_kinds.insert(kind);
  return true;
}

bool style_shaders_ready(OverlayEngine& engine, EffectKind kind, std::string_view style,
                         bool queue_missing) {
  if (!engine.env.effects.style_jobs) return effect_shaders_ready(engine, kind, queue_missing);
  if (engine.device->compile_now() || engine.ready_kinds.contains(kind)) return true;
  std::pair<EffectKind, std::string> key{kind, std::string(find_style(kind, style).id)};
  if (engine.ready_styles.contains(key)) return true;
  auto it = engine.style_jobs.find(key);
  if (it == engine.style_jobs.end()) {
    it = engine.style_jobs
             .emplace(key, engine.env.effects.style_jobs(kind, key.second,
                                                         engine.device->info().raymarch_steps))
             .first;
  }
  if (!jobs_ready(engine, it->second, queue_missing)) return false;
  engine.ready_styles.insert(std::move(key));
  return true;
}

std::pair<RectF, float> effect_overlay_bounds(OverlayEngine& engine, const EffectDescriptor& d,
                                              EffectKind kind, const CatalogStyle& style,
                                              ScreenRect r, bool follow) {
  MonitorInfo monitor{FALLBACK_MONITOR_RECT, 1.0f};
  if (engine.standby_monitor && engine.standby_monitor->first == r) {
    monitor = engine.standby_monitor->second;
  } else if (engine.env.monitor_for_rect) {
    monitor = engine.env.monitor_for_rect(r);
  }
  const float s = std::max(monitor.scale, 1.0f);
  const BoundsInput input{points_of(r, s), points_of(monitor.rect, s),
                          follow && style.follow_cursor};
  return {d.bounds(kind, style, input), s};
}

ScreenRect overlay_pixel_rect(RectF r, float s) {
  return {saturating_round_i32(double(r.x) * s), saturating_round_i32(double(r.y) * s),
          saturating_round_i32((double(r.x) + r.width) * s),
          saturating_round_i32((double(r.y) + r.height) * s)};
}

namespace {

struct PlayableEffect {
  EffectKind kind;
  const EffectDescriptor* descriptor;
  bool follow;
};

// The asked effect once its shaders are ready; for a close (not a preview) whose effect still
// compiles, the TV in its place. When neither is ready a close waits a while for whichever is
// ready first (its own shaders compile on every core meanwhile); an error otherwise.
Result<PlayableEffect> playable_effect(OverlayEngine& engine, const PlayRequest& request) {
  const EffectKind kind = request.kind;
  const EffectDescriptor* descriptor = engine.env.effects.descriptor(kind);
  if (!descriptor) return Err("特效 " + std::string(effect_id(kind)) + " 在此版本中不可用");
  const bool tv_stands_in =
      kind != EffectKind::Tv && !request.preview && engine.env.effects.descriptor(EffectKind::Tv);
  const auto until = std::chrono::steady_clock::now() + CLOSE_SHADER_WAIT;
  for (;;) {
    if (style_shaders_ready(engine, kind, request.style_id)) {
      ++engine.play_counter;
      return PlayableEffect{kind, descriptor, request.follow};
    }
    if (tv_stands_in && style_shaders_ready(engine, EffectKind::Tv,
                                            find_style(EffectKind::Tv, request.style_id).id)) {
      engine.print_out(std::string(effect_id(kind)) + " 的着色器仍在后台编译，这次关窗先播老电视");
      ++engine.play_counter;
      return PlayableEffect{EffectKind::Tv, engine.env.effects.descriptor(EffectKind::Tv), false};
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (request.preview || left.count() <= 0 || !engine.env.effects.wait_for_compiles ||
        !engine.env.effects.wait_for_compiles(left))
      break;
  }
  return Err(std::string(effect_id(kind)) + "：" + SHADERS_STILL_COMPILING);
}

// The standby surface when it was prepared for this close at this place, with the play made
// ready with it, else a pooled or new one (a standby prepared for another close stays ready for
// it).
Result<OverlaySurface> play_surface(OverlayEngine& engine, std::optional<uint64_t> standby_key,
                                    ScreenRect rect, OverlayPath& path,
                                    std::optional<EffectParams>& ready) {
  path = OverlayPath::Fresh;
  if (engine.standby && standby_key && engine.standby_key == *standby_key) {
    if (engine.standby->placed_rect == rect) {
      path = OverlayPath::Standby;
      ready = std::move(engine.standby_play);
    }
    return std::move(*take_standby(engine));
  }
  return take_pooled_or_new(engine);
}

// The seed of the play numbered `counter` drawn at engine time `t`.
uint64_t play_seed(const OverlayEngine& engine, double t, uint64_t counter) {
  const uint64_t nanos = uint64_t(std::max(t - engine.epoch_s, 0.0) * 1e9);
  return nanos ^ std::rotl(counter, 32);
}

// What a play's params hold that its random inputs may depend on: the rectangles, the render
// scale, the effect and its style.
EffectParams placed_params(const OverlayEngine& engine, EffectKind kind, const CatalogStyle& style,
                           ScreenRect window_rect, RectF bounds, float s,
                           const OverlaySurface& surface) {
  EffectParams params;
  params.overlay_rect = {0, 0, bounds.width, bounds.height};
  const RectF w = points_of(window_rect, s);
  params.window_rect = {w.x - bounds.x, w.y - bounds.y, w.width, w.height};
  params.style = &style;
  params.render_scale = float(surface.buffer.width) / std::max(bounds.width, 1.0f);
  params.raymarch_steps = engine.device->info().raymarch_steps;
  params.kind = kind;
  params.deterministic = false;
  return params;
}

// Whether random inputs made for `made` serve a play with `params`.
bool same_random_basis(const EffectParams& made, const EffectParams& params) {
  return made.kind == params.kind && made.style && params.style &&
         made.style->id == params.style->id && made.overlay_rect == params.overlay_rect &&
         made.window_rect == params.window_rect && made.render_scale == params.render_scale &&
         made.deterministic == params.deterministic;
}

// The play's params: the seed and random inputs made with the standby when they serve it, else a
// seed drawn now (the effect then makes its inputs in its prepare).
EffectParams play_params(const OverlayEngine& engine, const PlayRequest& request,
                         const PlayableEffect& chosen, const CatalogStyle& style, RectF bounds,
                         float s, const OverlaySurface& surface, double t0,
                         const std::optional<EffectParams>& ready) {
  EffectParams params =
      placed_params(engine, chosen.kind, style, request.window_rect, bounds, s, surface);
  if (ready && same_random_basis(*ready, params)) {
    params.seed = ready->seed;
    params.random_inputs = ready->random_inputs;
  } else {
    params.seed = play_seed(engine, t0, engine.play_counter);
  }
  params.snapshot = request.snapshot.get();
  params.cursor =
      PointF{float(request.cursor.x) / s - bounds.x, float(request.cursor.y) / s - bounds.y};
  params.follow = chosen.follow;
  params.preview = request.preview;
  return params;
}

// Draws the next play's seed and makes its random inputs for the standby, unless the ones kept
// already serve it.
void prepare_standby_play(OverlayEngine& engine, const EffectDescriptor& descriptor,
                          const PrepareTarget& target, const CatalogStyle& style, RectF bounds,
                          float s) {
  EffectParams params =
      placed_params(engine, target.kind, style, target.window_rect, bounds, s, *engine.standby);
  if (engine.standby_play && same_random_basis(*engine.standby_play, params)) return;
  params.seed = play_seed(engine, engine.now_s(), engine.play_counter + 1);
  params.follow = target.follow;
  if (descriptor.random_inputs) params.random_inputs = descriptor.random_inputs(params);
  engine.standby_play = std::move(params);
}

// The textures a play draws over besides its surface: the backdrop its effect bends, the close
// ghost of a real close and, without a compositor, the screen under the overlay. `stood_in`: the
// window's stand-in showed its picture at its place when the screen was read.
void add_play_textures(OverlayEngine& engine, ActivePlay& play, const PlayRequest& request,
                       ScreenRect rect, double t0, bool stood_in) {
  GpuDevice& gpu = engine.device->gpu();
  const uint32_t pw = uint32_t(std::max<int64_t>(int64_t(rect.right) - rect.left, 1));
  const uint32_t ph = uint32_t(std::max<int64_t>(int64_t(rect.bottom) - rect.top, 1));
  if (play.renderer->needs_backdrop()) {
    Result<uint32_t> backdrop =
        gpu.create_texture({pw, ph, TextureFormat::Bgra8, false, true}, std::nullopt);
    if (backdrop) {
      play.backdrop_texture = *backdrop;
      gpu.begin_pass(PassTarget::of_texture(*backdrop), ClearColor{});
    }
  }
  // Under a running compositor the desktop shows through the overlay and the closed window is
  // not drawn on: the ghost fill is only wanted for the backdrop picture an effect reads. A
  // preview with a window's picture (the guide's demo) closes a window that still draws when the
  // screen is read, and a close read its stand-in's picture there; without a compositor every
  // frame is composed over that read, so the fill stays over its place for the whole play. So it
  // does in the backdrop where the window's picture still showed when it was read. Where nothing
  // reads the screen (a compositor, an effect without a backdrop) the picture is never read and
  // wants no fill: reading and mipmapping the screen would only delay the first frame.
  const bool reads_screen = !engine.compositor() || play.backdrop_texture != 0;
  const bool demo_over_screen = request.preview && request.snapshot && !engine.compositor();
  const bool picture_read = (stood_in || request.window_still_shown) && reads_screen;
  if (demo_over_screen || picture_read || (!request.preview && reads_screen)) {
    play.ghost = create_close_ghost(gpu, rect, request.window_rect, play.scale, t0);
    if (play.ghost) play.ghost->lasting = demo_over_screen || picture_read;
  }
  if (!engine.compositor()) {
    Result<uint32_t> under =
        gpu.create_texture({pw, ph, TextureFormat::Bgra8, false, false}, std::nullopt);
    if (under) play.under_texture = *under;
  }
}

// The screen under the overlay has to be read before the overlay shows (X11 reads our own windows
// too) when the effect bends it, and without a compositor, where every frame is composed over it.
bool reads_screen(const OverlayEngine& engine, const EffectDescriptor& d, EffectKind kind,
                  const CatalogStyle& style, bool preview) {
  return !engine.compositor() || (d.reads_backdrop && d.reads_backdrop(kind, style, preview));
}

// Shows the closed window's picture at its place on the play's surface, at once: see-through
// around it under a compositor, over the screen read before the show without one. False when
// there is no picture to show (the effect's first frame is then the first thing shown).
bool show_window_picture(OverlayEngine& engine, OverlaySurface& surface, const PlayRequest& request,
                         ScreenRect rect, const std::optional<BgraPicture>& screen) {
  if (!request.snapshot) return false;
  const bool opaque = !engine.compositor();
  if (opaque && !screen) return false;
  std::optional<PlacedPicture> picture = window_picture_in_overlay(
      *request.snapshot, request.window_rect, rect, opaque ? &*screen : nullptr);
  if (!picture) return false;
  show_surface(surface);
  surface.waiting_picture.clear();
  (void)surface.window->present_at(picture->at, picture->pixels.data(), picture->width,
                                   picture->height, size_t(picture->width) * 4);
  return true;
}

// The first pictures of the screen, taken before the surface is shown: read now, or, when the
// window's picture is already shown, from what was read before it (`read_before_show`).
void capture_first_pictures(OverlayEngine& engine, ActivePlay& play, ScreenRect rect,
                            const std::optional<BgraPicture>* read_before_show) {
  std::vector<CaptureRequest> captures;
  if (play.ghost) {
    captures.push_back({play.ghost->texture, rect, true, &play.ghost->last_capture});
  } else if (play.backdrop_texture != 0) {
    captures.push_back({play.backdrop_texture, rect, true, nullptr});
  }
  if (play.under_texture != 0) {
    captures.push_back({play.under_texture, rect, true, &play.under_pixels});
  }
  if (read_before_show) {
    if (!*read_before_show) return;
    for (CaptureRequest& request : captures) {
      (void)fill_capture(engine.device->gpu(), **read_before_show, request);
    }
    return;
  }
  if (engine.env.capture && !captures.empty()) {
    capture_backdrop(engine.capture, engine.device->gpu(), *engine.env.capture, captures, false,
                     engine.now_s());
  }
}

// A hidden window keeps no picture: the first frame drawn while it was hidden goes in now.
void show_play_surface(OverlaySurface& surface) {
  show_surface(surface);
  if (surface.waiting_picture.empty()) return;
  (void)surface.window->present(surface.waiting_picture.data(), surface.waiting_width,
                                surface.waiting_height, size_t(surface.waiting_width) * 4);
  surface.waiting_picture.clear();
}

}  // namespace

PlayResult start_play(OverlayEngine& engine, const PlayRequest& request,
                      std::optional<uint64_t> standby_key) {
  const double t0 = engine.now_s();
  OverlayDevice& device = *engine.device;
  GpuDevice& gpu = device.gpu();
  // The closing window's stand-in shows its picture at its place already: the play leaves it
  // there until its first frame is up, and takes it down however it ends. A picture that came
  // up after it was asked (the stand-in judged the close later) goes then too.
  StandIn* const stand_in = engine.env.stand_in;
  const bool stood_in = stand_in && standby_key && stand_in->shows_for(*standby_key);
  struct TakeDownAtEnd {
    StandIn* stand_in;
    uint64_t window;
    ~TakeDownAtEnd() {
      if (stand_in) stand_in->take_down(window);
    }
  } take_down_at_end{standby_key ? stand_in : nullptr, standby_key.value_or(0)};

  if (engine.env.animations_enabled && !engine.env.animations_enabled()) {
    if (std::optional<OverlaySurface> s = take_standby(engine))
      recycle_surface(engine, std::move(*s));
    return Err(ANIMATIONS_OFF);
  }

  Result<PlayableEffect> chosen = playable_effect(engine, request);
  if (!chosen) {
    if (standby_key && engine.standby && engine.standby_key == *standby_key) {
      recycle_surface(engine, std::move(*take_standby(engine)));
    }
    return Err(chosen.error());
  }
  const EffectKind kind = chosen->kind;
  const EffectDescriptor& descriptor = *chosen->descriptor;
  const CatalogStyle& style = find_style(kind, request.style_id);

  const auto [bounds, scale] =
      effect_overlay_bounds(engine, descriptor, kind, style, request.window_rect, chosen->follow);
  const ScreenRect rect = overlay_pixel_rect(bounds, scale);

  OverlayPath path = OverlayPath::Fresh;
  std::optional<EffectParams> ready;
  Result<OverlaySurface> surface = play_surface(engine, standby_key, rect, path, ready);
  if (!surface) return Err(surface.error());

  // The window's picture goes up before the effect is prepared and drawn, which on a CPU device
  // takes tens of milliseconds, and before the device is used at all: a warm-up step may be
  // using it on its own thread.
  place_surface_window(*surface, rect);
  std::optional<BgraPicture> screen;
  const bool read_screen = request.snapshot && engine.env.capture &&
                           reads_screen(engine, descriptor, kind, style, request.preview);
  if (read_screen) screen = engine.env.capture->capture_screen_rect(rect);
  const bool pictured = !stood_in && show_window_picture(engine, *surface, request, rect, screen);
  std::optional<float> picture_ms;
  if (pictured) picture_ms = float((engine.now_s() - t0) * 1000.0);
  if (stood_in) picture_ms = 0.0f;

  settle_warm_step(engine);
  drop_warm_read_back(engine);
  if (Result<void> placed = place_surface(device, *surface, rect, device.info().render_scale);
      !placed) {
    recycle_surface(engine, std::move(*surface));
    return Err(placed.error());
  }

  const EffectParams params =
      play_params(engine, request, *chosen, style, bounds, scale, *surface, t0, ready);
  ActivePlay play;
  play.scope = gpu.begin_scope();
  const uint64_t misses = gpu.shader_misses();
  Result<std::unique_ptr<EffectRenderer>> prepared = descriptor.prepare(gpu, params);
  if (!prepared) {
    if (gpu.shader_misses() != misses) {
      engine.ready_kinds.erase(kind);
      engine.ready_styles.erase({kind, std::string(style.id)});
    }
    gpu.release_scope(play.scope);
    recycle_surface(engine, std::move(*surface));
    return Err(prepared.error());
  }
  play.renderer = std::move(prepared).value();
  play.surface = std::move(*surface);
  play.play_token = request.play_token;
  play.overlay_rect = bounds;
  play.scale = scale;
  add_play_textures(engine, play, request, rect, t0, stood_in);

  const double lead = request.preview ? 0.0 : double(descriptor.lead_in_ms(kind, style));
  play.duration_ms = std::max(double(play.renderer->duration_ms()), 1.0);
  play.timeline = make_play_timeline(request.speed, request.slowdown, play.duration_ms);
  play.time_ms = lead;
  play.wall_ms = play.timeline.wall_ms_for(lead);
  play.last_tick = engine.now_s();

  capture_first_pictures(engine, play, rect, pictured || (stood_in && screen) ? &screen : nullptr);
  draw_backdrop_fill(engine, play);
  // The window's picture only stands in until the effect can draw: the first frame goes up as
  // soon as it is drawn, even within the picture's screen frame, as waiting for the next one cost
  // most of a frame for nothing the user could see.
  Result<void> first = render_play_frame(engine, play, play.time_ms, FramePresent::Now);
  if (!first) {
    drop_pending_frames(engine, play);
    gpu.release_scope(play.scope);
    play.renderer.reset();
    recycle_surface(engine, std::move(play.surface));
    return Err(first.error());
  }

  if (request.play_token) stop_token_plays(engine);
  show_play_surface(play.surface);

  PlayReply reply;
  reply.effect_id = std::string(effect_id(kind));
  reply.style_id = std::string(style.id);
  reply.setup_ms = float((engine.now_s() - t0) * 1000.0);
  reply.picture_ms = picture_ms;
  reply.stood_in = stood_in;
  reply.sound_lead_ms = request.preview ? 0.0f : descriptor.sound_lead_ms(kind, style);
  reply.path = path;
  engine.plays.push_back(std::move(play));
  return reply;
}

Result<void> render_play_frame(OverlayEngine& engine, ActivePlay& play, double time_ms,
                               FramePresent present) {
  OverlayDevice& device = *engine.device;
  GpuDevice& gpu = device.gpu();
  if (play.surface.target == 0) return Err(NO_RENDER_TARGET);
  gpu.set_scope(play.scope);
  if (Result<void> bound = device.set_output_texture(play.surface.target); !bound) {
    return Err(NO_RENDER_TARGET);
  }

  FrameInput frame;
  if (engine.env.cursor_position) {
    if (std::optional<ScreenPoint> c = engine.env.cursor_position()) {
      frame.cursor = PointF{float(c->x) / play.scale - play.overlay_rect.x,
                            float(c->y) / play.scale - play.overlay_rect.y};
    }
  }
  frame.has_backdrop = play.backdrop_texture != 0;
  frame.backdrop_texture = play.backdrop_texture;
  frame.time_ms = float(time_ms);
  Result<void> drawn = play.renderer->draw(gpu, frame);

  if (drawn && play.ghost && !engine.compositor()) {
    if (Result<uint32_t> underlay = gpu.create_render_pipeline(close_underlay_pipeline());
        underlay) {
      gpu.begin_pass(PassTarget::output(), std::nullopt);
      const uint32_t textures[] = {play.ghost->texture};
      gpu.draw({bytes_of(play.ghost->uniforms), textures, {}, *underlay, 3, 1});
    }
  }
  device.clear_output();
  Result<void> presented;
  if (drawn) presented = present_play(engine, play, present);
  ++engine.frame_counter;
  if (!drawn) return drawn;
  return presented;
}

Result<void> deliver_finished_frames(OverlayEngine& engine, ActivePlay& play, bool wait) {
  std::optional<std::pair<PresentJob, Result<std::vector<uint8_t>>>> newest;
  while (!play.pending_frames.empty()) {
    std::optional<Result<std::vector<uint8_t>>> pixels =
        engine.device->take_read_back(play.pending_frames.front().ticket, wait);
    if (!pixels) break;
    newest.emplace(play.pending_frames.front().job, std::move(*pixels));
    play.pending_frames.pop_front();
  }
  if (!newest) return {};
  return finish_present(engine, play, newest->first, std::move(newest->second));
}

bool tick_overlay(OverlayEngine& engine) {
  if (engine.plays.empty()) return false;
  settle_warm_step(engine);
  std::vector<CaptureRequest> captures;
  for (ActivePlay& play : engine.plays) {
    if (play.finished) continue;
    if (play.ghost) {
      captures.push_back(
          {play.ghost->texture, play.surface.placed_rect, false, &play.ghost->last_capture});
    } else if (play.backdrop_texture != 0) {
      captures.push_back({play.backdrop_texture, play.surface.placed_rect, false, nullptr});
    }
  }
  if (engine.env.capture && !captures.empty()) {
    capture_backdrop(engine.capture, engine.device->gpu(), *engine.env.capture, captures,
                     engine.any_surface_shown(), engine.now_s());
  }

  const double now = engine.now_s();
  for (size_t i = 0; i < engine.plays.size();) {
    ActivePlay& play = engine.plays[i];
    if (!play.finished) {
      const double dt = std::max(now - play.last_tick, 0.0);
      play.last_tick = now;
      play.wall_ms += std::min(dt, MAX_FRAME_STEP_S) * 1000.0;
      play.time_ms = play.timeline.effect_ms(play.wall_ms);
      const bool last = play.time_ms >= double(play.renderer->duration_ms());
      Result<void> drawn = deliver_finished_frames(engine, play, false);
      // A device two frames behind gets no third one, except the last frame, which waits.
      if (drawn && play.pending_frames.size() >= MAX_PENDING_FRAMES && last) {
        drawn = deliver_finished_frames(engine, play, true);
      }
      if (drawn && play.pending_frames.size() < MAX_PENDING_FRAMES) {
        draw_backdrop_fill(engine, play);
        drawn = render_play_frame(engine, play, play.time_ms, FramePresent::Overlapped);
      }
      if (!drawn || last) play.finished = now;
      ++i;
    } else if (now - *play.finished >= FINISH_GRACE_S - 1e-9) {
      end_play(engine, play);
      engine.plays.erase(engine.plays.begin() + ptrdiff_t(i));
    } else {
      // The last frame reaches the window during the grace time.
      if (!deliver_finished_frames(engine, play, false)) drop_pending_frames(engine, play);
      ++i;
    }
  }
  return !engine.plays.empty();
}

bool stop_token_plays(OverlayEngine& engine) {
  settle_warm_step(engine);
  bool ended = false;
  for (size_t i = 0; i < engine.plays.size();) {
    if (engine.plays[i].play_token) {
      end_play(engine, engine.plays[i]);
      engine.plays.erase(engine.plays.begin() + ptrdiff_t(i));
      ended = true;
    } else {
      ++i;
    }
  }
  return ended;
}

PlayResult play_with_recovery(OverlayEngine& engine, const PlayRequest& request,
                              std::optional<uint64_t> standby_key) {
  // With a warm-up step in hand the device is its own until the play has shown the window's
  // picture; a loss it meets fails the play's first frame, and the play is tried again below.
  if (!engine.warmup.in_hand && engine.device->device_lost() && !rebuild_overlay_device(engine)) {
    return Err(DEVICE_LOST_LATER);
  }
  PlayResult first = start_play(engine, request, standby_key);
  if (first || !engine.device->device_lost()) return first;
  engine.print_err("起播时显卡设备丢失：" + first.error());
  if (rebuild_overlay_device(engine)) return start_play(engine, request, std::nullopt);
  return first;
}

bool rebuild_overlay_device(OverlayEngine& engine) {
  settle_warm_step(engine);
  const double now = engine.now_s();
  if (engine.retry_after_s && now < *engine.retry_after_s) return false;
  const std::string reason = engine.device->lost_reason();
  release_all_surfaces(engine);

  Result<std::unique_ptr<OverlayDevice>> created = engine.env.create_device(engine.quality);
  const uint32_t m = engine.rebuild_failures;
  std::string error;
  if (!created) {
    error = created.error();
  } else if ((*created)->info().is_warp && !engine.device->info().is_warp && m < 3) {
    error = WARP_ONLY;
  } else {
    (*created)->set_compile_now(engine.device->compile_now());
    engine.device = std::move(created).value();
    engine.rebuild_count += 1;
    engine.rebuild_failures = 0;
    engine.retry_after_s.reset();
    engine.frame_counter = 0;
    engine.capture = {};
    engine.warmup = {};
    engine.print_out("显卡设备已丢失（" + reason + "），渲染设备已重建（第 " +
                     std::to_string(engine.rebuild_count) + " 次，" +
                     engine.device->info().adapter_name +
                     (engine.device->info().is_warp ? "，WARP" : "") + "）");
    fill_pool(engine);
    return true;
  }
  engine.rebuild_failures = m + 1;
  const int delay = std::min(1 << std::min<uint32_t>(m, 6), 60);
  engine.retry_after_s = now + delay;
  engine.print_err("显卡设备已丢失（" + reason + "），重建渲染设备失败：" + error + "，" +
                   std::to_string(delay) + " 秒后再试");
  return false;
}

void recycle_surface(OverlayEngine& engine, OverlaySurface surface) {
  settle_warm_step(engine);
  if (surface.window) surface.window->hide();
  surface.waiting_picture = {};
  (void)resize_surface_buffers(*engine.device, surface, SURFACE_MIN_BUFFER, SURFACE_MIN_BUFFER);
  if (engine.pool.size() >= OVERLAY_POOL_LIMIT || !surface.window) {
    release_surface_textures(*engine.device, surface);
    return;
  }
  engine.pool.push_back(std::move(surface));
}

void cancel_standby(OverlayEngine& engine) {
  if (engine.env.stand_in) engine.env.stand_in->stand_for(0);
  engine.standby_monitor.reset();
  if (std::optional<OverlaySurface> s = take_standby(engine))
    recycle_surface(engine, std::move(*s));
}

void prepare_standby(OverlayEngine& engine, const PrepareTarget& target) {
  settle_warm_step(engine);
  const bool animations = !engine.env.animations_enabled || engine.env.animations_enabled();
  // No play would take a picture left where a window closed: none is kept.
  if (!animations && engine.env.stand_in) engine.env.stand_in->stand_down();
  if (!animations || target.window_rect.empty()) {
    cancel_standby(engine);
    return;
  }
  if (engine.device->device_lost() && !rebuild_overlay_device(engine)) {
    if (engine.env.stand_in) engine.env.stand_in->stand_down();
    return;
  }
  if (engine.env.stand_in) {
    if (target.stand_in) {
      engine.env.stand_in->stand_for(target.window_key);
    } else {
      engine.env.stand_in->no_picture_of(target.window_key);
    }
  }
  const EffectDescriptor* descriptor = engine.env.effects.descriptor(target.kind);
  if (!descriptor) return;
  want_warm_style(engine, target.kind, target.style_id);
  const CatalogStyle& style = find_style(target.kind, target.style_id);
  // Asked afresh at each prepare: the window may have moved to another monitor.
  engine.standby_monitor.reset();
  if (engine.env.monitor_for_rect) {
    engine.standby_monitor.emplace(target.window_rect,
                                   engine.env.monitor_for_rect(target.window_rect));
  }
  const auto [bounds, scale] = effect_overlay_bounds(engine, *descriptor, target.kind, style,
                                                     target.window_rect, target.follow);
  const ScreenRect rect = overlay_pixel_rect(bounds, scale);

  std::optional<OverlaySurface> surface;
  if (engine.standby) {
    if (engine.standby_key == target.window_key && engine.standby->placed_rect == rect) {
      prepare_standby_play(engine, *descriptor, target, style, bounds, scale);
      return;
    }
    surface = take_standby(engine);
  } else {
    Result<OverlaySurface> taken = take_pooled_or_new(engine);
    if (!taken) return;
    surface = std::move(taken).value();
  }
  if (Result<void> placed =
          place_surface(*engine.device, *surface, rect, engine.device->info().render_scale);
      !placed) {
    recycle_surface(engine, std::move(*surface));
    return;
  }
  // The stretch's window-sized picture is made now, not when the window closes.
  const uint32_t w = uint32_t(std::max<int64_t>(int64_t(rect.right) - rect.left, 1));
  const uint32_t h = uint32_t(std::max<int64_t>(int64_t(rect.bottom) - rect.top, 1));
  if ((surface->buffer.width != w || surface->buffer.height != h) && w <= MAX_PRESENT_SIDE &&
      h <= MAX_PRESENT_SIDE) {
    GpuDevice& gpu = engine.device->gpu();
    (void)ensure_present_texture(gpu, *surface, w, h);
    gpu.set_scope(0);
  }
  engine.standby = std::move(surface);
  engine.standby_key = target.window_key;
  prepare_standby_play(engine, *descriptor, target, style, bounds, scale);
}

uint64_t current_play_token(const OverlayEngine& engine) {
  for (auto it = engine.plays.rbegin(); it != engine.plays.rend(); ++it) {
    if (it->play_token) return *it->play_token;
  }
  return 0;
}

void drop_overlay_engine(std::unique_ptr<OverlayEngine> engine) {
  if (!engine) return;
  settle_warm_step(*engine);
  release_all_surfaces(*engine);
  engine.reset();
}

}  // namespace bw
