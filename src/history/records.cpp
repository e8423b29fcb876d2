#include "history/records.h"

#include <cmath>
#include <limits>

#include "base/numeric.h"
#include "base/text.h"
#include "base/uuid.h"

namespace bw {

std::string_view skip_reason_tag(SkipReasonKind kind) {
  switch (kind) {
    case SkipReasonKind::Paused:
      return "paused";
    case SkipReasonKind::AppExcluded:
      return "app_excluded";
    case SkipReasonKind::Rule:
      return "rule";
    case SkipReasonKind::ReduceMotion:
      return "reduce_motion";
    case SkipReasonKind::Delayed:
      return "delayed";
    case SkipReasonKind::MeetingQuiet:
      return "meeting_quiet";
    case SkipReasonKind::FullScreen:
      return "full_screen";
  }
  return "paused";
}

nlohmann::ordered_json skip_reason_json(const SkipReason& reason) {
  nlohmann::ordered_json j;
  j["kind"] = skip_reason_tag(reason.kind);
  if (reason.kind == SkipReasonKind::Rule) j["id"] = reason.rule_id;
  return j;
}

nlohmann::ordered_json outcome_json(const Outcome& outcome) {
  nlohmann::ordered_json j;
  if (const auto* played = std::get_if<PlayedOutcome>(&outcome)) {
    j["kind"] = "played";
    j["effect"] = played->effect;
    j["style"] = played->style;
    j["snapshot"] = played->snapshot;
  } else {
    j["kind"] = "skipped";
    j["reason"] = skip_reason_json(std::get<SkippedOutcome>(outcome).reason);
  }
  return j;
}

std::optional<std::string> app_name_from_exe(std::string_view exe) {
  std::string_view stem = exe;
  if (stem.size() >= 4) {
    const std::string_view tail = stem.substr(stem.size() - 4);
    if (tail == ".exe" || tail == ".EXE") stem.remove_suffix(4);
  }
  if (stem.empty()) return std::nullopt;
  // The outside text may be invalid UTF-8; the display name is always valid.
  const std::string valid = lossy_utf8(stem);
  size_t i = 0;
  next_code_point(valid, i);
  std::string name = unicode_upper(std::string_view(valid).substr(0, i));
  name.append(valid, i, std::string::npos);
  return name;
}

int32_t dip_extent(int32_t extent, double scale) {
  const double s = scale > 1.0 ? scale : 1.0;
  return saturating_round_i32(static_cast<double>(std::max(extent, 0)) / s);
}

static std::optional<std::string> lower_exe(std::string_view exe) {
  if (exe.empty()) return std::nullopt;
  return ascii_lower(exe);
}

CloseRecord make_close_record(const CloseEvent& close, const Outcome& outcome, int64_t now_utc_ms) {
  CloseRecord r;
  r.id = new_uuid();
  r.closed_at = now_utc_ms;
  r.exe = lower_exe(close.exe);
  // No name at all shows a dash; a name that is only ".exe" leaves an empty display name.
  r.app_name = close.exe.empty() ? "\u2014" : app_name_from_exe(close.exe).value_or("");
  r.width = dip_extent(close.rect.width(), close.scale);
  r.height = dip_extent(close.rect.height(), close.scale);
  r.outcome = outcome;
  const std::string_view title = trim_unicode(close.title);
  if (!title.empty()) r.title = std::string(title);
  return r;
}

void start_diagnostic_capture(DiagnosticCapture& capture, Instant now) {
  capture.events.clear();
  capture.deadline = now + DIAGNOSTIC_CAPTURE_LENGTH;
}

void record_diagnostic_event(DiagnosticCapture& capture, DiagnosticEvent event, Instant now) {
  if (!capture.deadline) return;
  if (now >= *capture.deadline) {
    capture.deadline.reset();
    return;
  }
  capture.events.push_front(std::move(event));
  while (capture.events.size() > DIAGNOSTIC_CAPTURE_MAX) capture.events.pop_back();
}

DiagnosticEvent build_diagnostic_event(const CloseEvent& close, nlohmann::json app_decision,
                                       bool skipped, int64_t now_utc_ms) {
  DiagnosticEvent e;
  e.id = new_uuid();
  e.at = now_utc_ms;
  e.app_name = app_name_from_exe(close.exe).value_or("");
  e.exe = lower_exe(close.exe);
  e.width = dip_extent(close.rect.width(), close.scale);
  e.height = dip_extent(close.rect.height(), close.scale);
  e.class_name = close.class_name;
  e.layer = window_layer(close.topmost);
  e.full_screen = close.full_screen;
  e.source = close.trigger;
  e.watcher_decision = "eligible";
  e.app_decision = std::move(app_decision);
  e.skipped = skipped;
  return e;
}

nlohmann::json diagnostic_event_json(const DiagnosticEvent& e) {
  nlohmann::json j;  // std::map keys: alphabetical
  j["id"] = e.id;
  j["at"] = e.at;
  j["app_name"] = e.app_name;
  j["exe"] = e.exe ? nlohmann::json(*e.exe) : nlohmann::json(nullptr);
  j["width"] = e.width;
  j["height"] = e.height;
  j["class_name"] = e.class_name;
  j["layer"] = e.layer;
  j["modal"] = e.modal;
  j["minimized"] = e.minimized;
  j["full_screen"] = e.full_screen;
  j["source"] = e.source;
  j["watcher_decision"] = e.watcher_decision;
  j["app_decision"] = e.app_decision ? *e.app_decision : nlohmann::json(nullptr);
  j["skipped"] = e.skipped;
  return j;
}

int64_t utc_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace bw
