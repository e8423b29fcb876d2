#pragma once
// SHA-256 of bytes in memory.

#include <array>
#include <cstdint>
#include <string_view>

namespace bw {

using Sha256 = std::array<uint8_t, 32>;

Sha256 sha256_of(std::string_view bytes);

}  // namespace bw
