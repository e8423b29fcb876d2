#include <gtest/gtest.h>

#include "random/random_selection.h"
#include "random/saved_presets.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "settings/preset_normalize.h"
#include "settings/variant_keys.h"

namespace bw::random_presets_test {
namespace {

using Keys = std::vector<std::string>;

RandomPreset preset(std::string id, Keys variants, std::string name = "Evening") {
  RandomPreset p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.variants = std::move(variants);
  return p;
}

AppSettings blank_settings() {
  AppSettings s = default_settings();
  s.random_variants.clear();
  s.variant_weights.clear();
  s.variant_speed_steps.clear();
  s.follow_cursor_variants.clear();
  s.random_presets.clear();
  s.active_random_preset_id.reset();
  return s;
}

TEST(PresetNormalize, DisplayNames) {
  struct Case {
    std::string text;
    size_t limit;
    std::string want;
  };
  const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
  const Case cases[] = {
      {std::string(100, 'a'), 80, std::string(80, 'a')},
      {"  word \t\n", 80, "word"},
      {"    ", 80, ""},
      {std::string(79, 'a') + emoji, 80, std::string(79, 'a')},
      {std::string(78, 'a') + emoji, 80, std::string(78, 'a') + emoji},
      {std::string(79, 'a') + " b", 80, std::string(79, 'a')},  // the cut leaves a trailing space
      {"\xE3\x80\x80name\xC2\xA0", 80, "name"},                 // U+3000 and U+00A0 are space
      {"abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_display_name(c.text, c.limit), c.want) << c.text;
}

TEST(PresetNormalize, VariantsAndMaps) {
  RandomPreset p = preset("id", {"portal", "tv", "portal.vortex", "tv", "made.up"});
  p.follow_cursor_variants = {"dust.gust", "portal", "portal.vortex"};
  p.sounds = {{"tv", "   "}, {"portal", " chime "}, {"made.up", "x"}};
  p.speed_steps = {{"tv", 0}, {"portal.vortex", 21}};
  p.haptics_steps = {{"tv", 0}, {"mower", 3}};
  p.weights = {{"tv", 4}, {"made.up", 0}};
  const RandomPreset n = normalize_random_preset(p);
  EXPECT_EQ(n.variants, (Keys{"tv", "portal.vortex", "made.up"}));
  EXPECT_EQ(n.follow_cursor_variants, Keys{"portal.vortex"});
  EXPECT_EQ(n.sounds,
            (std::map<std::string, std::string>{{"made.up", "x"}, {"portal.vortex", "chime"}}));
  EXPECT_EQ(n.speed_steps, (std::map<std::string, uint8_t>{{"portal.vortex", 20}}));
  EXPECT_EQ(n.haptics_steps, (std::map<std::string, uint8_t>{{"tv", 0}}));
  EXPECT_EQ(n.weights, (std::map<std::string, uint16_t>{{"made.up", 1}}));
  EXPECT_EQ(normalize_random_preset(n), n);
}

TEST(PresetNormalize, ProfileForm) {
  RandomPreset usable = preset("ID-1", {" scan.dotBlocks ", "portal", "portal.vortex", " "});
  usable.name = "  Night  ";
  usable.follow_cursor_variants = {"portal", "tv"};
  usable.sounds = {{"scan.dotblocks", " peg-pop "}, {"portal", "  "}};
  usable.speed_steps = {{"portal", 0}, {"scan.dotBlocks", 33}};
  usable.haptics_steps = {{"portal.vortex", 0}};
  usable.weights = {{"portal", 9}, {"portal.vortex", 0}, {"scan.dotBlocks", 4}};
  const std::vector<RandomPreset> list = {
      preset("A", {"tv", "mower"}, "   "),
      usable,
      preset("B", {"tv", "  "}),
      preset("C", {"tv", "mower", "made.up"}),
  };
  const std::vector<RandomPreset> out = presets_to_profile(list);
  ASSERT_EQ(out.size(), 2u);
  const RandomPreset& p = out[0];
  EXPECT_EQ(p.id, "ID-1");
  EXPECT_EQ(p.name, "Night");
  EXPECT_EQ(p.variants, (Keys{"scan.dot-blocks", "portal.vortex", "portal.vortex"}));
  EXPECT_EQ(p.follow_cursor_variants, Keys{"portal.vortex"});
  EXPECT_EQ(p.sounds, (std::map<std::string, std::string>{{"scan.dot-blocks", "peg-pop"}}));
  EXPECT_EQ(p.speed_steps, (std::map<std::string, uint8_t>{{"scan.dot-blocks", 20}}));
  EXPECT_EQ(p.haptics_steps, (std::map<std::string, uint8_t>{{"portal.vortex", 0}}));
  // "portal" and "portal.vortex" meet; the later in key order wins.
  EXPECT_EQ(p.weights, (std::map<std::string, uint16_t>{{"portal.vortex", 1}}));
  EXPECT_EQ(out[1].id, "C");
  EXPECT_EQ(out[1].variants, (Keys{"tv", "mower", "made.up"}));
}

TEST(SavedPresets, ApplyTakesTheParsingVariantsAndTheirSettings) {
  AppSettings s = blank_settings();
  s.random_variants = {"made.up", "scan.pulse"};
  s.sounds["tv"] = "zap";
  s.sounds["mower"] = "mowing";
  s.variant_speed_steps = {{"tv", 6}, {"mower", 3}};
  s.variant_weights = {{"tv", 12}};
  s.follow_cursor_variants = {"portal.vortex", "tv"};
  RandomPreset p = preset("P", {"mower", "nope", "tv", "portal.vortex"});
  p.speed_steps = {{"mower", 30}};
  p.sounds = {{"tv", "whine"}, {"mower", "chime"}};  // the mower does not offer chime
  p.weights = {{"mower", 0}};
  p.haptics_steps = {{"tv", 5}};
  s.random_presets = {p};

  ASSERT_TRUE(apply_random_preset(s, "P"));
  EXPECT_EQ(s.random_variants, (Keys{"tv", "mower", "portal.vortex", "made.up"}));
  EXPECT_EQ(s.active_random_preset_id, "P");
  EXPECT_EQ(s.variant_speed_steps, (decltype(s.variant_speed_steps){{"mower", 20}}));
  EXPECT_EQ(s.variant_weights, (decltype(s.variant_weights){{"mower", 1}}));
  EXPECT_EQ(s.sounds.at("tv"), "whine");
  EXPECT_EQ(s.sounds.at("mower"), "mowing");
  // portal.vortex follows the cursor only where the preset says so; tv cannot, and stays listed.
  EXPECT_EQ(s.follow_cursor_variants, Keys{"tv"});
  // The preset still names a sound the mower cannot play and a step above the limit, so it reads
  // as changed against what could be applied.
  EXPECT_TRUE(preset_differs_from_selection(s, s.random_presets[0]));

  // Fewer than two parsing variants, or no such id: refused, nothing changes.
  s.random_presets.push_back(preset("ONE", {"tv", "nope"}));
  const AppSettings before = s;
  EXPECT_FALSE(apply_random_preset(s, "ONE"));
  EXPECT_FALSE(apply_random_preset(s, "MISSING"));
  EXPECT_EQ(s.random_variants, before.random_variants);
  EXPECT_EQ(s.active_random_preset_id, before.active_random_preset_id);
}

TEST(SavedPresets, WhatCountsAsADifference) {
  AppSettings s = blank_settings();
  s.random_variants = {"tv", "portal.vortex", "made.up"};
  s.variant_weights = {{"tv", 1}};
  RandomPreset base = preset("P", {"portal.vortex", "tv", "other.text"});
  base.weights = {{"tv", 0}};
  EXPECT_FALSE(preset_differs_from_selection(s, base));

  struct Case {
    const char* what;
    void (*change)(RandomPreset&);
    bool differs;
  };
  const Case cases[] = {
      {"haptics",
       [](RandomPreset& p) {
         p.haptics_steps = {{"tv", 9}};
       },
       false},
      {"follow of a style that cannot follow",
       [](RandomPreset& p) { p.follow_cursor_variants = {"tv"}; }, false},
      {"follow", [](RandomPreset& p) { p.follow_cursor_variants = {"portal.vortex"}; }, true},
      {"speed",
       [](RandomPreset& p) {
         p.speed_steps = {{"tv", 2}};
       },
       true},
      {"weight 4 equals none",
       [](RandomPreset& p) {
         p.weights = {{"tv", 1}, {"portal.vortex", 4}};
       },
       false},
      {"weight",
       [](RandomPreset& p) {
         p.weights = {{"tv", 2}};
       },
       true},
      {"same sound",
       [](RandomPreset& p) {
         p.sounds = {{"portal.vortex", "chime"}};
       },
       false},
      {"sound",
       [](RandomPreset& p) {
         p.sounds = {{"portal.vortex", "gravity-well"}};
       },
       true},
      {"variants",
       [](RandomPreset& p) {
         p.variants = {"tv", "mower"};
       },
       true},
      {"duplicate variants", [](RandomPreset& p) { p.variants.push_back("tv"); }, false},
  };
  for (const auto& c : cases) {
    RandomPreset p = base;
    c.change(p);
    EXPECT_EQ(preset_differs_from_selection(s, p), c.differs) << c.what;
  }
}

TEST(SavedPresets, SaveUpdateDelete) {
  AppSettings s = blank_settings();
  EXPECT_FALSE(save_new_random_preset(s, "Solo", false)) << "empty selection";
  s.random_variants = {"tv"};
  EXPECT_FALSE(save_new_random_preset(s, "Solo", false)) << "one variant";
  EXPECT_FALSE(save_new_random_preset(s, "   ", true));

  auto minimal = save_new_random_preset(s, "  Start  ", true);
  ASSERT_TRUE(minimal);
  ASSERT_EQ(s.random_presets.size(), 1u);
  EXPECT_EQ(s.random_presets[0].name, "Start");
  EXPECT_EQ(s.random_presets[0].variants, (Keys{"tv", "mower"}));
  EXPECT_EQ(s.random_presets[0].sounds,
            (std::map<std::string, std::string>{{"mower", "mowing"}, {"tv", "click"}}));
  EXPECT_EQ(s.random_variants, (Keys{"tv", "mower"}));
  EXPECT_EQ(s.active_random_preset_id, minimal);

  s.random_variants = {"tv", "scan.pulse", "mower"};
  s.variant_weights = {{"scan.pulse", 20}};
  auto saved = save_new_random_preset(s, "Three", false);
  ASSERT_TRUE(saved);
  EXPECT_EQ(s.active_random_preset_id, saved);
  EXPECT_EQ(s.random_presets[1].variants, (Keys{"tv", "mower", "scan.pulse"}));
  EXPECT_EQ(s.random_presets[1].weights, (std::map<std::string, uint16_t>{{"scan.pulse", 20}}));
  EXPECT_FALSE(preset_differs_from_selection(s, s.random_presets[1]));

  // Updating keeps id, name, haptics, place and the texts this version does not know.
  s.random_presets[1].variants.push_back("future.style");
  s.random_presets[1].weights["future.style"] = 7;
  s.random_presets[1].haptics_steps = {{"tv", 4}};
  s.random_variants = {"tv", "mower"};
  ASSERT_TRUE(update_active_preset(s));
  const RandomPreset& updated = s.random_presets[1];
  EXPECT_EQ(updated.id, *saved);
  EXPECT_EQ(updated.name, "Three");
  EXPECT_EQ(updated.variants, (Keys{"tv", "mower", "future.style"}));
  EXPECT_EQ(updated.weights, (std::map<std::string, uint16_t>{{"future.style", 7}}));
  EXPECT_EQ(updated.haptics_steps, (std::map<std::string, uint8_t>{{"tv", 4}}));

  s.random_variants = {"tv"};
  EXPECT_FALSE(update_active_preset(s));

  delete_random_preset(s, *saved);
  EXPECT_EQ(s.random_presets.size(), 1u);
  EXPECT_FALSE(s.active_random_preset_id);
  EXPECT_EQ(s.random_variants, Keys{"tv"});
  EXPECT_FALSE(update_active_preset(s));

  while (s.random_presets.size() < MAX_RANDOM_PRESETS) {
    s.random_presets.push_back(
        preset("X" + std::to_string(s.random_presets.size()), {"tv", "mower"}));
  }
  EXPECT_FALSE(save_new_random_preset(s, "Full", true));
}

TEST(SavedPresets, DuplicateNamesTheCopyWithinTheLimit) {
  AppSettings s = blank_settings();
  s.random_presets = {preset("A", {"tv", "mower"}, "Evening"),
                      preset("B", {"tv", "mower"}, std::string(80, 'n'))};
  duplicate_random_preset(s, "A", "Copy");
  duplicate_random_preset(s, "B", " Kopie ");
  duplicate_random_preset(s, "MISSING", "Copy");
  ASSERT_EQ(s.random_presets.size(), 4u);
  EXPECT_EQ(s.random_presets[1].name, "Evening Copy");
  EXPECT_NE(s.random_presets[1].id, "A");
  EXPECT_EQ(s.random_presets[1].variants, s.random_presets[0].variants);
  EXPECT_EQ(s.random_presets[3].name, std::string(74, 'n') + " Kopie");

  s.language = "en";
  duplicate_random_preset(s, "A");
  EXPECT_EQ(s.random_presets[1].name, "Evening Copy");
  EXPECT_EQ(s.random_presets.size(), 5u);

  while (s.random_presets.size() < MAX_RANDOM_PRESETS) {
    s.random_presets.push_back(
        preset("X" + std::to_string(s.random_presets.size()), {"tv", "mower"}));
  }
  duplicate_random_preset(s, "A", "Copy");
  EXPECT_EQ(s.random_presets.size(), MAX_RANDOM_PRESETS);
}

}  // namespace
}  // namespace bw::random_presets_test
