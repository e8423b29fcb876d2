#include "audio/audio_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>
#include <thread>

#include "audio/audio_output.h"
#include "audio/dsp.h"
#include "audio/render_worker.h"
#include "audio/sound_ids.h"
#include "audio/stretch.h"
#include "base/numeric.h"
#include "base/thread.h"
#include "settings/catalog.h"

namespace bw {
namespace {

// The selectable sounds in table order.

constexpr double LATE_START_MIN_REMAINING_S = 0.04;

void start_thread(const char* name, std::function<void()> body) {
  // Without the thread the engine goes on: nothing is heard, or nothing new is rendered.
  (void)start_detached_thread(name, std::move(body));
}

}  // namespace

std::span<const std::string_view> default_sound_ids() { return SOUND_IDS; }

uint32_t speed_step_for_factor(float factor) {
  const double step = std::round((static_cast<double>(factor) - 1.0) / 0.05);
  if (!(step > 0.0)) return 0;
  return static_cast<uint32_t>(std::min(step, static_cast<double>(MAX_SPEED_STEP)));
}

double speed_factor_for_step(uint32_t step) { return 1.0 + 0.05 * step; }

std::optional<size_t> sound_start_position(size_t length, uint32_t step, double offset_ms,
                                           std::optional<double> late_s) {
  const double s = speed_factor_for_step(step);
  const double duration_ms = static_cast<double>(length) * s / SAMPLE_RATE * 1000.0;
  const double mapped_ms = speed_time_map(offset_ms, s, duration_ms);
  double at_s = mapped_ms / 1000.0;
  if (late_s) {
    at_s += *late_s;
    const double length_s = static_cast<double>(length) / SAMPLE_RATE;
    if (!(at_s < length_s - LATE_START_MIN_REMAINING_S)) return std::nullopt;
  }
  return std::min(saturating_cast<size_t>(at_s * SAMPLE_RATE), length);
}

bool is_known_sound_id(const AudioEngine& engine, std::string_view id) {
  return std::find(engine.sound_ids.begin(), engine.sound_ids.end(), id) !=
             engine.sound_ids.end() ||
         std::find(UI_SOUND_IDS.begin(), UI_SOUND_IDS.end(), id) != UI_SOUND_IDS.end();
}

std::shared_ptr<AudioEngine> start_audio(AudioEngineOptions options) {
  auto mixer = std::make_shared<Mixer>();
  if (options.start_threads) {
    start_thread("bw-audio", [mixer] { audio_output_thread(mixer); });
  }

  auto engine = std::make_shared<AudioEngine>();
  engine->mixer = mixer;
  engine->sound_ids.assign(options.sound_ids.begin(), options.sound_ids.end());
  engine->synthesize =
      options.synthesize ? std::move(options.synthesize) : Synthesizer(synthesize_sound);
  engine->animations_enabled = options.animations_enabled
                                   ? std::move(options.animations_enabled)
                                   : std::function<bool()>([] { return true; });
  engine->now = options.now ? std::move(options.now)
                            : std::function<SteadyClock::time_point()>(SteadyClock::now);
  engine->log = options.log ? std::move(options.log) : [](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
  };

  if (options.start_threads) {
    start_thread("bw-sound-render", [engine] { sound_render_thread(engine); });
  }

  {
    std::lock_guard<std::mutex> lock(engine->queue_mutex);
    auto queue = [&](std::string_view id) {
      engine->background.push_back(SoundRequest{std::string(id), std::nullopt, 0.0, 0.0f, 0});
    };
    for (std::string_view id : UI_SOUND_IDS) queue(id);
    queue("click");
    for (const std::string& id : engine->sound_ids) {
      if (id != "click") queue(id);
    }
  }
  engine->queue_ready.notify_one();
  return engine;
}

void play_sound(AudioEngine& engine, std::string_view id, float gain, float speed_factor,
                float offset_ms) {
  // A NaN gain would turn the whole mix into NaN; it counts as silence.
  if (!(gain > 0.0f)) return;
  if (!engine.animations_enabled()) return;
  if (!is_known_sound_id(engine, id)) {
    engine.log("[audio] 未知音效：" + std::string(id));
    return;
  }
  const auto now = engine.now();
  {
    std::lock_guard<std::mutex> lock(engine.last_played_mutex);
    if (engine.last_played_id && *engine.last_played_id == id &&
        (engine.last_played_at > now || now - engine.last_played_at < PLAY_DEDUP_WINDOW)) {
      return;
    }
    engine.last_played_id = std::string(id);
    engine.last_played_at = now;
  }

  const uint32_t step = speed_step_for_factor(speed_factor);
  const double offset = offset_ms > 0.0f ? static_cast<double>(offset_ms) : 0.0;
  gain = std::min(gain, 1.0f);

  std::optional<SoundBuffer> found;
  {
    std::lock_guard<std::mutex> lock(engine.bank_mutex);
    found = find_sound(engine.bank, id, step);
  }
  if (found) {
    const size_t pos = *sound_start_position((*found)->size(), step, offset, std::nullopt);
    push_voice(*engine.mixer, Voice{std::move(*found), pos, pos, gain});
    return;
  }
  {
    std::lock_guard<std::mutex> lock(engine.queue_mutex);
    engine.urgent.push_back(SoundRequest{std::string(id), now, offset, gain, step});
  }
  engine.queue_ready.notify_one();
}

void prerender_sound(AudioEngine& engine, std::string_view id, float speed_factor) {
  const uint32_t step = speed_step_for_factor(speed_factor);
  if (std::find(engine.sound_ids.begin(), engine.sound_ids.end(), id) == engine.sound_ids.end()) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(engine.bank_mutex);
    if (find_sound(engine.bank, id, step)) return;
  }
  {
    std::lock_guard<std::mutex> lock(engine.queue_mutex);
    const bool queued = std::any_of(engine.urgent.begin(), engine.urgent.end(),
                                    [&](auto& r) { return r.id == id && r.speed_step == step; });
    if (queued) return;
    engine.urgent.push_back(SoundRequest{std::string(id), std::nullopt, 0.0, 0.0f, step});
  }
  engine.queue_ready.notify_one();
}

}  // namespace bw
