#pragma once
// The main loop: pump (command codes, window events, GTK), page messages, the steps of the turn
// (shell/timed_work.h), then a wait until the next event or the earliest instant a step asked
// for; and the application commands the tray and its menu ask for.

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/timed_work.h"
#include "ui/app_command.h"

namespace bw {

struct App;
struct TurnWait;
enum class CodeSource : uint8_t;

// The longest a turn sleeps when no step has anything due. Every source of work wakes the loop
// itself (the display, the watcher, GLib, the UI event channel, posted command codes), so this
// only bounds the lateness of a schedule kept in wall-clock time after the clock was set.
inline constexpr std::chrono::milliseconds IDLE_WAIT_LONGEST{60'000};

// The UI event text as one JSON value, with nothing but white space after it.
std::optional<nlohmann::json> parse_ui_event(const std::string& text);

// Runs turns; the running flag is tested after each turn's sleep, so the first turn always runs
// and a turn that handled Quit still finishes.
void run_main_loop(App& app);
void run_turn(App& app);
// What the end of a turn waits for: the watcher's events until `due` (the earliest instant the
// turn's steps asked for; none: IDLE_WAIT_LONGEST), or nothing when work is already waiting.
TurnWait next_turn_wait(App& app, Due due);
// A command code from the tray, its menu or another process (which may only ask for a quit).
void on_code(App& app, uint32_t code, CodeSource source);
void run_command(App& app, AppCommand command);
// Every page message queued since the last turn, each dispatched to the end.
void drain_ui_events(App& app);

}  // namespace bw
