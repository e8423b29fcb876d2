#include "theater_stats/theater_stats.h"

namespace bw {

void count_theater_play(TheaterStatsState&, const std::string&, const std::string&, int) {}

void flush_theater_stats(TheaterStatsState&) {}

}  // namespace bw
