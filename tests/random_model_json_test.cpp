#include <gtest/gtest.h>

#include "random/random_model.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"

namespace bw::random_model_json_test {
namespace {

AppSettings with_selection(std::vector<std::string> keys) {
  AppSettings s = default_settings();
  s.random_variants = std::move(keys);
  s.variant_weights.clear();
  s.random_presets.clear();
  s.active_random_preset_id.reset();
  return s;
}

RandomPreset preset(std::string id, std::vector<std::string> variants) {
  RandomPreset p;
  p.id = std::move(id);
  p.name = "Name " + p.id;
  p.variants = std::move(variants);
  return p;
}

// Every object's keys come out in ascending byte order, at every level.
void expect_sorted_keys(const nlohmann::json& v, const std::string& where = "random") {
  if (v.is_array()) {
    for (size_t i = 0; i < v.size(); ++i) expect_sorted_keys(v[i], where + "[]");
  }
  if (!v.is_object()) return;
  std::string previous;
  bool first = true;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!first) {
      EXPECT_LT(previous, it.key()) << where;
    }
    previous = it.key();
    first = false;
    expect_sorted_keys(it.value(), where + "." + it.key());
  }
}

TEST(RandomModelJson, ExactTextOfASmallModel) {
  AppSettings s = with_selection({"mower", "tv", "made.up", "tv"});
  s.variant_weights = {{"tv", 0}, {"bloom.thornvine", 50}, {"mower", 4}};
  RandomPreset p = preset("P1", {"tv", "mower", "made.up"});
  p.follow_cursor_variants = {"tv", "portal.vortex"};
  p.weights = {{"tv", 0}, {"made.up", 9}};
  s.random_presets = {p};
  s.active_random_preset_id = "P1";
  const nlohmann::json j = random_model_json(s);
  EXPECT_EQ(j.dump(),
            R"({"active_dirty":false,"active_preset_id":"P1","all_selected":false,)"
            R"("baseline":false,"clipboard_offer":null,"custom_weight_count":1,)"
            R"("effect_count":2,"has_changes":false,"presets":[{"dirty":false,)"
            R"("follow_count":1,"id":"P1","name":"Name P1","usable":true,"weight_count":1}],)"
            R"("selected":["tv","mower"],"single_pack":"included","total_weight":5,)"
            R"("variant_count":2,"variants":["mower","tv","made.up","tv"],)"
            R"("weights":{"bloom.thornvine":40,"tv":1}})");
  expect_sorted_keys(j);
}

TEST(RandomModelJson, CountsAndPacksOfTheSelection) {
  struct Case {
    std::vector<std::string> selection;
    int64_t variant_count, effect_count, total_weight;
    bool all_selected;
    nlohmann::json single_pack;
  };
  const Case cases[] = {
      {{}, 0, 0, 0, false, nullptr},
      {{"nonsense"}, 0, 0, 0, false, nullptr},
      {{"tv", "mower"}, 2, 2, 8, false, "included"},
      {{"tv", "mower", "scan.pulse"}, 3, 3, 12, false, nullptr},
      {{"tv"}, 1, 1, 4, false, nullptr},
      {{"TV", "mower"}, 2, 2, 8, false, nullptr},  // "TV" is not the catalogue key
      {pack_variant_keys(EffectPack::Mirage), 14, 4, 56, false, "mirage"},
      {all_variant_keys(), 49, 16, 196, true, nullptr},
  };
  for (const auto& c : cases) {
    const nlohmann::json j = random_model_json(with_selection(c.selection));
    EXPECT_EQ(j["variant_count"], c.variant_count);
    EXPECT_EQ(j["effect_count"], c.effect_count);
    EXPECT_EQ(j["total_weight"], c.total_weight);
    EXPECT_EQ(j["all_selected"], c.all_selected);
    EXPECT_EQ(j["single_pack"], c.single_pack) << j["selected"];
    EXPECT_EQ(j["custom_weight_count"], 0);
  }
}

TEST(RandomModelJson, WeightsCountOnlyForTheSelection) {
  AppSettings s = with_selection({"tv", "mower", "portal.vortex"});
  s.variant_weights = {{"tv", 0}, {"mower", 99}, {"scan.pulse", 12}};
  const nlohmann::json j = random_model_json(s);
  EXPECT_EQ(j["custom_weight_count"], 2);
  EXPECT_EQ(j["total_weight"], 1 + 40 + 4);
  EXPECT_EQ(j["weights"], (nlohmann::json{{"mower", 40}, {"scan.pulse", 12}, {"tv", 1}}));
}

TEST(RandomModelJson, ActiveAndSavedPresets) {
  AppSettings s = with_selection({"tv", "mower"});
  RandomPreset same = preset("SAME", {"mower", "tv"});
  RandomPreset other = preset("OTHER", {"tv", "portal.vortex", "made.up"});
  other.weights = {{"tv", 4}, {"portal.vortex", 9}, {"made.up", 9}};
  other.follow_cursor_variants = {"portal.vortex", "made.up", "dust.gust"};
  RandomPreset half = preset("HALF", {"tv", "made.up"});
  s.random_presets = {same, other, half};

  s.active_random_preset_id = "OTHER";
  nlohmann::json j = random_model_json(s);
  EXPECT_EQ(j["active_preset_id"], "OTHER");
  EXPECT_EQ(j["active_dirty"], true);
  EXPECT_EQ(j["has_changes"], true);
  ASSERT_EQ(j["presets"].size(), 3u);
  EXPECT_EQ(j["presets"][0]["dirty"], false);
  EXPECT_EQ(j["presets"][1]["dirty"], true);
  EXPECT_EQ(j["presets"][1]["follow_count"], 1);
  EXPECT_EQ(j["presets"][1]["weight_count"], 1);
  EXPECT_EQ(j["presets"][1]["usable"], true);
  EXPECT_EQ(j["presets"][2]["usable"], false);
  expect_sorted_keys(j);

  s.active_random_preset_id = "SAME";
  j = random_model_json(s);
  EXPECT_EQ(j["active_preset_id"], "SAME");
  EXPECT_EQ(j["active_dirty"], false);

  s.active_random_preset_id = "DELETED";
  j = random_model_json(s);
  EXPECT_TRUE(j["active_preset_id"].is_null());
  EXPECT_EQ(j["active_dirty"], false);
}

}  // namespace
}  // namespace bw::random_model_json_test
