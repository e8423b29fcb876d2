// A close that takes the standby surface plays with the seed and the random inputs made with it,
// and draws on lavapipe exactly what a play given that seed draws without a standby.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "effects/confetti.h"
#include "effects/mower.h"
#include "effects/tv.h"
#include "gpu_test_support.h"
#include "overlay/overlay_engine.h"
#include "support/overlay_fakes.h"

namespace bw {
namespace {

// What the recording prepare saw, and the seed it hands the real prepare in place of the drawn one.
struct Recorded {
  std::optional<EffectParams> params;
  std::optional<uint64_t> forced_seed;
};
Recorded& recorded() {
  static Recorded r;
  return r;
}

Result<std::unique_ptr<EffectRenderer>> recording_prepare(GpuDevice& gpu,
                                                          const EffectParams& params) {
  recorded().params = params;
  EffectParams p = params;
  if (recorded().forced_seed) p.seed = *recorded().forced_seed;
  return effect_descriptor(params.kind)->prepare(gpu, p);
}

const EffectDescriptor* recording_descriptor(EffectKind kind) {
  static const std::array<EffectDescriptor, EFFECT_KIND_COUNT> wrapped = [] {
    std::array<EffectDescriptor, EFFECT_KIND_COUNT> all{};
    for (int k = 0; k < EFFECT_KIND_COUNT; ++k) {
      if (const EffectDescriptor* d = effect_descriptor(EffectKind(k))) {
        all[size_t(k)] = *d;
        all[size_t(k)].prepare = recording_prepare;
      }
    }
    return all;
  }();
  return wrapped[size_t(kind)].prepare ? &wrapped[size_t(kind)] : nullptr;
}

constexpr ScreenRect WINDOW{140, 90, 460, 330};
constexpr std::array<double, 3> LATER_MS = {150, 420, 560};

// A picture with something in every corner, so each part of a play shows.
std::shared_ptr<const WindowSnapshot> window_picture() {
  const uint32_t w = uint32_t(WINDOW.width()), h = uint32_t(WINDOW.height());
  auto s = std::make_shared<WindowSnapshot>();
  s->width = w;
  s->height = h;
  s->pixels.resize(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &s->pixels[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x * 255 / w);
      p[1] = uint8_t(y * 255 / h);
      p[2] = uint8_t((x / 16 + y / 16) % 2 ? 220 : 40);
      p[3] = 255;
    }
  }
  return s;
}

// An engine on lavapipe with windows that keep their last picture and a clock the test moves.
struct LavapipeOverlay {
  double clock = 100.0;
  std::shared_ptr<test::WindowLog> windows = std::make_shared<test::WindowLog>();
  std::unique_ptr<OverlayEngine> engine;

  LavapipeOverlay() {
    test::use_test_shader_cache();
    windows->keep_pictures = true;
    OverlayEnv env;
    env.create_window = [this]() -> Result<std::unique_ptr<OverlayWindow>> {
      return std::unique_ptr<OverlayWindow>(std::make_unique<test::FakeOverlayWindow>(windows));
    };
    env.monitor_for_rect = [](ScreenRect) { return MonitorInfo{{0, 0, 800, 560}, 1.0f}; };
    env.clock_s = [this] { return clock; };
    env.effects.descriptor = recording_descriptor;
    env.print_out = [](const std::string&) {};
    auto made = create_overlay_engine(GpuQuality::High, std::move(env));
    EXPECT_TRUE(made) << (made ? "" : made.error());
    if (made) {
      engine = std::move(made).value();
      engine->device->set_compile_now(true);
    }
  }
  ~LavapipeOverlay() { drop_overlay_engine(std::move(engine)); }

  // The first picture of the play and those at LATER_MS.
  std::vector<std::vector<uint8_t>> frames() {
    std::vector<std::vector<uint8_t>> out = {windows->last_picture};
    for (double t : LATER_MS) {
      EXPECT_TRUE(render_play_frame(*engine, engine->plays.at(0), t));
      out.push_back(windows->last_picture);
    }
    return out;
  }
};

struct StandbyCase {
  EffectKind kind;
  const char* style;
  // The random inputs the play's renderer draws from.
  const PlayRandomInputs* (*inputs_of)(const EffectRenderer&);
};

const PlayRandomInputs* tv_inputs(const EffectRenderer& r) {
  return static_cast<const TvRenderer&>(r).timeline.get();
}
const PlayRandomInputs* mower_inputs(const EffectRenderer& r) {
  return static_cast<const MowerRenderer&>(r).timeline.get();
}
const PlayRandomInputs* popcorn_inputs(const EffectRenderer& r) {
  return static_cast<const ConfettiRenderer&>(r).popcorn->motion.get();
}

PlayRequest close_request(const StandbyCase& c) {
  PlayRequest request;
  request.kind = c.kind;
  request.style_id = c.style;
  request.window_rect = WINDOW;
  request.snapshot = window_picture();
  return request;
}

TEST(StandbyPlayFrames, TakingTheStandbyDrawsWhatThatSeedDrawsWithoutIt) {
  for (const StandbyCase& c : {StandbyCase{EffectKind::Tv, "default", tv_inputs},
                               StandbyCase{EffectKind::Mower, "default", mower_inputs},
                               StandbyCase{EffectKind::Confetti, "popcorn", popcorn_inputs}}) {
    SCOPED_TRACE(effect_id(c.kind));
    recorded() = {};
    uint64_t seed = 0;
    std::vector<std::vector<uint8_t>> with_standby;
    {
      LavapipeOverlay o;
      ASSERT_TRUE(o.engine);
      prepare_standby(*o.engine, {c.style, 7, WINDOW, false, c.kind});
      ASSERT_TRUE(o.engine->standby_play);
      seed = o.engine->standby_play->seed;
      const std::shared_ptr<const PlayRandomInputs> made = o.engine->standby_play->random_inputs;
      ASSERT_TRUE(made);
      o.clock += 1.5;
      PlayResult r = start_play(*o.engine, close_request(c), 7);
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->path, OverlayPath::Standby);
      ASSERT_TRUE(recorded().params);
      EXPECT_EQ(recorded().params->seed, seed);
      // The renderer draws from the inputs made with the standby, not from a set of its own.
      EXPECT_EQ(c.inputs_of(*o.engine->plays.at(0).renderer), made.get());
      with_standby = o.frames();
    }

    std::vector<std::vector<uint8_t>> fresh;
    {
      LavapipeOverlay o;
      ASSERT_TRUE(o.engine);
      recorded().forced_seed = seed;
      PlayResult r = start_play(*o.engine, close_request(c), std::nullopt);
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->path, OverlayPath::Fresh);
      EXPECT_FALSE(recorded().params->random_inputs);
      fresh = o.frames();
    }
    ASSERT_EQ(with_standby.size(), fresh.size());
    for (size_t i = 0; i < fresh.size(); ++i) {
      ASSERT_FALSE(fresh[i].empty());
      EXPECT_TRUE(with_standby[i] == fresh[i]) << "frame " << i;
    }

    // Another seed draws another play, so the frames above show what the seed decides.
    recorded().forced_seed = seed + 1;
    LavapipeOverlay o;
    ASSERT_TRUE(o.engine);
    ASSERT_TRUE(start_play(*o.engine, close_request(c), std::nullopt));
    EXPECT_TRUE(o.frames() != fresh);
  }
}

}  // namespace
}  // namespace bw
