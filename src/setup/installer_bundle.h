#pragma once
// The installer bundle: the three files an install puts down, appended to the installer's own
// file. The bundle ends in a 56-byte trailer (payload offset and length, the payload's SHA-256,
// the magic "BWSETUP1") that ends at most 16 bytes before the scan end: the file's end, or in a
// signed PE32+ file the start of its certificate table. The payload holds the version text and
// three entries (SHA-256 of the content, gzip length, one gzip member), whose order names them.
// All integers are little-endian. A copy of the installer without a bundle is the uninstaller.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/install_files.h"

namespace bw {

inline constexpr std::string_view BUNDLE_MAGIC = "BWSETUP1";
inline constexpr size_t BUNDLE_TRAILER_SIZE = 56;
// How far before the scan end the trailer may end.
inline constexpr size_t BUNDLE_TRAILER_SLACK = 16;
inline constexpr size_t BUNDLE_MAX_VERSION_LENGTH = 64;
// The largest inflated content of one entry: 64 MiB.
inline constexpr size_t MAX_BUNDLE_ENTRY_SIZE = 64 * 1024 * 1024;
// The largest installer read whole: its own program, at most one of the program's own files, and
// a bundle of three entries, each no larger compressed than inflated (and a little framing).
inline constexpr uint64_t INSTALLER_IMAGE_MAX_BYTES =
    MAX_OWN_FILE_SIZE + 3 * (uint64_t(MAX_BUNDLE_ENTRY_SIZE) + (1u << 20));

// The entries in bundle order are MAIN_EXE_NAME, NOTICES_NAME and UNINSTALLER_NAME, the names
// they are installed as.

struct InstallerBundle {
  std::string version;
  std::string main_exe;
  std::string notices;
  std::string uninstaller_exe;
};

// The three files under their installed names, for judging what is ours.
std::vector<CarriedFile> carried_files(const InstallerBundle& bundle);

struct BundleError {
  enum class Kind : uint8_t { Missing, Corrupt, DigestMismatch, DecompressFailed, TooLarge };
  Kind kind = Kind::Missing;
  // Corrupt and DigestMismatch: what was damaged; DecompressFailed: the entry's file name.
  std::string what;

  bool operator==(const BundleError&) const = default;
};

// A value of the reader, or why there is none.
template <class T>
using BundleRead = std::variant<T, BundleError>;

// The position before which the bundle lies: the certificate table's offset of a PE32+ file
// that has one (offset at least 56, size not 0, within the file), else the file's length.
size_t bundle_scan_end(std::string_view image);

// Whether the magic of a trailer is in its place; verifies nothing else.
bool has_bundle_magic(std::string_view image);

// Locates and fully verifies the bundle.
BundleRead<InstallerBundle> find_bundle(std::string_view image);

// `length` bytes of the payload at `cursor`, which moves past them.
BundleRead<std::string> read_bundle_version(std::string_view payload, size_t& cursor,
                                            size_t length);

// The verified content of the entry at `cursor`, which moves past it; `name` names the entry in
// errors.
BundleRead<std::string> read_bundle_entry(std::string_view payload, size_t& cursor,
                                          std::string_view name);

// The failure text an install reports.
std::string bundle_error_message(const BundleError& error);

}  // namespace bw
