#include "settings/rule_records.h"

#include "base/json_read.h"
#include "settings/defaults.h"
#include "settings/enums.h"

namespace bw {
namespace {

using RuleField = JsonField<AppEffectRule>;
const RuleField APP_RULE_FIELDS[] = {
    {"id", false,
     [](const JsonNode& v, AppEffectRule& r) { return assign_json(r.id, read_json_string(v)); }},
    {"exe_name", true,
     [](const JsonNode& v, AppEffectRule& r) {
       return assign_json(r.exe_name, read_json_string(v));
     }},
    {"effect", true,
     [](const JsonNode& v, AppEffectRule& r) {
       return assign_json(r.effect, effect_kind_from_json(v));
     }},
    {"style", false,
     [](const JsonNode& v, AppEffectRule& r) { return assign_json(r.style, read_json_string(v)); }},
    {"sound", false,
     [](const JsonNode& v, AppEffectRule& r) {
       return assign_json(r.sound, read_json_optional_string(v));
     }},
    {"enabled", false,
     [](const JsonNode& v, AppEffectRule& r) { return assign_json(r.enabled, read_json_bool(v)); }},
};

Result<std::optional<double>> read_optional_f64(const JsonNode& v) {
  return read_json_optional<double>(v, read_json_f64);
}

using SkipField = JsonField<SkipRule>;
const SkipField SKIP_RULE_FIELDS[] = {
    {"id", true,
     [](const JsonNode& v, SkipRule& r) { return assign_json(r.id, read_json_string(v)); }},
    {"exe", true,
     [](const JsonNode& v, SkipRule& r) { return assign_json(r.exe, read_json_string(v)); }},
    {"title_contains", false,
     [](const JsonNode& v, SkipRule& r) {
       return assign_json(r.title_contains, read_json_optional_string(v));
     }},
    {"title_is_empty", false,
     [](const JsonNode& v, SkipRule& r) {
       return assign_json(r.title_is_empty, read_json_bool(v));
     }},
    {"max_width", false,
     [](const JsonNode& v, SkipRule& r) { return assign_json(r.max_width, read_optional_f64(v)); }},
    {"max_height", false,
     [](const JsonNode& v, SkipRule& r) {
       return assign_json(r.max_height, read_optional_f64(v));
     }},
    {"enabled", false,
     [](const JsonNode& v, SkipRule& r) { return assign_json(r.enabled, read_json_bool(v)); }},
};

using SkipsField = JsonField<SkipRules>;
const SkipsField SKIP_RULES_FIELDS[] = {
    {"excluded_exes", false,
     [](const JsonNode& v, SkipRules& r) {
       return assign_json(r.excluded_exes, read_json_string_list(v));
     }},
    {"excluded_title_keywords", false,
     [](const JsonNode& v, SkipRules& r) {
       return assign_json(r.excluded_title_keywords, read_json_string_list(v));
     }},
    {"min_width_px", false,
     [](const JsonNode& v, SkipRules& r) { return assign_json(r.min_width_px, read_json_i32(v)); }},
    {"min_height_px", false,
     [](const JsonNode& v, SkipRules& r) {
       return assign_json(r.min_height_px, read_json_i32(v));
     }},
    {"skip_fullscreen_games", false,
     [](const JsonNode& v, SkipRules& r) {
       return assign_json(r.skip_fullscreen_games, read_json_bool(v));
     }},
    {"skip_meetings", false,
     [](const JsonNode& v, SkipRules& r) {
       return assign_json(r.skip_meetings, read_json_bool(v));
     }},
    {"meeting_exes", false,
     [](const JsonNode& v, SkipRules& r) {
       return assign_json(r.meeting_exes, read_json_string_list(v));
     }},
};

template <class T>
nlohmann::ordered_json via_text(const T& record) {
  PrettyJsonWriter w;
  write_json(w, record);
  // Going through the writer keeps one definition of the form; its output always parses.
  auto parsed = parse_ordered_json_value(w.text());
  return parsed ? std::move(*parsed) : nlohmann::ordered_json();
}

}  // namespace

Result<AppEffectRule> app_effect_rule_from_json_value(const JsonNode& v) {
  return read_json_record<AppEffectRule>(v, "struct AppEffectRule", APP_RULE_FIELDS, 3,
                                         AppEffectRule{});
}

Result<AppEffectRule> app_effect_rule_from_json_value(const nlohmann::json& v) {
  return read_json_value(v, [](const JsonNode& n) { return app_effect_rule_from_json_value(n); });
}

Result<std::vector<AppEffectRule>> app_effect_rules_from_json_value(const JsonNode& v) {
  return read_json_list<AppEffectRule>(
      v, [](const JsonNode& e) { return app_effect_rule_from_json_value(e); });
}

Result<SkipRule> skip_rule_from_json_value(const JsonNode& v) {
  return read_json_record<SkipRule>(v, "struct SkipRule", SKIP_RULE_FIELDS, 2, SkipRule{});
}

Result<SkipRule> skip_rule_from_json_value(const nlohmann::json& v) {
  return read_json_value(v, [](const JsonNode& n) { return skip_rule_from_json_value(n); });
}

Result<std::vector<SkipRule>> app_skip_rules_from_json_value(const JsonNode& v) {
  return read_json_list<SkipRule>(v,
                                  [](const JsonNode& e) { return skip_rule_from_json_value(e); });
}

Result<SkipRules> skip_rules_from_json(const JsonNode& v) {
  return read_json_record<SkipRules>(v, "struct SkipRules", SKIP_RULES_FIELDS, 0,
                                     default_skip_rules());
}

Result<SkipRules> skip_rules_from_json(const nlohmann::json& v) {
  return read_json_value(v, [](const JsonNode& n) { return skip_rules_from_json(n); });
}

Result<AppEffectRule> app_effect_rule_from_text(std::string_view text) {
  return read_json_text(text, [](const JsonNode& n) { return app_effect_rule_from_json_value(n); });
}

Result<SkipRule> skip_rule_from_text(std::string_view text) {
  return read_json_text(text, [](const JsonNode& n) { return skip_rule_from_json_value(n); });
}

Result<SkipRules> skip_rules_from_text(std::string_view text) {
  return read_json_text(text, [](const JsonNode& n) { return skip_rules_from_json(n); });
}

SkipRules clone_skip_rules(const SkipRules& rules) { return rules; }

void write_json(PrettyJsonWriter& w, const AppEffectRule& rule) {
  w.begin_object();
  w.key("id");
  w.string_value(rule.id);
  w.key("exe_name");
  w.string_value(rule.exe_name);
  w.key("effect");
  w.string_value(effect_kind_to_json(rule.effect));
  w.key("style");
  w.string_value(rule.style);
  w.key("sound");
  write_optional_string(w, rule.sound);
  w.key("enabled");
  w.bool_value(rule.enabled);
  w.end_object();
}

void write_json(PrettyJsonWriter& w, const SkipRule& rule) {
  w.begin_object();
  w.key("id");
  w.string_value(rule.id);
  w.key("exe");
  w.string_value(rule.exe);
  w.key("title_contains");
  write_optional_string(w, rule.title_contains);
  w.key("title_is_empty");
  w.bool_value(rule.title_is_empty);
  w.key("max_width");
  write_optional_f64(w, rule.max_width);
  w.key("max_height");
  write_optional_f64(w, rule.max_height);
  w.key("enabled");
  w.bool_value(rule.enabled);
  w.end_object();
}

void write_json(PrettyJsonWriter& w, const SkipRules& rules) {
  w.begin_object();
  w.key("excluded_exes");
  write_string_list(w, rules.excluded_exes);
  w.key("excluded_title_keywords");
  write_string_list(w, rules.excluded_title_keywords);
  w.key("min_width_px");
  w.int_value(rules.min_width_px);
  w.key("min_height_px");
  w.int_value(rules.min_height_px);
  w.key("skip_fullscreen_games");
  w.bool_value(rules.skip_fullscreen_games);
  w.key("skip_meetings");
  w.bool_value(rules.skip_meetings);
  w.key("meeting_exes");
  write_string_list(w, rules.meeting_exes);
  w.end_object();
}

nlohmann::ordered_json app_effect_rule_to_json(const AppEffectRule& rule) { return via_text(rule); }
nlohmann::ordered_json skip_rule_to_json(const SkipRule& rule) { return via_text(rule); }
nlohmann::ordered_json skip_rules_to_json(const SkipRules& rules) { return via_text(rules); }

}  // namespace bw
