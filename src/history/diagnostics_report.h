#pragma once
// The diagnostics capture as the pages and the report see it: the "diagnostic_update" message,
// the once-a-second push while a capture runs, and the plain-text report that numbers apps
// instead of naming them. The capture itself sits under the watcher's lock; the functions that
// take a DiagnosticCapture& run under it, the others on copies.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "history/history_pages.h"
#include "history/records.h"
#include "settings/app_settings.h"

namespace bw {

inline constexpr std::chrono::milliseconds DIAGNOSTICS_PUSH_INTERVAL{1000};

struct DiagnosticView {
  bool capturing = false;
  uint64_t seconds_remaining = 0;       // rounded up
  std::vector<DiagnosticEvent> events;  // newest first
};

// Under the lock: true while the deadline lies ahead; a passed deadline is cleared.
bool diagnostic_capture_running(DiagnosticCapture& capture, Instant now);
// Under the lock: ends the capture and keeps its events.
void stop_diagnostic_capture(DiagnosticCapture& capture);
// Under the lock: the state and a copy of the events, a passed deadline cleared.
DiagnosticView read_diagnostic_capture(DiagnosticCapture& capture, Instant now);

// "diagnostic_update": "capturing", "events", "seconds_remaining", "type", keys sorted.
std::string diagnostic_update_json(const DiagnosticView& view);

// Posts the update to "history" and then "settings", each when its window exists.
void publish_diagnostics(HistoryPages& pages, const std::string& update_json);

// The main loop's push rule: at most once per second while capturing, and once more on the turn
// that finds the capture ended.
struct DiagnosticsPush {
  std::optional<Instant> last_push;
  bool was_capturing = false;
};
bool diagnostics_push_due(DiagnosticsPush& push, bool capturing, Instant now);

// The main loop's turn: `lock` guards the capture (the watcher's lock); it is held only to test
// and to copy, never while the update is built or posted.
void run_diagnostics_turn(DiagnosticsPush& push, std::mutex& lock, DiagnosticCapture& capture,
                          HistoryPages& pages, Instant now);

// The report: a heading, the program and system line, then one line per event (newest first).
// `os_version` fills "Linux {}" (windows_version_string).
std::string diagnostics_report_text(const AppSettings& settings,
                                    const std::vector<DiagnosticEvent>& events,
                                    std::string_view os_version);

}  // namespace bw
