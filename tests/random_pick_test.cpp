#include "random/random_pick.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "settings/app_settings.h"
#include "settings/catalog_lookup.h"
#include "settings/defaults.h"

namespace bw {
namespace {

AppSettings with_selection(std::vector<std::string> keys) {
  AppSettings s = default_settings();
  s.random_variants = std::move(keys);
  s.variant_weights.clear();
  return s;
}

std::string pick_key(ShuffleBag& bag, const AppSettings& s, uint64_t seed) {
  auto choice = pick_random_variant(bag, s, seed);
  EXPECT_TRUE(choice.has_value());
  return choice ? variant_key(choice->effect, choice->style) : std::string();
}

TEST(RandomPick, SplitMixUnitMatchesTheReferenceGenerator) {
  // The first SplitMix64 output from state 0 is 0xE220A8397B1DCDAF.
  EXPECT_DOUBLE_EQ(splitmix64_unit(0), static_cast<double>(0xE220A8397B1DCDAFull >> 11) * 0x1p-53);
  for (uint64_t s : {uint64_t{1}, uint64_t{42}, ~uint64_t{0}}) {
    const double u = splitmix64_unit(s);
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
  }
}

TEST(RandomPick, WeightedChoice) {
  using List = std::vector<std::pair<std::string, double>>;
  const List three = {{"a", 1}, {"b", 2}, {"c", 1}};
  struct Case {
    List list;
    double u;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {{}, 0.5, std::nullopt},
      {three, 0.0, "a"},
      {three, -3.0, "a"},
      {three, 0.25, "a"},  // t lands exactly on the first boundary
      {three, 0.26, "b"},
      {three, 0.75, "b"},
      {three, 0.76, "c"},
      {three, 0.999999999999, "c"},
      {three, 1.0, "c"},
      {three, 7.0, "c"},
      {{{"a", 0}, {"b", -1}}, 0.9, "a"},  // nothing positive: the first entry
      {{{"a", -5}, {"b", 1}}, 0.5, "b"},  // a negative weight counts as 0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(weighted_choice(c.list, c.u), c.want) << c.u;
  }
}

TEST(RandomPick, WeightsAreClampedAndReduced) {
  struct Case {
    std::map<std::string, uint16_t> stored;
    VariantWeights want;
  };
  const Case cases[] = {
      {{}, {{"mower", 1}, {"tv", 1}}},
      {{{"tv", 8}}, {{"mower", 1}, {"tv", 2}}},
      {{{"tv", 12}, {"mower", 8}}, {{"mower", 2}, {"tv", 3}}},
      {{{"tv", 0}}, {{"mower", 4}, {"tv", 1}}},
      {{{"tv", 41}, {"mower", 40}}, {{"mower", 1}, {"tv", 1}}},
      {{{"tv", 999}, {"mower", 10}}, {{"mower", 1}, {"tv", 4}}},
      {{{"tv", 40}}, {{"mower", 1}, {"tv", 10}}},
  };
  for (const auto& c : cases) {
    AppSettings s = with_selection({"tv", "mower"});
    for (const auto& [k, w] : c.stored) s.variant_weights[k] = w;
    EXPECT_EQ(random_pick_weights(s), c.want);
  }
}

TEST(RandomPick, AnEmptyOrInvalidSelectionFallsBackToEveryVariant) {
  const VariantWeights every = [] {
    VariantWeights w;
    for (const auto& key : all_variant_keys()) w[key] = 1;
    return w;
  }();
  for (const auto& selection : std::vector<std::vector<std::string>>{
           {}, {"nonsense", "portal", "tv.default", "scan.dotblocks"}}) {
    AppSettings s = with_selection(selection);
    EXPECT_EQ(random_pick_weights(s), every);
    ShuffleBag bag;
    std::set<std::string> seen;
    for (int i = 0; i < 49; ++i) seen.insert(pick_key(bag, s, 99));
    EXPECT_EQ(seen.size(), 49u) << "one cycle draws every variant once";
  }
  // A key in other letter case is still a valid variant.
  AppSettings upper = with_selection({"TV"});
  EXPECT_EQ(random_pick_weights(upper), (VariantWeights{{"TV", 1}}));
  ShuffleBag bag;
  EXPECT_EQ(pick_random_variant(bag, upper, 1), (VariantChoice{EffectKind::Tv, "default"}));
}

TEST(RandomPick, OneSelectedVariantAlwaysComesBackAndStillCounts) {
  AppSettings s = with_selection({"scan.dotBlocks", "nonsense"});
  ShuffleBag bag;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(pick_random_variant(bag, s, i), (VariantChoice{EffectKind::Scan, "dotBlocks"}));
  }
  EXPECT_EQ(bag.counter.load(), 6u);
  EXPECT_EQ(bag.state.last_pick, "scan.dotBlocks");
}

TEST(RandomPick, EveryCycleDrawsEachVariantOnceAndNeverRepeatsAcrossTheSeam) {
  AppSettings s = with_selection({"portal.vortex", "tv", "mower"});
  for (uint64_t seed0 : {uint64_t{0}, uint64_t{1733000000000}, ~uint64_t{0}}) {
    ShuffleBag bag;
    std::string previous;
    for (int cycle = 0; cycle < 40; ++cycle) {
      std::set<std::string> drawn;
      for (int i = 0; i < 3; ++i) {
        const std::string key = pick_key(bag, s, seed0 + static_cast<uint64_t>(cycle * 3 + i));
        if (i == 0) {
          EXPECT_NE(key, previous) << "cycle " << cycle;
        }
        drawn.insert(key);
        previous = key;
      }
      EXPECT_EQ(drawn, (std::set<std::string>{"mower", "portal.vortex", "tv"}));
    }
  }
}

TEST(RandomPick, WeightsSetHowOftenEachVariantComesUpInACycle) {
  AppSettings s = with_selection({"tv", "mower", "confetti.paper"});
  s.variant_weights = {{"tv", 40}, {"mower", 8}};  // reduced: tv 10, mower 2, confetti 1
  ShuffleBag bag;
  for (int cycle = 0; cycle < 5; ++cycle) {
    std::map<std::string, int> counts;
    for (int i = 0; i < 13; ++i) ++counts[pick_key(bag, s, 7000 + cycle * 13 + i)];
    EXPECT_EQ(counts, (std::map<std::string, int>{{"confetti.paper", 1}, {"mower", 2}, {"tv", 10}}))
        << "cycle " << cycle;
  }
}

TEST(RandomPick, TheLastPickIsLeftOutOrHalved) {
  struct Case {
    RandomPickState state;
    std::vector<std::pair<std::string, double>> want;
  };
  const Case cases[] = {
      // Others can still fill the cycle: the last pick is left out.
      {{"tv", {}, {{"mower", 1}, {"portal.vortex", 1}, {"tv", 1}}},
       {{"mower", 1}, {"portal.vortex", 1}}},
      {{"tv", {}, {{"mower", 2}, {"tv", 2}}}, {{"mower", 2}}},
      // It dominates what is left: it stays in at half weight.
      {{"tv", {}, {{"mower", 1}, {"tv", 9}}}, {{"mower", 1}, {"tv", 4.5}}},
      // Not in the bag any more, or no last pick: plain counts.
      {{"tv", {}, {{"mower", 1}, {"portal.vortex", 3}}}, {{"mower", 1}, {"portal.vortex", 3}}},
      {{std::nullopt, {}, {{"mower", 1}, {"tv", 9}}}, {{"mower", 1}, {"tv", 9}}},
  };
  for (const auto& c : cases) EXPECT_EQ(bag_draw_list(c.state), c.want);
}

TEST(RandomPick, TheBagRefillsWhenEmptyAndRestartsWhenTheWeightsChange) {
  RandomPickState state;
  const VariantWeights one_each = {{"mower", 1}, {"tv", 1}};
  EXPECT_EQ(pick_from_bag(state, {}, 5), std::nullopt);
  EXPECT_EQ(state, RandomPickState{});

  auto first = pick_from_bag(state, one_each, 5);
  ASSERT_TRUE(first);
  EXPECT_EQ(state.pool, one_each);
  EXPECT_EQ(state.bag.size(), 1u) << "a drawn last ticket removes the entry";
  auto second = pick_from_bag(state, one_each, 6);
  EXPECT_NE(second, first) << "a single candidate left is drawn without a number";
  EXPECT_TRUE(state.bag.empty());
  auto third = pick_from_bag(state, one_each, 7);
  EXPECT_EQ(third, first) << "the refilled bag holds the last pick back";

  // Halfway through a cycle, new weights start a fresh one; the last pick stays held back.
  const VariantWeights heavier = {{"mower", 1}, {"portal.vortex", 1}, {"tv", 2}};
  const std::string last = *state.last_pick;
  auto fourth = pick_from_bag(state, heavier, 8);
  EXPECT_NE(fourth, last);
  EXPECT_EQ(state.pool, heavier);
  uint32_t left = 0;
  for (const auto& [k, n] : state.bag) left += n;
  EXPECT_EQ(left, 3u);
}

TEST(RandomPick, TheSameCounterAndSeedDrawTheSame) {
  AppSettings s = with_selection({"tv", "mower"});
  for (uint64_t seed : {uint64_t{0}, uint64_t{1}, uint64_t{1733000000001}, uint64_t{0xABCDEF}}) {
    // A fresh bag draws with counter 1: the seed is mixed with 1 x 0xD6E8FEB86659FD93.
    const double u = splitmix64_unit(0xD6E8FEB86659FD93ull ^ seed);
    const std::string want = u * 2 <= 1 ? "mower" : "tv";
    ShuffleBag a;
    ShuffleBag b;
    EXPECT_EQ(pick_key(a, s, seed), want) << seed;
    EXPECT_EQ(pick_key(b, s, seed), want) << seed;
  }
  AppSettings many = with_selection(all_variant_keys());
  many.variant_weights = {{"tv", 12}, {"bloom.thornvine", 0}, {"dust.gust", 40}};
  ShuffleBag a;
  ShuffleBag b;
  std::vector<std::string> run_a, run_b;
  for (uint64_t i = 0; i < 300; ++i) {
    run_a.push_back(pick_key(a, many, 1000 + i));
    run_b.push_back(pick_key(b, many, 1000 + i));
  }
  EXPECT_EQ(run_a, run_b);
  EXPECT_EQ(a.state, b.state);
}

TEST(RandomPick, ALookAheadIsTheNextPickAndChangesNothing) {
  AppSettings many = with_selection(all_variant_keys());
  many.variant_weights = {{"tv", 12}, {"dust.gust", 40}};
  ShuffleBag bag;
  for (uint64_t i = 0; i < 120; ++i) {
    const RandomPickState before = bag.state;
    const uint64_t counter = bag.counter.load(), changes = bag.changes.load();
    const std::optional<VariantChoice> ahead = peek_random_variant(bag, many, 500 + i);
    ASSERT_TRUE(ahead);
    EXPECT_EQ(bag.state, before);
    EXPECT_EQ(bag.counter.load(), counter);
    EXPECT_EQ(bag.changes.load(), changes);
    EXPECT_EQ(pick_key(bag, many, 500 + i), variant_key(ahead->effect, ahead->style)) << i;
    EXPECT_NE(bag.changes.load(), changes) << "a pick tells a look ahead it is out of date";
  }
  const uint64_t changes = bag.changes.load();
  reset_random_pick_state(bag);
  EXPECT_NE(bag.changes.load(), changes);
}

TEST(RandomPick, TheProcessBagResetsToAFreshCycle) {
  AppSettings s = with_selection({"tv", "mower", "portal.vortex"});
  reset_random_pick_state();
  ASSERT_TRUE(pick_random_variant(s, 1));
  EXPECT_EQ(process_shuffle_bag().state.bag.size(), 2u);
  reset_random_pick_state();
  EXPECT_EQ(process_shuffle_bag().state, RandomPickState{});
  std::set<std::string> cycle;
  for (int i = 0; i < 3; ++i) {
    auto c = pick_random_variant(s, 10 + i);
    ASSERT_TRUE(c);
    cycle.insert(variant_key(c->effect, c->style));
  }
  EXPECT_EQ(cycle.size(), 3u);
}

TEST(RandomPick, PicksFromSeveralThreadsShareOneBag) {
  AppSettings s = with_selection({"tv", "mower", "portal.vortex"});
  ShuffleBag bag;
  constexpr int THREADS = 4;
  constexpr int PICKS = 300;
  std::vector<std::map<std::string, int>> counts(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < PICKS; ++i) {
        auto c = pick_random_variant(bag, s, static_cast<uint64_t>(t * PICKS + i));
        if (c) ++counts[t][variant_key(c->effect, c->style)];
      }
    });
  }
  for (auto& th : threads) th.join();
  std::map<std::string, int> total;
  for (const auto& m : counts) {
    for (const auto& [k, n] : m) total[k] += n;
  }
  // 1200 picks are 400 whole cycles of the three.
  EXPECT_EQ(total,
            (std::map<std::string, int>{{"mower", 400}, {"portal.vortex", 400}, {"tv", 400}}));
  EXPECT_EQ(bag.counter.load(), 1u + THREADS * PICKS);
}

}  // namespace
}  // namespace bw
