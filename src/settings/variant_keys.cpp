#include "settings/variant_keys.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "settings/catalog_lookup.h"

namespace bw {

namespace {

// The catalogue is fixed for the run; its keys and their positions are built once.
const std::vector<std::string>& catalogue_keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (const CatalogEffect& e : effect_catalog()) {
      for (const CatalogStyle& s : e.styles) out.push_back(variant_key(e.kind, s.id));
    }
    return out;
  }();
  return keys;
}

const std::map<std::string, size_t, std::less<>>& catalogue_ordinals() {
  static const std::map<std::string, size_t, std::less<>> ordinals = [] {
    std::map<std::string, size_t, std::less<>> out;
    const auto& keys = catalogue_keys();
    for (size_t i = 0; i < keys.size(); ++i) out.emplace(keys[i], i);
    return out;
  }();
  return ordinals;
}

}  // namespace

std::vector<std::string> all_variant_keys() { return catalogue_keys(); }

std::vector<std::string> effect_variant_keys(EffectKind effect) {
  std::vector<std::string> keys;
  for (const CatalogStyle& s : catalog_effect(effect).styles)
    keys.push_back(variant_key(effect, s.id));
  return keys;
}

std::vector<std::string> pack_variant_keys(EffectPack pack) {
  std::vector<std::string> keys;
  for (const CatalogEffect& e : effect_catalog()) {
    if (e.pack != pack) continue;
    for (const CatalogStyle& s : e.styles) keys.push_back(variant_key(e.kind, s.id));
  }
  return keys;
}

std::optional<ParsedVariant> parse_variant_key(std::string_view text) {
  size_t dot = text.find('.');
  auto kind = parse_effect_id(text.substr(0, dot));
  if (!kind) return std::nullopt;
  const CatalogEffect& e = catalog_effect(*kind);
  if (dot == std::string_view::npos) {
    if (e.styles.size() != 1) return std::nullopt;
    return ParsedVariant{*kind, &e.styles.front()};
  }
  if (e.styles.size() < 2) return std::nullopt;
  std::string_view style = text.substr(dot + 1);
  for (const CatalogStyle& s : e.styles) {
    if (s.id == style) return ParsedVariant{*kind, &s};
  }
  return std::nullopt;
}

std::optional<size_t> variant_key_ordinal(std::string_view text) {
  const auto& ordinals = catalogue_ordinals();
  auto it = ordinals.find(text);
  if (it == ordinals.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> unique_in_order(const std::vector<std::string>& keys) {
  std::vector<std::pair<size_t, std::string>> known;
  std::vector<std::string> unknown;
  std::set<std::string> seen;
  for (const auto& key : keys) {
    if (!seen.insert(key).second) continue;
    if (auto ordinal = variant_key_ordinal(key)) {
      known.emplace_back(*ordinal, key);
    } else {
      unknown.push_back(key);
    }
  }
  std::stable_sort(known.begin(), known.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  out.reserve(known.size() + unknown.size());
  for (auto& [ordinal, key] : known) out.push_back(std::move(key));
  for (auto& key : unknown) out.push_back(std::move(key));
  return out;
}

std::vector<std::string> selected_variant_keys(const std::vector<std::string>& random_variants) {
  std::vector<std::string> valid;
  valid.reserve(random_variants.size());
  for (const auto& key : random_variants) {
    if (parse_variant_key(key)) valid.push_back(key);
  }
  return unique_in_order(valid);
}

}  // namespace bw
