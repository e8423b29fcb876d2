#pragma once
// The render worker: takes the engine's requests, urgent before background, renders what the
// bank lacks and starts the sounds that were asked to play, late by the rendering time.

#include <memory>
#include <optional>

#include "audio/audio_engine.h"

namespace bw {

// Body of the thread "bw-sound-render"; never returns.
void sound_render_thread(std::shared_ptr<AudioEngine> engine);

// The next request, urgent first; waits for one when `wait` is set, else none when both queues
// are empty.
std::optional<SoundRequest> take_sound_request(AudioEngine& engine, bool wait);

// Renders what the request needs into the bank and starts its sound when it asks to play.
void serve_sound_request(AudioEngine& engine, const SoundRequest& request);

}  // namespace bw
