// The settings as a portable profile and back, with what the settings cannot hold parked in the
// preserved data.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/json.h"
#include "settings/catalog.h"
#include "settings/defaults.h"
#include "settings/variant_keys.h"
#include "sync/canonical_profile.h"
#include "sync/profile_mapping.h"

namespace bw {
namespace {

using json = nlohmann::json;
using Steps = std::map<std::string, uint8_t>;
using Strings = std::vector<std::string>;

SyncProfile profile_of(std::string_view text) {
  auto value = parse_json_value(text);
  EXPECT_TRUE(value.ok()) << text;
  auto profile = sync_profile_from_json(std::move(*value));
  EXPECT_TRUE(profile.ok()) << text << ": " << (profile.ok() ? "" : profile.error());
  return profile.ok() ? std::move(*profile) : SyncProfile{};
}

RandomPreset preset(std::string id, std::string name, Strings variants) {
  RandomPreset p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.variants = std::move(variants);
  return p;
}

Strings ids_of(const std::vector<RandomPreset>& presets) {
  Strings out;
  for (const auto& p : presets) out.push_back(p.id);
  return out;
}

class SyncProfileMapping : public ::testing::Test {
 protected:
  AppSettings settings = default_settings();
  SyncPreservedData preserved;
};

TEST_F(SyncProfileMapping, EveryCatalogueVariantTravelsWithItsSound) {
  settings.sounds.clear();
  preserved.sounds = {{"alien.zap", "zap"}, {"tv", "overridden"}};
  settings.sounds["mower"] = "   ";             // blank: the default
  settings.sounds["portal.vortex"] = " warp ";  // trimmed
  const SyncProfile p = settings_to_sync_profile(settings, preserved);

  EXPECT_EQ(p.sounds.size(), all_variant_keys().size() + 1);
  EXPECT_EQ(p.sounds.at("alien.zap"), "zap");
  EXPECT_EQ(p.sounds.at("tv"), "click");
  EXPECT_EQ(p.sounds.at("mower"), "mowing");
  EXPECT_EQ(p.sounds.at("portal.vortex"), "warp");
  EXPECT_EQ(p.sounds.at("scan.dot-blocks"), "peg-pop");
  EXPECT_FALSE(p.sounds.contains("scan.dotBlocks"));
  EXPECT_EQ(p.schema_version, 1u);
  // The settings' own defaults are catalogue defaults: nothing is tuned.
  EXPECT_EQ(profile_variant_ids(settings_to_sync_profile(default_settings(), {})), 0u);
}

TEST_F(SyncProfileMapping, AliasesAndForeignSoundsGoBothWays) {
  const SyncProfile in = profile_of(R"({"schemaVersion": 1, "sounds": {
      "scan.dotblocks": "beep", "portal": "whoosh", "alien.zap": "zap", " tv ": "crackle"}})");
  preserved = import_sync_profile(in, settings);
  EXPECT_EQ(settings.sounds.at("scan.dotBlocks"), "beep");
  EXPECT_EQ(settings.sounds.at("portal.vortex"), "whoosh");
  EXPECT_EQ(settings.sounds.at("tv"), "crackle");
  EXPECT_FALSE(settings.sounds.contains("alien.zap"));
  EXPECT_FALSE(settings.sounds.contains("portal"));
  EXPECT_EQ(preserved.sounds, (std::map<std::string, std::string>{{"alien.zap", "zap"}}));

  const SyncProfile out = settings_to_sync_profile(settings, preserved);
  EXPECT_EQ(out.sounds.at("alien.zap"), "zap");
  EXPECT_EQ(out.sounds.at("scan.dot-blocks"), "beep");
  EXPECT_EQ(out.sounds.at("portal.vortex"), "whoosh");
}

TEST_F(SyncProfileMapping, FollowCursorVariants) {
  const SyncProfile in = profile_of(R"({"schemaVersion": 1,
      "followCursorVariants": ["tv", "alien.zap", "tv", "", "  ", "scan.dot-blocks", "alien.zap"]})");
  preserved = import_sync_profile(in, settings);
  EXPECT_EQ(settings.follow_cursor_variants, (Strings{"tv", "scan.dotBlocks"}));
  EXPECT_EQ(preserved.follow_cursor_variants, (Strings{"alien.zap"}));

  settings.follow_cursor_variants.push_back("tv");
  EXPECT_EQ(settings_to_sync_profile(settings, preserved).follow_cursor_variants,
            (Strings{"tv", "scan.dot-blocks", "alien.zap"}));
}

TEST_F(SyncProfileMapping, SpeedStepsDropZerosAndStopAtTwenty) {
  settings.variant_speed_steps = {{"portal.vortex", 3}};
  const SyncProfile in = profile_of(R"({"schemaVersion": 1,
      "variantSpeedSteps": {"tv": 0, "mower": 200, "alien.zap": 99, "alien.off": 0}})");
  preserved = import_sync_profile(in, settings);
  EXPECT_EQ(settings.variant_speed_steps, (decltype(settings.variant_speed_steps){{"mower", 20}}));
  EXPECT_EQ(preserved.variant_speed_steps, (Steps{{"alien.zap", 20}}));

  settings.variant_speed_steps = {{"tv", 0}, {"mower", 25}, {"scan.dotBlocks", 4}};
  preserved.variant_speed_steps["mower"] = 7;  // the local step wins
  EXPECT_EQ(settings_to_sync_profile(settings, preserved).variant_speed_steps,
            (Steps{{"alien.zap", 20}, {"mower", 20}, {"scan.dot-blocks", 4}}));
}

TEST_F(SyncProfileMapping, PresetsAreAcceptedConvertedAndKeptBeyondTheSyncedOnes) {
  const SyncProfile in = profile_of(R"({"schemaVersion": 1, "randomPresets": [
      {"id": "blank", "name": "   ", "variants": ["tv", "mower"]},
      {"id": "single", "name": "One", "variants": ["tv"]},
      {"id": "Dup", "name": " First ", "variants": ["portal", "scan.dot-blocks", "portal"],
       "followCursorVariants": ["portal"],
       "sounds": {"scan.dot-blocks": "a", "scan.dotBlocks": "b"},
       "speedSteps": {"tv": 0, "portal": 30},
       "hapticsSteps": {"tv": 0, "mower": 30},
       "weights": {"tv": 4, "mower": 0, "portal.vortex": 99}},
      {"id": "dup", "name": "Second", "variants": ["tv", "mower"]},
      {"id": "", "name": "No id", "variants": ["tv", "mower"]},
      {"id": "", "name": "No id either", "variants": ["tv", "mower"]}]})");
  preserved = import_sync_profile(in, settings);
  ASSERT_EQ(ids_of(settings.random_presets), (Strings{"Dup", ""}));
  const RandomPreset& p = settings.random_presets[0];
  EXPECT_EQ(p.name, "First");
  EXPECT_EQ(p.variants, (Strings{"portal.vortex", "scan.dotBlocks", "portal.vortex"}));
  EXPECT_EQ(p.follow_cursor_variants, (Strings{"portal.vortex"}));
  // Two spellings of one variant: the later key wins.
  EXPECT_EQ(p.sounds, (std::map<std::string, std::string>{{"scan.dotBlocks", "b"}}));
  EXPECT_EQ(p.speed_steps, (Steps{{"portal.vortex", 20}}));
  EXPECT_EQ(p.haptics_steps, (Steps{{"mower", 20}, {"tv", 0}}));
  EXPECT_EQ(p.weights, (std::map<std::string, uint16_t>{{"mower", 1}, {"portal.vortex", 40}}));
  EXPECT_EQ(settings.random_presets[1].name, "No id");
}

TEST_F(SyncProfileMapping, SeventyLocalPresetsAgainstTheSixtyFourThatTravelled) {
  for (int i = 0; i < 70; ++i) {
    settings.random_presets.push_back(
        preset("p" + std::to_string(i), "Preset " + std::to_string(i), {"tv", "mower"}));
  }
  const SyncProfile out = settings_to_sync_profile(settings, preserved);
  ASSERT_EQ(out.random_presets.size(), SYNCED_PRESET_LIMIT);
  EXPECT_EQ(out.random_presets.back().id, "p63");

  // The other device renamed one; a local preset beyond the 64th with an id the profile now
  // brings (in other case) gives way to it.
  SyncProfile in = out;
  in.random_presets[0].name = "Renamed";
  in.random_presets[1].id = "P66";
  preserved = import_sync_profile(in, settings);
  Strings want;
  for (int i = 0; i < 64; ++i) want.push_back(i == 1 ? "P66" : "p" + std::to_string(i));
  for (int i : {64, 65, 67, 68, 69}) want.push_back("p" + std::to_string(i));
  EXPECT_EQ(ids_of(settings.random_presets), want);
  EXPECT_EQ(settings.random_presets[0].name, "Renamed");
}

TEST_F(SyncProfileMapping, TheActivePresetStaysOnlyWhileAPresetHasItsId) {
  struct Case {
    const char* preset_id;
    bool kept;
  };
  for (const Case c : {Case{"My-Preset", true}, Case{"MY-PRESET", true}, Case{"other", false}}) {
    settings.random_presets.clear();
    settings.active_random_preset_id = "my-preset";
    SyncProfile in = profile_of(R"({"schemaVersion": 1})");
    in.random_presets.push_back({c.preset_id, "Name", {"tv", "mower"}, {}, {}, {}, {}, {}});
    import_sync_profile(in, settings);
    EXPECT_EQ(settings.active_random_preset_id.has_value(), c.kept) << c.preset_id;
  }
}

TEST_F(SyncProfileMapping, ExtraKeysThatMustNotTravelAreNeverPreserved) {
  const SyncProfile in = profile_of(R"({"schemaVersion": 1,
      "appearance": "dark", "history": [1], "settingsOfOthers": {"a": [{"skipRules": []}]},
      "future": {"volume": 2, "list": [1.5, null]}, "haptics": {"effectEnabled": true}})");
  preserved = import_sync_profile(in, settings);
  EXPECT_EQ(preserved.extra_fields,
            (std::map<std::string, json>{
                {"future", json::parse(R"({"volume": 2, "list": [1.5, null]})")}}));
  EXPECT_EQ(preserved.haptics, (SyncHaptics{true, true, 13, {}}));

  // They come back unchanged with the next profile; excluded keys never do.
  preserved.extra_fields["volume"] = 0.5;
  const SyncProfile out = settings_to_sync_profile(settings, preserved);
  EXPECT_EQ(out.extra_fields,
            (std::map<std::string, json>{
                {"future", json::parse(R"({"volume": 2, "list": [1.5, null]})")}}));
  EXPECT_EQ(out.haptics, preserved.haptics);
  EXPECT_EQ(*sync_profile_to_json(out)->find("future"),
            json::parse(R"({"volume": 2, "list": [1.5, null]})"));
}

TEST_F(SyncProfileMapping, ImportTouchesOnlyItsSixFields) {
  settings.effect = EffectKind::Portal;
  settings.styles["portal"] = "astral";
  settings.volume = 0.8f;
  settings.random_variants = {"tv", "mower"};
  settings.variant_weights = {{"tv", 9}};
  settings.theater_show_website = true;
  AppSettings want = settings;
  const SyncProfile in = profile_of(R"({"schemaVersion": 1, "theaterShowWebsite": false,
      "sounds": {"tv": "x"}, "followCursorVariants": ["mower"], "variantSpeedSteps": {"tv": 2},
      "randomPresets": [{"id": "a", "name": "A", "variants": ["tv", "mower"]}],
      "effect": "scan", "styles": {"portal": "vortex"}, "volume": 0.1,
      "randomVariants": ["scan.sweep"], "variantWeights": {"tv": 1}})");
  import_sync_profile(in, settings);
  want.theater_show_website = false;
  want.sounds["tv"] = "x";
  want.follow_cursor_variants = {"mower"};
  want.variant_speed_steps = {{"tv", 2}};
  want.random_presets = {preset("a", "A", {"tv", "mower"})};
  EXPECT_EQ(settings, want);
}

TEST_F(SyncProfileMapping, TunedVariantsAreCountedOnce) {
  struct Case {
    const char* text;
    size_t count;
  };
  const Case cases[] = {
      {R"({"schemaVersion": 1, "sounds": {"tv": "click", "mower": "mowing"}})", 0},
      {R"({"schemaVersion": 1, "variantSpeedSteps": {"tv": 3}, "followCursorVariants": ["tv"]})",
       1},
      {R"({"schemaVersion": 1, "variantSpeedSteps": {"portal": 3, "tv": 0},
           "followCursorVariants": ["portal.vortex", ""]})",
       1},
      // Foreign ids count as tuned by a step or following the cursor, never by a sound.
      {R"({"schemaVersion": 1, "variantSpeedSteps": {"alien.zap": 1},
           "followCursorVariants": ["alien.ray"], "sounds": {"alien.hum": "x"}})",
       2},
      {R"({"schemaVersion": 1, "sounds": {"tv": "crackle", "scan.dot-blocks": "peg-pop",
           "scan.dotblocks": "other", "TV": "click"}})",
       2},
  };
  for (const Case& c : cases) EXPECT_EQ(profile_variant_ids(profile_of(c.text)), c.count) << c.text;
}

TEST_F(SyncProfileMapping, AProfileSurvivesTheRoundTripUnchanged) {
  const SyncProfile in = profile_of(R"({"schemaVersion": 1, "theaterShowWebsite": false,
      "sounds": {"alien.zap": "zap"}, "followCursorVariants": ["tv", "alien.ray"],
      "variantSpeedSteps": {"mower": 4, "alien.zap": 2},
      "haptics": {"uiEnabled": false, "effectStep": 1, "variantSteps": {"alien.zap": 3}},
      "randomPresets": [{"id": "a", "name": "A", "variants": ["tv", "scan.dot-blocks"],
                         "weights": {"tv": 9}}],
      "future": [1, {"b": 2}]})");
  settings.sounds.clear();
  preserved = import_sync_profile(in, settings);
  const SyncProfile out = settings_to_sync_profile(settings, preserved);
  SyncProfile want = in;
  // Every catalogue variant travels with its sound.
  want.sounds = out.sounds;
  EXPECT_EQ(out.sounds.at("alien.zap"), "zap");
  EXPECT_EQ(out, want);
  EXPECT_EQ(sync_profile_hash(out), sync_profile_hash(want));
}

}  // namespace
}  // namespace bw
