#pragma once
// The release manifest of an update track ("win-latest.json", "win-fast.json"): the newest
// release, its in-place payload and its Ed25519 signature, read and written exactly; the text the
// signature covers and its check; and the small pure helpers the updater applies to a release.
// Nothing here keeps state or touches files; any thread may call it.
//
// Reading follows the changelog feed's rules (unknown keys skipped, any key given twice refused,
// null only where a value is optional, exact types, the array form), with `summary` and
// `changelog` refusing null. An invalid payload or signature invalidates the whole release.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "updater/changelog.h"

namespace bw {

struct UpdatePayload {
  std::string url;                      // required
  std::optional<std::string> encoding;  // "gzip" (also when absent) or "none"
  std::optional<uint64_t> compressed_size;
  std::string sha256;      // required: of the payload file as served
  std::string exe_sha256;  // required: of the executable after decoding

  bool operator==(const UpdatePayload&) const = default;
};

struct UpdateSignature {
  std::string alg;  // "ed25519", any ASCII case
  std::string kid;  // must equal the built-in key id
  std::string sig;  // 64 bytes: URL-safe base64 unpadded, or standard base64 padded

  bool operator==(const UpdateSignature&) const = default;
};

struct UpdateRelease {
  std::string version;  // required
  uint64_t build = 0;   // required
  std::string url;      // required: the setup program
  std::string sha256;   // required: of the setup program
  std::optional<std::string> minimum_system_version;
  std::optional<std::string> track;
  std::optional<std::string> published_at;
  std::optional<std::string> promoted_at;
  std::optional<std::string> update_mode;
  std::optional<UpdatePayload> payload;  // none: the installer route
  std::optional<UpdateSignature> signature;
  SummaryMap summary;
  ChangelogMap changelog;

  bool operator==(const UpdateRelease&) const = default;
};

// A manifest's text (only white space around the one value, no byte-order mark), a value parsed
// elsewhere (a result message), or a node; the error is the reader's text of the first fault.
Result<UpdateRelease> parse_update_release(std::string_view text);
Result<UpdateRelease> update_release_from_json(const nlohmann::json& value);
Result<UpdateRelease> read_update_release(const JsonNode& node);

// All thirteen keys, absent values as null; a payload with all five keys. Reading the value back
// gives an equal record.
nlohmann::json update_release_to_json(const UpdateRelease& release);

// True when `updateMode` is exactly "installer" in any ASCII case (no trimming), else when the
// release has no payload.
bool is_installer_update(const UpdateRelease& release);

// The nine lines the signature covers, joined by line feeds with none at the end: "v1",
// "windows-x64", the trimmed version, the build, the lower-cased digests of the setup program,
// the payload and the executable (empty without a payload), the trimmed minimum system version
// (empty when absent) and "installer" or "in_place". The platform line is the manifests' own
// format, whatever platform reads them.
std::string release_signed_text(const UpdateRelease& release);

// True only when the release carries a valid Ed25519 signature (RFC 8032, S below the group
// order) of its signed text, made with the key `kid` names: `alg` "ed25519" in any case,
// `kid` equal byte for byte, `public_key` 32 bytes of padded standard base64 (white space around
// it ignored), `sig` 64 bytes trimmed of white space, URL-safe unpadded or else standard padded.
// Every fault, an empty key included, gives false.
bool verify_release_signature_with(const UpdateRelease& release, std::string_view kid,
                                   std::string_view public_key);
// The same under the key the build was configured with.
bool verify_release_signature(const UpdateRelease& release);

// The SHA-256 of `bytes` in lower-case hexadecimal.
std::string sha256_hex(std::string_view bytes);
// True when the digest of `bytes` equals `expected` trimmed of white space, in any ASCII case.
bool sha256_hex_matches(std::string_view bytes, std::string_view expected);

// The "YYYY-MM-DD" that begins a timestamp (trimmed first), digits not checked as a calendar
// date; none for no input or any other start.
std::optional<std::string> timestamp_date(const std::optional<std::string>& timestamp);

}  // namespace bw
