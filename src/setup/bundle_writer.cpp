#include "setup/bundle_writer.h"

#include "base/gzip.h"
#include "base/text.h"
#include "setup/installer_bundle.h"

namespace bw {

namespace {

void append_le(std::string& out, uint64_t v, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string_view digest_bytes(const Sha256& d) {
  return {reinterpret_cast<const char*>(d.data()), d.size()};
}

}  // namespace

std::string bundle_entry(std::string_view digest, std::string_view gzip_member) {
  std::string out(digest);
  append_le(out, gzip_member.size(), 4);
  out += gzip_member;
  return out;
}

std::string bundle_entry_of(std::string_view content) {
  return bundle_entry(digest_bytes(sha256_of(content)), gzip_bytes(content));
}

std::string bundle_payload(std::string_view version, std::string_view entries) {
  std::string out;
  append_le(out, version.size(), 4);
  out += version;
  out += entries;
  return out;
}

std::string bundle_trailer(uint64_t payload_offset, uint64_t payload_length, const Sha256& digest) {
  std::string out;
  append_le(out, payload_offset, 8);
  append_le(out, payload_length, 8);
  out += digest_bytes(digest);
  out += BUNDLE_MAGIC;
  return out;
}

Result<std::string> append_bundle(std::string_view setup_image, const BundleFiles& files) {
  if (files.version.empty() || files.version.size() > BUNDLE_MAX_VERSION_LENGTH ||
      !is_valid_utf8(files.version)) {
    return Err("版本号必须是 1 到 64 字节的 UTF-8 文本：" + lossy_utf8(files.version));
  }
  const std::pair<const char*, const std::string*> entries[] = {
      {MAIN_EXE_NAME, &files.main_exe},
      {NOTICES_NAME, &files.notices},
      {UNINSTALLER_NAME, &files.uninstaller_exe}};
  std::string packed;
  for (const auto& [name, content] : entries) {
    if (content->size() > MAX_BUNDLE_ENTRY_SIZE) {
      return Err(std::string(name) + " 有 " + std::to_string(content->size()) +
                 " 字节，超过安装包每个文件 64 MiB 的上限（发布构建应先去掉调试信息）");
    }
    packed += bundle_entry_of(*content);
  }
  const std::string payload = bundle_payload(files.version, packed);
  std::string out(setup_image);
  const uint64_t offset = out.size();
  out += payload;
  out += bundle_trailer(offset, payload.size(), sha256_of(payload));
  return out;
}

}  // namespace bw
