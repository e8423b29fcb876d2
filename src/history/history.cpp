#include "history/history.h"

#include <algorithm>
#include <string_view>

#include "base/json.h"
#include "base/os_version.h"
#include "base/text.h"
#include "base/uuid.h"
#include "history/diagnostics_report.h"
#include "settings/app_settings.h"
#include "settings/catalog.h"
#include "settings/program_names.h"
#include "settings/rule_records.h"
#include "settings/settings_normalize.h"

namespace bw {
namespace {

using Json = nlohmann::json;

// Pages are outside input: a member counts only in the kind it should have.
std::optional<std::string> text_member(const Json& body, const char* key) {
  if (!body.is_object()) return std::nullopt;
  const auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool flag_member(const Json& body, const char* key, bool fallback) {
  if (!body.is_object()) return fallback;
  const auto it = body.find(key);
  return it != body.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

const Json* member(const Json& body, const char* key) {
  if (!body.is_object()) return nullptr;
  const auto it = body.find(key);
  return it == body.end() ? nullptr : &*it;
}

template <typename Rule>
Rule* first_with_id(std::vector<Rule>& rules, const std::string& id) {
  auto it = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.id == id; });
  return it == rules.end() ? nullptr : &*it;
}

void publish_everything(HistoryCommandContext& c) {
  publish_history(c.history, c.pages, true, c.settings.app_skip_rules);
}

// The capture's state and events under the watcher's lock; an empty capture before watching.
DiagnosticView read_capture(HistoryCommandContext& c) {
  if (!c.capture_lock || !c.capture) return {};
  std::lock_guard<std::mutex> guard(*c.capture_lock);
  return read_diagnostic_capture(*c.capture, c.now);
}

// Runs `change` on the capture under the watcher's lock; nothing before watching.
template <typename Change>
void change_capture(HistoryCommandContext& c, Change change) {
  if (!c.capture_lock || !c.capture) return;
  std::lock_guard<std::mutex> guard(*c.capture_lock);
  change(*c.capture);
}

void publish_capture(HistoryCommandContext& c) {
  publish_diagnostics(c.pages, diagnostic_update_json(read_capture(c)));
}

std::string report_text(HistoryCommandContext& c) {
  return diagnostics_report_text(c.settings, read_capture(c).events, windows_version_string());
}

void set_excluded(HistoryCommandContext& c, const Json& body, HistoryCommandReplies& out) {
  const auto exe = text_member(body, "exe");
  if (!exe) return;
  const std::optional<std::string> name = stored_program_name(*exe);
  if (!name) return;
  std::vector<std::string>& list = c.settings.excluded_apps;
  std::erase(list, *name);
  if (flag_member(body, "excluded", true)) list.push_back(*name);
  out.update_watcher = true;
  out.commit = true;
}

void save_skip_rule(HistoryCommandContext& c, const Json& body, HistoryCommandReplies& out) {
  const Json* given = member(body, "rule");
  auto read = given ? skip_rule_from_json_value(*given) : Result<SkipRule>(Err("no rule"));
  if (read.ok()) {
    SkipRule rule = normalize_skip_rule(std::move(read).value());
    const bool has_condition =
        rule.title_contains || rule.title_is_empty || rule.max_width || rule.max_height;
    if (!rule.exe.empty() && has_condition) {
      if (SkipRule* same = first_with_id(c.settings.app_skip_rules, rule.id)) {
        *same = std::move(rule);
      } else {
        c.settings.app_skip_rules.push_back(std::move(rule));
      }
      out.commit = true;
    }
  }
  publish_everything(c);
}

void upsert_app_effect(HistoryCommandContext& c, const Json& body, HistoryCommandReplies& out) {
  const Json* given = member(body, "rule");
  if (!given) return;
  auto read = app_effect_rule_from_json_value(*given);
  if (!read.ok()) return;
  AppEffectRule rule = std::move(read).value();
  const std::optional<std::string> exe = stored_program_name(rule.exe_name);
  if (!exe) return;
  rule.exe_name = *exe;
  // No style (the configured one plays) or one the effect has, in the catalogue's own form.
  if (!rule.style.empty()) {
    const auto& styles = catalog_effect(rule.effect).styles;
    auto known = std::find_if(styles.begin(), styles.end(), [&](const CatalogStyle& style) {
      return ascii_iequals(style.id, rule.style);
    });
    if (known == styles.end()) return;
    rule.style = std::string(known->id);
  }
  if (is_blank(rule.id)) rule.id = new_uuid();
  std::vector<AppEffectRule>& rules = c.settings.app_rules;
  auto same = std::find_if(rules.begin(), rules.end(), [&](const AppEffectRule& r) {
    return r.id == rule.id || r.exe_name == rule.exe_name;
  });
  if (same != rules.end()) {
    *same = std::move(rule);
  } else {
    rules.push_back(std::move(rule));
  }
  out.commit = true;
}

void to_feedback(HistoryCommandContext& c, const PageMessage& m, HistoryCommandReplies& out) {
  change_capture(c, stop_diagnostic_capture);
  publish_capture(c);
  std::string report = report_text(c);
  const std::string prefill =
      to_compact_json(Json{{"type", "feedback_prefill"}, {"summary", report}});
  if (flag_member(m.body, "embedded", false)) {
    c.pages.post_json(m.label, prefill);
    return;
  }
  c.pages.post_json(FEEDBACK_PAGE, prefill);
  out.open_feedback_with = std::move(report);
}

}  // namespace

bool handle_history_command(HistoryCommandContext& c, const PageMessage& m,
                            HistoryCommandReplies& out) {
  const std::string& type = m.type;
  AppSettings& s = c.settings;
  if (type == "history_request") {
    reload_history(c.history, c.pages, m.label, s.app_skip_rules);
    c.pages.post_json(m.label, diagnostic_update_json(read_capture(c)));
  } else if (type == "clear_history") {
    clear_history(c.history);
    publish_everything(c);
    out.commit = true;
  } else if (type == "history_set_excluded") {
    set_excluded(c, m.body, out);
  } else if (type == "skip_rule_add" || type == "skip_rule_update") {
    save_skip_rule(c, m.body, out);
  } else if (type == "skip_rule_delete") {
    if (auto id = message_id_field(m.body)) {
      std::erase_if(s.app_skip_rules, [&](const SkipRule& r) { return r.id == *id; });
    }
    out.commit = true;
    publish_everything(c);
  } else if (type == "skip_rule_set_enabled") {
    if (auto id = message_id_field(m.body)) {
      if (SkipRule* rule = first_with_id(s.app_skip_rules, *id)) {
        rule->enabled = flag_member(m.body, "enabled", true);
      }
    }
    out.commit = true;
    publish_everything(c);
  } else if (type == "app_effect_upsert") {
    upsert_app_effect(c, m.body, out);
  } else if (type == "app_effect_delete") {
    auto id = message_id_field(m.body);
    if (!id) return true;
    std::erase_if(s.app_rules, [&](const AppEffectRule& r) { return r.id == *id; });
    out.commit = true;
  } else if (type == "app_effect_set_enabled") {
    auto id = message_id_field(m.body);
    if (!id) return true;
    if (AppEffectRule* rule = first_with_id(s.app_rules, *id)) {
      rule->enabled = flag_member(m.body, "enabled", true);
    }
    out.commit = true;
  } else if (type == "diagnostic_request") {
    c.pages.post_json(m.label, diagnostic_update_json(read_capture(c)));
  } else if (type == "start_diagnostic") {
    change_capture(c,
                   [&](DiagnosticCapture& capture) { start_diagnostic_capture(capture, c.now); });
    publish_capture(c);
  } else if (type == "stop_diagnostic") {
    change_capture(c, stop_diagnostic_capture);
    publish_capture(c);
  } else if (type == "window_closed") {
    if (m.label != HISTORY_PAGE) return false;
    change_capture(c, stop_diagnostic_capture);
  } else if (type == "diagnostic_copy") {
    out.clipboard_text = report_text(c);
  } else if (type == "diagnostic_to_feedback") {
    to_feedback(c, m, out);
  } else {
    return false;
  }
  return true;
}

}  // namespace bw
