#pragma once
// What becomes of a window close: the skip reason or the play, the close record of the history,
// and the diagnostics events that explain to a user why a window did or did not animate.

#include <chrono>
#include <cstdint>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "history/close_event.h"

namespace bw {

using Instant = std::chrono::steady_clock::time_point;

// The order is the kind's number.
enum class SkipReasonKind : uint8_t {
  Paused = 0,
  AppExcluded = 1,
  Rule = 2,
  ReduceMotion = 3,
  Delayed = 4,
  MeetingQuiet = 5,
  FullScreen = 6,
};

struct SkipReason {
  SkipReasonKind kind = SkipReasonKind::Paused;
  std::string rule_id;  // only for Rule
  bool operator==(const SkipReason&) const = default;
};

std::string_view skip_reason_tag(SkipReasonKind kind);
// {"kind": tag} and, for a rule, "id".
nlohmann::ordered_json skip_reason_json(const SkipReason& reason);

struct PlayedOutcome {
  std::string effect;
  std::string style;
  bool snapshot = false;
  bool operator==(const PlayedOutcome&) const = default;
};
struct SkippedOutcome {
  SkipReason reason;
  bool operator==(const SkippedOutcome&) const = default;
};
using Outcome = std::variant<PlayedOutcome, SkippedOutcome>;

// "kind" first, then the variant's members in order.
nlohmann::ordered_json outcome_json(const Outcome& outcome);

struct CloseRecord {
  std::string id;
  int64_t closed_at = 0;           // UTC milliseconds
  std::optional<std::string> exe;  // ASCII lower case; absent when empty
  std::string app_name;
  double width = 0.0;  // device-independent pixels, whole numbers
  double height = 0.0;
  Outcome outcome;
  std::optional<std::string> title;  // memory only, never written to a file
  bool loaded_from_disk = false;
};

// "notepad.exe" gives "Notepad": a trailing ".exe" or ".EXE" removed, the first character
// upper-cased (full mapping: "ß" gives "SS"). None when nothing is left.
std::optional<std::string> app_name_from_exe(std::string_view exe);

// The close record of a close handled now; the title trimmed, absent when empty.
CloseRecord make_close_record(const CloseEvent& close, const Outcome& outcome, int64_t now_utc_ms);

// round(max(extent, 0) / s) with s the scale when above 1, else 1; halves away from zero,
// clamped to the i32 range; NaN gives 0.
int32_t dip_extent(int32_t extent, double scale);

struct DiagnosticEvent {
  std::string id;
  int64_t at = 0;
  std::string app_name;
  std::optional<std::string> exe;
  int32_t width = 0;
  int32_t height = 0;
  std::string class_name;
  int32_t layer = 0;
  bool modal = false;
  bool minimized = false;
  bool full_screen = false;
  std::string source;
  std::string watcher_decision;
  std::optional<nlohmann::json> app_decision;
  bool skipped = true;
};

inline constexpr size_t DIAGNOSTIC_CAPTURE_MAX = 30;
inline constexpr std::chrono::seconds DIAGNOSTIC_CAPTURE_LENGTH{15};

struct DiagnosticCapture {
  std::deque<DiagnosticEvent> events;  // newest first
  std::optional<Instant> deadline;     // absent while no capture runs
};

void start_diagnostic_capture(DiagnosticCapture& capture, Instant now);
// Keeps the event at the front while the capture runs; a passed deadline ends the capture.
void record_diagnostic_event(DiagnosticCapture& capture, DiagnosticEvent event, Instant now);

// The layer byte of a window as the diagnostics show it.
inline int32_t window_layer(bool topmost) { return topmost ? 1 : 0; }

// A close the main loop handled: watcher decision "eligible", the given app decision.
DiagnosticEvent build_diagnostic_event(const CloseEvent& close, nlohmann::json app_decision,
                                       bool skipped, int64_t now_utc_ms);

// Key-sorted, an absent exe or app decision as null.
nlohmann::json diagnostic_event_json(const DiagnosticEvent& event);

int64_t utc_now_ms();

}  // namespace bw
