#pragma once
// The close history, the diagnostics capture and the play statistics in the running program:
// the history made on first use in the data folder, the pages they talk to, the bridge's
// commands, and their share of each main-loop turn.

#include <string_view>

#include "base/page_message.h"
#include "history/history_pages.h"
#include "history/history_recording.h"

namespace bw {

struct App;

// The history pages over the app's page host; nothing is made while no page exists.
class AppHistoryPages final : public HistoryPages {
 public:
  explicit AppHistoryPages(App& app) : app_(app) {}
  bool has_window(std::string_view label) override;
  bool is_visible(std::string_view label) override;
  void post_json(std::string_view label, const std::string& json) override;

 private:
  App& app_;
};

// The app's history block, made on first use in the data folder of that moment.
HistoryBlock& app_history(App& app);

// The bridge's history, rule and diagnostics commands, carried out at once.
bool history_commands(App& app, const PageMessage& message);

// The "history" or "settings" page came into view: it gets the whole history.
void show_history(App& app, std::string_view label);

// Their shares of a main-loop turn, theater_stats_turn and history_turn, are in
// shell/timed_work.h.

}  // namespace bw
