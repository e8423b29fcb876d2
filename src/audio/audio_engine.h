#pragma once
// The one sound engine of the process: play requests by sound id, the sound bank, the queues of
// the render worker and the two threads that render and play.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/mixer.h"
#include "audio/sound_bank.h"

namespace bw {

using SteadyClock = std::chrono::steady_clock;
using Synthesizer = std::function<std::optional<std::vector<float>>(std::string_view id)>;

inline constexpr std::chrono::milliseconds PLAY_DEDUP_WINDOW{50};

// The interface sounds, in the order start_audio queues them.
inline constexpr std::array<std::string_view, 3> UI_SOUND_IDS = {
    "theater-ticket-eject", "theater-ticket-return", "dice-roll"};

// The selectable sound ids in table order (SOUND_IDS).
std::span<const std::string_view> default_sound_ids();

struct SoundRequest {
  std::string id;
  std::optional<SteadyClock::time_point> requested_at;  // none: render and keep, play nothing
  double offset_ms = 0.0;                               // on the normal-speed sound
  float gain = 0.0f;
  uint32_t speed_step = 0;
};

// What the engine takes from its surroundings; tests replace any of it.
struct AudioEngineOptions {
  std::span<const std::string_view> sound_ids = default_sound_ids();
  Synthesizer synthesize;                        // default synthesize_sound
  std::function<bool()> animations_enabled;      // the desktop's switch; default on
  std::function<SteadyClock::time_point()> now;  // default the steady clock
  std::function<void(const std::string&)> log;   // default standard error
  bool start_threads = true;
};

struct AudioEngine {
  std::shared_ptr<Mixer> mixer;

  std::mutex bank_mutex;
  SoundBank bank;

  std::mutex queue_mutex;
  std::deque<SoundRequest> urgent;
  std::deque<SoundRequest> background;
  std::condition_variable queue_ready;

  std::mutex last_played_mutex;
  std::optional<std::string> last_played_id;
  SteadyClock::time_point last_played_at{};

  // Sounds synthesized or stretched so far.
  std::atomic<uint64_t> render_count{0};

  std::vector<std::string> sound_ids;
  Synthesizer synthesize;
  std::function<bool()> animations_enabled;
  std::function<SteadyClock::time_point()> now;
  std::function<void(const std::string&)> log;
};

// Creates the mixer and the engine, starts "bw-audio" and "bw-sound-render" (detached, for the
// life of the process) and queues every sound for rendering at normal speed.
std::shared_ptr<AudioEngine> start_audio(AudioEngineOptions options = {});

// Plays a sound: at once when the bank holds it, else as soon as the render worker has made it,
// starting where it would be had it started on time. Never blocks on rendering or the device.
void play_sound(AudioEngine& engine, std::string_view id, float gain, float speed_factor,
                float offset_ms);

// Asks for the version of a selectable sound for a speed factor ahead of its play.
void prerender_sound(AudioEngine& engine, std::string_view id, float speed_factor);

bool is_known_sound_id(const AudioEngine& engine, std::string_view id);

// round((factor - 1) / 0.05), halves away from zero, within 0 ... 20; NaN gives 0.
uint32_t speed_step_for_factor(float factor);
// 1 + 0.05 x step.
double speed_factor_for_step(uint32_t step);

// The start position on a buffer of `length` samples made for `step`, for an offset in ms on
// the normal-speed sound, `late_s` seconds after the sound should have started; none when 40 ms
// or less of it would remain (only checked when late_s is given).
std::optional<size_t> sound_start_position(size_t length, uint32_t step, double offset_ms,
                                           std::optional<double> late_s);

}  // namespace bw
