#pragma once
// Effects made ready on the overlay's own device before their first play. The shader warm-up
// leaves SPIR-V in the cache; a device still has to make pipelines of it, and a CPU device
// compiles each pipeline (and each state it is drawn with) to machine code on first use. So
// while the overlay thread has nothing to do, it plays every style of every effect, small and
// offscreen, at a few moments of its timeline, together with the overlay's own passes; a style
// is played again until a play builds no new pipeline, one new pipeline per play, so a close
// waits for one at most. That also builds and uploads the data every play shares (noise, sprite
// sheets, atlases).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "settings/effect_kind.h"

namespace bw {

class OverlayEngine;

struct WarmItem {
  EffectKind kind = EffectKind::Tv;
  std::string_view style;  // a catalogue style id; empty for the overlay's own passes
  int attempts = 0;
  bool prepared = false;  // a step has made the data its plays share; the next ones build pipelines
};

struct EffectWarmup {
  bool listed = false;
  std::vector<WarmItem> todo;  // the next one first
  uint64_t steps = 0;          // steps done on this device
};

// The overlay's passes, then tv, then every other effect with a descriptor, each style.
std::vector<WarmItem> effect_warm_items(const OverlayEngine& engine);

// Moves the kind's styles to the front: the effect the standby surface was placed for is the
// one most likely to play next.
void prefer_warm_kind(OverlayEngine& engine, EffectKind kind);

// One small step of the warm-up: the first item whose shaders are ready is played, its first
// time with no new pipeline built (that step makes the data its plays share), then with at most
// one; its draws that need more are left out, and the item stays first for the next step. False when no item is ready (nothing was done). An item whose shaders turn out
// to be still compiling stays for later; one that fails otherwise is dropped (its play will
// report the error).
bool warm_next_effect(OverlayEngine& engine);

}  // namespace bw
