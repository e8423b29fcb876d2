#pragma once
// Strict base64 decoding for signatures and keys: one alphabet per form, padding exactly as the
// form requires, and no stray bits in the last character, so one byte string has one text.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace bw {

enum class Base64Form : uint8_t {
  UrlSafeUnpadded,  // "-" and "_", no "=" at all
  StandardPadded,   // "+" and "/", length a multiple of four, "=" only to fill the last group
};

// The bytes, or none for any character outside the form's alphabet, wrong padding or length,
// or non-zero bits below the last byte. White space is not skipped.
std::optional<std::vector<uint8_t>> decode_base64(std::string_view text, Base64Form form);

}  // namespace bw
