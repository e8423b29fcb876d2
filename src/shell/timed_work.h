#pragma once
// The steps of a main-loop turn after its pump and page messages, in their fixed order: the
// preview stage's timeline; the timed work of the play statistics, the theater ticket, the
// history and diagnostics, the usage upload and settings sync; the window closes with the standby
// preparation; the first-run guide; the memory trim. Nothing here has a thread or timer of its
// own: each step does what has fallen due and says when it next has work, and the loop sleeps
// until the earliest of those instants (or until an event), so an idle program wakes no more
// often than its deadlines ask.
//
// A step is given the app and the moment it runs at (the app clock's monotonic time, read just
// before the step; the wall clock is app.edges.clock). It returns:
// - none, when only an event can give it work (a close, a page message, a command);
// - an instant, when it has work then: a save after quiet time, a publish, a phase's end, an
//   upload or a pull on its schedule; an instant already passed means the next turn at once;
// - next_frame(now), while a timeline of its own runs (a slide, a fade): turns then come every
//   TIMELINE_STEP.
// A step that changes what an earlier step of the turn waits for returns `now`, as the close step
// does, so the next turn follows at once. A thread that changes it (an upload worker's next due
// instant, say) calls wake_main_loop() afterwards, or posts its result on the UI event channel,
// which wakes the loop too.

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

#include "base/clock.h"

namespace bw {

struct App;

// When a step next has work; none when only an event can give it some.
using Due = std::optional<Instant>;

// Turns come this often while a timeline runs.
inline constexpr std::chrono::milliseconds TIMELINE_STEP{8};

inline Instant next_frame(Instant now) { return now + TIMELINE_STEP; }

inline Due earliest(Due a, Due b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

using TurnStep = std::function<Due(App& app, Instant now)>;

Due preview_stage_turn(App& app, Instant now);
// The statistics' save: 4 s after the last counted play, at most 12 s after the first unsaved.
Due theater_stats_turn(App& app, Instant now);
// The theater ticket's entry and exit, its click-through and its result notice
// (shell/ticket_turn.cpp).
Due ticket_turn(App& app, Instant now);
// The history's load, save and publish, then the diagnostics push while a capture runs.
Due history_turn(App& app, Instant now);
// The usage counts' save and upload on their schedules (shell/usage_turn.cpp).
Due usage_turn(App& app, Instant now);
// Settings sync: notice expiry, quota reset, the scheduled push and the periodic pull
// (shell/sync_turn.cpp).
Due sync_turn(App& app, Instant now);
// The window closes, then the standby. What a close changed (the history, the statistics and the
// usage counts, looked after by the steps before it) is taken up by the next turn at once.
Due closes_turn(App& app, Instant now);
// The first-run guide's fades, demo, foreground watch and end (shell/guide_turn.cpp).
Due guide_turn(App& app, Instant now);
Due memory_trim_turn(App& app, Instant now);

// The steps a turn runs, in this order. Tests put recording steps in their place.
struct TurnSteps {
  TurnStep preview_stage = preview_stage_turn;
  TurnStep theater_stats = theater_stats_turn;
  TurnStep ticket = ticket_turn;
  TurnStep history = history_turn;
  TurnStep usage = usage_turn;
  TurnStep sync = sync_turn;
  TurnStep closes = closes_turn;
  TurnStep guide = guide_turn;
  TurnStep memory_trim = memory_trim_turn;
};

// Runs every step in order; the earliest instant any of them asked for.
Due run_turn_steps(App& app);

}  // namespace bw
