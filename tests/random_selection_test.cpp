#include "random/random_selection.h"

#include <gtest/gtest.h>

#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "settings/variant_keys.h"

namespace bw {
namespace {

using Keys = std::vector<std::string>;

AppSettings blank_settings() {
  AppSettings s = default_settings();
  s.random_variants.clear();
  s.variant_weights.clear();
  s.variant_speed_steps.clear();
  s.follow_cursor_variants.clear();
  s.sounds.clear();
  return s;
}

TEST(RandomSelection, SelectionOrder) {
  EXPECT_EQ(selected_variant_keys({"scan.pulse", "tv", "scan.pulse", "made.up", "TV"}),
            (Keys{"tv", "scan.pulse", "TV"}));
  // Without parsing, unknown texts stay after the catalogue keys in their input order.
  EXPECT_EQ(unique_in_order({"zzz", "bloom.thornvine", "TV", "tv", "zzz", "aaa"}),
            (Keys{"tv", "bloom.thornvine", "zzz", "TV", "aaa"}));
  EXPECT_EQ(selected_variant_keys({}), Keys{});

  AppSettings s = blank_settings();
  set_random_selection(s, {"mower", "made.up", "tv", "mower"});
  EXPECT_EQ(s.random_variants, (Keys{"tv", "mower", "made.up"}));
  s.active_random_preset_id = "P";
  select_all_variants(s);
  EXPECT_EQ(s.random_variants, all_variant_keys());
  EXPECT_FALSE(s.active_random_preset_id);
}

TEST(RandomSelection, KeysOfAnEffectAndOfAPack) {
  EXPECT_EQ(effect_variant_keys(EffectKind::Tv), Keys{"tv"});
  EXPECT_EQ(effect_variant_keys(EffectKind::Scan),
            (Keys{"scan.sweep", "scan.dotBlocks", "scan.drift", "scan.pulse"}));
  EXPECT_EQ(pack_variant_keys(EffectPack::Included), (Keys{"tv", "mower"}));
  size_t total = 0;
  for (EffectPack p :
       {EffectPack::Included, EffectPack::Launch, EffectPack::Cyber, EffectPack::Mirage}) {
    total += pack_variant_keys(p).size();
  }
  EXPECT_EQ(total, 49u);
}

TEST(RandomSelection, SetVariantWeight) {
  struct Case {
    const char* key;
    int64_t weight;
    std::optional<uint16_t> stored;  // none: no entry afterwards
  };
  const Case cases[] = {
      {"tv", 4, std::nullopt},
      {"tv", 0, 1},
      {"tv", -3, 1},
      {"tv", 1, 1},
      {"tv", 2, 2},
      {"tv", 40, 40},
      {"tv", 41, 40},
      {"tv", 1 << 20, 40},
      {"portal.vortex", 7, 7},
      {"TV", 9, 9},  // parses, stored under the text given
  };
  for (const auto& c : cases) {
    AppSettings s = blank_settings();
    s.variant_weights[c.key] = 12;
    set_variant_weight(s, c.key, c.weight);
    auto it = s.variant_weights.find(c.key);
    EXPECT_EQ(it == s.variant_weights.end() ? std::nullopt : std::optional(it->second), c.stored)
        << c.key << " " << c.weight;
  }
  AppSettings s = blank_settings();
  for (const char* bad : {"portal", "tv.default", "scan.dotblocks", ""}) {
    set_variant_weight(s, bad, 9);
  }
  EXPECT_TRUE(s.variant_weights.empty());
}

TEST(RandomSelection, EffectAndPackWeightsTouchOnlySelectedVariants) {
  AppSettings s = blank_settings();
  s.random_variants = {"scan.sweep", "scan.pulse", "tv", "made.up"};
  s.variant_weights = {{"scan.drift", 2}};
  set_effect_weight(s, EffectKind::Scan, 12);
  EXPECT_EQ(s.variant_weights, (decltype(s.variant_weights){
                                   {"scan.sweep", 12}, {"scan.pulse", 12}, {"scan.drift", 2}}));

  const auto before = s.variant_weights;
  set_effect_weight(s, EffectKind::Bloom, 30);  // nothing of bloom is selected
  EXPECT_EQ(s.variant_weights, before);

  set_pack_weight(s, EffectPack::Launch, 4);  // back to the standard: entries removed
  EXPECT_EQ(s.variant_weights, (decltype(s.variant_weights){{"scan.drift", 2}}));
  set_pack_weight(s, EffectPack::Included, 0);
  EXPECT_EQ(s.variant_weights, (decltype(s.variant_weights){{"scan.drift", 2}, {"tv", 1}}));
}

TEST(RandomSelection, ResetRandomDefaults) {
  AppSettings s = blank_settings();
  s.random_variants = {"tv"};
  s.active_random_preset_id = "P";
  s.variant_weights = {{"tv", 9}, {"mower", 1}};
  s.sounds = {{"tv", "zap"}, {"portal.vortex", "gravity-well"}, {"made.up", "x"}};
  s.variant_speed_steps = {{"tv", 7}};
  s.follow_cursor_variants = {"portal.vortex"};
  reset_random_defaults(s);
  EXPECT_EQ(s.random_variants, all_variant_keys());
  EXPECT_FALSE(s.active_random_preset_id);
  EXPECT_TRUE(s.variant_weights.empty());
  EXPECT_EQ(s.sounds.at("tv"), "click");
  EXPECT_EQ(s.sounds.at("portal.vortex"), "chime");
  EXPECT_EQ(s.sounds.at("made.up"), "x");
  EXPECT_EQ(s.sounds.size(), 50u);
  EXPECT_EQ(s.variant_speed_steps, (decltype(s.variant_speed_steps){{"tv", 7}}));
  EXPECT_EQ(s.follow_cursor_variants, Keys{"portal.vortex"});
}

TEST(RandomSelection, VariantSoundForKey) {
  AppSettings s = blank_settings();
  s.sounds = {{"tv", "zap"}, {"mower", "chime"}};
  EXPECT_EQ(variant_sound_for_key(s, "tv"), "zap");
  EXPECT_EQ(variant_sound_for_key(s, "mower"), "mowing");  // not offered by the mower
  EXPECT_EQ(variant_sound_for_key(s, "portal.astral"), "astral-rift");
  EXPECT_EQ(variant_sound_for_key(s, "portal"), std::nullopt);
}

TEST(RandomSelection, PresetMapsForVariants) {
  AppSettings s = blank_settings();
  s.follow_cursor_variants = {"tv", "dust.gust", "portal.vortex", "made.up"};
  s.sounds = {{"tv", "soft"}};
  s.variant_speed_steps = {{"tv", 0}, {"mower", 5}, {"dust.gust", 30}};
  s.variant_weights = {{"tv", 4}, {"mower", 0}, {"portal.vortex", 50}, {"made.up", 7}};
  const PresetMaps maps =
      preset_maps_for_variants(s, {"portal.vortex", "tv", "mower", "made.up", "dust.gust"});
  // tv is listed for cursor following but its style cannot follow the cursor.
  EXPECT_EQ(maps.follow_cursor_variants, (Keys{"portal.vortex", "dust.gust"}));
  EXPECT_EQ(maps.sounds, (std::map<std::string, std::string>{{"dust.gust", "ash-breeze"},
                                                             {"mower", "mowing"},
                                                             {"portal.vortex", "chime"},
                                                             {"tv", "soft"}}));
  EXPECT_EQ(maps.speed_steps, (std::map<std::string, uint8_t>{{"dust.gust", 30}, {"mower", 5}}));
  EXPECT_EQ(maps.weights,
            (std::map<std::string, uint16_t>{{"made.up", 7}, {"mower", 1}, {"portal.vortex", 40}}));
}

TEST(RandomSelection, ClampStepsMap) {
  EXPECT_EQ(
      clamp_steps_map({{"a", -5}, {"b", 7}, {"c", 25}, {"d", 0}, {"e", 20}, {"f", INT64_MIN}}),
      (std::map<std::string, uint8_t>{
          {"a", 0}, {"b", 7}, {"c", 20}, {"d", 0}, {"e", 20}, {"f", 0}}));
}

}  // namespace
}  // namespace bw
