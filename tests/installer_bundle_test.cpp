// The installer bundle read from the installer's own bytes: where the trailer may lie (also in a
// signed PE32+ file), the payload's bounds and digest, the version, the three entries with their
// digests and size limit, and the failure texts. Bundles are made in memory with the writer the
// release step uses.

#include "setup/installer_bundle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/gzip.h"
#include "setup/bundle_writer.h"

namespace bw {
namespace {

// The installer's own code in front of the bundle: an ELF header and some bytes.
const std::string SETUP = std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(300, 'c');

std::string digest_text(const Sha256& d) { return {reinterpret_cast<const char*>(d.data()), 32}; }

std::string entries(const std::string& exe, const std::string& notices, const std::string& un) {
  return bundle_entry_of(exe) + bundle_entry_of(notices) + bundle_entry_of(un);
}

// SETUP, the payload, the trailer and `after` bytes behind it; the trailer's fields can be forged.
struct Image {
  std::string payload = bundle_payload("1.7.1", entries("program", "notices", "uninstaller"));
  std::optional<uint64_t> offset, length;
  std::optional<Sha256> digest;
  size_t after = 0;

  std::string bytes() const {
    std::string out = SETUP + payload;
    out += bundle_trailer(offset.value_or(SETUP.size()), length.value_or(payload.size()),
                          digest.value_or(sha256_of(payload)));
    return out + std::string(after, '\0');
  }
};

BundleError error_of(const std::string& image) {
  auto read = find_bundle(image);
  if (auto* e = std::get_if<BundleError>(&read)) return *e;
  return BundleError{BundleError::Kind::Missing, "(no error: the bundle was read)"};
}

BundleError corrupt(const char* what) { return {BundleError::Kind::Corrupt, what}; }
BundleError mismatch(const char* what) { return {BundleError::Kind::DigestMismatch, what}; }

TEST(InstallerBundle, ReadsBackWhatTheReleaseStepAppends) {
  BundleFiles files{"1.7.1", std::string(100000, 'p') + "end", "Notices\n", "uninstaller"};
  auto image = append_bundle(SETUP, files);
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->substr(0, SETUP.size()), SETUP);
  EXPECT_TRUE(has_bundle_magic(*image));
  auto read = find_bundle(*image);
  ASSERT_TRUE(std::holds_alternative<InstallerBundle>(read));
  const InstallerBundle& b = std::get<InstallerBundle>(read);
  EXPECT_EQ(b.version, "1.7.1");
  EXPECT_EQ(b.main_exe, files.main_exe);
  EXPECT_EQ(b.notices, files.notices);
  EXPECT_EQ(b.uninstaller_exe, files.uninstaller_exe);

  // The uninstaller is the installer without a bundle.
  EXPECT_FALSE(has_bundle_magic(SETUP));
  EXPECT_EQ(error_of(SETUP), BundleError{});

  // The writer refuses what the reader would.
  EXPECT_FALSE(append_bundle(SETUP, {"", "p", "n", "u"}).ok());
  EXPECT_FALSE(append_bundle(SETUP, {std::string(65, '1'), "p", "n", "u"}).ok());
  EXPECT_FALSE(append_bundle(SETUP, {"\xff", "p", "n", "u"}).ok());
}

TEST(InstallerBundle, TrailerEndsAtMost16BytesBeforeTheScanEnd) {
  EXPECT_EQ(error_of(std::string(55, 'x')), BundleError{});
  EXPECT_EQ(error_of(std::string(BUNDLE_MAGIC)), BundleError{});
  for (size_t after : {0, 1, 16}) {
    Image image;
    image.after = after;
    EXPECT_TRUE(std::holds_alternative<InstallerBundle>(find_bundle(image.bytes()))) << after;
  }
  Image seventeen;
  seventeen.after = 17;
  EXPECT_FALSE(has_bundle_magic(seventeen.bytes()));
  EXPECT_EQ(error_of(seventeen.bytes()), BundleError{});
}

// A signed PE32+ file: MZ, the PE header at 64, the certificate table's entry at h + 168.
std::string signed_pe(const std::string& bundle, uint32_t cert_offset, uint32_t cert_size,
                      size_t cert_bytes) {
  std::string out(256, '\0');
  out[0] = 'M';
  out[1] = 'Z';
  out[60] = 64;
  out.replace(64, 4, std::string("PE\0\0", 4));
  out[64 + 24] = 0x0B;
  out[64 + 25] = 0x02;
  for (int i = 0; i < 4; ++i) {
    out[64 + 168 + i] = static_cast<char>((cert_offset >> (8 * i)) & 0xFF);
    out[64 + 172 + i] = static_cast<char>((cert_size >> (8 * i)) & 0xFF);
  }
  return out + bundle + std::string(cert_bytes, 'S');
}

TEST(InstallerBundle, InASignedPeFileTheSearchStartsAtTheCertificateTable) {
  // The bundle as the release step would place it in a PE file: right after the 256 header bytes.
  const std::string payload = bundle_payload("2.0.0", entries("p", "n", "u"));
  const std::string bundle = payload + bundle_trailer(256, payload.size(), sha256_of(payload));
  const uint32_t table = static_cast<uint32_t>(256 + bundle.size());
  struct Case {
    const char* name;
    uint32_t cert_offset, cert_size;
    bool found;
  };
  const Case cases[] = {
      {"certificate table after the bundle", table, 100, true},
      {"table entry of size 0: the file's end counts", table, 0, false},
      {"table offset below 56: the file's end counts", 40, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = signed_pe(bundle, c.cert_offset, c.cert_size, 100);
    EXPECT_EQ(bundle_scan_end(image), c.found ? table : image.size());
    EXPECT_EQ(has_bundle_magic(image), c.found);
  }
  // A table offset past the file's end is cut to it.
  EXPECT_EQ(bundle_scan_end(signed_pe(bundle, 1u << 30, 8, 0)), 256 + bundle.size());
}

TEST(InstallerBundle, PayloadBoundsDigestAndVersion) {
  struct Case {
    const char* name;
    Image image;
    std::optional<BundleError> error;  // none: read
  };
  const auto with_payload = [](std::string payload) {
    Image i;
    i.payload = std::move(payload);
    return i;
  };
  const std::string three = entries("p", "n", "u");
  Image overflow;
  overflow.offset = UINT64_MAX - 4;
  Image past_trailer;
  past_trailer.length = past_trailer.payload.size() + 1;
  Image wrong_digest = with_payload("\x01\0\0\0");  // damaged too: the digest is checked first
  wrong_digest.digest = sha256_of("other");
  const Case cases[] = {
      {"offset + length overflows", overflow, corrupt("payload 长度溢出")},
      {"payload runs into the trailer", past_trailer, corrupt("payload 越界")},
      {"payload digest", wrong_digest, mismatch("payload 整体")},
      {"payload of 3 bytes", with_payload("abc"), corrupt("版本号长度")},
      {"version of 0 bytes", with_payload(bundle_payload("", three)), corrupt("版本号非法")},
      {"version of 1 byte", with_payload(bundle_payload("1", three)), std::nullopt},
      {"version of 64 bytes", with_payload(bundle_payload(std::string(64, '9'), three)),
       std::nullopt},
      {"version of 65 bytes", with_payload(bundle_payload(std::string(65, '9'), three)),
       corrupt("版本号非法")},
      {"version past the payload", with_payload(std::string("\x08\0\0\0" "1.7", 7)),
       corrupt("版本号内容")},
      {"version not UTF-8", with_payload(bundle_payload("1.\xc3", three)), corrupt("版本号编码")},
      {"a byte after the third entry", with_payload(bundle_payload("1", three + "x")),
       corrupt("尾部冗余字节")},
      {"no third entry",
       with_payload(bundle_payload("1", bundle_entry_of("p") + bundle_entry_of("n"))),
       corrupt("brindlewick-uninstall")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = c.image.bytes();
    EXPECT_TRUE(has_bundle_magic(image));
    if (c.error) {
      EXPECT_EQ(error_of(image), *c.error);
    } else {
      EXPECT_TRUE(std::holds_alternative<InstallerBundle>(find_bundle(image)));
    }
  }
}

TEST(InstallerBundle, EntriesAreInflatedWithinTheirLimitAndChecked) {
  const std::string zeros(MAX_BUNDLE_ENTRY_SIZE, '\0');
  const std::string zeros_gz = gzip_bytes(zeros);
  const std::string one_more_gz = gzip_bytes(zeros + '\0');
  const std::string good_n = bundle_entry_of("n");
  struct Case {
    const char* name;
    std::string entries;
    std::optional<BundleError> error;
  };
  const Case cases[] = {
      {"an entry of exactly 64 MiB",
       bundle_entry(digest_text(sha256_of(zeros)), zeros_gz) + good_n + bundle_entry_of("u"),
       std::nullopt},
      {"an entry of 64 MiB and one byte",
       bundle_entry(digest_text(sha256_of(zeros + '\0')), one_more_gz) + good_n +
           bundle_entry_of("u"),
       BundleError{BundleError::Kind::TooLarge, ""}},
      {"notices whose content differs from their digest",
       bundle_entry_of("p") + bundle_entry(digest_text(sha256_of("other")), gzip_bytes("n")) +
           bundle_entry_of("u"),
       mismatch("ThirdPartyNotices.txt")},
      {"damaged gzip data",
       bundle_entry_of("p") + good_n + bundle_entry(digest_text(sha256_of("u")), "not gzip"),
       BundleError{BundleError::Kind::DecompressFailed, "brindlewick-uninstall"}},
      {"gzip member cut short",
       bundle_entry(digest_text(sha256_of("pp")), gzip_bytes("pp").substr(0, 12)) + good_n +
           bundle_entry_of("u"),
       BundleError{BundleError::Kind::DecompressFailed, "brindlewick"}},
      {"digest cut short", std::string(20, 'd'), corrupt("brindlewick")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    image.payload = bundle_payload("1", c.entries);
    if (c.error) {
      EXPECT_EQ(error_of(image.bytes()), *c.error);
    } else {
      EXPECT_TRUE(std::holds_alternative<InstallerBundle>(find_bundle(image.bytes())));
    }
  }

  // An entry whose gzip length runs past the payload.
  std::string entry = bundle_entry_of("u");
  entry[32 + 3] = 0x7F;
  size_t cursor = 0;
  EXPECT_EQ(std::get<BundleError>(read_bundle_entry(entry, cursor, "brindlewick-uninstall")),
            corrupt("brindlewick-uninstall"));
}

TEST(InstallerBundle, FailureTexts) {
  const std::pair<BundleError, const char*> cases[] = {
      {{BundleError::Kind::Missing, ""}, "安装程序已损坏（未找到安装载荷，下载可能不完整）"},
      {corrupt("payload 越界"), "安装包结构损坏（payload 越界）"},
      {mismatch("ThirdPartyNotices.txt"),
       "安装包完整性校验失败（ThirdPartyNotices.txt SHA-256 不匹配）"},
      {{BundleError::Kind::DecompressFailed, "brindlewick"}, "解压安装文件失败（brindlewick）"},
      {{BundleError::Kind::TooLarge, ""}, "安装载荷超出安全体积上限"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(bundle_error_message(error), text);
}

}  // namespace
}  // namespace bw
