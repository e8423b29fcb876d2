#pragma once
// Per-application effect rules, per-application skip rules and the global skip settings, as
// stored in settings.json and sent by the pages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "settings/effect_kind.h"

namespace bw {

struct AppEffectRule {
  std::string id;
  std::string exe_name;                // required
  EffectKind effect = EffectKind::Tv;  // required
  std::string style;  // may be empty or unknown; the play choice decides what that means
  std::optional<std::string> sound;
  bool enabled = true;

  bool operator==(const AppEffectRule&) const = default;
};

struct SkipRule {
  std::string id;   // required
  std::string exe;  // required
  std::optional<std::string> title_contains;
  bool title_is_empty = false;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool enabled = true;

  bool operator==(const SkipRule&) const = default;
};

// Windows smaller than this, in device-independent pixels, never play. The limit is fixed;
// `min_width_px` and `min_height_px` of the settings file name it, and steer nothing.
inline constexpr int32_t MIN_WINDOW_WIDTH = 120;
inline constexpr int32_t MIN_WINDOW_HEIGHT = 80;

struct SkipRules {
  std::vector<std::string> excluded_exes;
  std::vector<std::string> excluded_title_keywords;
  int32_t min_width_px = 0;
  int32_t min_height_px = 0;
  bool skip_fullscreen_games = false;
  bool skip_meetings = false;
  std::vector<std::string> meeting_exes;

  bool operator==(const SkipRules&) const = default;
};

Result<AppEffectRule> app_effect_rule_from_json_value(const JsonNode& v);
Result<AppEffectRule> app_effect_rule_from_json_value(const nlohmann::json& v);
Result<std::vector<AppEffectRule>> app_effect_rules_from_json_value(const JsonNode& v);

Result<SkipRule> skip_rule_from_json_value(const JsonNode& v);
Result<SkipRule> skip_rule_from_json_value(const nlohmann::json& v);
Result<std::vector<SkipRule>> app_skip_rules_from_json_value(const JsonNode& v);

// Absent members take the values of default_skip_rules.
Result<SkipRules> skip_rules_from_json(const JsonNode& v);
Result<SkipRules> skip_rules_from_json(const nlohmann::json& v);

// The same readers on JSON text, where a repeated member name is seen and fails.
Result<AppEffectRule> app_effect_rule_from_text(std::string_view text);
Result<SkipRule> skip_rule_from_text(std::string_view text);
Result<SkipRules> skip_rules_from_text(std::string_view text);

SkipRules clone_skip_rules(const SkipRules& rules);

// Every field in declared order; none as null, floats with ".0" on whole numbers.
void write_json(PrettyJsonWriter& w, const AppEffectRule& rule);
void write_json(PrettyJsonWriter& w, const SkipRule& rule);
void write_json(PrettyJsonWriter& w, const SkipRules& rules);

nlohmann::ordered_json app_effect_rule_to_json(const AppEffectRule& rule);
nlohmann::ordered_json skip_rule_to_json(const SkipRule& rule);
nlohmann::ordered_json skip_rules_to_json(const SkipRules& rules);

}  // namespace bw
