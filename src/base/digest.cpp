// libcrypto's own SHA-256 functions rather than its digest API: the first digest through that API
// loads OpenSSL's configuration and its default provider, some 2 MiB that start-up (shader cache
// keys, the instance lock's name) would otherwise keep for a hash the plain functions give alike.
#include "base/digest.h"

#define OPENSSL_API_COMPAT 10101
#include <openssl/sha.h>

namespace bw {

Sha256 sha256_of(std::string_view bytes) { return sha256_of_parts({bytes}); }

Sha256 sha256_of_parts(std::initializer_list<std::string_view> parts) {
  SHA256_CTX context;
  SHA256_Init(&context);
  for (std::string_view part : parts) SHA256_Update(&context, part.data(), part.size());
  Sha256 out{};
  SHA256_Final(out.data(), &context);
  return out;
}

std::string sha256_hex_of(std::string_view bytes) { return hex_of(sha256_of(bytes)); }

std::string hex_of(const Sha256& digest) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (const uint8_t byte : digest) {
    out += HEX[byte >> 4];
    out += HEX[byte & 0xF];
  }
  return out;
}

struct Sha256Stream::Context {
  SHA256_CTX sha;
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) { SHA256_Init(&context_->sha); }

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::add(std::string_view piece) {
  SHA256_Update(&context_->sha, piece.data(), piece.size());
}

Sha256 Sha256Stream::finish() {
  Sha256 out{};
  SHA256_Final(out.data(), &context_->sha);
  return out;
}

}  // namespace bw
