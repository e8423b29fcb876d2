#include "random/random_model.h"

#include <openssl/rand.h>

#include <algorithm>
#include <random>
#include <set>

#include "base/text.h"
#include "settings/app_settings.h"
#include "settings/catalog_lookup.h"

namespace bw {
namespace {

constexpr uint8_t MAX_STEP = 20;
constexpr uint16_t STANDARD_WEIGHT = 4;
constexpr uint16_t MIN_WEIGHT = 1;
constexpr uint16_t MAX_WEIGHT = 40;

// Older versions stored the portal effect's only style under the bare effect id.
std::string map_legacy_key(std::string_view key) {
  if (key == "portal") return "portal.vortex";
  return std::string(key);
}

// De-duplicates exactly, then puts catalogue keys in catalogue order and the rest after them
// in their input order.
std::vector<std::string> in_selection_order(const std::vector<std::string>& keys) {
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

// Rebuilds a preset map under mapped keys; `keep` gives the value to store or none to drop.
// Source entries come in key order, so of two keys that map onto one the later one wins.
template <class Map, class Keep>
Map rebuild_map(const Map& source, const std::set<std::string>& variants, Keep keep) {
  Map out;
  for (const auto& [key, value] : source) {
    std::string mapped = map_legacy_key(key);
    if (!variants.count(mapped)) continue;
    auto kept = keep(value);
    if (kept) out.insert_or_assign(std::move(mapped), std::move(*kept));
  }
  return out;
}

}  // namespace

std::string new_uuid() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) {
    // The OpenSSL generator only fails when it cannot seed; the kernel's source still serves.
    std::random_device rd;
    for (auto& byte : b) byte = static_cast<unsigned char>(rd());
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += HEX[b[i] >> 4];
    out += HEX[b[i] & 0xF];
  }
  return out;
}

std::vector<std::string> all_variant_keys() {
  std::vector<std::string> keys;
  for (const CatalogEffect& e : effect_catalog()) {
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
  size_t ordinal = 0;
  for (const CatalogEffect& e : effect_catalog()) {
    for (const CatalogStyle& s : e.styles) {
      if (variant_key(e.kind, s.id) == text) return ordinal;
      ++ordinal;
    }
  }
  return std::nullopt;
}

std::string clean_display_name(std::string_view text, size_t limit) {
  std::string cut = cut_utf16(trim_unicode(text), limit);
  return std::string(trim_unicode(cut));
}

RandomPreset normalize_random_preset(RandomPreset preset) {
  preset.name = clean_display_name(preset.name, PRESET_NAME_MAX_UNITS);

  std::vector<std::string> mapped;
  mapped.reserve(preset.variants.size());
  for (const auto& key : preset.variants) mapped.push_back(map_legacy_key(key));
  preset.variants = in_selection_order(mapped);
  const std::set<std::string> variants(preset.variants.begin(), preset.variants.end());

  std::vector<std::string> follow;
  for (const auto& key : preset.follow_cursor_variants) {
    std::string m = map_legacy_key(key);
    if (variants.count(m)) follow.push_back(std::move(m));
  }
  preset.follow_cursor_variants = in_selection_order(follow);

  preset.sounds = rebuild_map(preset.sounds, variants,
                              [](const std::string& sound) -> std::optional<std::string> {
                                std::string_view trimmed = trim_unicode(sound);
                                if (trimmed.empty()) return std::nullopt;
                                return std::string(trimmed);
                              });
  preset.speed_steps =
      rebuild_map(preset.speed_steps, variants, [](uint8_t step) -> std::optional<uint8_t> {
        if (step == 0) return std::nullopt;
        return std::min(step, MAX_STEP);
      });
  preset.haptics_steps =
      rebuild_map(preset.haptics_steps, variants,
                  [](uint8_t step) -> std::optional<uint8_t> { return std::min(step, MAX_STEP); });
  preset.weights =
      rebuild_map(preset.weights, variants, [](uint16_t weight) -> std::optional<uint16_t> {
        if (weight == STANDARD_WEIGHT) return std::nullopt;
        return std::clamp(weight, MIN_WEIGHT, MAX_WEIGHT);
      });
  return preset;
}

std::optional<VariantChoice> pick_random_variant(const AppSettings& settings, uint64_t seed) {
  // Stand-in until the shuffle bag lands: the seed picks among the selected variants, or among
  // all variants when none of the selected ones is valid.
  std::vector<ParsedVariant> candidates;
  for (const auto& key : settings.random_variants) {
    if (auto parsed = parse_variant_key(key)) candidates.push_back(*parsed);
  }
  if (candidates.empty()) {
    for (const auto& key : all_variant_keys()) candidates.push_back(*parse_variant_key(key));
  }
  if (candidates.empty()) return std::nullopt;
  const ParsedVariant& pick = candidates[seed % candidates.size()];
  return VariantChoice{pick.effect, std::string(pick.style->id)};
}

}  // namespace bw
