#include "random/random_model.h"

#include <algorithm>
#include <set>

#include "base/text.h"
#include "settings/app_settings.h"
#include "settings/catalog_lookup.h"

namespace bw {
namespace {

// The pack whose variants are exactly the selection, first of the packs in their order.
nlohmann::json single_pack(const std::vector<std::string>& selected) {
  for (EffectPack pack :
       {EffectPack::Included, EffectPack::Launch, EffectPack::Cyber, EffectPack::Mirage}) {
    const std::vector<std::string> keys = pack_variant_keys(pack);
    if (keys.size() != selected.size()) continue;
    if (std::all_of(keys.begin(), keys.end(),
                    [&](const std::string& k) { return list_has(selected, k); })) {
      return std::string(pack_id(pack));
    }
  }
  return nullptr;
}

nlohmann::json preset_json(const AppSettings& settings, const RandomPreset& preset) {
  int64_t parsing = 0;
  int64_t weight_count = 0;
  for (const auto& key : preset.variants) {
    if (!parse_variant_key(key)) continue;
    ++parsing;
    auto w = preset.weights.find(key);
    if (w != preset.weights.end() && w->second != STANDARD_WEIGHT) ++weight_count;
  }
  int64_t follow_count = 0;
  for (const auto& key : preset.follow_cursor_variants) {
    if (list_has(preset.variants, key) && parse_variant_key(key)) ++follow_count;
  }
  nlohmann::json o = nlohmann::json::object();
  o["dirty"] = preset_differs_from_selection(settings, preset);
  o["follow_count"] = follow_count;
  o["id"] = preset.id;
  o["name"] = preset.name;
  o["usable"] = parsing >= static_cast<int64_t>(MIN_PRESET_VARIANTS);
  o["weight_count"] = weight_count;
  return o;
}

}  // namespace

nlohmann::json random_model_json(const AppSettings& settings) {
  const std::vector<std::string> selected = selected_variant_keys(settings.random_variants);

  std::set<EffectKind> effects;
  int64_t custom_weights = 0;
  int64_t total_weight = 0;
  for (const auto& key : selected) {
    effects.insert(parse_variant_key(key)->effect);
    auto w = settings.variant_weights.find(key);
    if (w != settings.variant_weights.end() && w->second != STANDARD_WEIGHT) ++custom_weights;
    total_weight += effective_weight(settings, key);
  }
  const std::vector<std::string> all = all_variant_keys();
  const bool all_selected = std::all_of(
      all.begin(), all.end(), [&](const std::string& k) { return list_has(selected, k); });

  nlohmann::json weights = nlohmann::json::object();
  for (const auto& [key, value] : settings.variant_weights) {
    if (value != STANDARD_WEIGHT) weights[key] = clamp_weight(value);
  }

  nlohmann::json active_id = nullptr;
  bool active_dirty = false;
  if (settings.active_random_preset_id) {
    if (const RandomPreset* active =
            find_random_preset(settings.random_presets, *settings.active_random_preset_id)) {
      active_id = active->id;
      active_dirty = preset_differs_from_selection(settings, *active);
    }
  }

  nlohmann::json presets = nlohmann::json::array();
  for (const RandomPreset& preset : settings.random_presets) {
    presets.push_back(preset_json(settings, preset));
  }

  nlohmann::json o = nlohmann::json::object();
  o["active_dirty"] = active_dirty;
  o["active_preset_id"] = std::move(active_id);
  o["all_selected"] = all_selected;
  o["baseline"] = false;
  o["clipboard_offer"] = nullptr;
  o["custom_weight_count"] = custom_weights;
  o["effect_count"] = static_cast<int64_t>(effects.size());
  o["has_changes"] = active_dirty;
  o["presets"] = std::move(presets);
  o["selected"] = selected;
  o["single_pack"] = single_pack(selected);
  o["total_weight"] = total_weight;
  o["variant_count"] = static_cast<int64_t>(selected.size());
  o["variants"] = settings.random_variants;
  o["weights"] = std::move(weights);
  return o;
}

}  // namespace bw
