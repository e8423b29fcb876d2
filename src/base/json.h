#pragma once
// The program's strict JSON reading and its one pretty JSON format.
//
// Reading: text becomes a JsonNode tree that keeps what a generic JSON value loses and the record
// readers need: repeated member names (a repeated known key fails a record read) and whether a
// number was written as an integer (integer fields reject 9.0 and 1e2). Nesting is limited to
// JSON_MAX_DEPTH levels while the text is read, so no reader ever holds, copies or recurses into
// a deeper value: every JSON text the program reads, its own files included, goes through
// parse_json_strict or parse_json_value, never straight to nlohmann::json::parse. Values that
// other code already parsed with nlohmann::json are turned into the same tree, so text and parsed
// values are read by the same rules.
//
// Writing: two spaces of indentation, line feeds, members in the order given, "[]" and "{}" for
// empty containers, floats in their shortest round-trip form with ".0" on whole numbers, null for
// non-finite floats, standard escapes and raw UTF-8, no line break at the end.

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.h"

namespace bw {

inline constexpr int JSON_MAX_DEPTH = 128;

struct JsonNode {
  enum class Kind : uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t int_value = 0;           // Kind::Int: an integer below zero
  uint64_t uint_value = 0;         // Kind::UInt: an integer of zero or more
  double float_value = 0;          // Kind::Float: written with a fraction or an exponent
  std::string text;                // Kind::String
  std::vector<JsonNode> items;     // array elements, or object member values
  std::vector<std::string> names;  // object member names in document order, repeats kept

  bool is_object() const { return kind == Kind::Object; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_null() const { return kind == Kind::Null; }
  bool is_integer() const { return kind == Kind::Int || kind == Kind::UInt; }
  bool is_number() const { return is_integer() || kind == Kind::Float; }
};

// What a member name given twice in one object does to a document. The program's own files keep
// every member and let the record reader decide (a repeated known key fails the record, a map
// keeps the later value); documents from outside that must mean one thing, such as a signed
// release, are refused outright for any repeat, at any depth, whoever reads the member.
enum class JsonRepeats : uint8_t { Kept, Refused };

// One JSON value with only JSON whitespace around it (space, tab, line feed, carriage return; a
// byte-order mark is no whitespace).
Result<JsonNode> parse_json_strict(std::string_view text, JsonRepeats repeats = JsonRepeats::Kept);

// Fails with "duplicate field `name`" at the first object that names a member twice.
Result<void> refuse_repeated_names(const JsonNode& node);

// The same rules, giving a generic value; of repeated member names the last one counts.
Result<nlohmann::json> parse_json_value(std::string_view text);
Result<nlohmann::ordered_json> parse_ordered_json_value(std::string_view text);

// Fails on a value nested deeper than max_depth (JSON_MAX_DEPTH: as parsing such text would).
// A reader whose value is later stored inside another document passes a smaller limit, so what
// it accepts can still be written there and read back.
Result<JsonNode> json_node_from(const nlohmann::json& value, int max_depth = JSON_MAX_DEPTH);
Result<JsonNode> json_node_from(const nlohmann::ordered_json& value,
                                int max_depth = JSON_MAX_DEPTH);
nlohmann::json json_value_from(const JsonNode& node);

// What a value is, for error texts: `null`, `boolean `true``, `string "x"`, `map`, ...
std::string describe_json(const JsonNode& node);

// Shortest text that reads back to the same value of the given width, ".0" on whole numbers;
// "null" for a value that is not finite.
std::string format_json_f32(float v);
std::string format_json_f64(double v);

// Appends s as a JSON string with quotes. Invalid UTF-8 is written as U+FFFD.
void append_json_string(std::string& out, std::string_view s);
// Appends a compact object of counts, members in the map's order.
void append_json_count_map(std::string& out, const std::map<std::string, uint64_t>& counts);

// Builds pretty JSON text token by token.
class PrettyJsonWriter {
 public:
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void null_value();
  void bool_value(bool v);
  void string_value(std::string_view v);
  void int_value(int64_t v);
  void uint_value(uint64_t v);
  void f32_value(float v);
  void f64_value(double v);
  // Any generic value, in the same layout; its floats are written as 64-bit.
  void json_value(const nlohmann::json& v);
  void json_value(const nlohmann::ordered_json& v);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  struct Level {
    bool object;
    bool empty;
  };
  void before_value();
  void open(char c, bool object);
  void close(char c);
  void newline_indent(size_t depth);
  template <class J>
  void write_generic(const J& v);

  std::string out_;
  std::vector<Level> stack_;
  bool after_key_ = false;
};

void write_string_list(PrettyJsonWriter& w, const std::vector<std::string>& list);
void write_optional_string(PrettyJsonWriter& w, const std::optional<std::string>& v);
void write_optional_f64(PrettyJsonWriter& w, const std::optional<double>& v);

// An object from a map of text or unsigned values, members in ascending byte order of the keys
// (hash maps have no order of their own; sorted output keeps saves stable and diffable).
template <class Map>
void write_sorted_map(PrettyJsonWriter& w, const Map& map) {
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  w.begin_object();
  for (const auto* e : entries) {
    w.key(e->first);
    if constexpr (std::is_convertible_v<decltype(e->second), std::string_view>) {
      w.string_value(e->second);
    } else {
      w.uint_value(e->second);
    }
  }
  w.end_object();
}

std::string to_pretty_json(const nlohmann::json& v);
std::string to_pretty_json(const nlohmann::ordered_json& v);

// One line, with text that is not UTF-8 replaced rather than thrown on: what goes to pages,
// logs and peers.
std::string to_compact_json(const nlohmann::json& v);
// A template, so that a braced list reads as the plain form.
template <typename Json>
requires std::same_as<Json, nlohmann::ordered_json> std::string to_compact_json(const Json& v) {
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace bw
