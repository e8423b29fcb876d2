// Prints the median cost of one random pick with all 49 variants selected, of the random state
// object with a few presets, and of writing and reading a preset link.
#include <chrono>
#include <cstdio>

#include "bench_timing.h"
#include "random/preset_link.h"
#include "random/random_model.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"

namespace bw {
namespace {

int run() {
  AppSettings s = default_settings();
  s.random_variants = all_variant_keys();
  s.variant_weights = {{"tv", 12}, {"dust.gust", 40}, {"bloom.thornvine", 0}};
  for (int i = 0; i < 8; ++i) {
    RandomPreset p;
    p.id = new_uuid();
    p.name = "Preset " + std::to_string(i);
    p.variants = all_variant_keys();
    p.weights = {{"tv", static_cast<uint16_t>(i + 1)}};
    s.random_presets.push_back(p);
  }
  ShuffleBag bag;
  size_t sink = 0;
  const double pick = median_micros_per_call(201, 100, [&](int i) {
    sink += pick_random_variant(bag, s, static_cast<uint64_t>(i))->style.size();
  });
  const double model =
      median_micros_per_call(101, 20, [&](int) { sink += random_model_json(s).size(); });
  const std::string link = encode_preset_link(s.random_presets[0]);
  const double write = median_micros_per_call(
      101, 50, [&](int) { sink += encode_preset_link(s.random_presets[0]).size(); });
  const double read =
      median_micros_per_call(101, 50, [&](int) { sink += read_preset_link(link)->name.size(); });
  std::printf("median per call\n");
  std::printf("pick, 49 variants:            %8.2f us\n", pick);
  std::printf("random state object, 8 presets: %6.2f us\n", model);
  std::printf("preset link write (%zu chars): %7.2f us\n", link.size(), write);
  std::printf("preset link read:             %8.2f us\n", read);
  return sink == 0;
}

}  // namespace
}  // namespace bw

int main() { return bw::run(); }
