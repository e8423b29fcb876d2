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

std::string sha256_hex_of(std::string_view bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (const uint8_t byte : sha256_of(bytes)) {
    out += HEX[byte >> 4];
    out += HEX[byte & 0xF];
  }
  return out;
}

}  // namespace bw
