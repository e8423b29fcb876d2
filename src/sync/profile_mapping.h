#pragma once
// The settings as a portable profile and a profile applied to the settings. A profile may come
// from another edition on another platform: what the settings cannot hold (foreign variants,
// haptics, unknown keys) is parked in SyncPreservedData and written into every later profile, so
// nothing another device put in is lost. Pure functions of their arguments and the catalogue;
// whoever reads or replaces the stored preserved data around them holds SYNC_STATE.

#include <cstddef>
#include <string>
#include <string_view>

#include "settings/app_settings.h"
#include "sync/sync_profile.h"

namespace bw {

// Only the first 64 presets travel; on import the local ones from the 65th on stay.
inline constexpr size_t SYNCED_PRESET_LIMIT = 64;

// The settings' form of a profile variant id: trimmed; "scan.dot-blocks" as "scan.dotBlocks",
// a bare "portal" as "portal.vortex". (variant_id_to_profile is the way out.)
std::string variant_id_from_profile(std::string_view id);

// Every catalogue variant with its sound, the first 64 presets, the follow-cursor ids and
// non-zero speed steps (at most 20), the theater flag, and the preserved data besides. Never
// fails.
SyncProfile settings_to_sync_profile(const AppSettings& settings,
                                     const SyncPreservedData& preserved);

// Applies the profile to the settings' sounds, presets, active preset, follow-cursor variants,
// speed steps and theater flag, and returns what they cannot hold. Never fails: what does not fit
// (blank names, presets of fewer than two variants, repeated ids, zero steps, empty ids,
// local-only keys) is dropped.
SyncPreservedData import_sync_profile(const SyncProfile& profile, AppSettings& settings);

// How many distinct variants the profile tunes: a speed step, following the cursor, or a
// catalogue variant with a sound other than its default.
size_t profile_variant_ids(const SyncProfile& profile);

}  // namespace bw
