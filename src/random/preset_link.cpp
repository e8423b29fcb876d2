#include "random/preset_link.h"

#include <array>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/text.h"
#include "random/random_selection.h"
#include "settings/preset_normalize.h"

namespace bw {
namespace {

constexpr char B64URL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

bool is_token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

int b64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

template <class Map>
nlohmann::json map_json(const Map& map) {
  nlohmann::json o = nlohmann::json::object();
  for (const auto& [k, v] : map) o[k] = v;
  return o;
}

// The Wire record as read: which members were there and their values.
struct Wire {
  std::optional<std::vector<std::string>> f, v;
  std::optional<std::map<std::string, int64_t>> hp, sp, w;
  std::optional<std::map<std::string, std::string>> s;
  std::optional<std::string> id, n;
};

std::optional<std::vector<std::string>> read_strings(const JsonNode& node) {
  if (!node.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const JsonNode& item : node.items) {
    if (item.kind != JsonNode::Kind::String) return std::nullopt;
    out.push_back(item.text);
  }
  return out;
}

std::optional<std::map<std::string, int64_t>> read_integers(const JsonNode& node) {
  if (!node.is_object()) return std::nullopt;
  std::map<std::string, int64_t> out;
  for (size_t i = 0; i < node.items.size(); ++i) {
    const JsonNode& item = node.items[i];
    int64_t value;
    if (item.kind == JsonNode::Kind::Int) {
      value = item.int_value;
    } else if (item.kind == JsonNode::Kind::UInt && item.uint_value <= INT64_MAX) {
      value = static_cast<int64_t>(item.uint_value);
    } else {
      return std::nullopt;
    }
    out.insert_or_assign(node.names[i], value);
  }
  return out;
}

std::optional<std::map<std::string, std::string>> read_texts(const JsonNode& node) {
  if (!node.is_object()) return std::nullopt;
  std::map<std::string, std::string> out;
  for (size_t i = 0; i < node.items.size(); ++i) {
    if (node.items[i].kind != JsonNode::Kind::String) return std::nullopt;
    out.insert_or_assign(node.names[i], node.items[i].text);
  }
  return out;
}

template <class T>
bool take_once(std::optional<T>& field, std::optional<T> value) {
  if (field || !value) return false;  // given twice, or of the wrong type
  field = std::move(value);
  return true;
}

std::optional<Wire> read_wire(const JsonNode& root) {
  if (!root.is_object()) return std::nullopt;
  Wire w;
  for (size_t i = 0; i < root.items.size(); ++i) {
    const std::string& name = root.names[i];
    const JsonNode& item = root.items[i];
    bool ok = true;
    if (name == "f") {
      ok = take_once(w.f, read_strings(item));
    } else if (name == "v") {
      ok = take_once(w.v, read_strings(item));
    } else if (name == "hp") {
      ok = take_once(w.hp, read_integers(item));
    } else if (name == "sp") {
      ok = take_once(w.sp, read_integers(item));
    } else if (name == "w") {
      ok = take_once(w.w, read_integers(item));
    } else if (name == "s") {
      ok = take_once(w.s, read_texts(item));
    } else if (name == "id" || name == "n") {
      auto& field = name == "id" ? w.id : w.n;
      ok = take_once(field,
                     item.kind == JsonNode::Kind::String ? std::optional(item.text) : std::nullopt);
    }
    if (!ok) return std::nullopt;
  }
  if (!w.id || !w.n || !w.v) return std::nullopt;
  return w;
}

std::vector<std::string> first_entries(std::vector<std::string> list) {
  if (list.size() > PRESET_LINK_MAX_LIST) list.resize(PRESET_LINK_MAX_LIST);
  return list;
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = (uint32_t{static_cast<uint8_t>(bytes[i])} << 16) |
                 (uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8) |
                 uint32_t{static_cast<uint8_t>(bytes[i + 2])};
    for (int shift = 18; shift >= 0; shift -= 6) out += B64URL[(n >> shift) & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t n = uint32_t{static_cast<uint8_t>(bytes[i])} << 16;
    if (rest == 2) n |= uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8;
    out += B64URL[(n >> 18) & 63];
    out += B64URL[(n >> 12) & 63];
    if (rest == 2) out += B64URL[(n >> 6) & 63];
  }
  return out;
}

std::optional<std::string> base64url_decode(std::string_view token) {
  if (token.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(token.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : token) {
    int v = b64_value(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Bits of the last character beyond the data must be zero, so each text has one encoding.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

bool has_uuid_shape(std::string_view id) {
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? id[i] != '-' : !is_hex(id[i])) return false;
  }
  return true;
}

std::string encode_preset_link(const RandomPreset& preset) {
  nlohmann::json o = nlohmann::json::object();
  if (!preset.follow_cursor_variants.empty()) o["f"] = preset.follow_cursor_variants;
  if (!preset.haptics_steps.empty()) o["hp"] = map_json(preset.haptics_steps);
  o["id"] = ascii_upper(preset.id);
  o["n"] = preset.name;
  if (!preset.sounds.empty()) o["s"] = map_json(preset.sounds);
  if (!preset.speed_steps.empty()) o["sp"] = map_json(preset.speed_steps);
  o["v"] = preset.variants;
  if (!preset.weights.empty()) o["w"] = map_json(preset.weights);
  // Replace keeps invalid UTF-8 from failing the dump; stored names are valid already.
  const std::string compact = to_compact_json(o);
  std::string escaped;
  escaped.reserve(compact.size());
  for (char c : compact) {
    if (c == '/') escaped += '\\';
    escaped += c;
  }
  return std::string(PRESET_LINK_PREFIX) + base64url_encode(escaped);
}

std::string clipboard_text_window(std::string_view text) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  return cut_utf16(text, PRESET_LINK_CLIPBOARD_UNITS);
}

std::optional<RandomPreset> read_preset_link(std::string_view text) {
  const size_t at = text.find(PRESET_LINK_PREFIX);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text.substr(at + PRESET_LINK_PREFIX.size());
  size_t len = 0;
  while (len < rest.size() && is_token_char(rest[len])) ++len;
  if (len == 0 || len > PRESET_LINK_MAX_TOKEN) return std::nullopt;

  auto bytes = base64url_decode(rest.substr(0, len));
  if (!bytes) return std::nullopt;
  auto root = parse_json_strict(*bytes);
  if (!root) return std::nullopt;
  auto wire = read_wire(*root);
  if (!wire) return std::nullopt;

  RandomPreset p;
  p.id = ascii_upper(trim_unicode(*wire->id));
  if (!has_uuid_shape(p.id)) return std::nullopt;
  // The same limit as every stored name, so a preset's own link reads back unchanged.
  p.name = clean_display_name(*wire->n, PRESET_NAME_MAX_UNITS);
  if (p.name.empty()) return std::nullopt;
  p.variants = first_entries(std::move(*wire->v));
  if (wire->f) p.follow_cursor_variants = first_entries(std::move(*wire->f));
  if (wire->s) p.sounds = std::move(*wire->s);
  if (wire->sp) p.speed_steps = clamp_steps_map(*wire->sp);
  if (wire->hp) p.haptics_steps = clamp_steps_map(*wire->hp);
  if (wire->w) {
    for (const auto& [key, weight] : *wire->w) {
      if (weight != STANDARD_WEIGHT) p.weights[key] = clamp_weight(weight);
    }
  }
  p = normalize_random_preset(std::move(p));
  if (p.variants.size() < MIN_PRESET_VARIANTS) return std::nullopt;
  return p;
}

}  // namespace bw
