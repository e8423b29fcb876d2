#pragma once
// Writing the installer bundle (installer_bundle.h describes the format): the release build's
// tool appends it to the installer, and tests build bundles of every shape with the pieces.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/digest.h"
#include "base/result.h"

namespace bw {

// One entry: the content's SHA-256, the gzip length and the gzip member.
std::string bundle_entry(std::string_view digest, std::string_view gzip_member);
std::string bundle_entry_of(std::string_view content);

// The payload: version length, version and the entries as given.
std::string bundle_payload(std::string_view version, std::string_view entries);

// The 56-byte trailer.
std::string bundle_trailer(uint64_t payload_offset, uint64_t payload_length, const Sha256& digest);

struct BundleFiles {
  std::string version;
  std::string main_exe;
  std::string notices;
  std::string uninstaller_exe;
};

// `setup_image` with the bundle of `files` appended right behind it. Refuses what the installer
// would refuse: a version of 0 or more than 64 bytes or not UTF-8, an entry over 64 MiB.
Result<std::string> append_bundle(std::string_view setup_image, const BundleFiles& files);

}  // namespace bw
