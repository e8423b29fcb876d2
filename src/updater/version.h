#pragma once
// Version texts as the updater and the start-up bookkeeping compare them.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace bw {

// Major, minor and patch from the first three dot-separated pieces; later pieces are ignored.
// Each piece is trimmed of white space and read as an unsigned decimal number with an optional
// leading "+"; a piece that is missing, empty, holds any other character (a "-" too) or is above
// the u64 range counts as 0. Compared as an array: major first, then minor, then patch.
using AppVersionParts = std::array<uint64_t, 3>;
AppVersionParts parse_version(std::string_view text);

// One piece of a dotted version by the rule above.
uint64_t parse_version_piece(std::string_view piece);

// Every dot-separated piece of a dotted version, each read by the rule above: "10.0.19045"
// gives {10, 0, 19045}, "" gives {0}.
std::vector<uint64_t> parse_dotted_version(std::string_view text);

}  // namespace bw
