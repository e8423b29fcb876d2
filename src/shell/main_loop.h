#pragma once
// The 8 ms main loop: pump, page messages, timed work, window closes, the guide, sleep.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "shell/app_command.h"
#include "shell/loop_context.h"
#include "shell/shell_services.h"

namespace bw {

// Where a command code came from: another process may only ask for a quit.
enum class CodeSource : uint8_t { InProcess, Outside };

// The platform half of a turn.
class LoopPlatform {
 public:
  virtual ~LoopPlatform() = default;
  // Handles everything pending without waiting: command codes go to `on_code`, other window
  // events to the watcher. Returns false when the display connection is gone.
  virtual bool pump(const std::function<void(uint32_t code, CodeSource source)>& on_code) = 0;
  virtual void sleep_turn() = 0;
};

inline constexpr int LOOP_SLEEP_MS = 8;

// The UI event text as one JSON value, with nothing but white space after it.
std::optional<nlohmann::json> parse_ui_event(const std::string& text);

// The quit path of the Quit command, the pages and the guide: history flushed, usage queue saved,
// every page closed, then the running flag cleared so the loop ends after this turn.
void flush_before_quit(LoopContext& ctx);

class MainLoop {
 public:
  MainLoop(LoopContext& ctx, ShellServices& services, LoopPlatform& platform)
      : ctx_(ctx), s_(services), platform_(platform) {
    ctx_.services = &s_;
  }

  // Runs turns; the running flag is tested after each turn's sleep, so the first turn always
  // runs and a turn that handled Quit still finishes.
  void run();
  void turn();
  void on_code(uint32_t code, CodeSource source);
  void run_command(AppCommand command);

 private:
  void drain_ui_events();

  LoopContext& ctx_;
  ShellServices& s_;
  LoopPlatform& platform_;
  bool display_lost_reported_ = false;
};

}  // namespace bw
