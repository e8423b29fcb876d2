#pragma once
// Start-up's one pass over the loaded settings: older keys move into the current fields, and
// values that pages or older versions could leave out of range are repaired. Applied twice it
// gives the same record as once.

#include <array>
#include <vector>

#include "settings/app_settings.h"

namespace bw {

// The former speed table, indexed by the legacy `speed_index` (1.92, not 1.90, is no typo).
inline constexpr std::array<float, 20> LEGACY_SPEED_FACTORS = {
    1.00f, 1.05f, 1.10f, 1.15f, 1.20f, 1.25f, 1.30f, 1.35f, 1.40f, 1.45f,
    1.50f, 1.55f, 1.60f, 1.65f, 1.70f, 1.75f, 1.80f, 1.85f, 1.92f, 2.00f};

void normalize_settings(AppSettings& settings);

// Trimmed, ASCII lower-cased exe; a blank title filter dropped; sizes kept only when finite and
// above 0; a blank id replaced by a fresh UUID.
SkipRule normalize_skip_rule(SkipRule rule);

// Keeps, for each executable name, only the last rule naming it; the kept rules stay in order.
std::vector<AppEffectRule> dedupe_app_rules(std::vector<AppEffectRule> rules);

}  // namespace bw
