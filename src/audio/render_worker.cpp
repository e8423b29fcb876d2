#include "audio/render_worker.h"

#include "audio/dsp.h"
#include "audio/stretch.h"

namespace bw {

std::optional<SoundRequest> take_sound_request(AudioEngine& engine, bool wait) {
  std::unique_lock<std::mutex> lock(engine.queue_mutex);
  auto ready = [&] { return !engine.urgent.empty() || !engine.background.empty(); };
  if (wait) {
    engine.queue_ready.wait(lock, ready);
  } else if (!ready()) {
    return std::nullopt;
  }
  auto& queue = engine.urgent.empty() ? engine.background : engine.urgent;
  SoundRequest request = std::move(queue.front());
  queue.pop_front();
  return request;
}

void serve_sound_request(AudioEngine& engine, const SoundRequest& request) {
  auto lookup = [&](uint32_t step) {
    std::lock_guard<std::mutex> lock(engine.bank_mutex);
    return find_sound(engine.bank, request.id, step);
  };

  std::optional<SoundBuffer> buffer = lookup(request.speed_step);
  if (!buffer) {
    std::optional<SoundBuffer> base = lookup(0);
    if (!base) {
      auto samples = engine.synthesize(request.id);
      if (!samples) return;
      engine.render_count++;
      base = make_sound_buffer(std::move(*samples));
      std::lock_guard<std::mutex> lock(engine.bank_mutex);
      insert_base_sound(engine.bank, request.id, *base);
    }
    if (request.speed_step == 0) {
      buffer = base;
    } else {
      // Sped-up versions are always made from the normal-speed one, so synthesis runs once.
      const double s = speed_factor_for_step(request.speed_step);
      std::vector<float> samples =
          s > 1.001 && !(*base)->empty() ? stretch_sound(**base, s) : std::vector<float>(**base);
      engine.render_count++;
      buffer = make_sound_buffer(std::move(samples));
      std::lock_guard<std::mutex> lock(engine.bank_mutex);
      insert_stretched_sound(engine.bank, request.id, request.speed_step, *buffer);
    }
  }

  if (!request.requested_at) return;
  const auto now = engine.now();
  const double late_s = now > *request.requested_at
                            ? std::chrono::duration<double>(now - *request.requested_at).count()
                            : 0.0;
  auto pos = sound_start_position((*buffer)->size(), request.speed_step, request.offset_ms, late_s);
  // Too little of the sound would remain to be worth starting; the versions stay in the bank.
  if (!pos) return;
  push_voice(*engine.mixer, Voice{std::move(*buffer), *pos, *pos, request.gain});
}

void sound_render_thread(std::shared_ptr<AudioEngine> engine) {
  for (;;) {
    auto request = take_sound_request(*engine, true);
    if (request) serve_sound_request(*engine, *request);
  }
}

}  // namespace bw
