#pragma once
// Effects made ready on the overlay's own device before their first play. The shader warm-up
// leaves SPIR-V in the cache; a device still has to make pipelines of it, and a CPU device
// compiles each pipeline (and each state it is drawn with) to machine code on first use. So
// while the overlay thread has nothing to do, it plays the styles that can play next (tv, the
// fallback, the style each standby surface is placed for and one tv stood in for), small and
// offscreen, at a few moments of their timeline, together with the overlay's own passes. A style
// is played again until a play builds no new pipeline, one new pipeline per play, so a close's
// first frame waits for one at most; its window's picture waits for none, as the steps are
// recorded on a thread of their own. That also builds and uploads the data every play shares
// (noise, sprite sheets, atlases). Only those styles: each pipeline a CPU device keeps costs
// megabytes. When the quiet overlay gives its idle memory back, the pipelines of what can play
// next stay built: a CPU device compiles a new pipeline object again at its first draw.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "render/gpu_device.h"
#include "settings/effect_kind.h"

namespace bw {

class OverlayEngine;

struct WarmItem {
  EffectKind kind = EffectKind::Tv;
  std::string_view style;  // a catalogue style id; empty for the overlay's own passes
  int attempts = 0;
  bool prepared = false;  // a step has made the data its plays share; the next ones build pipelines
  std::vector<DrawState> states;  // what its steps drew with
};

struct WarmStepInHand;  // a step being recorded on the warm-up's own thread
class WarmStepThread;   // that thread, made at the first step

struct EffectWarmup {
  bool listed = false;
  std::vector<WarmItem> todo;       // the next one first
  std::vector<WarmItem> done;       // warmed since the device last gave its idle pipelines back
  uint64_t steps = 0;               // steps done on this device
  std::optional<uint64_t> running;  // the latest step's read-back while the device runs it
  std::shared_ptr<WarmStepInHand> in_hand;
  std::shared_ptr<WarmStepThread> thread;
  // The style the latest standby surface was placed for: it stays warm through a release.
  std::optional<std::pair<EffectKind, std::string_view>> wanted;
};

enum class WarmStep : uint8_t {
  Stepped,       // a step was recorded and handed to the device
  Running,       // a step is being recorded aside: its end is signalled
  DeviceBusy,    // the device still runs the previous step: ask again shortly
  NothingReady,  // no item is ready (nothing was done)
};

// The overlay's passes, then tv's styles.
std::vector<WarmItem> effect_warm_items(const OverlayEngine& engine);

// Puts the style first: the one the standby surface was placed for is the one most likely to
// play next. A style already warmed is left alone.
void want_warm_style(OverlayEngine& engine, EffectKind kind, std::string_view style);

// Puts the style right after the overlay's passes, as want_warm_style does, without keeping it
// through a release: a close that tv stood in for is likely to come again.
void warm_style_soon(OverlayEngine& engine, EffectKind kind, std::string_view style);

// The device gives back its idle memory but the pipelines of what can play next: the overlay's
// passes, tv and the style last wanted. Other styles are warmed again when wanted next. Returns
// how many pipelines went.
size_t release_idle_pipelines(OverlayEngine& engine);

// One small step of the warm-up, on this thread: the first item whose shaders are ready is
// played, its first time with no new pipeline built (that step makes the data its plays share),
// then with at most one; its draws that need more are left out, and the item stays first for the
// next step. The step's work is handed to the device and not waited for; the next step comes once
// the device has run it. An item whose shaders turn out to be still compiling stays for later;
// one that fails otherwise is dropped (its play will report the error). The overlay's passes make
// their pictures before their shaders are compiled: the device's first work builds a good deal.
WarmStep warm_next_effect(OverlayEngine& engine);

// The same step recorded on a thread of its own, so that the overlay thread stays free to show a
// closing window's picture: a step's first play of a style makes its shared data and a pipeline
// build can take hundreds of milliseconds on a loaded CPU device. Running: `finished` is called
// on that thread when the recording is through; until settle_warm_step the device and the
// warm-up's lists belong to it. A step that was through is filed first. The thread stays for the
// engine's life with the overlay's raised priority: a close waits for the step in hand.
WarmStep warm_next_effect_aside(OverlayEngine& engine, std::function<void()> finished);

// Waits for the step in hand, if any, and files it: the device is the caller's again. Every use
// of the device on the overlay thread comes after this.
void settle_warm_step(OverlayEngine& engine);

// A play goes first: the device is no longer asked about the step it runs, so the play's own
// read-backs are not held up behind it.
void drop_warm_read_back(OverlayEngine& engine);

}  // namespace bw
