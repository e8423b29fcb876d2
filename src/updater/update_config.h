#pragma once
// What the build sets for updates (cmake/parts/services.cmake): the key that signs the release
// manifests and the host that serves them. A build without either offers no updates.

#include <string>

namespace bw {

struct UpdateKey {
  std::string kid;         // the key id, 2 ASCII characters; empty when the build set none
  std::string public_key;  // the Ed25519 public key, 44 characters of padded standard base64
};

const UpdateKey& built_in_update_key();

// "https://" and the host of the update manifests, release notes and downloads, no trailing
// "/" (download_base_url of base/service_urls.h, a test override included); empty when the build
// names none.
const std::string& update_download_url();

// The host alone (no scheme, port or path), which a download's address must name; empty when
// there is none.
const std::string& update_download_host();

// Both a download host and a key: the build offers updates.
bool updates_offered_by_build();

}  // namespace bw
