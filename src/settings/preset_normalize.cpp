#include "settings/preset_normalize.h"

#include <algorithm>
#include <optional>
#include <set>

#include "base/text.h"
#include "settings/catalog.h"
#include "settings/variant_keys.h"

namespace bw {
namespace {

// Older versions stored the portal effect's only style under the bare effect id.
std::string map_legacy_key(std::string_view key) {
  if (key == "portal") return "portal.vortex";
  return std::string(key);
}

// Rebuilds a preset map under mapped keys; `keep` gives the value to store or none to drop.
// Source entries come in key order, so of two keys that map onto one the later one wins.
template <class Map, class MapKey, class Member, class Keep>
Map rebuild_map(const Map& source, MapKey map_key, Member is_member, Keep keep) {
  Map out;
  for (const auto& [key, value] : source) {
    std::string mapped = map_key(key);
    if (!is_member(mapped)) continue;
    auto kept = keep(value);
    if (kept) out.insert_or_assign(std::move(mapped), std::move(*kept));
  }
  return out;
}

std::optional<std::string> trimmed_sound(const std::string& sound) {
  std::string_view trimmed = trim_unicode(sound);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<uint8_t> nonzero_step(uint8_t step) {
  if (step == 0) return std::nullopt;
  return std::min(step, MAX_SPEED_STEP);
}

std::optional<uint8_t> any_step(uint8_t step) { return std::min(step, MAX_SPEED_STEP); }

std::optional<uint16_t> custom_weight(uint16_t weight) {
  if (weight == STANDARD_WEIGHT) return std::nullopt;
  return clamp_weight(weight);
}

}  // namespace

uint16_t clamp_weight(int64_t weight) {
  return static_cast<uint16_t>(std::clamp<int64_t>(weight, MIN_WEIGHT, MAX_WEIGHT));
}

std::string clean_display_name(std::string_view text, size_t limit) {
  std::string cut = cut_utf16(trim_unicode(text), limit);
  return std::string(trim_unicode(cut));
}

RandomPreset normalize_random_preset(RandomPreset preset) {
  preset.name = clean_display_name(preset.name, PRESET_NAME_MAX_UNITS);

  std::vector<std::string> mapped;
  mapped.reserve(preset.variants.size());
  for (const auto& key : preset.variants) mapped.push_back(map_legacy_key(key));
  preset.variants = unique_in_order(mapped);
  const std::set<std::string> variants(preset.variants.begin(), preset.variants.end());
  auto in_variants = [&](const std::string& key) { return variants.count(key) != 0; };

  std::vector<std::string> follow;
  for (const auto& key : preset.follow_cursor_variants) {
    std::string m = map_legacy_key(key);
    if (in_variants(m)) follow.push_back(std::move(m));
  }
  preset.follow_cursor_variants = unique_in_order(follow);

  preset.sounds = rebuild_map(preset.sounds, map_legacy_key, in_variants, trimmed_sound);
  preset.speed_steps = rebuild_map(preset.speed_steps, map_legacy_key, in_variants, nonzero_step);
  preset.haptics_steps = rebuild_map(preset.haptics_steps, map_legacy_key, in_variants, any_step);
  preset.weights = rebuild_map(preset.weights, map_legacy_key, in_variants, custom_weight);
  return preset;
}

std::string variant_id_to_profile(std::string_view id) {
  std::string trimmed(trim_unicode(id));
  if (trimmed == "scan.dotBlocks" || trimmed == "scan.dotblocks") return "scan.dot-blocks";
  if (trimmed == "portal") return "portal.vortex";
  return trimmed;
}

std::vector<RandomPreset> presets_to_profile(std::span<const RandomPreset> presets) {
  std::vector<RandomPreset> out;
  for (const RandomPreset& preset : presets) {
    RandomPreset p;
    for (const auto& key : preset.variants) {
      std::string mapped = variant_id_to_profile(key);
      if (!mapped.empty()) p.variants.push_back(std::move(mapped));
    }
    p.name = clean_display_name(preset.name, PRESET_NAME_MAX_UNITS);
    if (p.name.empty() || p.variants.size() < MIN_PRESET_VARIANTS) continue;
    auto in_variants = [&](const std::string& key) { return list_has(p.variants, key); };

    for (const auto& key : preset.follow_cursor_variants) {
      std::string mapped = variant_id_to_profile(key);
      if (in_variants(mapped)) p.follow_cursor_variants.push_back(std::move(mapped));
    }
    p.sounds = rebuild_map(preset.sounds, variant_id_to_profile, in_variants, trimmed_sound);
    p.speed_steps =
        rebuild_map(preset.speed_steps, variant_id_to_profile, in_variants, nonzero_step);
    p.haptics_steps =
        rebuild_map(preset.haptics_steps, variant_id_to_profile, in_variants, any_step);
    p.weights = rebuild_map(preset.weights, variant_id_to_profile, in_variants, custom_weight);
    p.id = preset.id;
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace bw
