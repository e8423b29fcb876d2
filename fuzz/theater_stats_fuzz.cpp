// theater-stats.json.

#include "fuzz/fuzz_support.h"
#include "theater_stats/theater_stats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bw;
  const std::string_view text = fuzz::input_text(data, size);
  auto days = parse_theater_stats(text);
  if (!days) return 0;
  fuzz::check_depth_bounded(text);
  TheaterStatsSnapshot snapshot{*days, 0};
  for (const auto& [day, stats] : *days) snapshot.all_time_total += stats.total_played;
  const std::string written = write_theater_stats_json(snapshot);
  auto back = parse_theater_stats(written);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(*back == *days);
  return 0;
}
