#pragma once
// The variant random mode plays for a closing window: a weighted shuffle bag. Every selected
// variant holds tickets in proportion to its weight, each pick draws one, the bag refills when
// it runs empty or the weights change, and the variant drawn last is held back from coming
// straight back.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/variant_keys.h"

namespace bw {

struct AppSettings;

// Keys in byte order; every walk over them follows it.
using VariantWeights = std::map<std::string, uint32_t>;

struct RandomPickState {
  std::optional<std::string> last_pick;
  VariantWeights pool;  // the reduced weights the bag was last filled from
  VariantWeights bag;   // tickets left in this cycle; an entry never holds 0

  bool operator==(const RandomPickState&) const = default;
};

// The bag and the pick counter one process shares. The counter is taken before the lock so the
// seed mixing needs no lock; tests make their own to start from a known counter.
struct ShuffleBag {
  std::mutex mutex;
  RandomPickState state;
  std::atomic<uint64_t> counter{1};
  // Advances with every pick and reset: a pick looked at ahead is still the next one while it
  // stays the same.
  std::atomic<uint64_t> changes{0};
};

// The one shuffle bag of this process, made on first use.
ShuffleBag& process_shuffle_bag();

// The candidates' weights: the valid selection (every catalogue variant when none is valid),
// stored weights clamped to 1..40 (none: 4), all divided by their greatest common divisor.
VariantWeights random_pick_weights(const AppSettings& settings);

// One pick for a play or a preview. Nothing only when there is no candidate at all; the caller
// then makes its non-random choice.
std::optional<VariantChoice> pick_random_variant(const AppSettings& settings, uint64_t seed);
std::optional<VariantChoice> pick_random_variant(ShuffleBag& bag, const AppSettings& settings,
                                                 uint64_t seed);

// The variant the next pick with this seed draws, found on a copy: the bag, its counter and the
// variant held back stay as they are. The pick itself is made (and committed) when the close
// comes; it draws the same variant unless something else picked or reset the bag meanwhile, so
// the sequence of picks is the one it would be without the look ahead.
std::optional<VariantChoice> peek_random_variant(const AppSettings& settings, uint64_t seed);
std::optional<VariantChoice> peek_random_variant(ShuffleBag& bag, const AppSettings& settings,
                                                 uint64_t seed);

// Draws one ticket; the caller holds the shuffle bag's lock.
std::optional<std::string> pick_from_bag(RandomPickState& state, const VariantWeights& weights,
                                         uint64_t mixed_seed);

// The weighted list the next draw chooses from (bag counts, the last pick left out or halved).
std::vector<std::pair<std::string, double>> bag_draw_list(const RandomPickState& state);

// u in [0, 1) picks along the running sum of the non-negative weights.
std::optional<std::string> weighted_choice(
    const std::vector<std::pair<std::string, double>>& entries, double u);

// One SplitMix64 output as a double in [0, 1) with 53 significant bits.
double splitmix64_unit(uint64_t s);

// After the random window or the panel changes the selection or the weights: a fresh bag and
// nothing held back.
void reset_random_pick_state();
void reset_random_pick_state(ShuffleBag& bag);

}  // namespace bw
