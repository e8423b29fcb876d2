#include "updater/update_release.h"

#include <openssl/evp.h>

#include <memory>

#include "base/json_read.h"
#include "base/text.h"
#include "updater/base64.h"
#include "updater/record_json.h"
#include "updater/update_config.h"

namespace bw {
namespace {

using PayloadField = JsonField<UpdatePayload>;
const PayloadField PAYLOAD_FIELDS[] = {
    {"url", true,
     [](const JsonNode& v, UpdatePayload& r) { return assign_json(r.url, read_json_string(v)); }},
    {"encoding", false,
     [](const JsonNode& v, UpdatePayload& r) {
       return assign_json(r.encoding, read_json_optional_string(v));
     }},
    {"compressedSize", false,
     [](const JsonNode& v, UpdatePayload& r) {
       return assign_json(r.compressed_size,
                          read_json_optional<uint64_t>(v, read_json_uint<uint64_t>));
     }},
    {"sha256", true,
     [](const JsonNode& v, UpdatePayload& r) {
       return assign_json(r.sha256, read_json_string(v));
     }},
    {"exeSha256", true,
     [](const JsonNode& v, UpdatePayload& r) {
       return assign_json(r.exe_sha256, read_json_string(v));
     }},
};

Result<UpdatePayload> read_payload(const JsonNode& v) {
  return read_json_record<UpdatePayload>(v, "struct UpdatePayload", PAYLOAD_FIELDS, 5, {});
}

using SignatureField = JsonField<UpdateSignature>;
const SignatureField SIGNATURE_FIELDS[] = {
    {"alg", true,
     [](const JsonNode& v, UpdateSignature& r) { return assign_json(r.alg, read_json_string(v)); }},
    {"kid", true,
     [](const JsonNode& v, UpdateSignature& r) { return assign_json(r.kid, read_json_string(v)); }},
    {"sig", true,
     [](const JsonNode& v, UpdateSignature& r) { return assign_json(r.sig, read_json_string(v)); }},
};

Result<UpdateSignature> read_signature(const JsonNode& v) {
  return read_json_record<UpdateSignature>(v, "struct UpdateSignature", SIGNATURE_FIELDS, 3, {});
}

Result<void> read_optional_text(const JsonNode& v, std::optional<std::string>& field) {
  return assign_json(field, read_json_optional_string(v));
}

using ReleaseField = JsonField<UpdateRelease>;
const ReleaseField RELEASE_FIELDS[] = {
    {"version", true,
     [](const JsonNode& v, UpdateRelease& r) {
       return assign_json(r.version, read_json_string(v));
     }},
    {"build", true,
     [](const JsonNode& v, UpdateRelease& r) {
       return assign_json(r.build, read_json_uint<uint64_t>(v));
     }},
    {"url", true,
     [](const JsonNode& v, UpdateRelease& r) { return assign_json(r.url, read_json_string(v)); }},
    {"sha256", true,
     [](const JsonNode& v, UpdateRelease& r) {
       return assign_json(r.sha256, read_json_string(v));
     }},
    {"minimumSystemVersion", false,
     [](const JsonNode& v, UpdateRelease& r) {
       return read_optional_text(v, r.minimum_system_version);
     }},
    {"track", false,
     [](const JsonNode& v, UpdateRelease& r) { return read_optional_text(v, r.track); }},
    {"publishedAt", false,
     [](const JsonNode& v, UpdateRelease& r) { return read_optional_text(v, r.published_at); }},
    {"promotedAt", false,
     [](const JsonNode& v, UpdateRelease& r) { return read_optional_text(v, r.promoted_at); }},
    {"updateMode", false,
     [](const JsonNode& v, UpdateRelease& r) { return read_optional_text(v, r.update_mode); }},
    {"payload", false,
     [](const JsonNode& v, UpdateRelease& r) {
       return assign_json(r.payload, read_json_optional<UpdatePayload>(v, read_payload));
     }},
    {"signature", false,
     [](const JsonNode& v, UpdateRelease& r) {
       return assign_json(r.signature, read_json_optional<UpdateSignature>(v, read_signature));
     }},
    {"summary", false,
     [](const JsonNode& v, UpdateRelease& r) {
       return assign_json(r.summary, read_summary_map(v));
     }},
    {"changelog", false,
     [](const JsonNode& v, UpdateRelease& r) {
       return assign_json(r.changelog, read_changelog_map(v));
     }},
};

std::string lower_digest(std::string_view digest) { return ascii_lower(trim_unicode(digest)); }

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool ed25519_verify(const std::vector<uint8_t>& public_key, const std::vector<uint8_t>& signature,
                    std::string_view message) {
  // OpenSSL refuses a key that is no point of the curve and an S not below the group order, and
  // checks the equation without the cofactor, as RFC 8032 describes.
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!key || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Result<UpdateRelease> read_update_release(const JsonNode& node) {
  return read_json_record<UpdateRelease>(node, "struct UpdateRelease", RELEASE_FIELDS, 4, {});
}

Result<UpdateRelease> parse_update_release(std::string_view text) {
  return read_json_text(text, read_update_release, JsonRepeats::Refused);
}

Result<UpdateRelease> update_release_from_json(const nlohmann::json& value) {
  return read_json_value(value, read_update_release);
}

nlohmann::json update_release_to_json(const UpdateRelease& r) {
  using J = nlohmann::json;
  J o = J::object();
  o["version"] = r.version;
  o["build"] = r.build;
  o["url"] = r.url;
  o["sha256"] = r.sha256;
  o["minimumSystemVersion"] = optional_text_json<J>(r.minimum_system_version);
  o["track"] = optional_text_json<J>(r.track);
  o["publishedAt"] = optional_text_json<J>(r.published_at);
  o["promotedAt"] = optional_text_json<J>(r.promoted_at);
  o["updateMode"] = optional_text_json<J>(r.update_mode);
  if (r.payload) {
    const UpdatePayload& p = *r.payload;
    o["payload"] = J{{"url", p.url},
                     {"encoding", optional_text_json<J>(p.encoding)},
                     {"compressedSize", p.compressed_size ? J(*p.compressed_size) : J(nullptr)},
                     {"sha256", p.sha256},
                     {"exeSha256", p.exe_sha256}};
  } else {
    o["payload"] = nullptr;
  }
  if (r.signature) {
    o["signature"] =
        J{{"alg", r.signature->alg}, {"kid", r.signature->kid}, {"sig", r.signature->sig}};
  } else {
    o["signature"] = nullptr;
  }
  o["summary"] = sorted_object_json<J>(r.summary, [](const std::string& s) { return J(s); });
  o["changelog"] = changelog_map_to_json(r.changelog);
  return o;
}

bool is_installer_update(const UpdateRelease& release) {
  if (release.update_mode && ascii_iequals(*release.update_mode, "installer")) return true;
  return !release.payload;
}

std::string release_signed_text(const UpdateRelease& r) {
  std::string text = "v1\nwindows-x64\n";
  text += trim_unicode(r.version);
  text += '\n';
  text += std::to_string(r.build);
  text += '\n';
  text += lower_digest(r.sha256);
  text += '\n';
  if (r.payload) text += lower_digest(r.payload->sha256);
  text += '\n';
  if (r.payload) text += lower_digest(r.payload->exe_sha256);
  text += '\n';
  if (r.minimum_system_version) text += trim_unicode(*r.minimum_system_version);
  text += '\n';
  text += is_installer_update(r) ? "installer" : "in_place";
  return text;
}

bool verify_release_signature_with(const UpdateRelease& release, std::string_view kid,
                                   std::string_view public_key) {
  if (!release.signature) return false;
  const UpdateSignature& s = *release.signature;
  if (!ascii_iequals(s.alg, "ed25519")) return false;
  if (s.kid.size() != 2 || s.kid != kid) return false;

  const auto key = decode_base64(trim_unicode(public_key), Base64Form::StandardPadded);
  if (!key || key->size() != 32) return false;

  const std::string_view sig_text = trim_unicode(s.sig);
  auto sig = decode_base64(sig_text, Base64Form::UrlSafeUnpadded);
  if (!sig) sig = decode_base64(sig_text, Base64Form::StandardPadded);
  if (!sig || sig->size() != 64) return false;

  return ed25519_verify(*key, *sig, release_signed_text(release));
}

bool verify_release_signature(const UpdateRelease& release) {
  const UpdateKey& key = built_in_update_key();
  return verify_release_signature_with(release, key.kid, key.public_key);
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out += HEX[digest[i] >> 4];
    out += HEX[digest[i] & 0xF];
  }
  return out;
}

bool sha256_hex_matches(std::string_view bytes, std::string_view expected) {
  return ascii_iequals(sha256_hex(bytes), trim_unicode(expected));
}

std::optional<std::string> timestamp_date(const std::optional<std::string>& timestamp) {
  if (!timestamp) return std::nullopt;
  const std::string_view t = trim_unicode(*timestamp);
  if (t.size() < 10) return std::nullopt;
  for (size_t i = 0; i < 10; ++i) {
    const bool hyphen = i == 4 || i == 7;
    if (hyphen ? t[i] != '-' : !is_ascii_digit(t[i])) return std::nullopt;
  }
  return std::string(t.substr(0, 10));
}

}  // namespace bw
