// The portable profile's JSON form, its one exact text and hash, and the local-only key guards.

#include "sync/sync_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "base/json.h"
#include "sync/canonical_profile.h"

namespace bw {
namespace {

using json = nlohmann::json;

constexpr const char* MINIMAL_CANONICAL_TEXT =
    R"({"followCursorVariants":[],"haptics":{"effectEnabled":false,"effectStep":13,)"
    R"("uiEnabled":true,"variantSteps":{}},"randomPresets":[],"schemaVersion":1,"sounds":{},)"
    R"("theaterShowWebsite":true,"variantSpeedSteps":{}})";
constexpr const char* MINIMAL_HASH =
    "510f41a71e80b7e89b7d10594aceda36eec9d3a218ad4f047c89ef8e9ba92cb7";

// A profile from JSON text, as the service's answers and backup files arrive.
Result<SyncProfile> profile_from_text(std::string_view text) {
  auto value = parse_json_value(text);
  if (!value) return Err(value.error());
  return sync_profile_from_json(std::move(*value));
}

SyncProfile read_profile(std::string_view text) {
  auto profile = profile_from_text(text);
  EXPECT_TRUE(profile.ok()) << text << ": " << (profile.ok() ? "" : profile.error());
  return profile.ok() ? std::move(*profile) : SyncProfile{};
}

std::string compact(const json& value) {
  auto text = compact_json_text(value);
  EXPECT_TRUE(text.ok());
  return text.ok() ? *text : "";
}

TEST(SyncProfile, TheSmallestProfileReadsWithEveryDefaultAndWritesAllSevenKeys) {
  const SyncProfile p = read_profile(R"({"schemaVersion": 1})");
  EXPECT_EQ(p.schema_version, 1u);
  EXPECT_TRUE(p.sounds.empty());
  EXPECT_TRUE(p.random_presets.empty());
  EXPECT_TRUE(p.follow_cursor_variants.empty());
  EXPECT_TRUE(p.variant_speed_steps.empty());
  EXPECT_EQ(p.haptics, (SyncHaptics{true, false, 13, {}}));
  EXPECT_TRUE(p.theater_show_website);
  EXPECT_TRUE(p.extra_fields.empty());

  const json written = *sync_profile_to_json(p);
  EXPECT_EQ(written, json::parse(R"({"schemaVersion": 1, "sounds": {}, "randomPresets": [],
                            "followCursorVariants": [], "variantSpeedSteps": {},
                            "haptics": {"uiEnabled": true, "effectEnabled": false,
                                        "effectStep": 13, "variantSteps": {}},
                            "theaterShowWebsite": true})"));
}

TEST(SyncProfile, UnknownKeysTravelBackUnchangedExceptInsidePresetsAndHaptics) {
  const SyncProfile p = read_profile(R"({
      "schemaVersion": 1, "appearance": "dark", "future": {"a": [1, 2.5, null]},
      "haptics": {"effectStep": 5, "buzz": true},
      "randomPresets": [
        {"id": "p1", "name": "One", "variants": ["tv", "mower"], "colour": "red"},
        {"id": "p2", "name": "Two", "variants": ["tv", "mower"], "weights": {"tv": 3}}]})");
  ASSERT_EQ(p.extra_fields.size(), 2u);
  EXPECT_EQ(p.extra_fields.at("appearance"), "dark");
  EXPECT_EQ(p.extra_fields.at("future"), json::parse(R"({"a": [1, 2.5, null]})"));
  EXPECT_EQ(p.haptics, (SyncHaptics{true, false, 5, {}}));

  const json written = *sync_profile_to_json(p);
  EXPECT_EQ(written.size(), 9u);
  EXPECT_EQ(written["future"], json::parse(R"({"a": [1, 2.5, null]})"));
  EXPECT_EQ(written["future"]["a"][1].type(), json::value_t::number_float);
  EXPECT_FALSE(written["haptics"].contains("buzz"));
  EXPECT_FALSE(written["randomPresets"][0].contains("colour"));
  // "weights" only where the preset has some.
  EXPECT_FALSE(written["randomPresets"][0].contains("weights"));
  EXPECT_EQ(written["randomPresets"][0].size(), 7u);
  EXPECT_EQ(written["randomPresets"][1]["weights"], json::parse(R"({"tv": 3})"));

  // Written and read again, nothing changes.
  EXPECT_EQ(*sync_profile_from_json(written), p);
}

TEST(SyncProfile, TypesAndRangesAreStrict) {
  struct Case {
    const char* text;
    bool reads;
  };
  const Case cases[] = {
      {R"({"schemaVersion": 1, "variantSpeedSteps": {"tv": 255}})", true},
      {R"({"schemaVersion": 1, "variantSpeedSteps": {"tv": 256}})", false},
      {R"({"schemaVersion": 1, "variantSpeedSteps": {"tv": -1}})", false},
      {R"({"schemaVersion": 1, "variantSpeedSteps": {"tv": 3.0}})", false},
      {R"({"schemaVersion": 1, "haptics": {"effectStep": 256}})", false},
      {R"({"schemaVersion": 1, "haptics": {"variantSteps": {"tv": 255}}})", true},
      {R"({"schemaVersion": 1, "randomPresets": [{"id": "a", "name": "b",
          "weights": {"tv": 65535}, "speedSteps": {"tv": 255}, "hapticsSteps": {"tv": 0}}]})",
       true},
      {R"({"schemaVersion": 1, "randomPresets": [{"id": "a", "name": "b",
          "weights": {"tv": 65536}}]})",
       false},
      {R"({"schemaVersion": 1, "randomPresets": [{"id": "a", "name": "b",
          "hapticsSteps": {"tv": 256}}]})",
       false},
      {R"({"schemaVersion": 4294967295})", true},
      {R"({"schemaVersion": 4294967296})", false},
      {R"({"schemaVersion": -1})", false},
      {R"({"schemaVersion": 1.0})", false},
      {R"({"schemaVersion": "1"})", false},
      {R"({"sounds": {}})", false},  // no schemaVersion
      {R"({"schemaVersion": 1, "haptics": null})", false},
      {R"({"schemaVersion": 1, "sounds": null})", false},
      {R"({"schemaVersion": 1, "theaterShowWebsite": null})", false},
      {R"({"schemaVersion": 1, "randomPresets": {}})", false},
      {R"({"schemaVersion": 1, "followCursorVariants": "tv"})", false},
      {R"({"schemaVersion": 1, "sounds": {"tv": 1}})", false},
      {R"({"schemaVersion": 1, "randomPresets": [{"name": "no id"}]})", false},
      {R"({"schemaVersion": 1, "randomPresets": [{"id": "no name"}]})", false},
      {R"({"schemaVersion": 1, "randomPresets": [["a", "b"]]})", false},
      {R"({"schemaVersion": 1, "haptics": [true, false, 13, {}]})", false},
      {R"([1, {}, [], [], {}, {}, true])", false},
      {R"("schemaVersion")", false},
      {R"(null)", false},
      // Extra keys take anything, null included.
      {R"({"schemaVersion": 1, "anything": null})", true},
  };
  for (const Case& c : cases) {
    auto profile = profile_from_text(c.text);
    EXPECT_EQ(profile.ok(), c.reads) << c.text;
    EXPECT_EQ(sync_profile_from_json_value(json::parse(c.text)).has_value(), c.reads) << c.text;
  }
  EXPECT_EQ(profile_from_text(R"({"sounds": {}})").error(), "missing field `schemaVersion`");
  EXPECT_NE(profile_from_text("[1]").error().find("struct SyncProfile"), std::string::npos);
}

TEST(SyncProfile, RepeatedKeysReadTheLastFromAValueAndFailHapticsText) {
  // A parsed value holds only the last occurrence.
  EXPECT_FALSE(
      read_profile(
          R"({"schemaVersion": 1, "theaterShowWebsite": true, "theaterShowWebsite": false})")
          .theater_show_website);

  struct Case {
    const char* text;
    std::optional<SyncHaptics> want;
  };
  const Case cases[] = {
      {"{}", SyncHaptics{}},
      {R"({"uiEnabled": false, "effectEnabled": true, "effectStep": 0, "variantSteps": {"a": 1},
           "unknown": [1]})",
       SyncHaptics{false, true, 0, {{"a", 1}}}},
      {R"({"effectStep": 1, "effectStep": 2})", std::nullopt},
      {R"({"colour": 1, "colour": 2})", std::nullopt},
      {R"({"variantSteps": {"a": 1, "a": 2}})", std::nullopt},
      {R"({"effectStep": 1} x)", std::nullopt},
      {R"([true])", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = sync_haptics_from_text(c.text);
    ASSERT_EQ(read.ok(), c.want.has_value()) << c.text;
    if (c.want) {
      EXPECT_EQ(*read, *c.want) << c.text;
    }
  }
  EXPECT_EQ(sync_haptics_from_text(R"({"effectStep": 1, "effectStep": 2})").error(),
            "duplicate field `effectStep`");
}

TEST(SyncCanonicalProfile, TheSmallestProfileHasTheKnownTextAndHash) {
  const SyncProfile p = read_profile(R"({"schemaVersion": 1})");
  const std::string text = compact(*canonical_profile_json(p));
  EXPECT_EQ(text, MINIMAL_CANONICAL_TEXT);
  EXPECT_EQ(text.size(), 210u);
  EXPECT_EQ(sync_profile_hash(p), MINIMAL_HASH);
}

TEST(SyncCanonicalProfile, TheHashSeesDataNotOrderNorExcludedKeys) {
  const SyncProfile base = read_profile(
      R"({"schemaVersion": 1, "sounds": {"tv": "a", "mower": "b"}, "future": {"x": 1, "y": 2}})");
  const std::string hash = sync_profile_hash(base);
  ASSERT_EQ(hash.size(), 64u);
  EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);

  struct Case {
    const char* text;
    bool same;
  };
  const Case cases[] = {
      // Members in another order, at both levels.
      {R"({"future": {"y": 2, "x": 1}, "sounds": {"mower": "b", "tv": "a"}, "schemaVersion": 1})",
       true},
      // Every excluded key is left out.
      {R"({"schemaVersion": 1, "sounds": {"tv": "a", "mower": "b"}, "future": {"x": 1, "y": 2},
           "appearance": "dark", "language": "de", "soundEnabled": false, "volume": 0.5,
           "effect": "tv", "styles": {}, "randomEnabled": true, "randomVariants": [],
           "activeRandomPresetId": "p", "variantWeights": {"tv": 9}})",
       true},
      // Another kept key, or the same data written differently, is another profile.
      {R"({"schemaVersion": 1, "sounds": {"tv": "a", "mower": "b"}, "future": {"x": 1, "y": 2},
           "more": null})",
       false},
      {R"({"schemaVersion": 1, "sounds": {"tv": "a", "mower": "b"}, "future": {"x": 1.0, "y": 2}})",
       false},
      {R"({"schemaVersion": 1, "sounds": {"tv": "a", "mower": "b"}, "future": {"x": 1, "y": 2},
           "Volume": 1})",
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sync_profile_hash(read_profile(c.text)) == hash, c.same) << c.text;
  }

  // Maps filled in another order hold the same profile.
  SyncProfile filled = base;
  filled.sounds.clear();
  filled.sounds.emplace("tv", "a");
  filled.sounds.emplace("mower", "b");
  EXPECT_EQ(sync_profile_hash(filled), hash);
}

TEST(SyncCanonicalProfile, OnlyTopLevelExcludedKeysGoAndKeysSortByBytes) {
  const SyncProfile p = read_profile(R"({"schemaVersion": 1, "volume": 0.5,
      "future": {"volume": 1, "b": 2, "B": 3, "a": {"z": 1, "Z": 2}}, "Zeta": true})");
  const json canonical = *canonical_profile_json(p);
  EXPECT_FALSE(canonical.contains("volume"));
  EXPECT_EQ(canonical["future"]["volume"], 1);
  const std::string text = compact(canonical);
  // Upper-case ASCII before lower case, at every depth; a prefix before its longer keys.
  EXPECT_EQ(text.rfind(R"({"Zeta":true,"followCursorVariants":[],)", 0), 0u) << text;
  EXPECT_NE(text.find(R"("future":{"B":3,"a":{"Z":2,"z":1},"b":2,"volume":1})"), std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("effectEnabled":false,"effectStep":13)"), std::string::npos);

  // canonical_json orders values whose objects came in another order.
  const auto ordered = nlohmann::ordered_json::parse(R"({"b": [{"y": 1, "x": 2}], "a": 0})");
  EXPECT_EQ(compact(canonical_json(json(ordered))), R"({"a":0,"b":[{"x":2,"y":1}]})");
}

TEST(SyncCanonicalProfile, CompactTextOfTextsAndNumbers) {
  struct Case {
    json value;
    const char* text;
  };
  const Case cases[] = {
      {"\x01", R"("\u0001")"},
      {"\x1f\x7f", "\"\\u001f\x7f\""},
      {"caf\xC3\xA9 / \xE2\x9C\x93", "\"caf\xC3\xA9 / \xE2\x9C\x93\""},
      {"\"\\\b\t\n\f\r", R"("\"\\\b\t\n\f\r")"},
      {1, "1"},
      {-3, "-3"},
      {std::numeric_limits<uint64_t>::max(), "18446744073709551615"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {1.0, "1.0"},
      {-0.0, "-0.0"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1e20, "1e20"},
      {-1.25e300, "-1.25e300"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {json::array({true, false, nullptr, json::array(), json::object()}),
       "[true,false,null,[],{}]"},
  };
  for (const Case& c : cases) EXPECT_EQ(compact(c.value), c.text) << c.value.dump();

  // A text that is not UTF-8 has no JSON text, so the profile has no hash.
  EXPECT_FALSE(compact_json_text(json("\xff")).ok());
  SyncProfile broken = read_profile(R"({"schemaVersion": 1})");
  broken.sounds["tv"] = "\xC3";
  EXPECT_EQ(sync_profile_hash(broken), "");
  EXPECT_EQ(check_backup_profile(broken), BackupProfileCheck::NotWritable);
}

TEST(SyncLocalOnlyKeys, TheListAndWhereTheyAreFound) {
  const std::set<std::string_view> listed(std::begin(LOCAL_ONLY_KEYS), std::end(LOCAL_ONLY_KEYS));
  const std::set<std::string_view> want = {"history",
                                           "hostname",
                                           "hostName",
                                           "skipRules",
                                           "app_rules",
                                           "skip_rules",
                                           "deviceName",
                                           "device_name",
                                           "excludedApps",
                                           "appSkipRules",
                                           "meeting_exes",
                                           "closeHistory",
                                           "computerName",
                                           "excluded_apps",
                                           "excluded_exes",
                                           "titleContains",
                                           "recentHistory",
                                           "close_history",
                                           "computer_name",
                                           "app_skip_rules",
                                           "appEffectRules",
                                           "title_contains",
                                           "recent_history",
                                           "app_effect_rules",
                                           "meetingQuietCustomApps",
                                           "excluded_title_keywords",
                                           "meeting_quiet_custom_apps"};
  EXPECT_EQ(listed, want);

  struct Case {
    const char* text;
    bool found;
  };
  const Case cases[] = {
      {R"([{"a": {"closeHistory": 1}}])", true},
      {R"({"app_rules": null})", true},
      {R"({"x": [1, {"y": [{"meeting_quiet_custom_apps": []}]}]})", true},
      {R"({"excludedExes": []})", false},
      {R"({"appRules": [], "excludedTitleKeywords": [], "meeting_quiet_mode": "x"})", false},
      {R"("history")", false},
      {R"({"a": "history", "b": ["skipRules"]})", false},
      {R"({"History": 1, "history ": 2, "xhistory": 3})", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(contains_local_only_keys(json::parse(c.text)), c.found) << c.text;
  }
}

TEST(SyncLocalOnlyKeys, BackupProfileAcceptance) {
  struct Case {
    const char* text;
    BackupProfileCheck want;
  };
  const Case cases[] = {
      {R"({"schemaVersion": 1, "future": {"ok": true}})", BackupProfileCheck::Accepted},
      {R"({"schemaVersion": 2})", BackupProfileCheck::UnsupportedSchema},
      {R"({"schemaVersion": 2, "history": []})", BackupProfileCheck::UnsupportedSchema},
      {R"({"schemaVersion": 0})", BackupProfileCheck::UnsupportedSchema},
      {R"({"schemaVersion": 1, "history": []})", BackupProfileCheck::LocalOnlyKeys},
      {R"({"schemaVersion": 1, "future": {"deep": [{"skipRules": {}}]}})",
       BackupProfileCheck::LocalOnlyKeys},
      // Excluded keys are not local-only: they are only left out of the hash.
      {R"({"schemaVersion": 1, "volume": 0.5})", BackupProfileCheck::Accepted},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check_backup_profile(read_profile(c.text)), c.want) << c.text;
}

}  // namespace
}  // namespace bw
