#pragma once
// SHA-256 of bytes in memory.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace bw {

using Sha256 = std::array<uint8_t, 32>;

Sha256 sha256_of(std::string_view bytes);

// The digest of the parts one after the other.
Sha256 sha256_of_parts(std::initializer_list<std::string_view> parts);

// The digest of the bytes as 64 lowercase hex digits, as records keep it.
std::string sha256_hex_of(std::string_view bytes);

}  // namespace bw
