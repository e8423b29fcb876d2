#include "settings/enums.h"

#include <span>
#include <string>

#include "base/json_read.h"

namespace bw {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view EFFECT_TEXTS[] = {"tv"sv,     "mower"sv,   "portal"sv,   "ascii"sv,
                                             "scan"sv,   "sticker"sv, "prism"sv,    "confetti"sv,
                                             "chroma"sv, "flux"sv,    "collage"sv,  "shield"sv,
                                             "abyss"sv,  "dust"sv,    "spectrum"sv, "bloom"sv};
constexpr std::string_view GPU_QUALITY_TEXTS[] = {"auto"sv, "high"sv, "balanced"sv, "battery"sv};
constexpr std::string_view GPU_QUALITY_DEBUG[] = {"Auto"sv, "High"sv, "Balanced"sv, "Battery"sv};
constexpr std::string_view UPDATE_TRACK_TEXTS[] = {"stable"sv, "fast"sv};
constexpr std::string_view APPEARANCE_TEXTS[] = {"system"sv, "light"sv, "dark"sv};

template <size_t N>
std::string_view text_of(const std::string_view (&texts)[N], uint8_t v) {
  return v < N ? texts[v] : texts[0];
}

Result<uint8_t> match_text(const std::string& text, std::span<const std::string_view> texts) {
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) return static_cast<uint8_t>(i);
  }
  std::string msg = "unknown variant `" + text + "`, expected one of ";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) msg += ", ";
    msg.append("`").append(texts[i]).append("`");
  }
  return Err(msg);
}

Result<uint8_t> read_enum(const JsonNode& v, std::span<const std::string_view> texts,
                          std::string_view enum_name) {
  const std::string expected = "enum " + std::string(enum_name);
  if (v.kind == JsonNode::Kind::String) return match_text(v.text, texts);
  if (v.is_object()) {
    if (v.items.size() != 1) {
      return Err("invalid type: map with " + std::to_string(v.items.size()) +
                 " members, expected " + expected);
    }
    auto index = match_text(v.names[0], texts);
    if (!index) return index;
    if (!v.items[0].is_null()) return json_type_error(v.items[0], "unit variant");
    return index;
  }
  return json_type_error(v, expected);
}

template <class E, size_t N>
Result<E> read_as(const JsonNode& v, const std::string_view (&texts)[N], std::string_view name) {
  auto r = read_enum(v, texts, name);
  if (!r) return Err(r.error());
  return static_cast<E>(*r);
}

}  // namespace

std::string_view effect_kind_to_json(EffectKind v) {
  return text_of(EFFECT_TEXTS, static_cast<uint8_t>(v));
}
std::string_view gpu_quality_to_json(GpuQuality v) {
  return text_of(GPU_QUALITY_TEXTS, static_cast<uint8_t>(v));
}
std::string_view update_track_to_json(UpdateTrack v) {
  return text_of(UPDATE_TRACK_TEXTS, static_cast<uint8_t>(v));
}
std::string_view appearance_to_json(Appearance v) {
  return text_of(APPEARANCE_TEXTS, static_cast<uint8_t>(v));
}
std::string_view gpu_quality_debug(GpuQuality v) {
  return text_of(GPU_QUALITY_DEBUG, static_cast<uint8_t>(v));
}

Result<EffectKind> effect_kind_from_json(const JsonNode& v) {
  return read_as<EffectKind>(v, EFFECT_TEXTS, "EffectKind");
}
Result<GpuQuality> gpu_quality_from_json(const JsonNode& v) {
  return read_as<GpuQuality>(v, GPU_QUALITY_TEXTS, "GpuQuality");
}
Result<UpdateTrack> update_track_from_json(const JsonNode& v) {
  return read_as<UpdateTrack>(v, UPDATE_TRACK_TEXTS, "UpdateTrack");
}
Result<Appearance> appearance_from_json(const JsonNode& v) {
  return read_as<Appearance>(v, APPEARANCE_TEXTS, "Appearance");
}

Result<EffectKind> effect_kind_from_json(const nlohmann::json& v) {
  return read_json_value(v, [](const JsonNode& n) { return effect_kind_from_json(n); });
}
Result<GpuQuality> gpu_quality_from_json(const nlohmann::json& v) {
  return read_json_value(v, [](const JsonNode& n) { return gpu_quality_from_json(n); });
}
Result<UpdateTrack> update_track_from_json(const nlohmann::json& v) {
  return read_json_value(v, [](const JsonNode& n) { return update_track_from_json(n); });
}
Result<Appearance> appearance_from_json(const nlohmann::json& v) {
  return read_json_value(v, [](const JsonNode& n) { return appearance_from_json(n); });
}

bool dark_theme_for(Appearance appearance, bool desktop_prefers_dark) {
  switch (appearance) {
    case Appearance::Dark:
      return true;
    case Appearance::Light:
      return false;
    case Appearance::System:
      break;
  }
  return desktop_prefers_dark;
}

}  // namespace bw
