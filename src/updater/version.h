#pragma once
// Version texts as the updater and the start-up bookkeeping compare them.

#include <array>
#include <cstdint>
#include <string_view>

namespace bw {

// Major, minor and patch from the first three dot-separated parts; each part is trimmed of white
// space, and a part that is missing, not a plain decimal number or above the u32 range counts
// as 0. Compared as an array: major first, then minor, then patch.
using AppVersionParts = std::array<uint32_t, 3>;
AppVersionParts parse_version(std::string_view text);

}  // namespace bw
