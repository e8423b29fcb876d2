#include "sync/sync_profile.h"

#include <span>

#include "base/json_read.h"
#include "base/text.h"

namespace bw {
namespace {

using json = nlohmann::json;
using TextMap = std::map<std::string, std::string>;
using StepMap = std::map<std::string, uint8_t>;
using WeightMap = std::map<std::string, uint16_t>;

Result<uint8_t> read_step(const JsonNode& v) { return read_json_uint<uint8_t>(v); }
Result<uint16_t> read_weight(const JsonNode& v) { return read_json_uint<uint16_t>(v); }
Result<TextMap> read_text_map(const JsonNode& v) {
  return read_json_map<TextMap>(v, read_json_string);
}
Result<StepMap> read_step_map(const JsonNode& v) { return read_json_map<StepMap>(v, read_step); }
Result<json> read_any(const JsonNode& v) { return json_value_from(v); }

// The records of the profile are objects only, unlike the settings' records, which also take
// their positional array form.
template <class R>
Result<R> read_object_record(const JsonNode& v, std::string_view name,
                             std::span<const JsonField<R>> fields) {
  if (!v.is_object()) return json_type_error(v, name);
  return read_json_record<R>(v, name, fields, 0, R{});
}

const JsonField<SyncHaptics> HAPTICS_FIELDS[] = {
    {"uiEnabled", false,
     [](const JsonNode& v, SyncHaptics& r) {
       return assign_json(r.ui_enabled, read_json_bool(v));
     }},
    {"effectEnabled", false,
     [](const JsonNode& v, SyncHaptics& r) {
       return assign_json(r.effect_enabled, read_json_bool(v));
     }},
    {"effectStep", false,
     [](const JsonNode& v, SyncHaptics& r) { return assign_json(r.effect_step, read_step(v)); }},
    {"variantSteps", false,
     [](const JsonNode& v, SyncHaptics& r) {
       return assign_json(r.variant_steps, read_step_map(v));
     }},
};

const JsonField<SyncRandomPreset> PRESET_FIELDS[] = {
    {"id", true,
     [](const JsonNode& v, SyncRandomPreset& r) { return assign_json(r.id, read_json_string(v)); }},
    {"name", true,
     [](const JsonNode& v, SyncRandomPreset& r) {
       return assign_json(r.name, read_json_string(v));
     }},
    {"variants", false,
     [](const JsonNode& v, SyncRandomPreset& r) {
       return assign_json(r.variants, read_json_string_list(v));
     }},
    {"followCursorVariants", false,
     [](const JsonNode& v, SyncRandomPreset& r) {
       return assign_json(r.follow_cursor_variants, read_json_string_list(v));
     }},
    {"sounds", false,
     [](const JsonNode& v, SyncRandomPreset& r) {
       return assign_json(r.sounds, read_text_map(v));
     }},
    {"speedSteps", false,
     [](const JsonNode& v, SyncRandomPreset& r) {
       return assign_json(r.speed_steps, read_step_map(v));
     }},
    {"hapticsSteps", false,
     [](const JsonNode& v, SyncRandomPreset& r) {
       return assign_json(r.haptics_steps, read_step_map(v));
     }},
    {"weights", false,
     [](const JsonNode& v, SyncRandomPreset& r) {
       return assign_json(r.weights, read_json_map<WeightMap>(v, read_weight));
     }},
};

Result<SyncRandomPreset> read_preset(const JsonNode& v) {
  return read_object_record<SyncRandomPreset>(v, "struct SyncRandomPreset", PRESET_FIELDS);
}

const JsonField<SyncProfile> PROFILE_FIELDS[] = {
    {"schemaVersion", true,
     [](const JsonNode& v, SyncProfile& r) {
       return assign_json(r.schema_version, read_json_uint<uint32_t>(v));
     }},
    {"sounds", false,
     [](const JsonNode& v, SyncProfile& r) { return assign_json(r.sounds, read_text_map(v)); }},
    {"randomPresets", false,
     [](const JsonNode& v, SyncProfile& r) {
       return assign_json(r.random_presets, read_json_list<SyncRandomPreset>(v, read_preset));
     }},
    {"followCursorVariants", false,
     [](const JsonNode& v, SyncProfile& r) {
       return assign_json(r.follow_cursor_variants, read_json_string_list(v));
     }},
    {"variantSpeedSteps", false,
     [](const JsonNode& v, SyncProfile& r) {
       return assign_json(r.variant_speed_steps, read_step_map(v));
     }},
    {"haptics", false,
     [](const JsonNode& v, SyncProfile& r) {
       return assign_json(r.haptics, read_sync_haptics(v));
     }},
    {"theaterShowWebsite", false,
     [](const JsonNode& v, SyncProfile& r) {
       return assign_json(r.theater_show_website, read_json_bool(v));
     }},
};

const JsonField<SyncPreservedData> PRESERVED_FIELDS[] = {
    {"haptics", false,
     [](const JsonNode& v, SyncPreservedData& r) {
       return assign_json(r.haptics, read_sync_haptics(v));
     }},
    {"sounds", false,
     [](const JsonNode& v, SyncPreservedData& r) {
       return assign_json(r.sounds, read_text_map(v));
     }},
    {"follow_cursor_variants", false,
     [](const JsonNode& v, SyncPreservedData& r) {
       return assign_json(r.follow_cursor_variants, read_json_string_list(v));
     }},
    {"variant_speed_steps", false,
     [](const JsonNode& v, SyncPreservedData& r) {
       return assign_json(r.variant_speed_steps, read_step_map(v));
     }},
    {"extra_fields", false,
     [](const JsonNode& v, SyncPreservedData& r) {
       return assign_json(r.extra_fields, read_json_map<std::map<std::string, json>>(v, read_any));
     }},
};

bool is_profile_field(std::string_view key) {
  for (const auto& f : PROFILE_FIELDS) {
    if (f.name == key) return true;
  }
  return false;
}

template <class Map>
json object_of(const Map& map) {
  json out = json::object();
  for (const auto& [key, value] : map) out[key] = value;
  return out;
}

json preset_to_json(const SyncRandomPreset& p) {
  json out = {{"id", p.id},
              {"name", p.name},
              {"variants", p.variants},
              {"followCursorVariants", p.follow_cursor_variants},
              {"sounds", object_of(p.sounds)},
              {"speedSteps", object_of(p.speed_steps)},
              {"hapticsSteps", object_of(p.haptics_steps)}};
  if (!p.weights.empty()) out["weights"] = object_of(p.weights);
  return out;
}

// True when every text and key, at any depth, is UTF-8: nothing else can be written as JSON text.
bool all_texts_utf8(const json& v) {
  if (v.is_string()) return is_valid_utf8(v.get_ref<const std::string&>());
  if (v.is_array()) {
    for (const json& e : v) {
      if (!all_texts_utf8(e)) return false;
    }
  } else if (v.is_object()) {
    for (const auto& [key, value] : v.items()) {
      if (!is_valid_utf8(key) || !all_texts_utf8(value)) return false;
    }
  }
  return true;
}

}  // namespace

json sync_haptics_to_json(const SyncHaptics& h) {
  return {{"uiEnabled", h.ui_enabled},
          {"effectEnabled", h.effect_enabled},
          {"effectStep", h.effect_step},
          {"variantSteps", object_of(h.variant_steps)}};
}

Result<json> sync_profile_to_json(const SyncProfile& profile) {
  json out = json::object();
  out["schemaVersion"] = profile.schema_version;
  out["sounds"] = object_of(profile.sounds);
  json presets = json::array();
  for (const SyncRandomPreset& p : profile.random_presets) presets.push_back(preset_to_json(p));
  out["randomPresets"] = std::move(presets);
  out["followCursorVariants"] = profile.follow_cursor_variants;
  out["variantSpeedSteps"] = object_of(profile.variant_speed_steps);
  out["haptics"] = sync_haptics_to_json(profile.haptics);
  out["theaterShowWebsite"] = profile.theater_show_website;
  for (const auto& [key, value] : profile.extra_fields) out[key] = value;
  if (!all_texts_utf8(out)) return Err("a text of the profile is not valid UTF-8");
  return out;
}

Result<SyncHaptics> read_sync_haptics(const JsonNode& node) {
  return read_object_record<SyncHaptics>(node, "struct SyncHaptics", HAPTICS_FIELDS);
}

Result<SyncProfile> sync_profile_from_json(const json& value) {
  auto node = json_node_from(value, SYNC_PROFILE_MAX_DEPTH);
  if (!node) return Err(node.error());
  if (!node->is_object()) return json_type_error(*node, "struct SyncProfile");
  auto profile = read_object_record<SyncProfile>(*node, "struct SyncProfile", PROFILE_FIELDS);
  if (!profile) return Err(profile.error());
  for (const auto& [key, member] : value.items()) {
    if (!is_profile_field(key)) profile->extra_fields.emplace(key, member);
  }
  return profile;
}

std::optional<SyncProfile> sync_profile_from_json_value(const json& value) {
  auto profile = sync_profile_from_json(value);
  if (!profile) return std::nullopt;
  return std::move(*profile);
}

Result<SyncHaptics> sync_haptics_from_text(std::string_view text) {
  auto node = parse_json_strict(text, JsonRepeats::Refused);
  if (!node) return Err(node.error());
  return read_sync_haptics(*node);
}

Result<SyncPreservedData> read_sync_preserved_data(const JsonNode& node) {
  return read_object_record<SyncPreservedData>(node, "struct SyncPreservedData", PRESERVED_FIELDS);
}

Result<SyncPreservedData> sync_preserved_data_from_text(std::string_view text) {
  auto node = parse_json_strict(text, JsonRepeats::Refused);
  if (!node) return Err(node.error());
  return read_sync_preserved_data(*node);
}

}  // namespace bw
