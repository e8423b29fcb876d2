#include "random/random_pick.h"

#include <algorithm>
#include <numeric>

#include "random/random_selection.h"
#include "settings/app_settings.h"

namespace bw {
namespace {

constexpr uint64_t SEED_MIX = 0xD6E8FEB86659FD93ull;

bool bag_exhausted(const VariantWeights& bag) {
  uint64_t total = 0;
  for (const auto& [key, count] : bag) total += count;
  return total == 0;
}

std::optional<VariantChoice> choice_of(const std::optional<std::string>& key) {
  if (!key) return std::nullopt;
  auto parsed = parse_variant_key(*key);
  if (!parsed) return std::nullopt;
  return VariantChoice{parsed->effect, std::string(parsed->style->id)};
}

}  // namespace

ShuffleBag& process_shuffle_bag() {
  static ShuffleBag bag;
  return bag;
}

VariantWeights random_pick_weights(const AppSettings& settings) {
  std::vector<std::string> candidates = selected_variant_keys(settings.random_variants);
  if (candidates.empty()) candidates = all_variant_keys();
  std::vector<uint32_t> weights;
  weights.reserve(candidates.size());
  for (const auto& key : candidates) weights.push_back(effective_weight(settings, key));
  // Scaling every weight alike keeps the same reduced map, so the running cycle goes on.
  uint32_t g = 0;
  for (uint32_t w : weights) g = std::gcd(g, w);
  VariantWeights out;
  for (size_t i = 0; i < candidates.size(); ++i) {
    out.insert_or_assign(candidates[i],
                         std::max<uint32_t>(weights[i] / std::max<uint32_t>(g, 1), 1));
  }
  return out;
}

std::optional<VariantChoice> pick_random_variant(const AppSettings& settings, uint64_t seed) {
  return pick_random_variant(process_shuffle_bag(), settings, seed);
}

std::optional<VariantChoice> pick_random_variant(ShuffleBag& bag, const AppSettings& settings,
                                                 uint64_t seed) {
  const VariantWeights weights = random_pick_weights(settings);
  if (weights.empty()) return std::nullopt;
  const uint64_t c = bag.counter.fetch_add(1);
  const uint64_t mixed = (c * SEED_MIX) ^ seed;
  std::optional<std::string> key;
  {
    std::lock_guard lock(bag.mutex);
    key = pick_from_bag(bag.state, weights, mixed);
    bag.changes.fetch_add(1);
  }
  return choice_of(key);
}

std::optional<VariantChoice> peek_random_variant(const AppSettings& settings, uint64_t seed) {
  return peek_random_variant(process_shuffle_bag(), settings, seed);
}

std::optional<VariantChoice> peek_random_variant(ShuffleBag& bag, const AppSettings& settings,
                                                 uint64_t seed) {
  const VariantWeights weights = random_pick_weights(settings);
  if (weights.empty()) return std::nullopt;
  std::optional<std::string> key;
  {
    std::lock_guard lock(bag.mutex);
    const uint64_t mixed = (bag.counter.load() * SEED_MIX) ^ seed;
    RandomPickState copy = bag.state;
    key = pick_from_bag(copy, weights, mixed);
  }
  return choice_of(key);
}

std::optional<std::string> pick_from_bag(RandomPickState& state, const VariantWeights& weights,
                                         uint64_t mixed_seed) {
  if (weights.empty()) return std::nullopt;
  if (state.pool != weights) {
    // New weights start a new cycle at once; the last pick is still held back.
    state.pool = weights;
    state.bag = weights;
  } else if (bag_exhausted(state.bag)) {
    state.bag = weights;
  }

  std::vector<std::string> candidates;
  for (const auto& [key, count] : state.bag) {
    if (count > 0) candidates.push_back(key);
  }
  if (candidates.empty()) return std::nullopt;

  std::string drawn;
  if (candidates.size() == 1) {
    drawn = candidates.front();
  } else {
    const double u = splitmix64_unit(mixed_seed);
    drawn = weighted_choice(bag_draw_list(state), u).value_or(candidates.front());
  }

  auto it = state.bag.find(drawn);
  if (it->second <= 1) {
    state.bag.erase(it);
  } else {
    it->second -= 1;
  }
  state.last_pick = drawn;
  return drawn;
}

std::vector<std::pair<std::string, double>> bag_draw_list(const RandomPickState& state) {
  std::vector<std::pair<std::string, double>> list;
  uint64_t total = 0;
  for (const auto& [key, count] : state.bag) total += count;
  auto last = state.last_pick ? state.bag.find(*state.last_pick) : state.bag.end();
  const bool held_back = last != state.bag.end() && last->second > 0;
  const uint64_t v = held_back ? last->second : 0;
  const uint64_t rest = total > v ? total - v : 0;
  for (const auto& [key, count] : state.bag) {
    if (count == 0) continue;
    if (held_back && key == last->first) {
      // Left out while the others can still fill the cycle; only halved when it would otherwise
      // be the only one left for several draws.
      if (rest >= v) continue;
      list.emplace_back(key, static_cast<double>(count) * 0.5);
    } else {
      list.emplace_back(key, static_cast<double>(count));
    }
  }
  return list;
}

std::optional<std::string> weighted_choice(
    const std::vector<std::pair<std::string, double>>& entries, double u) {
  if (entries.empty()) return std::nullopt;
  double sum = 0;
  for (const auto& [key, weight] : entries) sum += std::max(weight, 0.0);
  if (sum <= 0) return entries.front().first;
  double t = std::min(std::max(u, 0.0), 0.999999999999) * sum;
  for (const auto& [key, weight] : entries) {
    t -= std::max(weight, 0.0);
    if (t <= 0) return key;
  }
  return entries.back().first;
}

double splitmix64_unit(uint64_t s) {
  uint64_t z = s + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z = z ^ (z >> 31);
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

void reset_random_pick_state() { reset_random_pick_state(process_shuffle_bag()); }

void reset_random_pick_state(ShuffleBag& bag) {
  std::lock_guard lock(bag.mutex);
  bag.state = RandomPickState{};
  bag.changes.fetch_add(1);
}

}  // namespace bw
