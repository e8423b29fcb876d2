#include <gtest/gtest.h>

#include "settings/enums.h"

namespace bw {
namespace {

JsonNode parse(std::string_view text) {
  auto r = parse_json_strict(text);
  EXPECT_TRUE(r.ok()) << text;
  return r.ok() ? *r : JsonNode{};
}

TEST(SettingsEnums, AcceptsExactTextsAndOneMemberForm) {
  struct Case {
    const char* json;
    int want;  // value byte, -1 for an error
  };
  const Case gpu[] = {
      {R"("auto")", 0},
      {R"("high")", 1},
      {R"("balanced")", 2},
      {R"("battery")", 3},
      {R"({"high": null})", 1},
      {R"("Auto")", -1},
      {R"("AUTO")", -1},
      {R"(" auto")", -1},
      {R"("auto ")", -1},
      {R"("")", -1},
      {"0", -1},
      {"true", -1},
      {"null", -1},
      {R"(["auto"])", -1},
      {"{}", -1},
      {R"({"auto": true})", -1},
      {R"({"auto": {}})", -1},
      {R"({"auto": null, "high": null})", -1},
  };
  for (const auto& c : gpu) {
    auto r = gpu_quality_from_json(parse(c.json));
    if (c.want < 0) {
      EXPECT_FALSE(r.ok()) << c.json;
    } else {
      ASSERT_TRUE(r.ok()) << c.json << ": " << r.error();
      EXPECT_EQ(static_cast<int>(*r), c.want) << c.json;
    }
  }
  const Case effect[] = {
      {R"("tv")", 0},          {R"("bloom")", 15}, {R"("scan")", 4},          {R"("Tv")", -1},
      {R"("dot-blocks")", -1}, {R"("")", -1},      {R"({"dust": null})", 13}, {"4", -1}};
  for (const auto& c : effect) {
    auto r = effect_kind_from_json(parse(c.json));
    EXPECT_EQ(r.ok() ? static_cast<int>(*r) : -1, c.want) << c.json;
  }
  const Case track[] = {{R"("stable")", 0},
                        {R"("fast")", 1},
                        {R"({"fast": null})", 1},
                        {R"({"fast": true})", -1},
                        {R"({"fast": null, "stable": null})", -1},
                        {"{}", -1},
                        {"1", -1}};
  for (const auto& c : track) {
    auto r = update_track_from_json(parse(c.json));
    EXPECT_EQ(r.ok() ? static_cast<int>(*r) : -1, c.want) << c.json;
  }
  const Case appearance[] = {
      {R"("system")", 0},  {R"("light")", 1}, {R"("dark")", 2}, {R"({"dark": null})", 2},
      {R"(["dark"])", -1}, {"false", -1},     {"null", -1},     {R"("Dark")", -1}};
  for (const auto& c : appearance) {
    auto r = appearance_from_json(parse(c.json));
    EXPECT_EQ(r.ok() ? static_cast<int>(*r) : -1, c.want) << c.json;
  }
}

TEST(SettingsEnums, ErrorListsAcceptedTextsInOrder) {
  auto r = update_track_from_json(parse(R"("Fast")"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "unknown variant `Fast`, expected one of `stable`, `fast`");
}

TEST(SettingsEnums, WriteThenReadRoundTrips) {
  for (int i = 0; i < 16; ++i) {
    auto k = static_cast<EffectKind>(i);
    nlohmann::json j = std::string(effect_kind_to_json(k));
    auto back = effect_kind_from_json(j);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, k);
  }
  const char* debug[] = {"Auto", "High", "Balanced", "Battery"};
  for (int i = 0; i < 4; ++i) {
    auto q = static_cast<GpuQuality>(i);
    auto back = gpu_quality_from_json(nlohmann::json(std::string(gpu_quality_to_json(q))));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, q);
    EXPECT_EQ(gpu_quality_debug(q), debug[i]);
  }
  EXPECT_EQ(update_track_to_json(UpdateTrack::Fast), "fast");
  EXPECT_EQ(appearance_to_json(Appearance::Dark), "dark");
}

}  // namespace
}  // namespace bw
