#include <gtest/gtest.h>

#include "base/json_read.h"
#include "settings/defaults.h"
#include "settings/legacy_stats.h"
#include "settings/preset_records.h"
#include "settings/rule_records.h"

namespace bw {
namespace {

template <class T>
std::string written(const T& record) {
  PrettyJsonWriter w;
  write_json(w, record);
  return w.take();
}

TEST(AppEffectRuleRecord, ObjectArrayAndRequiredKeys) {
  auto r = app_effect_rule_from_text(R"({"exe_name": "a.exe", "effect": "scan"})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->id, "");
  EXPECT_EQ(r->effect, EffectKind::Scan);
  EXPECT_EQ(r->style, "");
  EXPECT_EQ(r->sound, std::nullopt);
  EXPECT_TRUE(r->enabled);

  auto arr = app_effect_rule_from_text(R"(["", "a.exe", "scan"])");
  ASSERT_TRUE(arr.ok()) << arr.error();
  EXPECT_EQ(*arr, *r);

  struct Case {
    const char* json;
    const char* error;  // nullptr: reads
  };
  const Case cases[] = {
      {R"({"exe_name": "a.exe"})", "missing field `effect`"},
      {R"({"effect": "tv"})", "missing field `exe_name`"},
      {R"({"exe_name": "a", "effect": "TV"})", "unknown variant `TV`"},
      {R"({"exe_name": "a", "effect": "tv", "style": null})",
       "invalid type: null, expected a string"},
      {R"({"exe_name": "a", "effect": "tv", "sound": null})", nullptr},
      {R"({"exe_name": "a", "effect": "tv", "enabled": 1})", "expected a boolean"},
      {R"({"exe_name": "a", "effect": "tv", "exe_name": "b"})", "duplicate field `exe_name`"},
      {R"({"exe_name": "a", "effect": "tv", "x": {"y": [1]}, "x": 2, "Enabled": 5})", nullptr},
      {R"({"exe_name": "a", "effect": {"portal": null}})", nullptr},
      {R"(["", "a.exe"])", "invalid length 2, expected struct AppEffectRule with 6 elements"},
      {R"(["", "a", "tv", "", null, true, 1])", "invalid length 7"},
      {R"("a.exe")", "expected struct AppEffectRule"},
      {"null", "invalid type: null, expected struct AppEffectRule"},
  };
  for (const auto& c : cases) {
    auto got = app_effect_rule_from_text(c.json);
    if (!c.error) {
      EXPECT_TRUE(got.ok()) << c.json << ": " << got.error();
    } else {
      ASSERT_FALSE(got.ok()) << c.json;
      EXPECT_NE(got.error().find(c.error), std::string::npos) << c.json << ": " << got.error();
    }
  }
}

TEST(AppEffectRuleRecord, ParsedValueAndWriter) {
  nlohmann::json j = {{"exe_name", "Notepad.exe"}, {"effect", "bloom"}, {"sound", "harp"}};
  auto r = app_effect_rule_from_json_value(j);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(written(*r),
            "{\n  \"id\": \"\",\n  \"exe_name\": \"Notepad.exe\",\n  \"effect\": \"bloom\",\n"
            "  \"style\": \"\",\n  \"sound\": \"harp\",\n  \"enabled\": true\n}");
  EXPECT_EQ(app_effect_rule_to_json(*r)["effect"], "bloom");
}

TEST(SkipRuleRecord, DefaultsRequiredKeysAndFloats) {
  auto r = skip_rule_from_text(R"({"id": "r1", "exe": "a.exe", "max_width": 480})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->title_contains, std::nullopt);
  EXPECT_FALSE(r->title_is_empty);
  EXPECT_EQ(r->max_width, 480.0);
  EXPECT_EQ(r->max_height, std::nullopt);
  EXPECT_TRUE(r->enabled);
  EXPECT_EQ(written(*r),
            "{\n  \"id\": \"r1\",\n  \"exe\": \"a.exe\",\n  \"title_contains\": null,\n"
            "  \"title_is_empty\": false,\n  \"max_width\": 480.0,\n  \"max_height\": null,\n"
            "  \"enabled\": true\n}");
  EXPECT_EQ(*skip_rule_from_text(written(*r)), *r);

  EXPECT_FALSE(skip_rule_from_text(R"({"exe": "a.exe", "title_contains": "x"})").ok());
  EXPECT_FALSE(skip_rule_from_text(R"(["r1"])").ok());
  EXPECT_TRUE(skip_rule_from_text(R"(["r1", "a.exe"])").ok());
  EXPECT_FALSE(skip_rule_from_text(R"({"id": "r", "exe": "a", "max_width": "5"})").ok());

  // A list fails as a whole when one element fails.
  auto list =
      parse_json_strict(R"([{"id": "1", "exe": "a"}, {"id": "2"}, {"id": "3", "exe": "c"}])");
  EXPECT_FALSE(app_skip_rules_from_json_value(*list).ok());
  EXPECT_FALSE(app_skip_rules_from_json_value(*parse_json_strict("null")).ok());
  EXPECT_TRUE(app_skip_rules_from_json_value(*parse_json_strict("[]")).ok());
}

TEST(SkipRulesRecord, AbsentMembersTakeDefaults) {
  const SkipRules defaults = default_skip_rules();
  auto empty = skip_rules_from_text("{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, defaults);
  EXPECT_EQ(*skip_rules_from_text("[]"), defaults);

  auto meetings = skip_rules_from_text(R"({"skip_meetings": false})");
  SkipRules want = defaults;
  want.skip_meetings = false;
  EXPECT_EQ(*meetings, want);

  auto width = skip_rules_from_text(R"({"min_width_px": 200})");
  EXPECT_EQ(width->min_width_px, 200);
  EXPECT_EQ(width->min_height_px, 80);
  EXPECT_EQ(width->excluded_exes.size(), 6u);
  EXPECT_EQ(width->meeting_exes.size(), 12u);

  struct Case {
    const char* json;
    bool ok;
  };
  const Case cases[] = {
      {R"({"min_width_px": 140})", true},
      {R"({"min_width_px": 140.0})", false},
      {R"({"min_width_px": 2147483648})", false},
      {R"({"min_width_px": -5})", true},
      {R"({"excluded_exes": ["a", 1]})", false},
      {R"({"excluded_exes": null})", false},
      {R"({"skip_meetings": true, "skip_meetings": true})", false},
      {R"({"other": {"deep": [1, 2, {}]}})", true},
      {R"([[], [], 1, 2, true, true, [], 9])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(skip_rules_from_text(c.json).ok(), c.ok) << c.json;
}

TEST(RandomPresetRecord, ReadsOptionalMapsAndWritesWeightsOnlyWhenSet) {
  auto list = random_preset_from_text(R"([{"id": "p", "name": "N", "variants": ["tv"]}])");
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 1u);
  const RandomPreset& p = list->front();
  EXPECT_TRUE(p.follow_cursor_variants.empty());
  EXPECT_TRUE(p.sounds.empty() && p.speed_steps.empty() && p.haptics_steps.empty() &&
              p.weights.empty());
  EXPECT_EQ(written(p),
            "{\n  \"id\": \"p\",\n  \"name\": \"N\",\n  \"variants\": [\n    \"tv\"\n  ],\n"
            "  \"follow_cursor_variants\": [],\n  \"sounds\": {},\n  \"speed_steps\": {},\n"
            "  \"haptics_steps\": {}\n}");

  RandomPreset full = p.clone();
  full.sounds = {{"tv", "zap"}, {"mower", "mowing"}};
  full.weights = {{"tv", 40}};
  full.speed_steps = {{"tv", 3}};
  std::string text = written(full);
  EXPECT_NE(text.find("\"sounds\": {\n    \"mower\": \"mowing\",\n    \"tv\": \"zap\"\n  }"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"weights\": {\n    \"tv\": 40\n  }\n}"), std::string::npos) << text;
  auto back = read_random_preset(*parse_json_strict(text));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, full);
}

TEST(RandomPresetRecord, Cases) {
  struct Case {
    const char* json;
    bool ok;
  };
  const Case cases[] = {
      {R"({"id": "p", "name": "N"})", false},
      {R"({"id": "p", "name": null, "variants": []})", false},
      {R"(["p", "N", ["tv", "mower"]])", true},
      {R"(["p", "N"])", false},
      {R"(["p", "N", [], [], {}, {}, {}, {}, 1])", false},
      {R"({"id": "p", "name": "N", "variants": [], "speed_steps": {"tv": 255}})", true},
      {R"({"id": "p", "name": "N", "variants": [], "speed_steps": {"tv": 256}})", false},
      {R"({"id": "p", "name": "N", "variants": [], "speed_steps": {"tv": -1}})", false},
      {R"({"id": "p", "name": "N", "variants": [], "speed_steps": {"tv": 2.5}})", false},
      {R"({"id": "p", "name": "N", "variants": [], "weights": {"tv": 65535}})", true},
      {R"({"id": "p", "name": "N", "variants": [], "weights": {"tv": 65536}})", false},
      {R"({"id": "p", "name": "N", "variants": [], "weights": {}, "weights": {}})", false},
      {R"({"id": "p", "name": "N", "variants": [], "Weights": 5, "x": {"y": 1}})", true},
  };
  for (const auto& c : cases) {
    auto r = read_random_preset(*parse_json_strict(c.json));
    EXPECT_EQ(r.ok(), c.ok) << c.json << (r.ok() ? "" : ": " + r.error());
  }
  auto dup = read_random_preset(*parse_json_strict(
      R"({"id": "p", "name": "N", "variants": [], "sounds": {"tv": "zap", "tv": "soft"}})"));
  ASSERT_TRUE(dup.ok());
  EXPECT_EQ(dup->sounds.at("tv"), "soft");
  auto arr = read_random_preset(*parse_json_strict(R"(["p", "N", ["tv", "mower"]])"));
  EXPECT_EQ(arr->variants, (std::vector<std::string>{"tv", "mower"}));
  EXPECT_FALSE(random_preset_from_text(
                   R"([{"id": "a", "name": "A", "variants": []}, {"name": "B", "variants": []},
                       {"id": "c", "name": "C", "variants": []}])")
                   .ok());
  EXPECT_EQ(random_preset_field("weights"), 7u);
  EXPECT_EQ(random_preset_field("Weights"), std::nullopt);
  EXPECT_EQ(close_history_entry_field("skipped_reason"), 7u);
  EXPECT_EQ(close_history_entry_field("Title"), std::nullopt);
  EXPECT_EQ(read_random_preset(*parse_json_strict("[1]")).error(),
            "invalid length 1, expected struct RandomPreset with 8 elements");
}

TEST(LegacyPresetRecords, ReadOnly) {
  auto none = legacy_random_preset_from_text("null");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  auto some = legacy_random_preset_from_text(
      R"([{"id": "o", "name": "Old", "items": [{"effect": "scan", "style": "sweep", "sound": null},
          {"effect": "tv", "style": "default"}, ["mower", "default", "mowing"]]},
          {"id": "e", "name": "Empty", "items": []}])");
  ASSERT_TRUE(some.ok()) << some.error();
  ASSERT_EQ((*some)->size(), 2u);
  const auto& items = (**some)[0].items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].sound, std::nullopt);
  EXPECT_EQ(items[1].sound, std::nullopt);
  EXPECT_EQ(items[2].sound, "mowing");
  EXPECT_TRUE((**some)[1].items.empty());
  EXPECT_FALSE(legacy_pool_item_from_text(R"([{"effect": "tv"}])").ok());
  EXPECT_EQ(legacy_pool_item_from_text(R"([["tv"]])").error(),
            "invalid length 1, expected struct LegacyPoolItem with 3 elements");
  EXPECT_FALSE(legacy_random_preset_from_text(R"([["o", "Old"]])").ok());
}

TEST(LegacyStatsRecords, EntriesAndWriter) {
  auto stats = theater_stats_from_text(
      R"({"recent_history": [{"timestamp_unix": 1700000000, "exe_name": "a.exe", "width": 800,
          "height": 600, "effect": "tv", "style": "default"},
          [1, "b.exe", "T", 1, 2, "scan", "sweep", null]], "other": 1})");
  ASSERT_TRUE(stats.ok()) << stats.error();
  ASSERT_EQ(stats->recent_history.size(), 2u);
  EXPECT_EQ(stats->recent_history[0].title, "");
  EXPECT_EQ(stats->recent_history[0].skipped_reason, std::nullopt);
  EXPECT_EQ(stats->recent_history[1].title, "T");

  struct Case {
    const char* json;
    bool ok;
  };
  const Case cases[] = {
      {"{}", true},
      {"[]", true},
      {"[[]]", true},
      {"[[], []]", false},
      {R"({"recent_history": [], "recent_history": []})", false},
      {R"({"recent_history": [{"timestamp_unix": 1, "exe_name": "a", "width": 1, "height": 1,
          "style": "s"}]})",
       false},
      {R"({"recent_history": [[1, "b", "T", 1, 2, "scan", "sweep"]]})", false},
      {R"({"recent_history": [{"timestamp_unix": 1, "exe_name": "a", "width": 3000000000,
          "height": 1, "effect": "e", "style": "s"}]})",
       false},
      {R"({"recent_history": [{"timestamp_unix": -5, "exe_name": "a", "width": -1,
          "height": 1, "effect": "e", "style": "s", "skipped_reason": "paused"}]})",
       true},
      {R"({"recent_history": null})", false},
      {"null", false},
  };
  for (const auto& c : cases) EXPECT_EQ(theater_stats_from_text(c.json).ok(), c.ok) << c.json;

  EXPECT_EQ(written(TheaterStats{}), "{\n  \"recent_history\": []\n}");
  TheaterStats one;
  one.recent_history.push_back({5, "a.exe", "", 1, 2, "tv", "default", std::nullopt});
  EXPECT_EQ(written(one),
            "{\n  \"recent_history\": [\n    {\n      \"timestamp_unix\": 5,\n"
            "      \"exe_name\": \"a.exe\",\n      \"title\": \"\",\n      \"width\": 1,\n"
            "      \"height\": 2,\n      \"effect\": \"tv\",\n      \"style\": \"default\",\n"
            "      \"skipped_reason\": null\n    }\n  ]\n}");
  EXPECT_EQ(*theater_stats_from_text(written(one)), one);
}

}  // namespace
}  // namespace bw
