#pragma once
// Random identifiers for presets, close records, diagnostic events and rules.

#include <cstdint>
#include <span>
#include <string>

namespace bw {

// SipHash with c compression and d finalisation rounds over the bytes, keyed by (k0, k1).
// new_uuid uses 1-3; the reference 2-4 form is there to check the rounds against.
uint64_t siphash(uint64_t k0, uint64_t k1, std::span<const uint8_t> bytes, int c_rounds,
                 int d_rounds);

// A random version-4 UUID: 36 characters, 32 upper-case hexadecimal digits in groups
// 8-4-4-4-12. Upper case is the form share links carry and the pages make, so an id made here
// reads back from its own link byte for byte.
std::string new_uuid();

// The text form of 16 bytes with the version and variant bits set as new_uuid sets them.
std::string uuid_text(const uint8_t (&bytes)[16]);

}  // namespace bw
