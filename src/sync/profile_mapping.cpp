#include "sync/profile_mapping.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>

#include "base/text.h"
#include "settings/catalog.h"
#include "settings/catalog_lookup.h"
#include "settings/preset_normalize.h"
#include "settings/variant_keys.h"
#include "sync/canonical_profile.h"

namespace bw {
namespace {

void add_once(std::vector<std::string>& list, std::string id) {
  if (!list_has(list, id)) list.push_back(std::move(id));
}

// Any spelling of a profile id in the settings' form: "scan.dot-blocks", "scan.dotblocks" and
// "scan.dotBlocks" all become "scan.dotBlocks".
std::string local_form(std::string_view id) {
  return variant_id_from_profile(variant_id_to_profile(id));
}

std::set<std::string> catalogue_profile_ids() {
  std::set<std::string> ids;
  for (const std::string& key : all_variant_keys()) ids.insert(variant_id_to_profile(key));
  return ids;
}

SyncRandomPreset to_sync_preset(RandomPreset p) {
  return {std::move(p.id),
          std::move(p.name),
          std::move(p.variants),
          std::move(p.follow_cursor_variants),
          std::move(p.sounds),
          std::move(p.speed_steps),
          std::move(p.haptics_steps),
          std::move(p.weights)};
}

RandomPreset to_local_preset(const SyncRandomPreset& p) {
  RandomPreset out;
  out.id = p.id;
  out.name = std::string(trim_unicode(p.name));
  for (const auto& id : p.variants) out.variants.push_back(local_form(id));
  for (const auto& id : p.follow_cursor_variants)
    out.follow_cursor_variants.push_back(local_form(id));
  // Map entries come in key order, so of two keys with one local form the later one wins.
  for (const auto& [id, sound] : p.sounds) out.sounds.insert_or_assign(local_form(id), sound);
  for (const auto& [id, step] : p.speed_steps) {
    if (step != 0) out.speed_steps.insert_or_assign(local_form(id), std::min(step, MAX_SPEED_STEP));
  }
  for (const auto& [id, step] : p.haptics_steps) {
    out.haptics_steps.insert_or_assign(local_form(id), std::min(step, MAX_SPEED_STEP));
  }
  for (const auto& [id, weight] : p.weights) {
    if (weight != STANDARD_WEIGHT)
      out.weights.insert_or_assign(local_form(id), clamp_weight(weight));
  }
  return out;
}

bool has_id(std::span<const RandomPreset> presets, std::string_view id) {
  return std::any_of(presets.begin(), presets.end(),
                     [&](const RandomPreset& p) { return ascii_iequals(p.id, id); });
}

// The received presets that are usable (a name, two variants, an id not taken ignoring ASCII
// case), then the local presets that never travelled.
std::vector<RandomPreset> imported_presets(const SyncProfile& profile,
                                           const std::vector<RandomPreset>& local) {
  std::vector<RandomPreset> out;
  for (const SyncRandomPreset& p : profile.random_presets) {
    if (is_blank(p.name) || p.variants.size() < MIN_PRESET_VARIANTS || has_id(out, p.id)) continue;
    out.push_back(to_local_preset(p));
  }
  const size_t accepted = out.size();
  for (size_t i = SYNCED_PRESET_LIMIT; i < local.size(); ++i) {
    if (!has_id(std::span(out.data(), accepted), local[i].id)) out.push_back(local[i].clone());
  }
  return out;
}

}  // namespace

std::string variant_id_from_profile(std::string_view id) {
  std::string trimmed(trim_unicode(id));
  if (trimmed == "portal") return "portal.vortex";
  if (trimmed == "scan.dot-blocks") return "scan.dotBlocks";
  return trimmed;
}

SyncProfile settings_to_sync_profile(const AppSettings& settings,
                                     const SyncPreservedData& preserved) {
  SyncProfile profile;
  profile.schema_version = 1;

  profile.sounds = preserved.sounds;
  for (const CatalogEffect& effect : effect_catalog()) {
    for (const CatalogStyle& style : effect.styles) {
      const std::string key = variant_key(effect.kind, style.id);
      std::string sound(style.default_sound);
      if (auto it = settings.sounds.find(key); it != settings.sounds.end()) {
        std::string_view own = trim_unicode(it->second);
        if (!own.empty()) sound = std::string(own);
      }
      profile.sounds.insert_or_assign(variant_id_to_profile(key), std::move(sound));
    }
  }

  const auto& presets = settings.random_presets;
  const size_t synced = std::min(presets.size(), SYNCED_PRESET_LIMIT);
  for (RandomPreset& p : presets_to_profile(std::span(presets.data(), synced))) {
    profile.random_presets.push_back(to_sync_preset(std::move(p)));
  }

  for (const std::string& id : settings.follow_cursor_variants) {
    std::string p = variant_id_to_profile(id);
    if (!p.empty()) add_once(profile.follow_cursor_variants, std::move(p));
  }
  for (const std::string& id : preserved.follow_cursor_variants) {
    add_once(profile.follow_cursor_variants, id);
  }

  // The settings' map has no order of its own; key order keeps the profile, and so its hash,
  // the same when two keys share a profile form.
  profile.variant_speed_steps = preserved.variant_speed_steps;
  const std::map<std::string, uint8_t> steps(settings.variant_speed_steps.begin(),
                                             settings.variant_speed_steps.end());
  for (const auto& [id, step] : steps) {
    if (step == 0) continue;
    profile.variant_speed_steps.insert_or_assign(variant_id_to_profile(id),
                                                 std::min(step, MAX_SPEED_STEP));
  }

  profile.haptics = preserved.haptics;
  for (const auto& [key, value] : preserved.extra_fields) {
    if (!is_excluded_profile_key(key)) profile.extra_fields.emplace(key, value);
  }
  profile.theater_show_website = settings.theater_show_website;
  return profile;
}

SyncPreservedData import_sync_profile(const SyncProfile& profile, AppSettings& settings) {
  const std::set<std::string> catalogue = catalogue_profile_ids();
  auto is_catalogue = [&](const std::string& p) { return catalogue.count(p) != 0; };
  SyncPreservedData preserved;
  preserved.haptics = profile.haptics;

  for (const auto& [key, value] : profile.extra_fields) {
    if (is_excluded_profile_key(key) || is_local_only_key(key) || contains_local_only_keys(value)) {
      continue;
    }
    preserved.extra_fields.emplace(key, value);
  }

  settings.theater_show_website = profile.theater_show_website;

  for (const auto& [id, sound] : profile.sounds) {
    std::string p = variant_id_to_profile(id);
    if (is_catalogue(p)) {
      settings.sounds.insert_or_assign(variant_id_from_profile(p), sound);
    } else {
      preserved.sounds.insert_or_assign(std::move(p), sound);
    }
  }

  settings.random_presets = imported_presets(profile, settings.random_presets);
  if (settings.active_random_preset_id &&
      !has_id(settings.random_presets, *settings.active_random_preset_id)) {
    settings.active_random_preset_id.reset();
  }

  std::vector<std::string> follow;
  for (const std::string& id : profile.follow_cursor_variants) {
    std::string p = variant_id_to_profile(id);
    if (is_catalogue(p)) {
      add_once(follow, variant_id_from_profile(p));
    } else if (!p.empty()) {
      add_once(preserved.follow_cursor_variants, std::move(p));
    }
  }
  settings.follow_cursor_variants = std::move(follow);

  decltype(settings.variant_speed_steps) steps;
  for (const auto& [id, step] : profile.variant_speed_steps) {
    if (step == 0) continue;
    std::string p = variant_id_to_profile(id);
    const uint8_t capped = std::min(step, MAX_SPEED_STEP);
    if (is_catalogue(p)) {
      steps.insert_or_assign(variant_id_from_profile(p), capped);
    } else {
      preserved.variant_speed_steps.insert_or_assign(std::move(p), capped);
    }
  }
  settings.variant_speed_steps = std::move(steps);
  return preserved;
}

size_t profile_variant_ids(const SyncProfile& profile) {
  std::set<std::string> ids;
  for (const auto& [id, step] : profile.variant_speed_steps) {
    if (step != 0) ids.insert(variant_id_to_profile(id));
  }
  for (const std::string& id : profile.follow_cursor_variants) {
    std::string p = variant_id_to_profile(id);
    if (!p.empty()) ids.insert(std::move(p));
  }
  for (const auto& [id, sound] : profile.sounds) {
    const auto variant = parse_variant_key(local_form(id));
    if (variant && sound != variant->style->default_sound) ids.insert(variant_id_to_profile(id));
  }
  return ids.size();
}

}  // namespace bw
