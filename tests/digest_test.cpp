// SHA-256 through libcrypto's plain functions: the published vectors, the digest API's answer at
// the lengths around a block's padding, and parts hashed as their joined text.
#include "base/digest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

namespace bw {
namespace {

std::string hex(const Sha256& digest) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out += HEX[b >> 4];
    out += HEX[b & 15];
  }
  return out;
}

TEST(Digest, PublishedVectors) {
  EXPECT_EQ(hex(sha256_of("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256_of("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex(sha256_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(hex(sha256_of(std::string(1000000, 'a'))),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Digest, AgreesWithTheDigestApiAroundTheBlockPadding) {
  for (size_t length : {1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 4097u}) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = char(i * 131 + 7);
    Sha256 expected{};
    unsigned int size = 0;
    ASSERT_EQ(EVP_Digest(bytes.data(), bytes.size(), expected.data(), &size, EVP_sha256(), nullptr),
              1);
    EXPECT_EQ(sha256_of(bytes), expected) << length << " bytes";
  }
}

TEST(Digest, PartsHashAsTheirJoinedText) {
  const std::string a(70, 'x');
  EXPECT_EQ(sha256_of_parts({"bw-spirv-v1:", "ps_5_0", ":", a, "", ":"}),
            sha256_of("bw-spirv-v1:ps_5_0:" + a + ":"));
  EXPECT_EQ(sha256_of_parts({}), sha256_of(""));
}

// Pieces streamed one after the other give the digest of their joined bytes, whatever the cut.
TEST(Digest, AStreamOfPiecesIsTheDigestOfTheirBytes) {
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 131 + 7);
  for (size_t piece : {1u, 63u, 64u, 65u, 65536u, 200000u}) {
    Sha256Stream stream;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      stream.add(std::string_view(bytes).substr(at, piece));
    }
    EXPECT_EQ(hex(stream.finish()), hex(sha256_of(bytes))) << piece;
  }
  EXPECT_EQ(hex_of(sha256_of("abc")), hex(sha256_of("abc")));
}

}  // namespace
}  // namespace bw
