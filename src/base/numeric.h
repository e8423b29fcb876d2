#pragma once
// Checked float-to-integer conversions. A plain cast of NaN, of a negative value to an unsigned
// type or of a value beyond the target's range is undefined behaviour, so every such conversion
// in the program goes through here.

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace bw {

// Truncates toward zero and saturates: NaN and anything below 1 give 0 (negative values
// included), a value at or above 2^digits gives the type's largest value.
template <class UInt>
constexpr UInt saturating_cast(double v) {
  static_assert(std::is_integral_v<UInt> && std::is_unsigned_v<UInt>,
                "saturating_cast converts to unsigned integer types");
  constexpr int DIGITS = std::numeric_limits<UInt>::digits;
  // 2^DIGITS as an exact double: the first value that no longer fits.
  constexpr double LIMIT = 2.0 * static_cast<double>(UInt{1} << (DIGITS - 1));
  if (!(v > 0.0)) return 0;  // NaN fails every comparison
  if (v >= LIMIT) return std::numeric_limits<UInt>::max();
  return static_cast<UInt>(v);
}

// Rounds halves away from zero, then saturates as saturating_cast does.
template <class UInt>
UInt saturating_round(double v) {
  return saturating_cast<UInt>(std::round(v));
}

// Rounds halves away from zero and saturates to the int32 range; NaN gives 0.
inline int32_t saturating_round_i32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(r);
}

}  // namespace bw
