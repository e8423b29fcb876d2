#include "shell/recording.h"

#include <algorithm>
#include <chrono>
#include <mutex>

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
        make_history_block(data_dir(), *app.edges.clock, WriteQueue::global(), skip_rule_matches);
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
  context.now = app.edges.clock->steady_now();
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

namespace {

// The history's own quiet times: 2.5 s after the last change, at most 10 s after the first.
Due history_save_due(const HistoryStore& store) {
  if (!store.last_change_at) return std::nullopt;
  Due due = *store.last_change_at + HISTORY_SAVE_QUIET;
  if (store.first_unsaved_at) due = earliest(due, *store.first_unsaved_at + HISTORY_SAVE_MAX_DELAY);
  return due;
}

// While a page shows the list: the instant its oldest record is too old to keep, when the publish
// drops it from the page.
Due history_age_out_due(HistoryBlock& history, HistoryPages& pages, const Clock& clock,
                        Instant now) {
  if (!pages.is_visible(HISTORY_PAGE) && !pages.is_visible(SETTINGS_PAGE)) return std::nullopt;
  const HistoryStore& store = loaded_history(history);
  if (store.records.empty()) return std::nullopt;
  const int64_t left_ms =
      store.records.front().closed_at + HISTORY_MAX_AGE_MS + 1 - clock.utc_now_ms();
  return now + std::chrono::milliseconds(std::max<int64_t>(left_ms, 0));
}

// While a capture runs: the next once-a-second push, or its end when that comes first, whose turn
// pushes once more to say it is over.
Due diagnostics_due(const DiagnosticsPush& push, WatcherCell& cell) {
  if (!push.was_capturing) return std::nullopt;
  Due due;
  if (push.last_push) due = *push.last_push + DIAGNOSTICS_PUSH_INTERVAL;
  std::lock_guard<std::mutex> lock(cell.mutex);
  return earliest(due, cell.state.diagnostics.deadline);
}

}  // namespace

Due theater_stats_turn(App& app, Instant now) {
  TheaterStatsCell& cell = app.theater_stats;
  run_theater_stats_turn(cell, WriteQueue::global(), app_history(app).path.parent_path(), now);
  std::lock_guard<std::mutex> lock(cell.mutex);
  const TheaterStatsState& s = cell.state;
  if (!s.last_change_at) return std::nullopt;
  return std::min(*s.last_change_at + THEATER_STATS_SAVE_QUIET,
                  s.first_unsaved_at.value_or(*s.last_change_at) + THEATER_STATS_SAVE_MAX_DELAY);
}

Due history_turn(App& app, Instant now) {
  if (!app.settings) return std::nullopt;
  AppHistoryPages pages(app);
  HistoryBlock& history = app_history(app);
  run_history_turn(history, pages, app.settings->app_skip_rules);
  Due due = earliest(history_save_due(loaded_history(history)),
                     history_age_out_due(history, pages, *app.edges.clock, now));
  if (app.watcher.cell) {
    WatcherCell& cell = *app.watcher.cell;
    run_diagnostics_turn(app.diagnostics_push, cell.mutex, cell.state.diagnostics, pages, now);
    due = earliest(due, diagnostics_due(app.diagnostics_push, cell));
  }
  return due;
}

}  // namespace bw
