#pragma once
// The play statistics the theater shows, as the rest of the program reaches them. Not kept yet:
// the steps do nothing.

#include <string>

namespace bw {

struct TheaterStatsState {};

// A played close, counted for the local day ("YYYY-MM-DD") and hour 0 to 23.
void count_theater_play(TheaterStatsState& stats, const std::string& effect_id,
                        const std::string& local_date, int hour);

// Writes the statistics now when a save is pending.
void flush_theater_stats(TheaterStatsState& stats);

}  // namespace bw
