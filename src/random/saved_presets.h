#pragma once
// The list of saved random presets: finding, applying, comparing with the selection, updating,
// saving, deleting and duplicating. Everything changes AppSettings in place and reports failure
// only by its result; the commands that call these save and broadcast afterwards.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/preset_records.h"

namespace bw {

struct AppSettings;

// The first preset with the id, compared byte for byte.
const RandomPreset* find_random_preset(const std::vector<RandomPreset>& presets,
                                       std::string_view id);
std::optional<RandomPreset> active_preset_clone(const AppSettings& settings);

// The preset's parsing variants become the selection (texts of the selection that do not parse
// stay) with its cursor following, speeds, weights and offered sounds. False when there is no
// such preset or fewer than two of its variants parse.
bool apply_random_preset(AppSettings& settings, std::string_view id);

// True when the selection or a per-variant setting of it differs from the preset. Haptics steps
// take no part; cursor following counts only for styles that can follow the cursor.
bool preset_differs_from_selection(const AppSettings& settings, const RandomPreset& preset);

// Rewrites the active preset from the selection, keeping its id, name, haptics steps, place in
// the list and the texts in it that name no variant.
bool update_active_preset(AppSettings& settings);

// A new preset from the selection (or, minimal, from tv and mower) made active. None when the
// name cleans to nothing, the list is full or the selection has fewer than two variants.
std::optional<std::string> save_new_random_preset(AppSettings& settings, std::string_view name,
                                                  bool start_minimal);

// Every preset with the id goes; the selection stays.
void delete_random_preset(AppSettings& settings, std::string_view id);

// A copy with a new id right after the source, named with the translated " Copy" suffix.
// copy_word is the word for "Copy" in the user's language.
void duplicate_random_preset(AppSettings& settings, std::string_view id,
                             std::string_view copy_word);
// The same named by the settings' language's "%@ Copy" pattern.
void duplicate_random_preset(AppSettings& settings, std::string_view id);

}  // namespace bw
