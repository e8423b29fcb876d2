#include "history/diagnostics_report.h"

#include <map>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/version.h"
#include "settings/catalog_lookup.h"

namespace bw {
namespace {

std::string text_or_empty(const nlohmann::json& value, const char* name) {
  if (!value.is_object()) return {};
  const auto it = value.find(name);
  return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// " / played(tv)", " / rule", or nothing for a close the watcher filtered.
std::string decision_text(const std::optional<nlohmann::json>& decision) {
  if (!decision) return {};
  const std::string kind = text_or_empty(*decision, "kind");
  if (kind != "played") return " / " + kind;
  const std::string effect = text_or_empty(*decision, "effect");
  const std::string style = text_or_empty(*decision, "style");
  std::string shown;
  if (auto variant = resolve_effect_variant(effect, style)) {
    shown = *variant;
  } else if (!style.empty() && style != "default") {
    shown = effect + "." + style;
  } else {
    shown = effect;
  }
  return " / played(" + shown + ")";
}

std::string flags_text(const DiagnosticEvent& e) {
  std::string flags;
  for (auto [set, name] :
       {std::pair{e.modal, "modal"}, {e.minimized, "min"}, {e.full_screen, "fs"}}) {
    if (!set) continue;
    if (!flags.empty()) flags += ',';
    flags += name;
  }
  return flags.empty() ? flags : " flags=[" + flags + "]";
}

}  // namespace

bool diagnostic_capture_running(DiagnosticCapture& capture, Instant now) {
  if (capture.deadline && now >= *capture.deadline) capture.deadline.reset();
  return capture.deadline.has_value();
}

void stop_diagnostic_capture(DiagnosticCapture& capture) { capture.deadline.reset(); }

DiagnosticView read_diagnostic_capture(DiagnosticCapture& capture, Instant now) {
  DiagnosticView view;
  view.capturing = diagnostic_capture_running(capture, now);
  if (view.capturing) {
    const auto left = *capture.deadline - now;
    view.seconds_remaining =
        static_cast<uint64_t>(std::chrono::ceil<std::chrono::seconds>(left).count());
  }
  view.events.assign(capture.events.begin(), capture.events.end());
  return view;
}

std::string diagnostic_update_json(const DiagnosticView& view) {
  nlohmann::json j;  // std::map keys: alphabetical
  j["type"] = "diagnostic_update";
  j["capturing"] = view.capturing;
  j["seconds_remaining"] = view.seconds_remaining;
  j["events"] = nlohmann::json::array();
  for (const DiagnosticEvent& e : view.events) j["events"].push_back(diagnostic_event_json(e));
  return to_compact_json(j);
}

void publish_diagnostics(HistoryPages& pages, const std::string& update_json) {
  for (std::string_view label : {HISTORY_PAGE, SETTINGS_PAGE}) {
    if (pages.has_window(label)) pages.post_json(label, update_json);
  }
}

bool diagnostics_push_due(DiagnosticsPush& push, bool capturing, Instant now) {
  const bool ended = push.was_capturing && !capturing;
  push.was_capturing = capturing;
  if (ended) {
    push.last_push.reset();
    return true;
  }
  if (!capturing) return false;
  if (push.last_push && now - *push.last_push < DIAGNOSTICS_PUSH_INTERVAL) return false;
  push.last_push = now;
  return true;
}

void run_diagnostics_turn(DiagnosticsPush& push, std::mutex& lock, DiagnosticCapture& capture,
                          HistoryPages& pages, Instant now) {
  bool capturing = false;
  {
    std::lock_guard<std::mutex> guard(lock);
    capturing = diagnostic_capture_running(capture, now);
  }
  if (!diagnostics_push_due(push, capturing, now)) return;
  DiagnosticView view;
  {
    std::lock_guard<std::mutex> guard(lock);
    view = read_diagnostic_capture(capture, now);
  }
  publish_diagnostics(pages, diagnostic_update_json(view));
}

std::string diagnostics_report_text(const AppSettings& settings,
                                    const std::vector<DiagnosticEvent>& events,
                                    std::string_view os_version) {
  std::string out = "Window Diagnostics (no titles/app names/screenshots/device IDs)\n";
  out += "App: v" + std::string(APP_VERSION) + " (" + std::to_string(APP_BUILD) + ") | Linux " +
         std::string(os_version) +
         " | WindowCapture: " + (settings.capture_window_content ? "on" : "off") + "\n";
  if (events.empty()) {
    out += "Events: 0 (no window close events captured during window)\n";
    return out;
  }
  std::map<std::string, size_t> app_numbers;
  size_t n = 0;
  for (const DiagnosticEvent& e : events) {
    const std::string& app_key = e.exe ? *e.exe : e.app_name;
    const size_t k = app_numbers.try_emplace(app_key, app_numbers.size() + 1).first->second;
    // Appended apart: GCC 12 warns (-Wrestrict) on a literal placed before a temporary string.
    out += '#';
    out += std::to_string(++n) + " app" + std::to_string(k) + " " + std::to_string(e.width) + "x" +
           std::to_string(e.height) + " layer=" + std::to_string(e.layer) + flags_text(e) +
           " src=" + e.source + " -> " + e.watcher_decision + decision_text(e.app_decision) + "\n";
  }
  return out;
}

}  // namespace bw
