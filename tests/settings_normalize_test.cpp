#include "settings/settings_normalize.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "random/random_model.h"
#include "settings/defaults.h"
#include "settings/settings_load.h"

namespace bw {
namespace {

using StringMap = std::unordered_map<std::string, std::string>;

// A record with nothing in its per-effect maps, so each case sees only its own entries.
AppSettings bare() {
  AppSettings s = default_settings();
  s.styles.clear();
  s.sounds.clear();
  return s;
}

AppSettings normalized(AppSettings s) {
  normalize_settings(s);
  return s;
}

LegacyRandomPreset legacy(std::string id, std::string name, std::vector<LegacyPoolItem> items) {
  return {std::move(id), std::move(name), std::move(items)};
}

// The minimum window a file names is the fixed limit that applies, whatever an older version or a
// hand wrote there; the rest of the skip rules stays as stored.
TEST(NormalizeSettings, TheStoredMinimumWindowIsTheLimitThatApplies) {
  for (const char* text :
       {R"({"skip_rules": {"min_width_px": 140, "min_height_px": 90, "skip_meetings": false}})",
        R"({"skip_rules": {"min_width_px": 200, "min_height_px": -5, "skip_meetings": false}})",
        R"({"skip_rules": {"skip_meetings": false}})"}) {
    SCOPED_TRACE(text);
    AppSettings s = parse_settings(text).settings;
    normalize_settings(s);
    EXPECT_EQ(s.skip_rules.min_width_px, 120);
    EXPECT_EQ(s.skip_rules.min_height_px, 80);
    EXPECT_FALSE(s.skip_rules.skip_meetings);
    EXPECT_EQ(s.skip_rules.meeting_exes, default_skip_rules().meeting_exes);
  }
}

TEST(NormalizeSettings, SoundsUnderABareEffectId) {
  struct Case {
    StringMap styles;
    StringMap sounds;
    StringMap want;
  };
  const Case cases[] = {
      {{{"portal", "astral"}}, {{"portal", "laser-scan"}}, {{"portal.astral", "laser-scan"}}},
      {{}, {{"portal", "laser-scan"}}, {{"portal.vortex", "laser-scan"}}},
      // The default sound of the first style: the entry just goes.
      {{}, {{"portal", "chime"}}, {}},
      // A stored entry under the new key wins.
      {{{"portal", "vortex"}},
       {{"portal", "peg-pop"}, {"portal.vortex", "breeze"}},
       {{"portal.vortex", "breeze"}}},
      {{}, {{"tv", "click"}}, {}},
      {{}, {{"tv", "chime"}}, {{"tv", "chime"}}},
  };
  for (const Case& c : cases) {
    AppSettings s = bare();
    s.styles = c.styles;
    s.sounds = c.sounds;
    EXPECT_EQ(normalized(s).sounds, c.want);
  }
}

TEST(NormalizeSettings, LegacySpeedIndexBecomesStepsOfEveryVariant) {
  struct Case {
    uint64_t index;
    uint8_t step;
  };
  for (const Case c : {Case{0, 0}, Case{5, 5}, Case{18, 18}, Case{19, 20}, Case{250, 20}}) {
    AppSettings s = bare();
    s.speed_index = c.index;
    s.variant_speed_steps = {{"tv", 3}};
    const AppSettings n = normalized(s);
    EXPECT_FALSE(n.speed_index.has_value());
    EXPECT_EQ(n.variant_speed_steps.at("tv"), 3) << c.index;  // an existing entry keeps its step
    if (c.step == 0) {
      EXPECT_EQ(n.variant_speed_steps.size(), 1u) << c.index;
    } else {
      EXPECT_EQ(n.variant_speed_steps.size(), 49u) << c.index;
      EXPECT_EQ(n.variant_speed_steps.at("portal.astral"), c.step) << c.index;
    }
  }
}

TEST(NormalizeSettings, LegacyPresetsBecomeRandomPresets) {
  const std::vector<LegacyPoolItem> builtin_items = {
      {EffectKind::Tv, "default", std::nullopt},
      {EffectKind::Mower, "default", std::nullopt},
      {EffectKind::Portal, "celestial", std::nullopt},
      {EffectKind::Sticker, "prism", std::nullopt},
      {EffectKind::Prism, "pleats", std::nullopt},
      {EffectKind::Confetti, "paper", std::nullopt}};
  AppSettings s = bare();
  s.follow_cursor = true;
  s.presets = std::vector<LegacyRandomPreset>{
      legacy("default", "Classic Brindle", builtin_items),
      legacy(
          "mine", "Mine",
          {{EffectKind::Scan, "sweep", "peg-pop"}, {EffectKind::Portal, "ASTRAL", std::nullopt}}),
      legacy("single", "Single", {{EffectKind::Tv, "", std::nullopt}})};
  s.active_preset_id = "mine";
  const AppSettings n = normalized(s);
  EXPECT_FALSE(n.presets || n.active_preset_id || n.follow_cursor);
  ASSERT_EQ(n.random_presets.size(), 2u);
  const RandomPreset& mine = n.random_presets[0];
  EXPECT_EQ(mine.name, "Mine");
  EXPECT_NE(mine.id, "mine");
  EXPECT_EQ(mine.id.size(), 36u);
  EXPECT_EQ(mine.variants, (std::vector<std::string>{"portal.astral", "scan.sweep"}));
  EXPECT_EQ(mine.sounds, (std::map<std::string, std::string>{{"scan.sweep", "peg-pop"}}));
  EXPECT_EQ(n.random_variants, mine.variants);
  EXPECT_EQ(n.active_random_preset_id, mine.id);

  // An active preset of one variant is kept but not made the active selection.
  s.active_preset_id = "single";
  const AppSettings single = normalized(s);
  ASSERT_EQ(single.random_presets.size(), 2u);
  EXPECT_EQ(single.random_variants, bare().random_variants);
  EXPECT_EQ(single.active_random_preset_id, bare().active_random_preset_id);

  // The built-in selection with a sound of its own is the user's and migrates.
  auto with_sound = builtin_items;
  with_sound[0].sound = "zap";
  s.presets = std::vector<LegacyRandomPreset>{legacy("default", "Classic Brindle", with_sound)};
  EXPECT_EQ(normalized(s).random_presets.size(), 1u);
}

TEST(NormalizeSettings, AppRulesKeepTheLastRuleOfEachName) {
  auto rule = [](std::string id, std::string exe) {
    AppEffectRule r;
    r.id = std::move(id);
    r.exe_name = std::move(exe);
    return r;
  };
  AppSettings s = bare();
  s.app_rules = {rule("1", "Foo.exe"), rule(" b ", "bar.exe"), rule("2", "foo.exe"),
                 rule("   ", " Baz.EXE"), rule("4", "baz.exe ")};
  const AppSettings n = normalized(s);
  ASSERT_EQ(n.app_rules.size(), 3u);
  EXPECT_EQ(n.app_rules[0].id, " b ");  // a non-blank id stays as it is
  EXPECT_EQ(n.app_rules[1].id, "2");
  EXPECT_EQ(n.app_rules[1].exe_name, "foo.exe");
  // Names that differ only by surrounding white space are the same application.
  EXPECT_EQ(n.app_rules[2].id, "4");
  EXPECT_EQ(n.app_rules[2].exe_name, "baz.exe");

  AppSettings blank_id = bare();
  blank_id.app_rules = {rule("   ", "a.exe")};
  EXPECT_EQ(normalized(blank_id).app_rules[0].id.size(), 36u);
}

TEST(NormalizeSkipRule, Repairs) {
  SkipRule r;
  r.id = " x ";
  r.exe = "  Zoom.EXE ";
  r.title_contains = "  Meeting  ";
  r.max_width = 0.0;
  r.max_height = 0.5;
  SkipRule n = normalize_skip_rule(r);
  EXPECT_EQ(n.id, " x ");
  EXPECT_EQ(n.exe, "zoom.exe");
  EXPECT_EQ(n.title_contains, "Meeting");
  EXPECT_EQ(n.max_width, std::nullopt);
  EXPECT_EQ(n.max_height, 0.5);

  r.title_is_empty = true;
  r.max_width = -5.0;
  r.max_height = std::numeric_limits<double>::infinity();
  r.id = "  ";
  n = normalize_skip_rule(r);
  EXPECT_EQ(n.title_contains, std::nullopt);
  EXPECT_EQ(n.max_width, std::nullopt);
  EXPECT_EQ(n.max_height, std::nullopt);
  EXPECT_EQ(n.id.size(), 36u);
  EXPECT_TRUE(n.title_is_empty);

  r.title_is_empty = false;
  r.title_contains = " \t ";
  EXPECT_EQ(normalize_skip_rule(r).title_contains, std::nullopt);
}

TEST(NormalizeSettings, VolumeSidebarAndWeights) {
  struct Volume {
    float in, want;
  };
  for (const Volume v : {Volume{0.33f, 0.35f}, Volume{0.32f, 0.3f}, Volume{-1.0f, 0.0f},
                         Volume{7.0f, 1.0f}, Volume{0.3f, 0.3f}}) {
    AppSettings s = bare();
    s.volume = v.in;
    EXPECT_EQ(normalized(s).volume, v.want) << v.in;
  }
  for (auto [in, want] : {std::pair{10.0, 76.0}, {500.0, 280.0}, {214.0, 214.0}}) {
    AppSettings s = bare();
    s.dashboard_sidebar_width = in;
    EXPECT_EQ(normalized(s).dashboard_sidebar_width, want) << in;
  }
  AppSettings s = bare();
  s.variant_weights = {{"portal", 9},           {"tv", 4},
                       {"scan.dotBlocks", 100}, {"mower", 0},
                       {"nosuch.effect", 7},    {"scan.DOTBLOCKS", 5}};
  EXPECT_EQ(normalized(s).variant_weights,
            (std::unordered_map<std::string, uint16_t>{
                {"portal.vortex", 9}, {"scan.dotBlocks", 40}, {"mower", 1}}));
}

TEST(NormalizeSettings, DefaultsLoseOnlyTheirBareEffectSounds) {
  const AppSettings d = default_settings();
  AppSettings want = d;
  want.sounds.erase("tv");
  want.sounds.erase("mower");
  EXPECT_EQ(normalized(d), want);
}

TEST(NormalizeSettings, TwiceIsOnce) {
  AppSettings s = default_settings();
  s.sounds["portal"] = "laser-scan";
  s.speed_index = 7;
  s.presets = std::vector<LegacyRandomPreset>{
      legacy("p", "  P  ", {{EffectKind::Scan, "drift", "zap"}, {EffectKind::Tv, "", "zap"}})};
  s.active_preset_id = "p";
  AppEffectRule a;
  a.id = "";
  a.exe_name = " A.exe";
  AppEffectRule b = a;
  b.exe_name = "a.EXE";
  s.app_rules = {a, b};
  SkipRule skip;
  skip.exe = " X.exe";
  skip.title_contains = " t ";
  s.app_skip_rules = {skip};
  s.volume = 0.77f;
  s.dashboard_sidebar_width = 9000;
  s.variant_weights = {{"portal", 50}, {"bloom.thornvine", 2}};
  const AppSettings once = normalized(s);
  EXPECT_EQ(normalized(once), once);
}

}  // namespace
}  // namespace bw
