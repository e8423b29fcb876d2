#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "settings/app_settings.h"
#include "settings/defaults.h"

namespace bw {
namespace {

std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(BW_TEST_DIR) + "/fixtures/settings/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

AppSettings read_ok(std::string_view text) {
  auto r = app_settings_from_text(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? *r : AppSettings{};
}

// A small record with something in every kind of field, written to the fixture byte for byte.
AppSettings sample_settings() {
  AppSettings s;
  s.effect = EffectKind::Scan;
  s.styles = {{"scan", "dotBlocks"}, {"portal", "astral"}};
  s.sounds = {{"tv", "zap"}};
  s.volume = 0.3f;
  s.variant_speed_steps = {{"scan.dotBlocks", 4}};
  s.variant_weights = {{"tv", 12}, {"mower", 1}};
  s.follow_cursor_variants = {"portal.vortex"};
  s.random_variants = {"tv", "mower"};
  RandomPreset preset;
  preset.id = "6f1c2a8e-3b4d-4c5e-8f70-1a2b3c4d5e6f";
  preset.name = "Evening";
  preset.variants = {"tv", "mower"};
  preset.sounds = {{"tv", "soft"}};
  s.random_presets = {preset};
  s.active_random_preset_id = preset.id;
  s.app_rules = {{"r1", "Notepad.exe", EffectKind::Bloom, "anemone", std::nullopt, true}};
  s.app_skip_rules = {
      {"s1", "term.exe", "Line\n\"quoted\"\ttab \xC3\xA9", false, 480.0, std::nullopt, false}};
  s.skip_rules = default_skip_rules();
  s.skip_rules.meeting_exes = {"zoom.exe"};
  s.skip_rules.excluded_exes = {};
  s.gpu_quality = GpuQuality::Balanced;
  s.language = "zh-Hans";
  s.appearance = Appearance::Dark;
  s.update_track = UpdateTrack::Fast;
  s.privacy_notice_version = 9;
  s.stats.recent_history.push_back({1700000000, "a.exe", "", 800, 600, "tv", "default", "paused"});
  s.collapsed_packs = {"cyber"};
  s.dashboard_sidebar_width = 214.0;
  s.meeting_quiet_mode = "mute_only";
  s.last_seen_app_version = "1.7.1";
  s.speed_index = 3;  // legacy: never written
  return s;
}

TEST(AppSettingsRead, EmptyObjectIsTheDefaultRecord) {
  EXPECT_EQ(read_ok("{}"), default_settings());
  EXPECT_EQ(read_ok(" [ ] "), default_settings());
  AppSettings want = default_settings();
  want.enabled = false;
  EXPECT_EQ(read_ok(R"({"enabled": false})"), want);
  EXPECT_EQ(read_ok("[false]"), want);
  EXPECT_EQ(read_ok(R"({"enabled": false, "Enabled": true, "x": {"a": [1, {}]}, "y": null})"),
            want);
}

TEST(AppSettingsRead, FixedValuesOfAbsentKeys) {
  AppSettings s = read_ok("{}");
  EXPECT_TRUE(s.variant_weights.empty());
  EXPECT_TRUE(s.usage_stats_enabled);
  EXPECT_FALSE(s.cloud_sync_enabled);
  EXPECT_EQ(s.last_seen_app_version, std::nullopt);
  EXPECT_TRUE(s.play_full_screen_windows);
}

TEST(AppSettingsRead, FieldTypes) {
  struct Case {
    const char* json;
    const char* error;  // nullptr: reads
  };
  const Case cases[] = {
      {R"({"volume": 0.5, "volume": 0.6})", "duplicate field `volume`"},
      {R"({"volume": 1})", nullptr},
      {R"({"volume": "1"})", "expected f32"},
      {R"({"volume": null})", "expected f32"},
      {R"({"privacy_notice_version": 9})", nullptr},
      {R"({"privacy_notice_version": 9.0})", "expected u32"},
      {R"({"privacy_notice_version": -1})", "expected u32"},
      {R"({"privacy_notice_version": 4294967296})", "expected u32"},
      {R"({"active_random_preset_id": null})", nullptr},
      {R"({"language": null})", "expected a string"},
      {R"({"speed_index": 3, "follow_cursor": true, "active_preset_id": "x", "presets": null})",
       nullptr},
      {R"({"speed_index": -3})", "expected u64"},
      {R"({"gpu_quality": "High"})", "unknown variant `High`"},
      {R"({"appearance": {"dark": null}})", nullptr},
      {R"({"variant_speed_steps": {"tv": 256}})", "expected u8"},
      {R"({"variant_weights": {"tv": 65535}})", nullptr},
      {R"({"sounds": {"tv": 1}})", "expected a string"},
      {R"({"app_rules": [{"exe_name": "a"}]})", "missing field `effect`"},
      {R"({"stats": {"recent_history": [[1]]}})", "struct CloseHistoryEntry with 8 elements"},
      {R"({"meeting_quiet_mode": "whatever"})", nullptr},
      {R"("settings")", "expected struct AppSettings"},
      {"5", "expected struct AppSettings"},
      {"{} {}", "parse error"},
      {R"({"volume": 0.3,})", "parse error"},
  };
  for (const auto& c : cases) {
    auto r = app_settings_from_text(c.json);
    if (!c.error) {
      EXPECT_TRUE(r.ok()) << c.json << ": " << r.error();
    } else {
      ASSERT_FALSE(r.ok()) << c.json;
      EXPECT_NE(r.error().find(c.error), std::string::npos) << c.json << ": " << r.error();
    }
  }
  EXPECT_EQ(read_ok(R"({"volume": 1})").volume, 1.0f);
  EXPECT_EQ(read_ok(R"({"appearance": {"dark": null}})").appearance, Appearance::Dark);
}

TEST(AppSettingsRead, ParsedValueCannotRepeatButReadsAlike) {
  nlohmann::json j = {{"enabled", false}, {"language", "de"}, {"volume", 1}};
  auto r = app_settings_from_json_value(j);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->enabled);
  EXPECT_EQ(r->language, "de");
  EXPECT_FALSE(app_settings_from_json_value(nlohmann::json("x")).ok());
  EXPECT_EQ(app_settings_from_json_value(nlohmann::json(nullptr)).error(),
            "invalid type: null, expected struct AppSettings");
}

TEST(AppSettingsRead, PositionalForm) {
  // The written object's values in order, the reserved slot at position 28, legacy fields last.
  auto object = nlohmann::ordered_json::parse(*settings_to_json(default_settings()));
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& [key, value] : object.items()) {
    if (key == "collapsed_general_sections")
      array.push_back(nlohmann::ordered_json::array({"ignored"}));
    array.push_back(value);
  }
  for (int i = 0; i < 4; ++i) array.push_back(nullptr);
  ASSERT_EQ(array.size(), APP_SETTINGS_POSITIONAL_MAX);
  EXPECT_EQ(read_ok(array.dump()), default_settings());

  auto reserved_wrong = array;
  reserved_wrong[27] = 5;
  EXPECT_FALSE(app_settings_from_text(reserved_wrong.dump()).ok());

  auto too_long = array;
  too_long.push_back(nullptr);
  auto r = app_settings_from_text(too_long.dump());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("invalid length 45"), std::string::npos) << r.error();

  auto wrong_type = nlohmann::json::array({true, "tv", 3});
  EXPECT_FALSE(app_settings_from_text(wrong_type.dump()).ok());
}

TEST(AppSettingsField, MatchesNamesExactly) {
  EXPECT_EQ(app_settings_field("enabled"), 0u);
  EXPECT_EQ(app_settings_field("collapsed_general_sections"), 27u);
  EXPECT_EQ(app_settings_field("play_full_screen_windows"), 38u);
  EXPECT_EQ(app_settings_field("active_preset_id"), 42u);
  EXPECT_EQ(app_settings_field("Enabled"), std::nullopt);
  EXPECT_EQ(app_settings_field(""), std::nullopt);
}

TEST(AppSettingsWrite, MatchesFixtureByteForByte) {
  auto text = settings_to_json(sample_settings());
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, read_fixture("sample.json"));
}

TEST(AppSettingsWrite, FormatDetails) {
  AppSettings s = default_settings();
  s.styles.clear();
  std::string text = *settings_to_json(s);
  EXPECT_NE(text.find("\n  \"styles\": {},\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"random_presets\": [],\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"last_seen_app_version\": null,\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"volume\": 0.3,\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"dashboard_sidebar_width\": 214.0,\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"stats\": {\n    \"recent_history\": []\n  },\n"), std::string::npos);
  EXPECT_EQ(text.substr(0, 2), "{\n");
  EXPECT_EQ(text.substr(text.size() - 2), "\n}");
  for (const char* legacy :
       {"\"speed_index\"", "\"follow_cursor\"", "\"presets\"", "\"active_preset_id\""}) {
    EXPECT_EQ(text.find(legacy), std::string::npos) << legacy;
  }
}

TEST(AppSettingsWrite, WriteThenReadGivesAnEqualRecord) {
  for (AppSettings s : {default_settings(), sample_settings()}) {
    s.speed_index.reset();  // legacy fields are never written
    auto back = app_settings_from_text(*settings_to_json(s));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, s);
    EXPECT_EQ(back->clone(), s);
  }
  AppSettings legacy = read_ok(R"({"speed_index": 3, "follow_cursor": false,
      "presets": [{"id": "o", "name": "Old", "items": []}], "active_preset_id": "o"})");
  EXPECT_EQ(legacy.speed_index, 3u);
  AppSettings reread = read_ok(*settings_to_json(legacy));
  EXPECT_EQ(reread.speed_index, std::nullopt);
  EXPECT_EQ(reread.follow_cursor, std::nullopt);
  EXPECT_EQ(reread.presets, std::nullopt);
  EXPECT_EQ(reread.active_preset_id, std::nullopt);
}

TEST(AppSettingsWrite, NonFiniteFloatIsNullAndDoesNotReadBack) {
  AppSettings s = default_settings();
  s.volume = std::nanf("");
  std::string text = *settings_to_json(s);
  EXPECT_NE(text.find("\"volume\": null"), std::string::npos);
  EXPECT_FALSE(app_settings_from_text(text).ok());
}

TEST(AppSettingsJson, WeightsAndSoundsMembers) {
  nlohmann::ordered_json o = {{"id", "p"}};
  weights_to_json(o, {{"tv", 7}, {"mower", 2}});
  sounds_to_json(o, {{"tv", "zap"}});
  EXPECT_EQ(o.dump(), R"({"id":"p","weights":{"mower":2,"tv":7},"sounds":{"tv":"zap"}})");
  nlohmann::json plain = nlohmann::json::object();
  weights_to_json(plain, {});
  EXPECT_EQ(plain.dump(), R"({"weights":{}})");

  PrettyJsonWriter w;
  w.begin_object();
  w.key("id");
  w.string_value("p");
  write_sounds_field(w, {{"b", "2"}, {"a", "1"}});
  w.end_object();
  EXPECT_EQ(w.text(),
            "{\n  \"id\": \"p\",\n  \"sounds\": {\n    \"a\": \"1\",\n    \"b\": \"2\"\n  }\n}");
}

TEST(DefaultSettings, CountsAndKeys) {
  AppSettings s = default_settings();
  EXPECT_EQ(s.styles.size(), 16u);
  EXPECT_EQ(s.sounds.size(), 49u);
  ASSERT_EQ(s.random_variants.size(), 49u);
  EXPECT_EQ(s.random_variants[0], "tv");
  EXPECT_EQ(s.random_variants[1], "mower");
  EXPECT_EQ(s.random_variants[2], "portal.vortex");
  EXPECT_EQ(s.random_variants[3], "portal.astral");
  EXPECT_EQ(s.random_variants[48], "bloom.thornvine");
  EXPECT_EQ(s.styles.at("tv"), "default");
  EXPECT_EQ(s.styles.at("portal"), "vortex");
  EXPECT_EQ(s.styles.at("scan"), "sweep");
  EXPECT_EQ(s.styles.at("bloom"), "dandelion");
  EXPECT_EQ(s.sounds.at("tv"), "click");
  EXPECT_EQ(s.sounds.at("portal.vortex"), "chime");
  EXPECT_EQ(s.sounds.at("scan.dotBlocks"), "peg-pop");
  EXPECT_EQ(s.sounds.count("tv.default"), 0u);
  EXPECT_EQ(s.volume, 0.3f);
  EXPECT_EQ(s.dashboard_sidebar_width, 214.0);
  EXPECT_EQ(s.late_close_threshold_ms, 500u);
  EXPECT_EQ(s.language, "system");
  EXPECT_EQ(s.meeting_quiet_mode, "pause_all");
  EXPECT_EQ(s, default_settings());

  SkipRules r = default_skip_rules();
  EXPECT_EQ(r.excluded_exes.size(), 6u);
  EXPECT_EQ(r.excluded_exes.front(), "searchhost.exe");
  EXPECT_EQ(r.meeting_exes.size(), 12u);
  EXPECT_EQ(r.meeting_exes.back(), "loom.exe");
  EXPECT_EQ(r.min_width_px, 120);
  EXPECT_EQ(r.min_height_px, 80);
  EXPECT_EQ(clone_skip_rules(r), r);
}

}  // namespace
}  // namespace bw
