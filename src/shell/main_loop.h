#pragma once
// The 8 ms main loop: pump (command codes, window events, GTK), page messages, window closes,
// sleep; and the application commands the tray and its menu ask for.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ui/app_command.h"

namespace bw {

struct App;
enum class CodeSource : uint8_t;

inline constexpr int LOOP_SLEEP_MS = 8;

// The UI event text as one JSON value, with nothing but white space after it.
std::optional<nlohmann::json> parse_ui_event(const std::string& text);

// Runs turns; the running flag is tested after each turn's sleep, so the first turn always runs
// and a turn that handled Quit still finishes.
void run_main_loop(App& app);
void run_turn(App& app);
// A command code from the tray, its menu or another process (which may only ask for a quit).
void on_code(App& app, uint32_t code, CodeSource source);
void run_command(App& app, AppCommand command);
// Every page message queued since the last turn, each dispatched to the end.
void drain_ui_events(App& app);

}  // namespace bw
