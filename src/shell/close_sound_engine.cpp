// The audio engine behind the close pipeline's sound seam. Kept apart from the files that read
// the play choice: the audio engine and the settings each declare their own speed_factor_for_step.
#include "audio/audio_engine.h"
#include "shell/close_handling.h"

namespace bw {

namespace {

class EngineSound final : public CloseSound {
 public:
  explicit EngineSound(std::shared_ptr<AudioEngine> engine) : engine_(std::move(engine)) {}
  void play(std::string_view id, float gain, float speed_factor, float offset_ms) override {
    play_sound(*engine_, id, gain, speed_factor, offset_ms);
  }
  void prerender(std::string_view id, float speed_factor) override {
    prerender_sound(*engine_, id, speed_factor);
  }

 private:
  std::shared_ptr<AudioEngine> engine_;
};

}  // namespace

std::unique_ptr<CloseSound> make_engine_sound(std::shared_ptr<AudioEngine> engine) {
  if (!engine) return nullptr;
  return std::make_unique<EngineSound>(std::move(engine));
}

}  // namespace bw
