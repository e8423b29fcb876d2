#pragma once
// The close history and the diagnostics as the rest of the program reaches them: their state,
// what start-up, the pages and shutdown ask of them, and the bridge's page commands about the
// history, the rules and the diagnostics. Nothing is kept yet: the steps do nothing.

#include "base/page_message.h"
#include "history/close_event.h"
#include "history/records.h"

namespace bw {

struct AppSettings;

struct HistoryState {};

// A handled close, as the history keeps it while the history is on.
void append_close_record(HistoryState& history, bool history_enabled, const CloseEvent& close,
                         const Outcome& outcome);

// Writes the history now, loading it first when it was never loaded.
void flush_history(HistoryState& history);

// The "history" and "settings" pages came into view: they get the records they lack.
void publish_history(HistoryState& history, const AppSettings& settings, const PageMessage& shown,
                     PageReplies& out);

// The bridge's commands (history, skip rules, application rules, diagnostics); true when the
// message was one of them.
bool handle_history_command(HistoryState& history, AppSettings& settings,
                            const PageMessage& message, PageReplies& out);

}  // namespace bw
