#include "settings/preset_records.h"

#include "base/json_read.h"
#include "settings/app_settings.h"
#include "settings/enums.h"

namespace bw {
namespace {

Result<uint8_t> read_u8(const JsonNode& v) { return read_json_uint<uint8_t>(v); }
Result<uint16_t> read_u16(const JsonNode& v) { return read_json_uint<uint16_t>(v); }

using PresetField = JsonField<RandomPreset>;
const PresetField PRESET_FIELDS[] = {
    {"id", true,
     [](const JsonNode& v, RandomPreset& r) { return assign_json(r.id, read_json_string(v)); }},
    {"name", true,
     [](const JsonNode& v, RandomPreset& r) { return assign_json(r.name, read_json_string(v)); }},
    {"variants", true,
     [](const JsonNode& v, RandomPreset& r) {
       return assign_json(r.variants, read_json_string_list(v));
     }},
    {"follow_cursor_variants", false,
     [](const JsonNode& v, RandomPreset& r) {
       return assign_json(r.follow_cursor_variants, read_json_string_list(v));
     }},
    {"sounds", false,
     [](const JsonNode& v, RandomPreset& r) {
       return assign_json(r.sounds,
                          read_json_map<std::map<std::string, std::string>>(v, read_json_string));
     }},
    {"speed_steps", false,
     [](const JsonNode& v, RandomPreset& r) {
       return assign_json(r.speed_steps, read_json_map<std::map<std::string, uint8_t>>(v, read_u8));
     }},
    {"haptics_steps", false,
     [](const JsonNode& v, RandomPreset& r) {
       return assign_json(r.haptics_steps,
                          read_json_map<std::map<std::string, uint8_t>>(v, read_u8));
     }},
    {"weights", false,
     [](const JsonNode& v, RandomPreset& r) {
       return assign_json(r.weights, read_json_map<std::map<std::string, uint16_t>>(v, read_u16));
     }},
};

using ItemField = JsonField<LegacyPoolItem>;
const ItemField ITEM_FIELDS[] = {
    {"effect", true,
     [](const JsonNode& v, LegacyPoolItem& r) {
       return assign_json(r.effect, effect_kind_from_json(v));
     }},
    {"style", true,
     [](const JsonNode& v, LegacyPoolItem& r) {
       return assign_json(r.style, read_json_string(v));
     }},
    {"sound", false,
     [](const JsonNode& v, LegacyPoolItem& r) {
       return assign_json(r.sound, read_json_optional_string(v));
     }},
};

using LegacyField = JsonField<LegacyRandomPreset>;
const LegacyField LEGACY_FIELDS[] = {
    {"id", true,
     [](const JsonNode& v, LegacyRandomPreset& r) {
       return assign_json(r.id, read_json_string(v));
     }},
    {"name", true,
     [](const JsonNode& v, LegacyRandomPreset& r) {
       return assign_json(r.name, read_json_string(v));
     }},
    {"items", true,
     [](const JsonNode& v, LegacyRandomPreset& r) {
       return assign_json(r.items, legacy_pool_item_from_json_value(v));
     }},
};

Result<LegacyRandomPreset> read_legacy_preset(const JsonNode& v) {
  return read_json_record<LegacyRandomPreset>(v, "struct LegacyRandomPreset", LEGACY_FIELDS, 3,
                                              LegacyRandomPreset{});
}

Result<LegacyPoolItem> read_pool_item(const JsonNode& v) {
  return read_json_record<LegacyPoolItem>(v, "struct LegacyPoolItem", ITEM_FIELDS, 2,
                                          LegacyPoolItem{});
}

}  // namespace

std::optional<size_t> random_preset_field(std::string_view name) {
  return json_field_index<RandomPreset>(PRESET_FIELDS, name);
}

Result<RandomPreset> read_random_preset(const JsonNode& v) {
  return read_json_record<RandomPreset>(v, "struct RandomPreset", PRESET_FIELDS, 3, RandomPreset{});
}

Result<std::vector<RandomPreset>> random_preset_from_json_value(const JsonNode& v) {
  return read_json_list<RandomPreset>(v, read_random_preset);
}

Result<std::vector<RandomPreset>> random_preset_from_json_value(const nlohmann::json& v) {
  return read_json_value(v, [](const JsonNode& n) { return random_preset_from_json_value(n); });
}

Result<std::vector<RandomPreset>> random_preset_from_text(std::string_view text) {
  return read_json_text(text, [](const JsonNode& n) { return random_preset_from_json_value(n); });
}

Result<std::optional<std::vector<LegacyRandomPreset>>> legacy_random_preset_from_json_value(
    const JsonNode& v) {
  return read_json_optional<std::vector<LegacyRandomPreset>>(v, [](const JsonNode& list) {
    return read_json_list<LegacyRandomPreset>(list, read_legacy_preset);
  });
}

Result<std::optional<std::vector<LegacyRandomPreset>>> legacy_random_preset_from_text(
    std::string_view text) {
  return read_json_text(text,
                        [](const JsonNode& n) { return legacy_random_preset_from_json_value(n); });
}

Result<std::vector<LegacyPoolItem>> legacy_pool_item_from_json_value(const JsonNode& v) {
  return read_json_list<LegacyPoolItem>(v, read_pool_item);
}

Result<std::vector<LegacyPoolItem>> legacy_pool_item_from_text(std::string_view text) {
  return read_json_text(text,
                        [](const JsonNode& n) { return legacy_pool_item_from_json_value(n); });
}

void write_json(PrettyJsonWriter& w, const RandomPreset& preset) {
  w.begin_object();
  w.key("id");
  w.string_value(preset.id);
  w.key("name");
  w.string_value(preset.name);
  w.key("variants");
  write_string_list(w, preset.variants);
  w.key("follow_cursor_variants");
  write_string_list(w, preset.follow_cursor_variants);
  write_sounds_field(w, preset.sounds);
  w.key("speed_steps");
  write_sorted_map(w, preset.speed_steps);
  w.key("haptics_steps");
  write_sorted_map(w, preset.haptics_steps);
  if (!preset.weights.empty()) {
    w.key("weights");
    write_sorted_map(w, preset.weights);
  }
  w.end_object();
}

}  // namespace bw
