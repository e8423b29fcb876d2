#include "random/random_selection.h"

#include <algorithm>

#include "settings/app_settings.h"
#include "settings/catalog_lookup.h"
#include "settings/play_choice.h"
#include "settings/variant_keys.h"

namespace bw {
namespace {

// Sets the weight of every key of `keys` that is in the current selection.
void set_selected_weights(AppSettings& settings, const std::vector<std::string>& keys,
                          int64_t weight) {
  const std::vector<std::string> selected = selected_variant_keys(settings.random_variants);
  for (const auto& key : keys) {
    if (std::find(selected.begin(), selected.end(), key) != selected.end()) {
      set_variant_weight(settings, key, weight);
    }
  }
}

}  // namespace

uint16_t effective_weight(const AppSettings& settings, const std::string& key) {
  auto it = settings.variant_weights.find(key);
  return it == settings.variant_weights.end() ? STANDARD_WEIGHT : clamp_weight(it->second);
}

void set_random_selection(AppSettings& settings, const std::vector<std::string>& keys) {
  settings.random_variants = unique_in_order(keys);
}

void select_all_variants(AppSettings& settings) {
  settings.random_variants = all_variant_keys();
  settings.active_random_preset_id.reset();
}

void set_variant_weight(AppSettings& settings, std::string_view key, int64_t weight) {
  if (!parse_variant_key(key)) return;
  // The default is tested before the clamp: only an exact 4 clears the entry.
  if (weight == STANDARD_WEIGHT) {
    settings.variant_weights.erase(std::string(key));
    return;
  }
  settings.variant_weights[std::string(key)] = clamp_weight(weight);
}

void set_effect_weight(AppSettings& settings, EffectKind effect, int64_t weight) {
  set_selected_weights(settings, effect_variant_keys(effect), weight);
}

void set_pack_weight(AppSettings& settings, EffectPack pack, int64_t weight) {
  set_selected_weights(settings, pack_variant_keys(pack), weight);
}

void reset_random_defaults(AppSettings& settings) {
  select_all_variants(settings);
  settings.variant_weights.clear();
  for (const CatalogEffect& e : effect_catalog()) {
    for (const CatalogStyle& s : e.styles) {
      settings.sounds[variant_key(e.kind, s.id)] = std::string(s.default_sound);
    }
  }
}

std::optional<std::string> variant_sound_for_key(const AppSettings& settings,
                                                 std::string_view key) {
  auto parsed = parse_variant_key(key);
  if (!parsed) return std::nullopt;
  return sound_for_variant(settings, parsed->effect, parsed->style->id);
}

PresetMaps preset_maps_for_variants(const AppSettings& settings,
                                    const std::vector<std::string>& keys) {
  PresetMaps maps;
  const auto& follow = settings.follow_cursor_variants;
  for (const auto& key : keys) {
    auto parsed = parse_variant_key(key);
    if (parsed) {
      if (parsed->style->follow_cursor &&
          std::find(follow.begin(), follow.end(), key) != follow.end()) {
        maps.follow_cursor_variants.push_back(key);
      }
      maps.sounds.insert_or_assign(key,
                                   sound_for_variant(settings, parsed->effect, parsed->style->id));
    }
    auto step = settings.variant_speed_steps.find(key);
    if (step != settings.variant_speed_steps.end() && step->second != 0) {
      maps.speed_steps.insert_or_assign(key, step->second);
    }
    auto weight = settings.variant_weights.find(key);
    if (weight != settings.variant_weights.end() && weight->second != STANDARD_WEIGHT) {
      maps.weights.insert_or_assign(key, clamp_weight(weight->second));
    }
  }
  return maps;
}

std::map<std::string, uint8_t> clamp_steps_map(const std::map<std::string, int64_t>& steps) {
  std::map<std::string, uint8_t> out;
  for (const auto& [key, value] : steps) {
    out.emplace(key, static_cast<uint8_t>(std::clamp<int64_t>(value, 0, MAX_SPEED_STEP)));
  }
  return out;
}

}  // namespace bw
