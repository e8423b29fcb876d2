#include "base/json_read.h"

#include <cmath>

namespace bw {

Err json_type_error(const JsonNode& got, std::string_view expected) {
  return Err("invalid type: " + describe_json(got) + ", expected " + std::string(expected));
}

Err json_length_error(size_t got, std::string_view expected) {
  return Err("invalid length " + std::to_string(got) + ", expected " + std::string(expected));
}

Result<bool> read_json_bool(const JsonNode& v) {
  if (v.kind != JsonNode::Kind::Bool) return json_type_error(v, "a boolean");
  return v.boolean;
}

Result<std::string> read_json_string(const JsonNode& v) {
  if (v.kind != JsonNode::Kind::String) return json_type_error(v, "a string");
  return v.text;
}

Result<std::optional<std::string>> read_json_optional_string(const JsonNode& v) {
  return read_json_optional<std::string>(v, read_json_string);
}

Result<double> read_json_f64(const JsonNode& v) {
  switch (v.kind) {
    case JsonNode::Kind::Int:
      return static_cast<double>(v.int_value);
    case JsonNode::Kind::UInt:
      return static_cast<double>(v.uint_value);
    case JsonNode::Kind::Float:
      return v.float_value;
    default:
      return json_type_error(v, "f64");
  }
}

Result<float> read_json_f32(const JsonNode& v) {
  switch (v.kind) {
    case JsonNode::Kind::Int:
      return static_cast<float>(v.int_value);
    case JsonNode::Kind::UInt:
      return static_cast<float>(v.uint_value);
    case JsonNode::Kind::Float:
      return static_cast<float>(v.float_value);
    default:
      return json_type_error(v, "f32");
  }
}

Result<std::vector<std::string>> read_json_string_list(const JsonNode& v) {
  return read_json_list<std::string>(v, read_json_string);
}

Result<uint64_t> read_json_unsigned(const JsonNode& v, uint64_t max, std::string_view type_name) {
  if (v.kind == JsonNode::Kind::UInt) {
    if (v.uint_value > max) {
      return Err("invalid value: integer `" + std::to_string(v.uint_value) + "`, expected " +
                 std::string(type_name));
    }
    return v.uint_value;
  }
  if (v.kind == JsonNode::Kind::Int) {
    return Err("invalid value: integer `" + std::to_string(v.int_value) + "`, expected " +
               std::string(type_name));
  }
  return json_type_error(v, type_name);
}

Result<int64_t> read_json_signed(const JsonNode& v, int64_t min, int64_t max,
                                 std::string_view type_name) {
  auto out_of_range = [&](const std::string& text) {
    return Err("invalid value: integer `" + text + "`, expected " + std::string(type_name));
  };
  if (v.kind == JsonNode::Kind::UInt) {
    if (v.uint_value > static_cast<uint64_t>(max))
      return out_of_range(std::to_string(v.uint_value));
    return static_cast<int64_t>(v.uint_value);
  }
  if (v.kind == JsonNode::Kind::Int) {
    if (v.int_value < min) return out_of_range(std::to_string(v.int_value));
    return v.int_value;
  }
  return json_type_error(v, type_name);
}

}  // namespace bw
