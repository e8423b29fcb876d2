#include "settings/settings_normalize.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "base/text.h"
#include "base/uuid.h"
#include "settings/catalog_lookup.h"
#include "settings/play_choice.h"
#include "settings/preset_normalize.h"
#include "settings/variant_keys.h"

namespace bw {
namespace {

// The name two rules are compared by. Trimmed before comparing, so that " foo.exe" and
// "foo.exe", which both end as "foo.exe", do not both survive.
std::string rule_name_key(std::string_view exe) { return ascii_lower(trim_unicode(exe)); }

void migrate_bare_effect_sounds(AppSettings& s) {
  for (const CatalogEffect& effect : effect_catalog()) {
    const std::string id(effect.id);
    auto it = s.sounds.find(id);
    if (it == s.sounds.end()) continue;
    std::string sound = std::move(it->second);
    s.sounds.erase(it);
    if (sound == effect.styles.front().default_sound) continue;
    const std::string key = variant_key(effect.kind, style_for_effect(s, effect.kind));
    // One-style effects land on their bare id again; elsewhere a stored entry wins.
    s.sounds.emplace(key, std::move(sound));
  }
}

void migrate_speed_index(AppSettings& s) {
  const std::optional<uint64_t> index = s.speed_index;
  s.speed_index.reset();
  if (!index) return;
  const float factor = LEGACY_SPEED_FACTORS[std::min<uint64_t>(*index, 19)];
  const float step = std::round((factor - 1.0f) / 0.05f);
  const uint8_t clamped = static_cast<uint8_t>(std::clamp(step, 0.0f, 20.0f));
  if (clamped == 0) return;
  for (const std::string& key : all_variant_keys()) s.variant_speed_steps.emplace(key, clamped);
}

// The selection older versions shipped as their built-in preset; it is not carried over.
bool is_former_builtin(const LegacyRandomPreset& preset, const std::vector<std::string>& keys) {
  static const std::vector<std::string> BUILTIN = {
      "tv", "mower", "portal.celestial", "sticker.prism", "prism.pleats", "confetti.paper"};
  if (preset.id != "default" || preset.name != "Classic Brindle" || keys != BUILTIN) return false;
  return std::none_of(preset.items.begin(), preset.items.end(),
                      [](const LegacyPoolItem& item) { return item.sound.has_value(); });
}

void migrate_legacy_presets(AppSettings& s) {
  if (s.presets) {
    std::vector<LegacyRandomPreset> legacy = std::move(*s.presets);
    const std::optional<std::string> active = s.active_preset_id;
    s.presets.reset();
    for (const LegacyRandomPreset& old : legacy) {
      std::vector<std::string> keys;
      keys.reserve(old.items.size());
      for (const LegacyPoolItem& item : old.items) {
        keys.push_back(variant_key(item.effect, item.style));
      }
      if (is_former_builtin(old, keys)) continue;
      RandomPreset preset;
      preset.id = new_uuid();
      preset.name = old.name;
      preset.variants = keys;
      for (size_t i = 0; i < old.items.size(); ++i) {
        if (old.items[i].sound) preset.sounds.insert_or_assign(keys[i], *old.items[i].sound);
      }
      preset = normalize_random_preset(std::move(preset));
      if (active && *active == old.id && preset.variants.size() > 1) {
        s.random_variants = preset.variants;
        s.active_random_preset_id = preset.id;
      }
      s.random_presets.push_back(std::move(preset));
    }
  }
  s.active_preset_id.reset();
}

void repair_app_rules(AppSettings& s) {
  s.app_rules = dedupe_app_rules(std::move(s.app_rules));
  for (AppEffectRule& rule : s.app_rules) {
    rule.exe_name = ascii_lower(trim_unicode(rule.exe_name));
    if (is_blank(rule.id)) rule.id = new_uuid();
  }
}

float rounded_volume(float volume) {
  const float n = std::round(std::min(1.0f, std::max(0.0f, volume)) * 20.0f);
  return n / 20.0f;
}

void rebuild_weights(AppSettings& s) {
  std::unordered_map<std::string, uint16_t> weights;
  for (const auto& [stored_key, weight] : s.variant_weights) {
    const std::string key = stored_key == "portal" ? "portal.vortex" : stored_key;
    if (!parse_variant_key(key) || weight == 4) continue;
    // Of a "portal" and a "portal.vortex" entry the larger weight stays, whatever the map's order.
    const uint16_t clamped = std::clamp<uint16_t>(weight, 1, 40);
    auto [it, inserted] = weights.emplace(key, clamped);
    if (!inserted) it->second = std::max(it->second, clamped);
  }
  s.variant_weights = std::move(weights);
}

}  // namespace

std::vector<AppEffectRule> dedupe_app_rules(std::vector<AppEffectRule> rules) {
  std::unordered_set<std::string> seen;
  std::vector<bool> keep(rules.size(), false);
  for (size_t i = rules.size(); i-- > 0;) {
    keep[i] = seen.insert(rule_name_key(rules[i].exe_name)).second;
  }
  std::vector<AppEffectRule> out;
  for (size_t i = 0; i < rules.size(); ++i) {
    if (keep[i]) out.push_back(std::move(rules[i]));
  }
  return out;
}

SkipRule normalize_skip_rule(SkipRule rule) {
  rule.exe = ascii_lower(trim_unicode(rule.exe));
  if (rule.title_contains) {
    const std::string trimmed(trim_unicode(*rule.title_contains));
    if (trimmed.empty() || rule.title_is_empty) {
      rule.title_contains.reset();
    } else {
      rule.title_contains = trimmed;
    }
  }
  for (std::optional<double>* size : {&rule.max_width, &rule.max_height}) {
    if (*size && !(std::isfinite(**size) && **size > 0)) size->reset();
  }
  if (is_blank(rule.id)) rule.id = new_uuid();
  return rule;
}

void normalize_settings(AppSettings& s) {
  migrate_bare_effect_sounds(s);
  migrate_speed_index(s);
  s.follow_cursor.reset();
  migrate_legacy_presets(s);
  repair_app_rules(s);
  for (SkipRule& rule : s.app_skip_rules) rule = normalize_skip_rule(std::move(rule));
  // Older files hold 140 x 90 (or a hand-edited size) while the fixed limit applies: the file
  // says the limit that applies.
  s.skip_rules.min_width_px = MIN_WINDOW_WIDTH;
  s.skip_rules.min_height_px = MIN_WINDOW_HEIGHT;
  s.volume = rounded_volume(s.volume);
  s.dashboard_sidebar_width = std::min(280.0, std::max(76.0, s.dashboard_sidebar_width));
  rebuild_weights(s);
}

}  // namespace bw
