#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "random/random_model.h"
#include "settings/defaults.h"

namespace bw {
namespace {

TEST(RandomModel, NewUuidIsVersion4) {
  const std::regex form("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = new_uuid();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(RandomModel, AllVariantKeysInCatalogueOrder) {
  auto keys = all_variant_keys();
  ASSERT_EQ(keys.size(), 49u);
  EXPECT_EQ(keys[0], "tv");
  EXPECT_EQ(keys[1], "mower");
  EXPECT_EQ(keys[2], "portal.vortex");
  EXPECT_EQ(keys[11], "scan.dotBlocks");
  EXPECT_EQ(keys[48], "bloom.thornvine");
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(variant_key_ordinal(keys[i]), i);
    EXPECT_TRUE(parse_variant_key(keys[i]).has_value()) << keys[i];
  }
  EXPECT_EQ(variant_key_ordinal("TV"), std::nullopt);
}

TEST(RandomModel, ParseVariantKey) {
  struct Case {
    const char* text;
    std::optional<EffectKind> effect;
    const char* style;
  };
  const Case cases[] = {
      {"tv", EffectKind::Tv, "default"},
      {"TV", EffectKind::Tv, "default"},
      {"Scan.dotBlocks", EffectKind::Scan, "dotBlocks"},
      {"scan.dotblocks", std::nullopt, nullptr},
      {"scan.dot-blocks", std::nullopt, nullptr},
      {"portal", std::nullopt, nullptr},
      {"tv.default", std::nullopt, nullptr},
      {"portal.vortex.x", std::nullopt, nullptr},
      {"", std::nullopt, nullptr},
      {".vortex", std::nullopt, nullptr},
      {"sticker.prism", EffectKind::Sticker, "prism"},
  };
  for (const auto& c : cases) {
    auto p = parse_variant_key(c.text);
    ASSERT_EQ(p.has_value(), c.effect.has_value()) << c.text;
    if (p) {
      EXPECT_EQ(p->effect, *c.effect) << c.text;
      EXPECT_EQ(p->style->id, c.style) << c.text;
    }
  }
}

TEST(RandomModel, CleanDisplayName) {
  EXPECT_EQ(clean_display_name(std::string(100, 'a'), 80), std::string(80, 'a'));
  EXPECT_EQ(clean_display_name("  word \t", 80), "word");
  EXPECT_EQ(clean_display_name("   ", 80), "");
  EXPECT_EQ(clean_display_name(std::string(79, 'a') + "\xF0\x9F\x98\x80", 80),
            std::string(79, 'a'));
  EXPECT_EQ(clean_display_name("\xE3\x80\x80name\xC2\xA0", 80), "name");  // U+3000, U+00A0
  EXPECT_EQ(clean_display_name(std::string(79, 'a') + " b", 80), std::string(79, 'a'));
}

TEST(RandomModel, NormalizeRandomPreset) {
  RandomPreset p;
  p.id = "keep-me";
  p.name = std::string(3, ' ') + std::string(90, 'n');
  p.variants = {"portal", "made.up", "tv", "portal.vortex", "tv", "scan.sweep"};
  p.follow_cursor_variants = {"portal", "bloom.thornvine", "portal.vortex"};
  p.sounds = {{"tv", "  zap "}, {"scan.sweep", "   "}, {"bloom.anemone", "harp"}};
  p.speed_steps = {{"tv", 0}, {"scan.sweep", 35}};
  p.haptics_steps = {{"tv", 0}, {"scan.sweep", 21}};
  p.weights = {{"portal", 9}, {"portal.vortex", 3}, {"tv", 4}, {"scan.sweep", 0}, {"made.up", 99}};

  RandomPreset n = normalize_random_preset(p);
  EXPECT_EQ(n.id, "keep-me");
  EXPECT_EQ(n.name, std::string(80, 'n'));
  EXPECT_EQ(n.variants, (std::vector<std::string>{"tv", "portal.vortex", "scan.sweep", "made.up"}));
  EXPECT_EQ(n.follow_cursor_variants, (std::vector<std::string>{"portal.vortex"}));
  EXPECT_EQ(n.sounds, (std::map<std::string, std::string>{{"tv", "zap"}}));
  EXPECT_EQ(n.speed_steps, (std::map<std::string, uint8_t>{{"scan.sweep", 20}}));
  EXPECT_EQ(n.haptics_steps, (std::map<std::string, uint8_t>{{"scan.sweep", 20}, {"tv", 0}}));
  // "portal" and "portal.vortex" map onto one key; the later in key order wins.
  EXPECT_EQ(n.weights, (std::map<std::string, uint16_t>{
                           {"made.up", 40}, {"portal.vortex", 3}, {"scan.sweep", 1}}));
  EXPECT_EQ(normalize_random_preset(n), n);
  EXPECT_EQ(n.clone(), n);
}

TEST(RandomModel, PickUsesTheValidSelectedVariants) {
  AppSettings s = default_settings();
  s.random_variants = {"nonsense", "scan.dotBlocks"};
  auto pick = pick_random_variant(s, 12345);
  ASSERT_TRUE(pick.has_value());
  EXPECT_EQ(*pick, (VariantChoice{EffectKind::Scan, "dotBlocks"}));
  s.random_variants.clear();
  EXPECT_TRUE(pick_random_variant(s, 7).has_value());
}

}  // namespace
}  // namespace bw
