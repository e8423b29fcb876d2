#pragma once
// The two interfaces every effect implements: a stateless descriptor per effect kind that sizes
// the overlay and builds the per-play renderer, and the renderer that draws frames. Both run on
// the thread that owns the GPU device.

#include <array>
#include <memory>
#include <utility>

#include "base/result.h"
#include "effects/effect_inputs.h"
#include "render/gpu_device.h"

namespace bw {

class EffectRenderer {
 public:
  virtual ~EffectRenderer() = default;
  // The style's catalogue duration.
  virtual float duration_ms() const = 0;
  virtual bool needs_backdrop() const { return false; }
  // Draws the frame at `frame.time_ms` into the device's default output.
  virtual Result<void> draw(GpuDevice& device, const FrameInput& frame) = 0;
};

struct EffectDescriptor {
  // The overlay rectangle in the same screen points as the input's rectangles.
  RectF (*bounds)(EffectKind kind, const CatalogStyle& style, const BoundsInput& input);
  float (*lead_in_ms)(EffectKind kind, const CatalogStyle& style);
  float (*sound_lead_ms)(EffectKind kind, const CatalogStyle& style);
  // Device errors pass back unchanged (the still-compiling error among them).
  Result<std::unique_ptr<EffectRenderer>> (*prepare)(GpuDevice& device, const EffectParams& params);
  // The play's random inputs, made without the device; null for an effect that draws none.
  std::shared_ptr<const PlayRandomInputs> (*random_inputs)(const EffectParams& params) = nullptr;
  // What the renderer's needs_backdrop will say, known before it is prepared (the screen behind
  // the overlay is read before the overlay shows); null for an effect that never reads it.
  bool (*reads_backdrop)(EffectKind kind, const CatalogStyle& style, bool preview) = nullptr;
};

// A descriptor's `prepare` made from an effect's own, which returns its concrete renderer type.
template <auto Prepare>
Result<std::unique_ptr<EffectRenderer>> prepare_renderer(GpuDevice& device,
                                                         const EffectParams& params) {
  auto r = Prepare(device, params);
  if (!r) return Err(r.error());
  return std::unique_ptr<EffectRenderer>(std::move(*r));
}

// A descriptor's `random_inputs` made from an effect's own, which returns its concrete type.
template <auto Make>
std::shared_ptr<const PlayRandomInputs> random_inputs_of(const EffectParams& params) {
  return Make(params);
}

// The inputs in `params` when they are the effect's own kind, else made now: both roads run
// the same function, so a play draws the same either way.
template <class Inputs, auto Make>
std::shared_ptr<const Inputs> ready_or_made(const EffectParams& params) {
  if (auto ready = std::dynamic_pointer_cast<const Inputs>(params.random_inputs)) return ready;
  return Make(params);
}

// Indexed by EffectKind; an effect not built into this program has no descriptor (nullptr).
extern const std::array<const EffectDescriptor*, EFFECT_KIND_COUNT> EFFECT_DESCRIPTORS;

const EffectDescriptor* effect_descriptor(EffectKind kind);

// The shared lead-in times of the descriptors; they ignore their arguments.
float lead_in_20ms(EffectKind kind, const CatalogStyle& style);
float lead_in_22ms(EffectKind kind, const CatalogStyle& style);
float lead_in_24ms(EffectKind kind, const CatalogStyle& style);

}  // namespace bw
