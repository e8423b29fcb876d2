#include "random/saved_presets.h"

#include <algorithm>

#include "base/l10n.h"
#include "base/text.h"
#include "base/uuid.h"
#include "random/random_selection.h"
#include "settings/app_settings.h"
#include "settings/preset_normalize.h"
#include "settings/variant_keys.h"

namespace bw {
namespace {

template <class Map>
auto value_or(const Map& map, const std::string& key, typename Map::mapped_type fallback) {
  auto it = map.find(key);
  return it == map.end() ? fallback : it->second;
}

bool offers_sound(const CatalogStyle& style, std::string_view sound) {
  return std::find(style.sounds.begin(), style.sounds.end(), sound) != style.sounds.end();
}

std::vector<std::string> parsing_variants(const std::vector<std::string>& variants) {
  std::vector<std::string> out;
  for (const auto& key : variants) {
    if (parse_variant_key(key)) out.push_back(key);
  }
  return out;
}

}  // namespace

const RandomPreset* find_random_preset(const std::vector<RandomPreset>& presets,
                                       std::string_view id) {
  auto it = std::find_if(presets.begin(), presets.end(),
                         [&](const RandomPreset& p) { return p.id == id; });
  return it == presets.end() ? nullptr : &*it;
}

std::optional<RandomPreset> active_preset_clone(const AppSettings& settings) {
  if (!settings.active_random_preset_id) return std::nullopt;
  const RandomPreset* p =
      find_random_preset(settings.random_presets, *settings.active_random_preset_id);
  if (!p) return std::nullopt;
  return p->clone();
}

bool apply_random_preset(AppSettings& settings, std::string_view id) {
  const RandomPreset* found = find_random_preset(settings.random_presets, id);
  if (!found) return false;
  // The preset may live in the list being changed below; work from a copy.
  const RandomPreset preset = found->clone();
  const std::vector<std::string> usable = parsing_variants(preset.variants);
  if (usable.size() < MIN_PRESET_VARIANTS) return false;

  std::vector<std::string> selection;
  for (const auto& key : settings.random_variants) {
    if (!parse_variant_key(key)) selection.push_back(key);
  }
  selection.insert(selection.end(), usable.begin(), usable.end());
  set_random_selection(settings, selection);

  for (const auto& key : usable) {
    const ParsedVariant parsed = *parse_variant_key(key);
    if (parsed.style->follow_cursor) {
      auto& follow = settings.follow_cursor_variants;
      follow.erase(std::remove(follow.begin(), follow.end(), key), follow.end());
      if (list_has(preset.follow_cursor_variants, key)) follow.push_back(key);
      follow = unique_in_order(follow);
    }
    const uint8_t step = value_or(preset.speed_steps, key, uint8_t{0});
    if (step > 0) {
      settings.variant_speed_steps[key] = std::min(step, MAX_SPEED_STEP);
    } else {
      settings.variant_speed_steps.erase(key);
    }
    set_variant_weight(settings, key, value_or(preset.weights, key, STANDARD_WEIGHT));
    auto sound = preset.sounds.find(key);
    if (sound != preset.sounds.end() && offers_sound(*parsed.style, sound->second)) {
      settings.sounds[key] = sound->second;
    }
  }
  settings.active_random_preset_id = std::string(id);
  return true;
}

bool preset_differs_from_selection(const AppSettings& settings, const RandomPreset& preset) {
  const std::vector<std::string> current = selected_variant_keys(settings.random_variants);
  const std::vector<std::string> theirs = unique_in_order(parsing_variants(preset.variants));
  if (current != theirs) return true;
  for (const auto& key : current) {
    const ParsedVariant parsed = *parse_variant_key(key);
    if (parsed.style->follow_cursor && list_has(settings.follow_cursor_variants, key) !=
                                           list_has(preset.follow_cursor_variants, key)) {
      return true;
    }
    if (value_or(settings.variant_speed_steps, key, uint8_t{0}) !=
        value_or(preset.speed_steps, key, uint8_t{0})) {
      return true;
    }
    if (clamp_weight(value_or(settings.variant_weights, key, STANDARD_WEIGHT)) !=
        clamp_weight(value_or(preset.weights, key, STANDARD_WEIGHT))) {
      return true;
    }
    auto sound = preset.sounds.find(key);
    if (sound != preset.sounds.end() && sound->second != variant_sound_for_key(settings, key)) {
      return true;
    }
  }
  return false;
}

bool update_active_preset(AppSettings& settings) {
  if (!settings.active_random_preset_id) return false;
  const std::vector<std::string> keys = selected_variant_keys(settings.random_variants);
  if (keys.size() < MIN_PRESET_VARIANTS) return false;
  auto it = std::find_if(
      settings.random_presets.begin(), settings.random_presets.end(),
      [&](const RandomPreset& p) { return p.id == *settings.active_random_preset_id; });
  if (it == settings.random_presets.end()) return false;

  const PresetMaps maps = preset_maps_for_variants(settings, keys);
  RandomPreset next;
  next.id = it->id;
  next.name = it->name;
  next.variants = keys;
  next.follow_cursor_variants = maps.follow_cursor_variants;
  next.sounds = maps.sounds;
  next.speed_steps = maps.speed_steps;
  next.weights = maps.weights;
  next.haptics_steps = it->haptics_steps;
  // Variants this version does not know stay with their settings, for a newer version to use.
  for (const auto& key : it->variants) {
    if (parse_variant_key(key)) continue;
    next.variants.push_back(key);
    if (list_has(it->follow_cursor_variants, key)) next.follow_cursor_variants.push_back(key);
    if (auto s = it->sounds.find(key); s != it->sounds.end()) next.sounds.insert(*s);
    if (auto s = it->speed_steps.find(key); s != it->speed_steps.end()) {
      next.speed_steps.insert(*s);
    }
    if (auto w = it->weights.find(key); w != it->weights.end()) next.weights.insert(*w);
  }
  *it = normalize_random_preset(std::move(next));
  return true;
}

std::optional<std::string> save_new_random_preset(AppSettings& settings, std::string_view name,
                                                  bool start_minimal) {
  std::string clean = clean_display_name(name, PRESET_NAME_MAX_UNITS);
  if (clean.empty() || settings.random_presets.size() >= MAX_RANDOM_PRESETS) return std::nullopt;
  RandomPreset preset;
  if (start_minimal) {
    preset.variants = {"tv", "mower"};
    preset.sounds = {{"tv", "click"}, {"mower", "mowing"}};
  } else {
    const std::vector<std::string> keys = selected_variant_keys(settings.random_variants);
    if (keys.size() < MIN_PRESET_VARIANTS) return std::nullopt;
    PresetMaps maps = preset_maps_for_variants(settings, keys);
    preset.variants = keys;
    preset.follow_cursor_variants = std::move(maps.follow_cursor_variants);
    preset.sounds = std::move(maps.sounds);
    preset.speed_steps = std::move(maps.speed_steps);
    preset.weights = std::move(maps.weights);
  }
  preset.id = new_uuid();
  preset.name = std::move(clean);
  const std::string id = preset.id;
  settings.random_presets.push_back(normalize_random_preset(std::move(preset)));
  if (start_minimal) {
    apply_random_preset(settings, id);
  } else {
    settings.active_random_preset_id = id;  // the selection already equals it
  }
  return id;
}

void delete_random_preset(AppSettings& settings, std::string_view id) {
  auto& list = settings.random_presets;
  list.erase(
      std::remove_if(list.begin(), list.end(), [&](const RandomPreset& p) { return p.id == id; }),
      list.end());
  if (settings.active_random_preset_id == id) settings.active_random_preset_id.reset();
}

namespace {

// The copy is named prefix + source name + suffix, the source name cut so that the whole fits.
void duplicate_with_affixes(AppSettings& settings, std::string_view id, std::string_view prefix,
                            std::string_view suffix) {
  auto& list = settings.random_presets;
  if (list.empty() || list.size() >= MAX_RANDOM_PRESETS) return;
  auto it =
      std::find_if(list.begin(), list.end(), [&](const RandomPreset& p) { return p.id == id; });
  if (it == list.end()) return;

  RandomPreset copy = it->clone();
  copy.id = new_uuid();
  const size_t units = utf16_length(prefix) + utf16_length(suffix);
  const size_t budget = units <= PRESET_NAME_MAX_UNITS ? PRESET_NAME_MAX_UNITS - units : 0;
  const std::string base = clean_display_name(it->name, budget);
  copy.name =
      clean_display_name(std::string(prefix).append(base).append(suffix), PRESET_NAME_MAX_UNITS);
  list.insert(it + 1, std::move(copy));
}

}  // namespace

void duplicate_random_preset(AppSettings& settings, std::string_view id,
                             std::string_view copy_word) {
  duplicate_with_affixes(settings, id, "", std::string(" ").append(trim_unicode(copy_word)));
}

void duplicate_random_preset(AppSettings& settings, std::string_view id) {
  // The name takes its pattern from "%@ Copy", not the word "Copy": many languages name a copy
  // with a noun ("Kopie") where the button's "Copy" is a verb, and some put the word first.
  const std::string pattern = translate(settings.language, "%@ Copy");
  const size_t at = pattern.find("%@");
  if (at == std::string::npos) {
    duplicate_random_preset(settings, id, "Copy");
    return;
  }
  duplicate_with_affixes(settings, id, std::string_view(pattern).substr(0, at),
                         std::string_view(pattern).substr(at + 2));
}

}  // namespace bw
