#pragma once
// The four small enumerations stored in the settings, with their exact JSON texts. Writing gives
// the lower-case text; reading takes exactly that text, or a one-member object {"text": null},
// and nothing else (no case folding, no trimming, no numbers).

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "settings/effect_kind.h"
#include "settings/gpu_quality.h"

namespace bw {

enum class UpdateTrack : uint8_t { Stable = 0, Fast = 1 };
enum class Appearance : uint8_t { System = 0, Light = 1, Dark = 2 };

std::string_view effect_kind_to_json(EffectKind v);
std::string_view gpu_quality_to_json(GpuQuality v);
std::string_view update_track_to_json(UpdateTrack v);
std::string_view appearance_to_json(Appearance v);
// The look of pages and effects: dark or light as set, the desktop's preference for "system".
bool dark_theme_for(Appearance appearance, bool desktop_prefers_dark);

// "Auto", "High", "Balanced", "Battery" for developer log lines.
std::string_view gpu_quality_debug(GpuQuality v);

Result<EffectKind> effect_kind_from_json(const JsonNode& v);
Result<GpuQuality> gpu_quality_from_json(const JsonNode& v);
Result<UpdateTrack> update_track_from_json(const JsonNode& v);
Result<Appearance> appearance_from_json(const JsonNode& v);

Result<EffectKind> effect_kind_from_json(const nlohmann::json& v);
Result<GpuQuality> gpu_quality_from_json(const nlohmann::json& v);
Result<UpdateTrack> update_track_from_json(const nlohmann::json& v);
Result<Appearance> appearance_from_json(const nlohmann::json& v);

}  // namespace bw
