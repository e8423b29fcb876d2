#include "shell/timed_work.h"

#include "base/memory_release.h"
#include "shell/app.h"
#include "shell/memory_trim.h"

namespace bw {
namespace {

// The order of a turn's steps.
constexpr TurnStep TurnSteps::*TURN_ORDER[] = {
    &TurnSteps::preview_stage, &TurnSteps::theater_stats, &TurnSteps::ticket,
    &TurnSteps::history,       &TurnSteps::usage,         &TurnSteps::sync,
    &TurnSteps::closes,        &TurnSteps::guide,         &TurnSteps::memory_trim,
};

}  // namespace

Due run_turn_steps(App& app) {
  const Clock& clock = *app.edges.clock;
  Due due;
  for (TurnStep TurnSteps::*member : TURN_ORDER) {
    const TurnStep& step = app.turn_steps.*member;
    // Each step reads the clock afresh: a close before it may have waited for a first frame.
    if (step) due = earliest(due, step(app, clock.steady_now()));
  }
  return due;
}

Due closes_turn(App& app, Instant now) {
  ClosePipeline& pipeline = app.closing;
  const bool closes_waiting = pipeline.closes && pipeline.closes->size() > 0;
  run_close_pipeline(pipeline);
  if (closes_waiting) return now;
  return std::nullopt;
}

Due memory_trim_turn(App& app, Instant now) {
  trim_memory_when_quiet(app.memory_trim, app.closing.close_counter, now, release_free_memory);
  return app.memory_trim.due;
}

}  // namespace bw
