#pragma once
// Typed reading of JsonNode values, and the one table-driven reader of records.
//
// A record is read from an object by exact member names (other members skipped whatever their
// value, a repeated known member fails, a missing member keeps the value the caller started the
// record with, a missing required member fails) or from an array holding the fields in declared
// order. Error texts follow one generic wording: "invalid type: string \"x\", expected u32",
// "duplicate field `volume`", "missing field `id`", "invalid length 2, expected struct X with 8
// elements".

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace bw {

Err json_type_error(const JsonNode& got, std::string_view expected);
Err json_length_error(size_t got, std::string_view expected);

Result<bool> read_json_bool(const JsonNode& v);
Result<std::string> read_json_string(const JsonNode& v);
Result<std::optional<std::string>> read_json_optional_string(const JsonNode& v);
// Any JSON number, converted to the float type.
Result<float> read_json_f32(const JsonNode& v);
Result<double> read_json_f64(const JsonNode& v);
Result<std::vector<std::string>> read_json_string_list(const JsonNode& v);

// An integer written without fraction or exponent, within the type's range.
Result<uint64_t> read_json_unsigned(const JsonNode& v, uint64_t max, std::string_view type_name);
Result<int64_t> read_json_signed(const JsonNode& v, int64_t min, int64_t max,
                                 std::string_view type_name);

template <class T>
Result<T> read_json_uint(const JsonNode& v);
template <>
inline Result<uint8_t> read_json_uint<uint8_t>(const JsonNode& v) {
  auto r = read_json_unsigned(v, 255, "u8");
  if (!r) return Err(r.error());
  return static_cast<uint8_t>(*r);
}
template <>
inline Result<uint16_t> read_json_uint<uint16_t>(const JsonNode& v) {
  auto r = read_json_unsigned(v, 65535, "u16");
  if (!r) return Err(r.error());
  return static_cast<uint16_t>(*r);
}
template <>
inline Result<uint32_t> read_json_uint<uint32_t>(const JsonNode& v) {
  auto r = read_json_unsigned(v, std::numeric_limits<uint32_t>::max(), "u32");
  if (!r) return Err(r.error());
  return static_cast<uint32_t>(*r);
}
template <>
inline Result<uint64_t> read_json_uint<uint64_t>(const JsonNode& v) {
  return read_json_unsigned(v, std::numeric_limits<uint64_t>::max(), "u64");
}

inline Result<int32_t> read_json_i32(const JsonNode& v) {
  auto r = read_json_signed(v, std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max(), "i32");
  if (!r) return Err(r.error());
  return static_cast<int32_t>(*r);
}
inline Result<int64_t> read_json_i64(const JsonNode& v) {
  return read_json_signed(v, std::numeric_limits<int64_t>::min(),
                          std::numeric_limits<int64_t>::max(), "i64");
}

// A JSON array read element by element; the first failing element fails the whole list.
template <class T, class ReadOne>
Result<std::vector<T>> read_json_list(const JsonNode& v, ReadOne&& read_one) {
  if (!v.is_array()) return json_type_error(v, "a sequence");
  std::vector<T> out;
  out.reserve(v.items.size());
  for (const JsonNode& e : v.items) {
    auto r = read_one(e);
    if (!r) return Err(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

// A JSON object read as a map from member name to value; a repeated name keeps the later value.
template <class Map, class ReadOne>
Result<Map> read_json_map(const JsonNode& v, ReadOne&& read_one) {
  if (!v.is_object()) return json_type_error(v, "a map");
  Map out;
  for (size_t i = 0; i < v.items.size(); ++i) {
    auto r = read_one(v.items[i]);
    if (!r) return Err(r.error());
    out.insert_or_assign(v.names[i], std::move(*r));
  }
  return out;
}

// null reads as none, anything else by the inner reader.
template <class T, class ReadOne>
Result<std::optional<T>> read_json_optional(const JsonNode& v, ReadOne&& read_one) {
  if (v.is_null()) return std::optional<T>();
  auto r = read_one(v);
  if (!r) return Err(r.error());
  return std::optional<T>(std::move(*r));
}

// Stores a read value into a record field; the shape every field reader of a table takes.
template <class T, class U>
Result<void> assign_json(T& field, Result<U> read) {
  if (!read) return Err(read.error());
  field = std::move(*read);
  return {};
}

template <class R>
struct JsonField {
  std::string_view name;
  bool required;
  Result<void> (*read)(const JsonNode& value, R& record);
  bool positional_only = false;  // a reserved slot of the array form with no member name
};

// The number of the member a name names, counting named fields from 0; none when the table does
// not know the name (the reader then skips the member).
template <class R>
std::optional<size_t> json_field_index(std::span<const JsonField<R>> fields,
                                       std::string_view name) {
  size_t index = 0;
  for (const JsonField<R>& f : fields) {
    if (f.positional_only) continue;
    if (f.name == name) return index;
    ++index;
  }
  return std::nullopt;
}

// record_name is the expectation text, e.g. "struct SkipRule". `record` holds the values of
// members that are absent. An array needs at least min_elements elements.
template <class R>
Result<R> read_json_record(const JsonNode& v, std::string_view record_name,
                           std::span<const JsonField<R>> fields, size_t min_elements, R record) {
  if (v.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (size_t m = 0; m < v.items.size(); ++m) {
      const std::string& name = v.names[m];
      for (size_t f = 0; f < fields.size(); ++f) {
        if (fields[f].positional_only || fields[f].name != name) continue;
        if (seen[f]) return Err("duplicate field `" + name + "`");
        seen[f] = true;
        auto r = fields[f].read(v.items[m], record);
        if (!r) return Err(r.error());
        break;
      }
    }
    for (size_t f = 0; f < fields.size(); ++f) {
      if (fields[f].required && !seen[f]) {
        return Err("missing field `" + std::string(fields[f].name) + "`");
      }
    }
    return record;
  }
  if (v.is_array()) {
    if (v.items.size() < min_elements || v.items.size() > fields.size()) {
      return json_length_error(v.items.size(), std::string(record_name) + " with " +
                                                   std::to_string(fields.size()) + " elements");
    }
    for (size_t i = 0; i < v.items.size(); ++i) {
      auto r = fields[i].read(v.items[i], record);
      if (!r) return Err(r.error());
    }
    return record;
  }
  return json_type_error(v, record_name);
}

// Whether `v` holds nothing but the table's own members: an object whose every name is the
// table's, or an array no longer than the table. Whether the program wrote it, where its reader
// alone would take any object and skip what it does not know.
template <class R>
bool json_holds_only_fields(const JsonNode& v, std::span<const JsonField<R>> fields) {
  if (v.is_array()) return v.items.size() <= fields.size();
  if (!v.is_object()) return false;
  for (const std::string& name : v.names) {
    if (!json_field_index(fields, name)) return false;
  }
  return true;
}

// Parses JSON text strictly and reads the value with `read`.
template <class Read>
auto read_json_text(std::string_view text, Read&& read, JsonRepeats repeats = JsonRepeats::Kept)
    -> decltype(read(std::declval<const JsonNode&>())) {
  auto node = parse_json_strict(text, repeats);
  if (!node) return Err(node.error());
  return read(*node);
}

// Reads an already parsed generic value with `read`, by the same rules as text.
template <class Read>
auto read_json_value(const nlohmann::json& value, Read&& read)
    -> decltype(read(std::declval<const JsonNode&>())) {
  auto node = json_node_from(value);
  if (!node) return Err(node.error());
  return read(*node);
}

}  // namespace bw
