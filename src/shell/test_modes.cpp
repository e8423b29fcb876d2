#include "shell/test_modes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <thread>

#include "base/json.h"
#include "settings/app_settings.h"
#include "settings/catalog.h"
#include "settings/catalog_lookup.h"
#include "settings/play_choice.h"
#include "shell/close_handling.h"

namespace bw {

TestModeChoice test_mode_choice(const LaunchOptions& options) {
  TestModeChoice c;
  if (options.effect) c.effect = static_cast<EffectKind>(*options.effect);
  c.style = options.style;
  c.sound = options.sound;
  c.mute = options.mute;
  c.benchmark = options.benchmark;
  return c;
}

WindowRect test_rect(int32_t sw, int32_t sh) {
  const auto rw = static_cast<int32_t>(std::lround(sw * 0.42));
  const auto rh = static_cast<int32_t>(std::lround(sh * 0.48));
  return WindowRect{(sw - rw) / 2, (sh - rh) / 2, (sw + rw) / 2, (sh + rh) / 2};
}

namespace {

constexpr std::chrono::milliseconds FRAME_FALLBACK_SLEEP{8};

struct Measured {
  PlayReply reply;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t frames = 0;
  double fps = 0.0;
};

PlayRequest test_request(const WindowRect& rect, EffectKind effect, std::string style, float speed,
                         bool follow) {
  PlayRequest r;
  r.kind = effect;
  r.style_id = std::move(style);
  r.window_rect = rect;
  r.cursor = CursorPos{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  r.speed = speed;
  r.slowdown = 1.0f;
  r.follow = follow;
  r.preview = true;
  return r;
}

// Frames of the running play until it ends, paced by the display.
Measured count_frames(TestOverlayEngine& engine, PlayReply reply) {
  Measured m;
  m.reply = std::move(reply);
  m.width = engine.play_surface_width();
  m.height = engine.play_surface_height();
  const auto started = engine.play_started_at();
  m.frames = 1;
  for (;;) {
    engine.pump();
    const uint64_t before = engine.frame_counter();
    const bool more = engine.tick();
    m.frames += engine.frame_counter() - before;
    if (!more) break;
    if (!engine.wait_for_frame()) std::this_thread::sleep_for(FRAME_FALLBACK_SLEEP);
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  m.fps = static_cast<double>(m.frames) / std::max(elapsed, 0.001);
  return m;
}

std::string one_decimal(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

int run_single(const TestModeChoice& choice, const AppSettings& s, TestModeEnv& env,
               TestOverlayEngine& engine, const WindowRect& rect) {
  std::ostream& out = env.out ? *env.out : std::cout;
  std::ostream& err = env.err ? *env.err : std::cerr;
  const EffectKind effect = choice.effect.value_or(s.effect);
  const std::string style = choice.style.value_or(style_for_effect(s, effect));
  const std::string sound = choice.sound.value_or(sound_for_variant(s, effect, style));
  const float speed = speed_factor_for_step(variant_speed_step(s, effect, style));
  const bool follow = follows_cursor(s, effect, style);

  auto reply = engine.play_with_recovery(test_request(rect, effect, style, speed, follow));
  if (!reply) {
    err << "试播失败：" << reply.error() << "\n";
    return 1;
  }
  if (!choice.mute && s.sound_enabled && env.sound) env.sound->play(sound, s.volume, speed, 0.0f);
  if (!engine.has_running_play()) {
    err << "试播失败：动画没有开始\n";
    return 1;
  }
  const Measured m = count_frames(engine, std::move(*reply));
  out << "试播完成：effect=" << m.reply.effect_id << " style=" << m.reply.style_id << " " << m.width
      << "x" << m.height << " frames=" << m.frames << " fps=" << one_decimal(m.fps)
      << " setup=" << one_decimal(m.reply.setup_ms) << "ms gpu=" << engine.adapter_name() << "\n";
  out.flush();
  return 0;
}

int run_benchmark(TestModeEnv& env, TestOverlayEngine& engine, const WindowRect& rect) {
  std::ostream& out = env.out ? *env.out : std::cout;
  std::ostream& err = env.err ? *env.err : std::cerr;
  // The program's own JSON writer: the adapter's name comes from the driver and need not be
  // valid UTF-8, and setup_ms is written as the single-precision value it is.
  PrettyJsonWriter w;
  w.begin_array();
  for (const CatalogEffect& e : effect_catalog()) {
    const std::string style(e.styles.front().id);
    auto reply = engine.play_with_recovery(test_request(rect, e.kind, style, 1.0f, true));
    if (reply && !engine.has_running_play()) reply = Err("动画没有开始");
    if (!reply) {
      err << "特效 " << e.id << " 压测失败: " << reply.error() << "\n";
      continue;
    }
    const Measured m = count_frames(engine, std::move(*reply));
    w.begin_object();
    w.key("effect");
    w.string_value(m.reply.effect_id);
    w.key("style");
    w.string_value(m.reply.style_id);
    w.key("width");
    w.uint_value(m.width);
    w.key("height");
    w.uint_value(m.height);
    w.key("frames");
    w.uint_value(m.frames);
    w.key("avg_fps");
    w.f64_value(m.fps);
    w.key("setup_ms");
    w.f32_value(m.reply.setup_ms);
    w.key("adapter");
    w.string_value(engine.adapter_name());
    w.key("raymarch_steps");
    w.uint_value(engine.raymarch_steps());
    w.end_object();
  }
  w.end_array();
  out << w.text() << "\n";
  out.flush();
  return 0;
}

}  // namespace

int run_test_mode(const TestModeChoice& choice, const AppSettings& settings, TestModeEnv& env) {
  std::ostream& err = env.err ? *env.err : std::cerr;
  if (!env.create_engine) {
    err << "初始化 D3D11/DirectComposition 引擎失败：没有可用的渲染引擎\n";
    return 1;
  }
  auto engine = env.create_engine(settings.gpu_quality);
  if (!engine || !*engine) {
    err << "初始化 D3D11/DirectComposition 引擎失败："
        << (engine ? std::string("没有可用的渲染引擎") : engine.error()) << "\n";
    return 1;
  }
  const WindowRect rect = test_rect(env.screen_width, env.screen_height);
  if (choice.benchmark) return run_benchmark(env, **engine, rect);
  return run_single(choice, settings, env, **engine, rect);
}

}  // namespace bw
