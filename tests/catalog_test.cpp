#include "settings/catalog.h"

#include <gtest/gtest.h>

#include <set>

#include "settings/catalog_lookup.h"

namespace bw {
namespace {

TEST(Catalog, ShapeAndInvariants) {
  auto effects = effect_catalog();
  ASSERT_EQ(effects.size(), 16u);
  size_t styles = 0;
  for (size_t i = 0; i < effects.size(); ++i) {
    const CatalogEffect& e = effects[i];
    EXPECT_EQ(static_cast<size_t>(e.kind), i);
    ASSERT_FALSE(e.styles.empty()) << e.id;
    std::set<std::string_view> ids;
    for (const CatalogStyle& s : e.styles) {
      EXPECT_TRUE(ids.insert(s.id).second) << e.id << "." << s.id;
      ASSERT_FALSE(s.sounds.empty());
      EXPECT_EQ(s.sounds.front(), s.default_sound) << s.id;
    }
    styles += e.styles.size();
  }
  EXPECT_EQ(styles, 49u);
  EXPECT_EQ(effects[4].title, "Pixel Scan");
  EXPECT_EQ(effects[4].styles[1].title, "Prism Tiles");
  EXPECT_EQ(effects[0].styles[0].duration_ms, 680.0f);
  EXPECT_EQ(effects[12].styles[0].duration_ms, 1680.0f);
}

TEST(Catalog, FollowAndBackdropFlags) {
  std::set<std::string> follow, backdrop;
  for (const CatalogEffect& e : effect_catalog()) {
    for (const CatalogStyle& s : e.styles) {
      std::string key = std::string(e.id) + "." + std::string(s.id);
      if (s.follow_cursor) follow.insert(key);
      if (s.needs_backdrop) backdrop.insert(key);
    }
  }
  const std::set<std::string> want_follow = {
      "portal.vortex", "portal.astral", "portal.celestial", "ascii.ringwriter", "prism.pleats",
      "prism.iris",    "prism.kaleido", "flux.aurora",      "shield.dome",      "abyss.comet",
      "abyss.nova",    "dust.gust",     "dust.siphon",      "spectrum.ripple",  "bloom.thornvine"};
  const std::set<std::string> want_backdrop = {
      "portal.vortex", "portal.astral", "portal.celestial", "prism.pleats",
      "prism.iris",    "prism.kaleido", "spectrum.ripple"};
  EXPECT_EQ(follow, want_follow);
  EXPECT_EQ(backdrop, want_backdrop);
}

TEST(CatalogLookup, IdsAndPacks) {
  const char* ids[] = {"tv",    "mower",    "portal",   "ascii", "scan",    "sticker",
                       "prism", "confetti", "chroma",   "flux",  "collage", "shield",
                       "abyss", "dust",     "spectrum", "bloom"};
  const EffectPack packs[] = {
      EffectPack::Included, EffectPack::Included, EffectPack::Launch, EffectPack::Launch,
      EffectPack::Launch,   EffectPack::Launch,   EffectPack::Launch, EffectPack::Launch,
      EffectPack::Cyber,    EffectPack::Cyber,    EffectPack::Cyber,  EffectPack::Cyber,
      EffectPack::Mirage,   EffectPack::Mirage,   EffectPack::Mirage, EffectPack::Mirage};
  for (int i = 0; i < 16; ++i) {
    auto kind = static_cast<EffectKind>(i);
    EXPECT_EQ(effect_id(kind), ids[i]);
    EXPECT_EQ(effect_pack(kind), packs[i]);
    EXPECT_EQ(parse_effect_id(ids[i]), kind);
  }
  struct Case {
    const char* text;
    std::optional<EffectKind> want;
  };
  const Case cases[] = {{"SCAN", EffectKind::Scan}, {"Bloom", EffectKind::Bloom},
                        {" scan", std::nullopt},    {"scan ", std::nullopt},
                        {"", std::nullopt},         {"dot-blocks", std::nullopt},
                        {"tvx", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_effect_id(c.text), c.want) << c.text;

  EXPECT_EQ(parse_pack_id("included"), EffectPack::Included);
  EXPECT_EQ(parse_pack_id("mirage"), EffectPack::Mirage);
  EXPECT_EQ(parse_pack_id("Launch"), std::nullopt);
  EXPECT_EQ(parse_pack_id(" launch"), std::nullopt);
  EXPECT_EQ(parse_pack_id(""), std::nullopt);
}

TEST(CatalogLookup, FindStyleFallsBackToFirst) {
  struct Case {
    EffectKind effect;
    std::optional<std::string_view> style;
    std::string_view want;
  };
  const Case cases[] = {
      {EffectKind::Portal, "VORTEX", "vortex"},       {EffectKind::Portal, "astral", "astral"},
      {EffectKind::Portal, "dome", "vortex"},         {EffectKind::Portal, std::nullopt, "vortex"},
      {EffectKind::Scan, "DOTBLOCKS", "dotBlocks"},   {EffectKind::Scan, "dotblocks", "dotBlocks"},
      {EffectKind::Scan, "dot-blocks", "sweep"},      {EffectKind::Tv, "anything", "default"},
      {EffectKind::Bloom, "thornvinex", "dandelion"}, {EffectKind::Sticker, "Prism", "prism"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_style(c.effect, c.style).id, c.want) << c.style.value_or("<none>");
  }
}

TEST(CatalogLookup, VariantKeys) {
  EXPECT_EQ(variant_key(EffectKind::Tv, "whatever"), "tv");
  EXPECT_EQ(variant_key(EffectKind::Mower, std::nullopt), "mower");
  EXPECT_EQ(variant_key(EffectKind::Scan, "DOTBLOCKS"), "scan.dotBlocks");
  EXPECT_EQ(variant_key(EffectKind::Scan, "nope"), "scan.sweep");
  EXPECT_EQ(variant_key(EffectKind::Portal, std::nullopt), "portal.vortex");
}

TEST(CatalogLookup, ResolveEffectVariantServiceForm) {
  struct Case {
    std::string_view effect;
    std::optional<std::string_view> style;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {" scan ", "dotblocks", "scan.dot-blocks"},
      {"scan", "DOT-BLOCKS", "scan.dot-blocks"},
      {"scan", "dot-blocks", "scan.dot-blocks"},
      {"Scan", " dotBlocks\t", "scan.dot-blocks"},
      {"scan", "sweep", "scan.sweep"},
      {"mower", std::nullopt, "mower"},
      {"TV", "anything", "tv"},
      {"portal", std::nullopt, std::nullopt},
      {"portal", "   ", std::nullopt},
      {"portal", "dome", std::nullopt},
      {"portal", "Astral", "portal.astral"},
      {"sticker", "dot-blocks", std::nullopt},
      {"nothing", "sweep", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_effect_variant(c.effect, c.style), c.want) << c.effect;
  }
}

}  // namespace
}  // namespace bw
