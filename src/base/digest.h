#pragma once
// SHA-256 of bytes in memory, or of bytes handed over a piece at a time.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace bw {

using Sha256 = std::array<uint8_t, 32>;

Sha256 sha256_of(std::string_view bytes);

// The digest of the parts one after the other.
Sha256 sha256_of_parts(std::initializer_list<std::string_view> parts);

// The digest of the bytes as 64 lowercase hex digits, as records keep it.
std::string sha256_hex_of(std::string_view bytes);

// The 64 lowercase hex digits of a digest.
std::string hex_of(const Sha256& digest);

// The digest of bytes that come a piece at a time (a file read in pieces), without keeping them.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void add(std::string_view piece);
  // The digest of all the pieces added; the stream is spent.
  Sha256 finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace bw
