#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "base/json_read.h"

namespace bw {
namespace {

TEST(Json, StrictParseKeepsRepeatsAndNumberKinds) {
  auto r =
      parse_json_strict(R"( {"a": 1, "a": -2, "b": 9.0, "c": 1e2, "d": 18446744073709551615} )");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->names.size(), 5u);
  EXPECT_EQ(r->names[0], "a");
  EXPECT_EQ(r->names[1], "a");
  EXPECT_EQ(r->items[0].kind, JsonNode::Kind::UInt);
  EXPECT_EQ(r->items[1].kind, JsonNode::Kind::Int);
  EXPECT_EQ(r->items[1].int_value, -2);
  EXPECT_EQ(r->items[2].kind, JsonNode::Kind::Float);
  EXPECT_EQ(r->items[3].kind, JsonNode::Kind::Float);
  EXPECT_EQ(r->items[4].uint_value, std::numeric_limits<uint64_t>::max());
}

TEST(Json, StrictParseRejects) {
  const char* bad[] = {
      "",      " \t\r\n ",  "{",         "{\"a\":1,}", "[1,]",
      "{} x",  "{}{}",      "\f{}",      "tru",        "1e400",
      "'a'",   "/*c*/{}",   "\"a\x01\"", "\"\xFF\"",   "\xEF\xBB\xBF{}",
      "[1 2]", "{\"a\" 1}", "NaN",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_json_strict(text).ok()) << text;
  EXPECT_TRUE(parse_json_strict("\n{ }\r\n\t").ok());

  // A NUL byte is not the end of the text: what follows it, or the NUL itself, is an error.
  using namespace std::string_view_literals;
  for (std::string_view text : {"{}\0"sv, "{\"a\":1}\0 garbage"sv, "\"a\0b\""sv, "[1,\n\0]"sv}) {
    EXPECT_FALSE(parse_json_strict(text).ok()) << text.size();
  }
  EXPECT_EQ(parse_json_strict("[1,\n \0]"sv).error(),
            "parse error at line 2, column 2: unexpected NUL byte");
}

TEST(Json, NestingLimitIs128Levels) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_json_strict(nested(128)).ok());
  auto deep = parse_json_strict(nested(129));
  ASSERT_FALSE(deep.ok());
  EXPECT_NE(deep.error().find("recursion limit"), std::string::npos);
  EXPECT_FALSE(parse_json_value(nested(129)).ok());
  EXPECT_TRUE(parse_json_value(nested(128)).ok());

  // A parsed value from elsewhere is held to the same limit, or to a smaller one.
  auto unlimited = nlohmann::json::parse(nested(129));
  EXPECT_FALSE(json_node_from(unlimited).ok());
  EXPECT_TRUE(json_node_from(nlohmann::json::parse(nested(128))).ok());
  EXPECT_TRUE(json_node_from(nlohmann::json::parse(nested(100)), 100).ok());
  EXPECT_EQ(json_node_from(nlohmann::json::parse(nested(101)), 100).error(),
            "recursion limit exceeded: more than 100 nested levels");
}

TEST(Json, DeepTextIsRefusedWhileItIsReadByEveryParse) {
  // Millions of levels fit in a few megabytes; a reader that built them first would overflow
  // the stack copying or walking them.
  const std::string arrays = std::string(4000000, '[') + std::string(4000000, ']');
  std::string objects;
  for (int i = 0; i < 1000000; ++i) objects += "{\"a\":";
  objects += "1" + std::string(1000000, '}');
  const std::string* texts[] = {&arrays, &objects};
  for (const std::string* text : texts) {
    EXPECT_FALSE(parse_json_strict(*text).ok());
    EXPECT_FALSE(parse_json_value(*text).ok());
    EXPECT_FALSE(parse_ordered_json_value(*text).ok());
  }
}

TEST(Json, NoReaderParsesJsonTextAroundTheBoundedParse) {
  // nlohmann's own parse has no depth limit: every reader goes through parse_json_strict or
  // parse_json_value. The localisation catalogue is the build's own embedded document.
  namespace fs = std::filesystem;
  const std::vector<std::string> calls = {"json::parse(", "ordered_json::parse("};
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(BW_SOURCE_DIR) / "src")) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name == "json.cpp" || name == "l10n.cpp") continue;
    std::ifstream in(entry.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      for (const std::string& call : calls) {
        if (line.find(call) != std::string::npos) {
          found.push_back(entry.path().string() + ":" + std::to_string(n));
        }
      }
    }
  }
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

TEST(Json, GenericValueKeepsTheLastRepeatedMember) {
  auto r = parse_json_value(R"({"a": 1, "b": 2, "a": 3})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["a"], 3);
  EXPECT_EQ(r->size(), 2u);
  JsonNode n = *json_node_from(*r);
  EXPECT_EQ(n.names.size(), 2u);
}

TEST(Json, RefusedRepeatsFailTheDocumentAtAnyDepth) {
  struct Case {
    const char* text;
    const char* error;  // with repeats refused; "" when the document reads
  };
  const Case cases[] = {
      {R"({"a":1,"b":2})", ""},
      {R"([{"a":1},{"a":1}])", ""},
      {R"({"a":{"a":{"a":1}}})", ""},
      {R"({"a":1,"b":2,"a":1})", "duplicate field `a`"},
      {R"({"x":[1,{"k":1,"j":2,"k":3}]})", "duplicate field `k`"},
      {R"({"map":{"en":"a","de":"b","en":"c"},"b":0,"b":0})", "duplicate field `en`"},
      {R"({"":1,"":2})", "duplicate field ``"},
  };
  for (const Case& c : cases) {
    const auto kept = parse_json_strict(c.text);
    EXPECT_TRUE(kept.ok()) << c.text;
    const auto refused = parse_json_strict(c.text, JsonRepeats::Refused);
    EXPECT_EQ(refused.ok() ? "" : refused.error(), c.error) << c.text;
    if (kept.ok()) {
      const auto check = refuse_repeated_names(*kept);
      EXPECT_EQ(check.ok() ? "" : check.error(), c.error) << c.text;
    }
  }
  // The reading helpers take the choice too; the program's own files keep their rule.
  auto read_map = [](const JsonNode& v) {
    return read_json_map<std::map<std::string, uint32_t>>(v, read_json_uint<uint32_t>);
  };
  EXPECT_EQ(read_json_text(R"({"a":1,"a":2})", read_map).value_or({}).at("a"), 2u);
  EXPECT_FALSE(read_json_text(R"({"a":1,"a":2})", read_map, JsonRepeats::Refused).ok());
  // Still strict about everything else.
  EXPECT_FALSE(parse_json_strict("\xEF\xBB\xBF{}", JsonRepeats::Refused).ok());
  EXPECT_FALSE(parse_json_strict("{} x", JsonRepeats::Refused).ok());
}

TEST(Json, ShortestFloatText) {
  struct Case32 {
    float v;
    const char* want;
  };
  const Case32 f32[] = {{0.3f, "0.3"},          {214.0f, "214.0"}, {1.0f, "1.0"},
                        {0.0f, "0.0"},          {-0.0f, "-0.0"},   {-1.5f, "-1.5"},
                        {0.05f, "0.05"},        {1e20f, "1e20"},   {1.5e-7f, "1.5e-7"},
                        {123456.7f, "123456.7"}};
  for (const auto& c : f32) EXPECT_EQ(format_json_f32(c.v), c.want) << c.v;
  struct Case64 {
    double v;
    const char* want;
  };
  const Case64 f64[] = {{214.0, "214.0"},   {480.0, "480.0"},
                        {0.1, "0.1"},       {0.30000001192092896, "0.30000001192092896"},
                        {1e16, "1e16"},     {1e15, "1000000000000000.0"},
                        {0.0001, "0.0001"}, {1e-7, "1e-7"},
                        {2.5, "2.5"}};
  for (const auto& c : f64) EXPECT_EQ(format_json_f64(c.v), c.want) << c.v;
  EXPECT_EQ(format_json_f32(std::numeric_limits<float>::quiet_NaN()), "null");
  EXPECT_EQ(format_json_f64(-std::numeric_limits<double>::infinity()), "null");
  // Every written float reads back to the same value.
  for (float v : {0.3f, 0.35f, 1.0f / 3.0f, 3.4e38f, 1e-30f, 76.5f}) {
    EXPECT_EQ(std::stof(format_json_f32(v)), v);
  }
}

TEST(Json, StringEscapes) {
  std::string out;
  append_json_string(out, "q\" b\\ /\b\f\n\r\t\x01\x1f\x7f \xC3\xA9");
  EXPECT_EQ(out, "\"q\\\" b\\\\ /\\b\\f\\n\\r\\t\\u0001\\u001f\x7f \xC3\xA9\"");
  out.clear();
  append_json_string(out, "a\xFFz");
  EXPECT_EQ(out, "\"a\xEF\xBF\xBDz\"");
}

TEST(Json, PrettyLayout) {
  PrettyJsonWriter w;
  w.begin_object();
  w.key("a");
  w.begin_array();
  w.end_array();
  w.key("b");
  w.begin_object();
  w.end_object();
  w.key("c");
  w.begin_array();
  w.uint_value(1);
  w.begin_object();
  w.key("d");
  w.null_value();
  w.end_object();
  w.end_array();
  w.key("e");
  w.f64_value(2.0);
  w.end_object();
  EXPECT_EQ(w.text(),
            "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    {\n      \"d\": null\n    }\n"
            "  ],\n  \"e\": 2.0\n}");

  nlohmann::ordered_json j = {{"z", 1}, {"a", {true, "x"}}, {"f", 0.5}};
  EXPECT_EQ(to_pretty_json(j),
            "{\n  \"z\": 1,\n  \"a\": [\n    true,\n    \"x\"\n  ],\n  \"f\": 0.5\n}");
}

TEST(JsonRead, IntegerRanges) {
  struct Case {
    const char* json;
    bool u8_ok, u16_ok, u32_ok, i32_ok;
  };
  const Case cases[] = {
      {"0", true, true, true, true},
      {"255", true, true, true, true},
      {"256", false, true, true, true},
      {"65535", false, true, true, true},
      {"65536", false, false, true, true},
      {"2147483647", false, false, true, true},
      {"2147483648", false, false, true, false},
      {"4294967295", false, false, true, false},
      {"4294967296", false, false, false, false},
      {"-1", false, false, false, true},
      {"-2147483648", false, false, false, true},
      {"-2147483649", false, false, false, false},
      {"9.0", false, false, false, false},
      {"1e2", false, false, false, false},
      {"2.5", false, false, false, false},
      {"\"9\"", false, false, false, false},
      {"null", false, false, false, false},
  };
  for (const auto& c : cases) {
    JsonNode n = *parse_json_strict(c.json);
    EXPECT_EQ(read_json_uint<uint8_t>(n).ok(), c.u8_ok) << c.json;
    EXPECT_EQ(read_json_uint<uint16_t>(n).ok(), c.u16_ok) << c.json;
    EXPECT_EQ(read_json_uint<uint32_t>(n).ok(), c.u32_ok) << c.json;
    EXPECT_EQ(read_json_i32(n).ok(), c.i32_ok) << c.json;
  }
  auto e = read_json_uint<uint32_t>(*parse_json_strict("9.0"));
  EXPECT_EQ(e.error(), "invalid type: floating point `9.0`, expected u32");
}

}  // namespace
}  // namespace bw
