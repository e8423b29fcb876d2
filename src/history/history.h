#pragma once
// The bridge's page commands about the close history, the skip rules, the application rules and
// the diagnostics capture. They change the history and the settings in place, post to the pages
// themselves and say what the program should do afterwards.

#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/page_message.h"
#include "history/history_pages.h"
#include "history/history_recording.h"
#include "history/records.h"

namespace bw {

struct AppSettings;

// What the commands reach besides the message.
struct HistoryCommandContext {
  HistoryBlock& history;
  AppSettings& settings;
  HistoryPages& pages;
  // The watcher's lock and the capture it guards; none before watching starts.
  std::mutex* capture_lock = nullptr;
  DiagnosticCapture* capture = nullptr;
  Instant now;
};

// What follows a command, besides the commit of PageReplies.
struct HistoryCommandReplies : PageReplies {
  bool update_watcher = false;                // the settings that steer watching changed
  std::optional<std::string> clipboard_text;  // put on the clipboard
  // The report the feedback page opens prefilled with.
  std::optional<std::string> open_feedback_with;
};

// True when the message was one of these commands. "window_closed" is taken only from the
// history page.
bool handle_history_command(HistoryCommandContext& context, const PageMessage& message,
                            HistoryCommandReplies& out);

}  // namespace bw
