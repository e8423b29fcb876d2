#pragma once
// The publisher's side of release manifests, for tests: Ed25519 key pairs, base64 in both forms,
// and a signer of a release's signed text. Tests make their own pair at run time; a test build
// without a configured key also has the pair configure made (see configured_test_key).

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/update_config.h"
#include "updater/update_release.h"

namespace bw::test {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};

inline std::string encode_base64(const std::vector<uint8_t>& bytes, bool url_safe, bool padded) {
  const char* alphabet = url_safe
                             ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                             : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int held = 0;
  for (uint8_t b : bytes) {
    bits = (bits << 8) | b;
    held += 8;
    while (held >= 6) {
      held -= 6;
      out += alphabet[(bits >> held) & 63];
    }
  }
  if (held > 0) out += alphabet[(bits << (6 - held)) & 63];
  while (padded && out.size() % 4 != 0) out += '=';
  return out;
}

struct SigningKey {
  std::shared_ptr<EVP_PKEY> pkey;
  std::string public_key;  // 44 characters of padded standard base64, as the build takes it

  static SigningKey from(EVP_PKEY* raw) {
    SigningKey key{std::shared_ptr<EVP_PKEY>(raw, PkeyFree{}), {}};
    std::vector<uint8_t> pub(32);
    size_t length = pub.size();
    if (raw && EVP_PKEY_get_raw_public_key(raw, pub.data(), &length) == 1 && length == 32) {
      key.public_key = encode_base64(pub, false, true);
    }
    return key;
  }

  std::vector<uint8_t> sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::vector<uint8_t> sig(64);
    size_t length = sig.size();
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig.data(), &length,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
      return {};
    }
    sig.resize(length);
    return sig;
  }
};

inline SigningKey make_signing_key() {
  return SigningKey::from(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
}

// The pair configure made for a test build without a key (build/update-test-key/): its private
// half and kid, when it is the key the program was built with; none for a build with a real key.
struct ConfiguredTestKey {
  SigningKey key;
  std::string kid;
};
inline std::optional<ConfiguredTestKey> configured_test_key() {
  const std::filesystem::path dir = std::filesystem::path(BW_BINARY_DIR) / "update-test-key";
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen((dir / "private.pem").c_str(), "r"),
                                                     std::fclose);
  if (!file) return std::nullopt;
  SigningKey key = SigningKey::from(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
  const UpdateKey& built_in = built_in_update_key();
  if (key.public_key.empty() || key.public_key != built_in.public_key) return std::nullopt;
  return ConfiguredTestKey{key, built_in.kid};
}

// Signs the release's signed text and stores the signature, in the URL-safe unpadded form unless
// asked for the standard padded one.
inline void sign_release(UpdateRelease& release, const SigningKey& key, std::string kid,
                         bool standard_form = false) {
  const std::vector<uint8_t> sig = key.sign(release_signed_text(release));
  release.signature =
      UpdateSignature{"ed25519", std::move(kid), encode_base64(sig, !standard_form, standard_form)};
}

}  // namespace bw::test
