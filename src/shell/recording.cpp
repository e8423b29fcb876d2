#include "shell/recording.h"

#include <chrono>

#include "base/clock.h"
#include "history/diagnostics_report.h"
#include "history/history.h"
#include "settings/folders.h"
#include "settings/write_queue.h"
#include "shell/app.h"
#include "ui/ui_bridge.h"

namespace bw {

bool AppHistoryPages::has_window(std::string_view label) {
  return app_.page_host && app_.page_host->find_window(label).has_value();
}

bool AppHistoryPages::is_visible(std::string_view label) {
  return app_.page_host && app_.page_host->is_window_visible(label);
}

void AppHistoryPages::post_json(std::string_view label, const std::string& json) {
  if (app_.page_host) app_.page_host->post_json_to_window(label, json);
}

HistoryBlock& app_history(App& app) {
  if (!app.history.writer) {
    app.history =
        make_history_block(data_dir(), system_clock(), WriteQueue::global(), skip_rule_matches);
  }
  return app.history;
}

bool history_commands(App& app, const PageMessage& message) {
  AppHistoryPages pages(app);
  HistoryCommandContext context{app_history(app), *app.settings, pages};
  if (app.watcher.cell) {
    context.capture_lock = &app.watcher.cell->mutex;
    context.capture = &app.watcher.cell->state.diagnostics;
  }
  context.now = std::chrono::steady_clock::now();
  HistoryCommandReplies out;
  const bool taken = handle_history_command(context, message, out);
  if (out.update_watcher) update_watcher_settings(app);
  apply_replies(app, out);
  if (out.clipboard_text) app.clipboard.write_text(*out.clipboard_text);
  if (out.open_feedback_with) {
    open_window(app, FEEDBACK_PAGE, "prefill=" + percent_encode(*out.open_feedback_with));
  }
  return taken;
}

void show_history(App& app, std::string_view label) {
  AppHistoryPages pages(app);
  reload_history(app_history(app), pages, label, app.settings->app_skip_rules);
}

void run_recording_turn(App& app) {
  if (!app.settings) return;
  AppHistoryPages pages(app);
  HistoryBlock& history = app_history(app);
  run_history_turn(history, pages, app.settings->app_skip_rules);
  const Instant now = std::chrono::steady_clock::now();
  if (app.watcher.cell) {
    WatcherCell& cell = *app.watcher.cell;
    run_diagnostics_turn(app.diagnostics_push, cell.mutex, cell.state.diagnostics, pages, now);
  }
  run_theater_stats_turn(app.theater_stats, WriteQueue::global(), history.path.parent_path(), now);
}

}  // namespace bw
