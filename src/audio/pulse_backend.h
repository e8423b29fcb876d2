#pragma once
// The sound device through PulseAudio (PipeWire serves the same client API): the default sink is
// the default output device, a playback stream of 44,100 Hz float stereo is the open stream.

#include <memory>

#include "audio/audio_backend.h"
#include "base/result.h"

namespace bw {

// Everything it creates is used by the calling thread only.
Result<std::unique_ptr<AudioBackend>> create_pulse_backend();

}  // namespace bw
