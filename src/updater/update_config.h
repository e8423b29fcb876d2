#pragma once
// What the build sets for updates (cmake/parts/services.cmake): the key that signs the release
// manifests and the host that serves them. A build without a key offers no updates.

#include <string>

namespace bw {

struct UpdateKey {
  std::string kid;         // the key id, 2 ASCII characters; empty when the build set none
  std::string public_key;  // the Ed25519 public key, 44 characters of padded standard base64
};

const UpdateKey& built_in_update_key();

// Host of the update manifests, changelog feeds and downloads, without scheme; empty when the
// build names none.
const std::string& update_download_host();

}  // namespace bw
