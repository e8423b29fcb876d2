#include <gtest/gtest.h>

#include "random/random_pick.h"
#include "settings/defaults.h"
#include "settings/play_choice.h"

namespace bw {
namespace {

std::optional<VariantChoice> pick_nothing(const AppSettings&, uint64_t) { return std::nullopt; }
std::optional<VariantChoice> pick_dust_siphon(const AppSettings&, uint64_t) {
  return VariantChoice{EffectKind::Dust, "siphon"};
}

TEST(VariantGetters, StyleSoundAndSpeedFallbacks) {
  AppSettings s = default_settings();
  s.styles.erase("portal");
  EXPECT_EQ(style_for_effect(s, EffectKind::Portal), "vortex");
  s.styles["portal"] = "nonsense";
  EXPECT_EQ(style_for_effect(s, EffectKind::Portal), "nonsense");
  EXPECT_EQ(sound_for_variant(s, EffectKind::Portal, "nonsense"), "chime");

  s.sounds["portal.astral"] = "pixel-crunch";  // offered by astral
  EXPECT_EQ(sound_for_variant(s, EffectKind::Portal, "ASTRAL"), "pixel-crunch");
  s.sounds["portal.astral"] = "click";  // not offered by astral
  EXPECT_EQ(sound_for_variant(s, EffectKind::Portal, "astral"), "astral-rift");
  EXPECT_EQ(sound_for_variant(s, EffectKind::Tv, "x"), "click");

  struct Case {
    std::optional<uint8_t> stored;
    uint8_t step;
    float factor;
  };
  const Case cases[] = {{std::nullopt, 0, 1.0f}, {0, 0, 1.0f},   {1, 1, 1.05f},
                        {10, 10, 1.5f},          {20, 20, 2.0f}, {35, 20, 2.0f}};
  for (const auto& c : cases) {
    AppSettings t = default_settings();
    t.effect = EffectKind::Scan;
    t.styles["scan"] = "dotBlocks";
    if (c.stored) t.variant_speed_steps["scan.dotBlocks"] = *c.stored;
    EXPECT_EQ(variant_speed_step(t, EffectKind::Scan, "DOTBLOCKS"), c.step);
    EXPECT_EQ(speed_factor(t), c.factor);
  }
  AppSettings t = default_settings();
  t.variant_speed_steps["portal.vortex"] = 5;
  EXPECT_EQ(variant_speed_step(t, EffectKind::Portal, "unknown-style"), 5);
}

TEST(PlayChoiceTest, RuleThenRandomThenConfigured) {
  AppSettings s = default_settings();
  s.effect = EffectKind::Confetti;
  s.styles["confetti"] = "petals";
  s.app_rules = {
      {"r0", "notepad.exe", EffectKind::Abyss, "eye", std::nullopt, false},
      {"r1", "NOTEPAD.EXE", EffectKind::Bloom, "anemone", std::nullopt, true},
      {"r2", "notepad.exe", EffectKind::Tv, "", std::nullopt, true},
      {"r3", "term", EffectKind::Portal, "Astral", "click", true},
      {"r4", "shell", EffectKind::Scan, "", std::nullopt, true},
  };
  s.random_enabled = true;

  struct Case {
    std::optional<std::string_view> exe;
    RandomPicker pick;
    PlayChoice want;
  };
  const Case cases[] = {
      // First enabled rule, exe compared ignoring ASCII case.
      {"notepad.exe", pick_dust_siphon, {"anemone", EffectKind::Bloom, "velvet-bloom"}},
      // Style differing by case does not count; the rule's effect and sound still apply, the
      // sound even when the style does not offer it.
      {"term", pick_dust_siphon, {"vortex", EffectKind::Portal, "click"}},
      // Empty rule style: the settings' style for that effect.
      {"shell", pick_dust_siphon, {"sweep", EffectKind::Scan, "laser-scan"}},
      {"notepad.ex", pick_dust_siphon, {"siphon", EffectKind::Dust, "dust-siphon"}},
      {std::nullopt, pick_dust_siphon, {"siphon", EffectKind::Dust, "dust-siphon"}},
      {std::nullopt, pick_nothing, {"petals", EffectKind::Confetti, "breeze"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_play_choice(s, c.exe, 0, c.pick), c.want) << c.exe.value_or("<none>");
  }
  s.random_enabled = false;
  EXPECT_EQ(resolve_play_choice(s, std::nullopt, 0, pick_dust_siphon),
            (PlayChoice{"petals", EffectKind::Confetti, "breeze"}));
  s.sounds["confetti.petals"] = "harp";
  EXPECT_EQ(resolve_play_choice(s, "unknown.exe", 0, pick_random_variant).sound, "harp");
}

}  // namespace
}  // namespace bw
