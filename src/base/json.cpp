#include "base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

#include "base/text.h"

namespace bw {
namespace {

// Builds a JsonNode tree from nlohmann's SAX events; keeps repeated names and number kinds.
class NodeBuilder {
 public:
  bool null() { return add(JsonNode{}); }
  bool boolean(bool v) {
    JsonNode n;
    n.kind = JsonNode::Kind::Bool;
    n.boolean = v;
    return add(std::move(n));
  }
  bool number_integer(int64_t v) {
    JsonNode n;
    if (v >= 0) {
      n.kind = JsonNode::Kind::UInt;
      n.uint_value = static_cast<uint64_t>(v);
    } else {
      n.kind = JsonNode::Kind::Int;
      n.int_value = v;
    }
    return add(std::move(n));
  }
  bool number_unsigned(uint64_t v) {
    JsonNode n;
    n.kind = JsonNode::Kind::UInt;
    n.uint_value = v;
    return add(std::move(n));
  }
  bool number_float(double v, const std::string&) {
    JsonNode n;
    n.kind = JsonNode::Kind::Float;
    n.float_value = v;
    return add(std::move(n));
  }
  bool string(std::string& v) {
    JsonNode n;
    n.kind = JsonNode::Kind::String;
    n.text = std::move(v);
    return add(std::move(n));
  }
  bool binary(nlohmann::json::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(JsonNode::Kind::Object); }
  bool key(std::string& name) {
    stack_.back()->names.push_back(std::move(name));
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(JsonNode::Kind::Array); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string_view what = ex.what();
    // Drop nlohmann's "[json.exception.parse_error.101] " tag; the rest says what and where.
    if (!what.empty() && what.front() == '[') {
      size_t end = what.find("] ");
      if (end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return fail(std::string(what));
  }

  JsonNode root;
  std::string error;

 private:
  bool fail(std::string text) {
    if (error.empty()) error = std::move(text);
    return false;
  }
  JsonNode* place(JsonNode&& n) {
    if (stack_.empty()) {
      root = std::move(n);
      return &root;
    }
    JsonNode* parent = stack_.back();
    parent->items.push_back(std::move(n));
    return &parent->items.back();
  }
  bool add(JsonNode&& n) {
    place(std::move(n));
    return true;
  }
  bool open(JsonNode::Kind kind) {
    if (stack_.size() >= static_cast<size_t>(JSON_MAX_DEPTH)) {
      return fail("recursion limit exceeded: more than " + std::to_string(JSON_MAX_DEPTH) +
                  " nested levels");
    }
    JsonNode n;
    n.kind = kind;
    stack_.push_back(place(std::move(n)));
    return true;
  }

  std::vector<JsonNode*> stack_;
};

template <class J>
bool node_from(const J& v, JsonNode& n, int depth, int max_depth) {
  switch (v.type()) {
    case nlohmann::json::value_t::boolean:
      n.kind = JsonNode::Kind::Bool;
      n.boolean = v.template get<bool>();
      break;
    case nlohmann::json::value_t::number_integer: {
      int64_t i = v.template get<int64_t>();
      if (i >= 0) {
        n.kind = JsonNode::Kind::UInt;
        n.uint_value = static_cast<uint64_t>(i);
      } else {
        n.kind = JsonNode::Kind::Int;
        n.int_value = i;
      }
      break;
    }
    case nlohmann::json::value_t::number_unsigned:
      n.kind = JsonNode::Kind::UInt;
      n.uint_value = v.template get<uint64_t>();
      break;
    case nlohmann::json::value_t::number_float:
      n.kind = JsonNode::Kind::Float;
      n.float_value = v.template get<double>();
      break;
    case nlohmann::json::value_t::string:
      n.kind = JsonNode::Kind::String;
      n.text = v.template get_ref<const std::string&>();
      break;
    case nlohmann::json::value_t::array:
      if (depth >= max_depth) return false;
      n.kind = JsonNode::Kind::Array;
      n.items.resize(v.size());
      for (size_t i = 0; i < v.size(); ++i) {
        if (!node_from(v[i], n.items[i], depth + 1, max_depth)) return false;
      }
      break;
    case nlohmann::json::value_t::object: {
      if (depth >= max_depth) return false;
      n.kind = JsonNode::Kind::Object;
      n.items.resize(v.size());
      size_t i = 0;
      for (auto it = v.begin(); it != v.end(); ++it, ++i) {
        n.names.push_back(it.key());
        if (!node_from(it.value(), n.items[i], depth + 1, max_depth)) return false;
      }
      break;
    }
    default:
      break;
  }
  return true;
}

template <class J>
Result<JsonNode> checked_node_from(const J& v, int max_depth) {
  JsonNode n;
  if (!node_from(v, n, 0, max_depth)) {
    return Err("recursion limit exceeded: more than " + std::to_string(max_depth) +
               " nested levels");
  }
  return n;
}

template <class J>
J generic_from(const JsonNode& n) {
  switch (n.kind) {
    case JsonNode::Kind::Null:
      return J(nullptr);
    case JsonNode::Kind::Bool:
      return J(n.boolean);
    case JsonNode::Kind::Int:
      return J(n.int_value);
    case JsonNode::Kind::UInt:
      return J(n.uint_value);
    case JsonNode::Kind::Float:
      return J(n.float_value);
    case JsonNode::Kind::String:
      return J(n.text);
    case JsonNode::Kind::Array: {
      J a = J::array();
      for (const auto& e : n.items) a.push_back(generic_from<J>(e));
      return a;
    }
    case JsonNode::Kind::Object: {
      J o = J::object();
      for (size_t i = 0; i < n.items.size(); ++i) o[n.names[i]] = generic_from<J>(n.items[i]);
      return o;
    }
  }
  return J(nullptr);
}

// Lays out shortest round-trip digits the way the Ryu reference printer does: plain decimals
// within a window of magnitudes, scientific "1.5e-7" beyond it, ".0" on whole numbers.
template <class F>
std::string format_shortest(F v, int max_whole_digits, int min_kk) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  std::string out;
  if (!s.empty() && s.front() == '-') {
    out += '-';
    s.remove_prefix(1);
  }
  size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e)) {
    if (c != '.') digits += c;
  }
  std::string_view exp_text = s.substr(e + 1);
  bool negative_exp = !exp_text.empty() && exp_text.front() == '-';
  if (!exp_text.empty() && (exp_text.front() == '-' || exp_text.front() == '+')) {
    exp_text.remove_prefix(1);
  }
  int exp10 = 0;
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
  if (negative_exp) exp10 = -exp10;

  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // 10^(kk-1) <= |v| < 10^kk
  const int k = kk - length;
  if (k >= 0 && kk <= max_whole_digits) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= max_whole_digits) {
    out += std::string_view(digits).substr(0, static_cast<size_t>(kk));
    out += '.';
    out += std::string_view(digits).substr(static_cast<size_t>(kk));
  } else if (kk > min_kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += std::string_view(digits).substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

template <class J>
Result<J> parse_generic(std::string_view text) {
  auto node = parse_json_strict(text);
  if (!node) return Err(node.error());
  return generic_from<J>(*node);
}

}  // namespace

Result<JsonNode> parse_json_strict(std::string_view text, JsonRepeats repeats) {
  // nlohmann skips a byte-order mark at the start; the program's files allow none here (the
  // settings loader drops exactly one itself).
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    return Err("parse error at line 1, column 1: expected value, found a byte-order mark");
  }
  // nlohmann's reader takes a NUL byte for the end of the input, which would let anything after
  // it pass unread; JSON allows no raw NUL anywhere, not even inside a string.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    const std::string_view before = text.substr(0, nul);
    const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    const size_t line_start = before.rfind('\n');
    const size_t column = line_start == std::string_view::npos ? nul + 1 : nul - line_start;
    return Err("parse error at line " + std::to_string(line) + ", column " +
               std::to_string(column) + ": unexpected NUL byte");
  }
  NodeBuilder builder;
  bool ok = nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &builder);
  if (!ok) return Err(builder.error.empty() ? std::string("invalid JSON") : builder.error);
  if (repeats == JsonRepeats::Refused) {
    if (auto r = refuse_repeated_names(builder.root); !r) return Err(r.error());
  }
  return std::move(builder.root);
}

Result<void> refuse_repeated_names(const JsonNode& node) {
  // A set rather than pairwise compares keeps a map of many names cheap. Members are visited in
  // document order, so the error names the first repeat a reader meets.
  std::unordered_set<std::string_view> seen;
  if (node.is_object()) seen.reserve(node.names.size());
  for (size_t i = 0; i < node.items.size(); ++i) {
    if (node.is_object() && !seen.insert(node.names[i]).second) {
      return Err("duplicate field `" + node.names[i] + "`");
    }
    if (auto r = refuse_repeated_names(node.items[i]); !r) return r;
  }
  return {};
}

Result<nlohmann::json> parse_json_value(std::string_view text) {
  return parse_generic<nlohmann::json>(text);
}

Result<nlohmann::ordered_json> parse_ordered_json_value(std::string_view text) {
  return parse_generic<nlohmann::ordered_json>(text);
}

Result<JsonNode> json_node_from(const nlohmann::json& value, int max_depth) {
  return checked_node_from(value, max_depth);
}
Result<JsonNode> json_node_from(const nlohmann::ordered_json& value, int max_depth) {
  return checked_node_from(value, max_depth);
}
nlohmann::json json_value_from(const JsonNode& node) { return generic_from<nlohmann::json>(node); }

std::string describe_json(const JsonNode& n) {
  switch (n.kind) {
    case JsonNode::Kind::Null:
      return "null";
    case JsonNode::Kind::Bool:
      return n.boolean ? "boolean `true`" : "boolean `false`";
    case JsonNode::Kind::Int:
      return "integer `" + std::to_string(n.int_value) + "`";
    case JsonNode::Kind::UInt:
      return "integer `" + std::to_string(n.uint_value) + "`";
    case JsonNode::Kind::Float:
      return "floating point `" + format_json_f64(n.float_value) + "`";
    case JsonNode::Kind::String: {
      std::string s = "string ";
      append_json_string(s, n.text);
      return s;
    }
    case JsonNode::Kind::Array:
      return "sequence";
    case JsonNode::Kind::Object:
      return "map";
  }
  return "value";
}

std::string format_json_f32(float v) { return format_shortest(v, 13, -6); }
std::string format_json_f64(double v) { return format_shortest(v, 16, -5); }

void append_json_string(std::string& out, std::string_view s) {
  std::string repaired;
  if (!is_valid_utf8(s)) {
    repaired = lossy_utf8(s);
    s = repaired;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += HEX[c >> 4];
          out += HEX[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void PrettyJsonWriter::newline_indent(size_t depth) {
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

void PrettyJsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& level = stack_.back();
  if (!level.empty) out_ += ',';
  level.empty = false;
  newline_indent(stack_.size());
}

void PrettyJsonWriter::open(char c, bool object) {
  before_value();
  out_ += c;
  stack_.push_back({object, true});
}

void PrettyJsonWriter::close(char c) {
  bool empty = stack_.back().empty;
  stack_.pop_back();
  if (!empty) newline_indent(stack_.size());
  out_ += c;
}

void PrettyJsonWriter::begin_object() { open('{', true); }
void PrettyJsonWriter::end_object() { close('}'); }
void PrettyJsonWriter::begin_array() { open('[', false); }
void PrettyJsonWriter::end_array() { close(']'); }

void PrettyJsonWriter::key(std::string_view name) {
  Level& level = stack_.back();
  if (!level.empty) out_ += ',';
  level.empty = false;
  newline_indent(stack_.size());
  append_json_string(out_, name);
  out_ += ": ";
  after_key_ = true;
}

void PrettyJsonWriter::null_value() {
  before_value();
  out_ += "null";
}

void PrettyJsonWriter::bool_value(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void PrettyJsonWriter::string_value(std::string_view v) {
  before_value();
  append_json_string(out_, v);
}

void PrettyJsonWriter::int_value(int64_t v) {
  before_value();
  out_ += std::to_string(v);
}

void PrettyJsonWriter::uint_value(uint64_t v) {
  before_value();
  out_ += std::to_string(v);
}

void PrettyJsonWriter::f32_value(float v) {
  before_value();
  out_ += format_json_f32(v);
}

void PrettyJsonWriter::f64_value(double v) {
  before_value();
  out_ += format_json_f64(v);
}

template <class J>
void PrettyJsonWriter::write_generic(const J& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::boolean:
      bool_value(v.template get<bool>());
      break;
    case nlohmann::json::value_t::number_integer:
      int_value(v.template get<int64_t>());
      break;
    case nlohmann::json::value_t::number_unsigned:
      uint_value(v.template get<uint64_t>());
      break;
    case nlohmann::json::value_t::number_float:
      f64_value(v.template get<double>());
      break;
    case nlohmann::json::value_t::string:
      string_value(v.template get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::array:
      begin_array();
      for (const auto& e : v) write_generic(e);
      end_array();
      break;
    case nlohmann::json::value_t::object:
      begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        key(it.key());
        write_generic(it.value());
      }
      end_object();
      break;
    default:
      null_value();
  }
}

void PrettyJsonWriter::json_value(const nlohmann::json& v) { write_generic(v); }
void PrettyJsonWriter::json_value(const nlohmann::ordered_json& v) { write_generic(v); }

void write_string_list(PrettyJsonWriter& w, const std::vector<std::string>& list) {
  w.begin_array();
  for (const auto& s : list) w.string_value(s);
  w.end_array();
}

void write_optional_string(PrettyJsonWriter& w, const std::optional<std::string>& v) {
  if (v) {
    w.string_value(*v);
  } else {
    w.null_value();
  }
}

void write_optional_f64(PrettyJsonWriter& w, const std::optional<double>& v) {
  if (v) {
    w.f64_value(*v);
  } else {
    w.null_value();
  }
}

std::string to_pretty_json(const nlohmann::json& v) {
  PrettyJsonWriter w;
  w.json_value(v);
  return w.take();
}

std::string to_pretty_json(const nlohmann::ordered_json& v) {
  PrettyJsonWriter w;
  w.json_value(v);
  return w.take();
}

std::string to_compact_json(const nlohmann::json& v) {
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_json_count_map(std::string& out, const std::map<std::string, uint64_t>& counts) {
  out += '{';
  bool first = true;
  for (const auto& [key, count] : counts) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, key);
    out += ':';
    out += std::to_string(count);
  }
  out += '}';
}

}  // namespace bw
