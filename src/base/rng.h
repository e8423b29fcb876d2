#pragma once
// The seeded random generator the sounds and the effects draw from: SplitMix64 steps turned into
// unbiased integers and uniform numbers, so a seed gives the same draws on every machine.

#include <cstdint>

namespace bw {

// One SplitMix64 step; the state is the running sum, the output its mix.
uint64_t splitmix64_next(uint64_t& state);
// Unbiased integer in 0 ... 2^53 (both ends), rejecting about one attempt in 2048.
uint64_t rng_draw53(uint64_t& state);
// Uniform in [a, b], both ends included; the top draw gives b exactly.
double rng_range(uint64_t& state, double a, double b);
double rng_unit(uint64_t& state);
// Unbiased integer in lo ... hi, both ends included.
uint64_t rng_index(uint64_t& state, uint64_t lo, uint64_t hi);
// Uniform in [0, 1) from the low 53 bits of exactly one step; never rejects.
double rng_low_bit_unit(uint64_t& state);

}  // namespace bw
