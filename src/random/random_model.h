#pragma once
// The random subsystem as the rest of the program uses it, and the `random` object of the UI
// state: the selection, its weights and the saved presets as the pages draw them.

#include <nlohmann/json.hpp>

#include "base/uuid.h"
#include "random/random_pick.h"
#include "random/random_selection.h"
#include "random/saved_presets.h"
#include "settings/preset_normalize.h"
#include "settings/variant_keys.h"

namespace bw {

struct AppSettings;

// Rebuilt from the settings at any time; changes nothing. Keys in byte order at every level.
// The session fields (baseline, clipboard_offer, has_changes) hold their resting values here.
nlohmann::json random_model_json(const AppSettings& settings);

}  // namespace bw
