#include "setup/installer_bundle.h"

#include <cstring>
#include <optional>

#include "base/digest.h"
#include "base/gzip.h"
#include "base/text.h"

namespace bw {

namespace {

uint64_t read_le(std::string_view bytes, size_t at, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) {
    v |= uint64_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return v;
}

bool digest_equals(std::string_view bytes, std::string_view expected) {
  const Sha256 got = sha256_of(bytes);
  return expected.size() == got.size() && std::memcmp(got.data(), expected.data(), got.size()) == 0;
}

BundleError corrupt(std::string what) { return {BundleError::Kind::Corrupt, std::move(what)}; }

// Where the trailer ends: the first end position, from the scan end downwards, whose last eight
// bytes are the magic.
std::optional<size_t> find_trailer_end(std::string_view image) {
  const size_t scan_end = bundle_scan_end(image);
  if (scan_end < BUNDLE_TRAILER_SIZE) return std::nullopt;
  const size_t lowest = scan_end >= BUNDLE_TRAILER_SIZE + BUNDLE_TRAILER_SLACK
                            ? scan_end - BUNDLE_TRAILER_SLACK
                            : BUNDLE_TRAILER_SIZE;
  for (size_t end = scan_end; end >= lowest; --end) {
    if (image.substr(end - BUNDLE_MAGIC.size(), BUNDLE_MAGIC.size()) == BUNDLE_MAGIC) return end;
  }
  return std::nullopt;
}

}  // namespace

size_t bundle_scan_end(std::string_view image) {
  const size_t length = image.size();
  if (length < 256 || image.substr(0, 2) != "MZ") return length;
  const uint64_t h = read_le(image, 60, 4);
  if (h + 176 > length) return length;
  if (image.substr(h, 4) != std::string_view("PE\0\0", 4)) return length;
  if (read_le(image, h + 24, 2) != 0x20B) return length;
  const uint64_t offset = read_le(image, h + 168, 4);
  const uint64_t size = read_le(image, h + 172, 4);
  if (offset < BUNDLE_TRAILER_SIZE || size == 0) return length;
  return static_cast<size_t>(std::min<uint64_t>(offset, length));
}

bool has_bundle_magic(std::string_view image) { return find_trailer_end(image).has_value(); }

BundleRead<std::string> read_bundle_version(std::string_view payload, size_t& cursor,
                                            size_t length) {
  if (cursor > payload.size() || payload.size() - cursor < length) return corrupt("版本号内容");
  std::string bytes(payload.substr(cursor, length));
  cursor += length;
  return bytes;
}

BundleRead<std::string> read_bundle_entry(std::string_view payload, size_t& cursor,
                                          std::string_view name) {
  const auto left = [&] { return payload.size() - cursor; };
  if (left() < 32) return corrupt(std::string(name));
  const std::string_view digest = payload.substr(cursor, 32);
  cursor += 32;
  if (left() < 4) return corrupt(std::string(name));
  const uint64_t gzip_length = read_le(payload, cursor, 4);
  cursor += 4;
  if (left() < gzip_length) return corrupt(std::string(name));
  Gunzipped content = gunzip_limited(payload.substr(cursor, gzip_length), MAX_BUNDLE_ENTRY_SIZE);
  if (content.status == GunzipStatus::Corrupt) {
    return BundleError{BundleError::Kind::DecompressFailed, std::string(name)};
  }
  if (content.status == GunzipStatus::TooLarge) return BundleError{BundleError::Kind::TooLarge, {}};
  cursor += gzip_length;
  if (!digest_equals(content.bytes, digest)) {
    return BundleError{BundleError::Kind::DigestMismatch, std::string(name)};
  }
  return std::move(content.bytes);
}

BundleRead<InstallerBundle> find_bundle(std::string_view image) {
  const std::optional<size_t> trailer_end = find_trailer_end(image);
  if (!trailer_end) return BundleError{BundleError::Kind::Missing, {}};
  const size_t trailer_start = *trailer_end - BUNDLE_TRAILER_SIZE;
  const uint64_t offset = read_le(image, trailer_start, 8);
  const uint64_t length = read_le(image, trailer_start + 8, 8);
  const std::string_view payload_digest = image.substr(trailer_start + 16, 32);
  if (offset + length < offset) return corrupt("payload 长度溢出");
  if (offset + length > trailer_start) return corrupt("payload 越界");
  const std::string_view payload = image.substr(offset, length);
  if (!digest_equals(payload, payload_digest)) {
    return BundleError{BundleError::Kind::DigestMismatch, "payload 整体"};
  }
  if (payload.size() < 4) return corrupt("版本号长度");
  const uint64_t version_length = read_le(payload, 0, 4);
  if (version_length == 0 || version_length > BUNDLE_MAX_VERSION_LENGTH) {
    return corrupt("版本号非法");
  }
  size_t cursor = 4;
  InstallerBundle bundle;
  auto version = read_bundle_version(payload, cursor, version_length);
  if (auto* e = std::get_if<BundleError>(&version)) return *e;
  bundle.version = std::move(std::get<std::string>(version));
  if (!is_valid_utf8(bundle.version)) return corrupt("版本号编码");
  std::string* const contents[] = {&bundle.main_exe, &bundle.notices, &bundle.uninstaller_exe};
  const char* const names[] = {MAIN_EXE_NAME, NOTICES_NAME, UNINSTALLER_NAME};
  for (size_t i = 0; i < 3; ++i) {
    auto entry = read_bundle_entry(payload, cursor, names[i]);
    if (auto* e = std::get_if<BundleError>(&entry)) return *e;
    *contents[i] = std::move(std::get<std::string>(entry));
  }
  if (cursor != payload.size()) return corrupt("尾部冗余字节");
  return bundle;
}

std::string bundle_error_message(const BundleError& error) {
  switch (error.kind) {
    case BundleError::Kind::Missing:
      return "安装程序已损坏（未找到安装载荷，下载可能不完整）";
    case BundleError::Kind::Corrupt:
      return "安装包结构损坏（" + error.what + "）";
    case BundleError::Kind::DigestMismatch:
      return "安装包完整性校验失败（" + error.what + " SHA-256 不匹配）";
    case BundleError::Kind::DecompressFailed:
      return "解压安装文件失败（" + error.what + "）";
    case BundleError::Kind::TooLarge:
      return "安装载荷超出安全体积上限";
  }
  return {};
}

std::vector<CarriedFile> carried_files(const InstallerBundle& bundle) {
  return {{MAIN_EXE_NAME, bundle.main_exe},
          {NOTICES_NAME, bundle.notices},
          {UNINSTALLER_NAME, bundle.uninstaller_exe}};
}

}  // namespace bw
