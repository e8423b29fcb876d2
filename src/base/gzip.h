#pragma once
// gzip in memory: the installer's bundle entries and the update payloads are single gzip members
// whose output is capped before it is trusted.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bw {

enum class GunzipStatus : uint8_t {
  Ok,
  Corrupt,   // bad header, damaged data, a failed check, or the input ends before the member does
  TooLarge,  // the output would pass the limit
};

struct Gunzipped {
  GunzipStatus status = GunzipStatus::Corrupt;
  std::string bytes;  // the whole output when Ok
};

// Decodes the gzip member at the start of `gz` through a 32 KiB buffer, taking at most `limit`
// bytes of output; what follows the member is ignored.
Gunzipped gunzip_limited(std::string_view gz, size_t limit);

// One gzip member of `bytes` at zlib's default level (a third of the best level's time for
// 1 % more bytes on the program).
std::string gzip_bytes(std::string_view bytes);

}  // namespace bw
