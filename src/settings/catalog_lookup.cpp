#include "settings/catalog_lookup.h"

#include "base/text.h"

namespace bw {
namespace {

constexpr std::string_view PACK_IDS[] = {"included", "launch", "cyber", "mirage"};
constexpr std::string_view DOT_BLOCKS = "dotBlocks";
constexpr std::string_view DOT_BLOCKS_SERVICE = "dot-blocks";

}  // namespace

std::optional<EffectPack> parse_pack_id(std::string_view text) {
  for (size_t i = 0; i < std::size(PACK_IDS); ++i) {
    if (PACK_IDS[i] == text) return static_cast<EffectPack>(i);
  }
  return std::nullopt;
}

std::string_view pack_id(EffectPack pack) {
  auto i = static_cast<size_t>(pack);
  return i < std::size(PACK_IDS) ? PACK_IDS[i] : PACK_IDS[0];
}

const CatalogStyle& find_style(EffectKind effect, std::optional<std::string_view> style) {
  const auto& styles = catalog_effect(effect).styles;
  if (style) {
    for (const CatalogStyle& s : styles) {
      if (ascii_iequals(s.id, *style)) return s;
    }
  }
  return styles.front();
}

std::string_view effect_id(EffectKind effect) { return catalog_effect(effect).id; }

EffectPack effect_pack(EffectKind effect) { return catalog_effect(effect).pack; }

std::optional<EffectKind> parse_effect_id(std::string_view text) {
  for (const CatalogEffect& e : effect_catalog()) {
    if (ascii_iequals(e.id, text)) return e.kind;
  }
  return std::nullopt;
}

std::string variant_key(EffectKind effect, std::optional<std::string_view> style) {
  const CatalogEffect& e = catalog_effect(effect);
  if (e.styles.size() < 2) return std::string(e.id);
  std::string key(e.id);
  key += '.';
  key += find_style(effect, style).id;
  return key;
}

std::optional<std::string> resolve_effect_variant(std::string_view effect,
                                                  std::optional<std::string_view> style) {
  auto kind = parse_effect_id(trim_unicode(effect));
  if (!kind) return std::nullopt;
  const CatalogEffect& e = catalog_effect(*kind);
  if (e.styles.size() < 2) return std::string(e.id);
  if (!style) return std::nullopt;
  std::string_view wanted = trim_unicode(*style);
  if (wanted.empty()) return std::nullopt;
  for (const CatalogStyle& s : e.styles) {
    bool dot_blocks = *kind == EffectKind::Scan && s.id == DOT_BLOCKS;
    if (ascii_iequals(s.id, wanted) || (dot_blocks && ascii_iequals(DOT_BLOCKS_SERVICE, wanted))) {
      std::string key(e.id);
      key += '.';
      key += dot_blocks ? DOT_BLOCKS_SERVICE : s.id;
      return key;
    }
  }
  return std::nullopt;
}

}  // namespace bw
