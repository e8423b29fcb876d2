#include "updater/update_release.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/text.h"
#include "support/update_signer.h"
#include "updater/base64.h"
#include "updater/update_config.h"
#include "updater/version.h"

namespace bw {
namespace {

constexpr const char* SETUP_SHA =
    "8fb6d5f37e8055ce720bd0b1d56587f88c0071f285966ba17e72b2b12672aa73";
constexpr const char* PAYLOAD_SHA =
    "239f59ed55e737c77147cf55ad0c1b030b6d7ee748a7426952f9b852d5a935e5";
constexpr const char* EXE_SHA = "9095bdb859308b62acf04036ffd4adfe366d7f737d276eb6c46ae434f3816c9b";

// The four required keys, then `rest` (which starts with a comma when not empty).
std::string manifest(const std::string& rest = "") {
  return R"({"version":"1.8.0","build":120,"url":"https://dl.example/setup","sha256":"s")" + rest +
         "}";
}

UpdateRelease minimal_release() {
  UpdateRelease r;
  r.version = "1.8.0";
  r.build = 120;
  r.url = "https://dl.example/setup";
  r.sha256 = "s";
  return r;
}

UpdateRelease full_release() {
  UpdateRelease r;
  r.version = "1.8.0";
  r.build = 120;
  r.url = "https://dl.example/setup";
  r.sha256 = SETUP_SHA;
  r.minimum_system_version = "10.0.19041";
  r.track = "stable";
  r.published_at = "2026-03-01T08:00:00Z";
  r.payload = UpdatePayload{"https://dl.example/app.gz", "gzip", 123, PAYLOAD_SHA, EXE_SHA};
  r.summary = {{"en", "Faster starts"}, {"de", "Schneller"}};
  r.changelog["en"] = {"Hello", {{"added", "ordered", {"One", "Two"}}}};
  return r;
}

TEST(UpdateRelease, ReadsTheManifestAndEveryNestedRecord) {
  const auto r = parse_update_release(R"(
    {"version":"1.8.0","build":120,"url":"https://dl.example/setup",
     "sha256":"8fb6d5f37e8055ce720bd0b1d56587f88c0071f285966ba17e72b2b12672aa73",
     "minimumSystemVersion":"10.0.19041","track":"stable","publishedAt":"2026-03-01T08:00:00Z",
     "promotedAt":null,"updateMode":null,
     "payload":{"url":"https://dl.example/app.gz","encoding":"gzip","compressedSize":123,
       "sha256":"239f59ed55e737c77147cf55ad0c1b030b6d7ee748a7426952f9b852d5a935e5",
       "exeSha256":"9095bdb859308b62acf04036ffd4adfe366d7f737d276eb6c46ae434f3816c9b"},
     "signature":null,"summary":{"en":"Faster starts","de":"Schneller"},
     "changelog":{"en":{"lead":"Hello","sections":[
       {"kind":"added","style":"ordered","items":["One","Two"]}]}}}
  )");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, full_release());
}

// Each text against the release it must read as, or none when it must be refused.
TEST(UpdateRelease, ReadingRules) {
  UpdateRelease zero_build = minimal_release();
  zero_build.build = 0;
  UpdateRelease max_build = minimal_release();
  max_build.build = UINT64_MAX;
  UpdateRelease with_payload = minimal_release();
  with_payload.payload = UpdatePayload{"p", std::nullopt, std::nullopt, "a", "b"};
  UpdateRelease with_signature = minimal_release();
  with_signature.signature = UpdateSignature{"ed25519", "k1", "s"};
  UpdateRelease every_optional = minimal_release();
  every_optional.minimum_system_version = "10";
  every_optional.track = "fast";
  every_optional.published_at = "p";
  every_optional.promoted_at = "q";
  every_optional.update_mode = "installer";
  every_optional.payload = with_payload.payload;
  every_optional.signature = with_signature.signature;
  every_optional.summary = {{"en", "x"}};
  every_optional.changelog["en"] = {};

  struct Case {
    const char* what;
    std::string text;
    std::optional<UpdateRelease> want;
  };
  const Case cases[] = {
      {"required keys only", manifest(), minimal_release()},
      {"build 0", R"({"version":"1.8.0","build":0,"url":"https://dl.example/setup","sha256":"s"})",
       zero_build},
      {"build at the top of u64",
       R"({"version":"1.8.0","build":18446744073709551615,"url":"https://dl.example/setup",)"
       R"("sha256":"s"})",
       max_build},
      {"payload null", manifest(R"(,"payload":null)"), minimal_release()},
      {"nulls for every optional value",
       manifest(R"(,"minimumSystemVersion":null,"track":null,"publishedAt":null,)"
                R"("promotedAt":null,"updateMode":null,"signature":null)"),
       minimal_release()},
      {"extra keys at the top", manifest(R"(,"extra":{"a":[1,{"b":null}]},"z":null)"),
       minimal_release()},
      {"extra key in payload",
       manifest(R"(,"payload":{"url":"p","sha256":"a","exeSha256":"b","size":1})"), with_payload},
      {"extra key in signature",
       manifest(R"(,"signature":{"alg":"ed25519","kid":"k1","sig":"s","note":[]})"),
       with_signature},
      {"array form with the required values", R"(["1.8.0",120,"https://dl.example/setup","s"])",
       minimal_release()},
      {"array form complete",
       R"(["1.8.0",120,"https://dl.example/setup","s","10","fast","p","q","installer",)"
       R"(["p",null,null,"a","b"],["ed25519","k1","s"],{"en":"x"},{"en":[]}])",
       every_optional},
      {"array form one short", R"(["1.8.0",120,"https://dl.example/setup"])", std::nullopt},
      {"array form one too long",
       R"(["1.8.0",120,"u","s",null,null,null,null,null,null,null,{},{},0])", std::nullopt},
      {"payload array form short", manifest(R"(,"payload":["p",null,null,"a"])"), std::nullopt},
      {"build missing", R"({"version":"1.8.0","url":"u","sha256":"s"})", std::nullopt},
      {"build a string", R"({"version":"1.8.0","build":"120","url":"u","sha256":"s"})",
       std::nullopt},
      {"build fractional", R"({"version":"1.8.0","build":120.5,"url":"u","sha256":"s"})",
       std::nullopt},
      {"build written with exponent", R"({"version":"1.8.0","build":1.2e2,"url":"u","sha256":"s"})",
       std::nullopt},
      {"build negative", R"({"version":"1.8.0","build":-1,"url":"u","sha256":"s"})", std::nullopt},
      {"build above u64",
       R"({"version":"1.8.0","build":18446744073709551616,"url":"u","sha256":"s"})", std::nullopt},
      {"build null", R"({"version":"1.8.0","build":null,"url":"u","sha256":"s"})", std::nullopt},
      {"version null", R"({"version":null,"build":1,"url":"u","sha256":"s"})", std::nullopt},
      {"sha256 a number", R"({"version":"1","build":1,"url":"u","sha256":5})", std::nullopt},
      {"summary null", manifest(R"(,"summary":null)"), std::nullopt},
      {"changelog null", manifest(R"(,"changelog":null)"), std::nullopt},
      {"summary text null", manifest(R"(,"summary":{"en":null})"), std::nullopt},
      {"payload without exeSha256", manifest(R"(,"payload":{"url":"p","sha256":"a"})"),
       std::nullopt},
      {"payload compressedSize negative",
       manifest(R"(,"payload":{"url":"p","compressedSize":-1,"sha256":"a","exeSha256":"b"})"),
       std::nullopt},
      {"signature without sig", manifest(R"(,"signature":{"alg":"ed25519","kid":"k1"})"),
       std::nullopt},
      {"bad section inside changelog",
       manifest(R"(,"changelog":{"en":{"sections":[{"items":[1]}]}})"), std::nullopt},
      {"known key twice", manifest(R"(,"build":121)"), std::nullopt},
      {"unknown key twice", manifest(R"(,"x":1,"x":1)"), std::nullopt},
      {"key twice inside summary", manifest(R"(,"summary":{"en":"a","en":"a"})"), std::nullopt},
      {"key twice inside payload",
       manifest(R"(,"payload":{"url":"p","url":"p","sha256":"a","exeSha256":"b"})"), std::nullopt},
      {"key twice inside an unknown value", manifest(R"(,"x":{"a":1,"a":2})"), std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF" + manifest(), std::nullopt},
      {"trailing text", manifest() + " x", std::nullopt},
      {"second value", manifest() + manifest(), std::nullopt},
      {"empty body", "", std::nullopt},
      {"white space only", " \r\n\t", std::nullopt},
      {"a string", R"("1.8.0")", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto r = parse_update_release(c.text);
    if (c.want) {
      ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
      EXPECT_EQ(*r, *c.want) << c.what;
    } else {
      EXPECT_FALSE(r.ok()) << c.what;
    }
  }
  EXPECT_TRUE(parse_update_release(" \t\r\n" + manifest() + "\n\r\t ").ok());
  EXPECT_EQ(parse_update_release(manifest(R"(,"summary":{"en":"a","en":"a"})")).error(),
            "duplicate field `en`");
}

TEST(UpdateRelease, WrittenValueHasEveryKeyAndReadsBackEqual) {
  UpdateRelease full = full_release();
  full.signature = UpdateSignature{"ed25519", "k1", "sig"};
  UpdateRelease sparse = minimal_release();
  sparse.payload = UpdatePayload{"p", std::nullopt, std::nullopt, "a", "b"};
  for (const UpdateRelease& r : {full, sparse, minimal_release()}) {
    const nlohmann::json value = update_release_to_json(r);
    EXPECT_EQ(value.size(), 13u) << value;
    const auto back = update_release_from_json(value);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, r) << value;
    // The message travels as text, so the text form reads back equal too.
    EXPECT_EQ(parse_update_release(value.dump()).value_or({}), r);
  }
  const nlohmann::json sparse_value = update_release_to_json(sparse);
  EXPECT_EQ(
      sparse_value["payload"],
      nlohmann::json::parse(
          R"({"url":"p","encoding":null,"compressedSize":null,"sha256":"a","exeSha256":"b"})"));
  EXPECT_TRUE(sparse_value["signature"].is_null());
  EXPECT_TRUE(sparse_value["updateMode"].is_null());
  EXPECT_EQ(sparse_value["summary"], nlohmann::json::object());
  EXPECT_EQ(sparse_value["changelog"], nlohmann::json::object());
}

TEST(UpdateRelease, InstallKindAndSignedText) {
  UpdateRelease r;
  r.version = " 1.8.0\t";
  r.build = 120;
  r.sha256 = " 8FB6D5F37E8055CE720BD0B1D56587F88C0071F285966BA17E72B2B12672AA73\n";
  r.minimum_system_version = " 10.0.19041 ";
  const UpdatePayload payload{"u", "gzip", 1,
                              "239F59ED55E737C77147CF55AD0C1B030B6D7EE748A7426952F9B852D5A935E5",
                              "9095bdb859308b62acf04036ffd4adfe366d7f737d276eb6c46ae434f3816c9B"};
  const std::string head =
      "v1\nwindows-x64\n1.8.0\n120\n"
      "8fb6d5f37e8055ce720bd0b1d56587f88c0071f285966ba17e72b2b12672aa73\n";
  const std::string digests =
      "239f59ed55e737c77147cf55ad0c1b030b6d7ee748a7426952f9b852d5a935e5\n"
      "9095bdb859308b62acf04036ffd4adfe366d7f737d276eb6c46ae434f3816c9b\n";
  struct Case {
    std::optional<std::string> mode;
    bool has_payload;
    bool installer;
    std::string text;
  };
  const Case cases[] = {
      {std::nullopt, true, false, head + digests + "10.0.19041\nin_place"},
      {"INSTALLER", true, true, head + digests + "10.0.19041\ninstaller"},
      {" installer", true, false, head + digests + "10.0.19041\nin_place"},
      {"in_place", true, false, head + digests + "10.0.19041\nin_place"},
      {std::nullopt, false, true, head + "\n\n10.0.19041\ninstaller"},
      {"anything", false, true, head + "\n\n10.0.19041\ninstaller"},
  };
  for (const Case& c : cases) {
    r.update_mode = c.mode;
    r.payload = c.has_payload ? std::optional(payload) : std::nullopt;
    EXPECT_EQ(is_installer_update(r), c.installer) << c.mode.value_or("none");
    EXPECT_EQ(release_signed_text(r), c.text) << c.mode.value_or("none");
  }
  r.payload.reset();
  r.minimum_system_version.reset();
  EXPECT_EQ(release_signed_text(r), head + "\n\n\ninstaller");
}

class Signature : public ::testing::Test {
 protected:
  test::SigningKey key = test::make_signing_key();
  UpdateRelease release = full_release();
  void SetUp() override {
    ASSERT_EQ(key.public_key.size(), 44u);
    test::sign_release(release, key, "k1");
  }
  bool verifies(const UpdateRelease& r) const {
    return verify_release_signature_with(r, "k1", key.public_key);
  }
};

TEST_F(Signature, CoversTheSignedFieldsOnly) {
  EXPECT_TRUE(verifies(release));
  struct Case {
    const char* what;
    std::function<void(UpdateRelease&)> change;
    bool still_valid;
  };
  const Case cases[] = {
      {"version", [](UpdateRelease& r) { r.version = "1.8.1"; }, false},
      {"build", [](UpdateRelease& r) { r.build = 121; }, false},
      {"sha256", [](UpdateRelease& r) { r.sha256[0] = '0'; }, false},
      {"payload sha256", [](UpdateRelease& r) { r.payload->sha256[5] = 'f'; }, false},
      {"payload exeSha256", [](UpdateRelease& r) { r.payload->exe_sha256 = PAYLOAD_SHA; }, false},
      {"minimumSystemVersion", [](UpdateRelease& r) { r.minimum_system_version.reset(); }, false},
      {"updateMode to installer", [](UpdateRelease& r) { r.update_mode = "Installer"; }, false},
      {"payload removed", [](UpdateRelease& r) { r.payload.reset(); }, false},
      {"url", [](UpdateRelease& r) { r.url = "https://elsewhere.example/setup"; }, true},
      {"summary", [](UpdateRelease& r) { r.summary["en"] = "Something else"; }, true},
      {"changelog", [](UpdateRelease& r) { r.changelog.clear(); }, true},
      {"track and dates",
       [](UpdateRelease& r) {
         r.track = "fast";
         r.published_at.reset();
         r.promoted_at = "2026-04-01";
       },
       true},
      {"updateMode that keeps the route", [](UpdateRelease& r) { r.update_mode = "in_place"; },
       true},
      {"payload url, encoding and size",
       [](UpdateRelease& r) {
         r.payload->url = "https://elsewhere.example/x";
         r.payload->encoding = "none";
         r.payload->compressed_size.reset();
       },
       true},
      {"digests in capitals", [](UpdateRelease& r) { r.sha256 = unicode_upper(r.sha256); }, true},
      {"white space around the version", [](UpdateRelease& r) { r.version = "\t1.8.0 "; }, true},
  };
  for (const Case& c : cases) {
    UpdateRelease changed = release;
    c.change(changed);
    EXPECT_EQ(verifies(changed), c.still_valid) << c.what;
  }
}

// The signature's bytes in every text form the check meets.
TEST_F(Signature, TextForms) {
  // A signature whose URL-safe text holds "-" or "_": only then does the padded URL-safe text
  // differ from standard base64.
  std::vector<uint8_t> raw;
  for (uint64_t build = 1; build < 1000; ++build) {
    release.build = build;
    raw = key.sign(release_signed_text(release));
    if (test::encode_base64(raw, true, false).find_first_of("-_") != std::string::npos) break;
  }
  const std::string url = test::encode_base64(raw, true, false);
  const std::string standard = test::encode_base64(raw, false, true);
  ASSERT_NE(url.find_first_of("-_"), std::string::npos);
  ASSERT_EQ(url.size(), 86u);
  ASSERT_EQ(standard.size(), 88u);
  ASSERT_TRUE(standard.ends_with("=="));

  std::vector<uint8_t> high_s = raw;  // S + L: the same point equation, but S not reduced
  const uint8_t ORDER[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                             0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                             0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  unsigned carry = 0;
  for (size_t i = 0; i < 32; ++i) {
    const unsigned sum = high_s[32 + i] + ORDER[i] + carry;
    high_s[32 + i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
  std::vector<uint8_t> flipped = raw;
  flipped[3] ^= 0x01;

  struct Case {
    const char* what;
    std::string sig;
    bool valid;
  };
  const Case cases[] = {
      {"86 URL-safe characters", url, true},
      {"88 standard characters", standard, true},
      {"white space around it", " \n" + url + "\t ", true},
      {"URL-safe with padding", url + "==", false},
      {"standard without padding", standard.substr(0, 86), false},
      {"one padding character", standard.substr(0, 87), false},
      {"alphabets mixed",
       url.substr(0, url.find_first_of("-_")) + "+" + url.substr(url.find_first_of("-_") + 1),
       false},
      {"63 bytes", test::encode_base64({raw.begin(), raw.end() - 1}, true, false), false},
      {"65 bytes",
       test::encode_base64(
           [&] {
             auto v = raw;
             v.push_back(0);
             return v;
           }(),
           true, false),
       false},
      {"S not below the group order", test::encode_base64(high_s, true, false), false},
      {"one bit changed", test::encode_base64(flipped, true, false), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    release.signature->sig = c.sig;
    EXPECT_EQ(verifies(release), c.valid) << c.what << ": " << c.sig;
  }
}

TEST_F(Signature, PaddedTextWithoutUrlSafeCharactersIsStandardBase64) {
  // With neither "-" nor "_" the two alphabets agree, so the standard fallback reads the padded
  // text: only a padded URL-safe text that holds one of them is refused.
  for (uint64_t build = 1; build < 5000; ++build) {
    release.build = build;
    const std::vector<uint8_t> raw = key.sign(release_signed_text(release));
    const std::string text = test::encode_base64(raw, true, true);
    if (text.find_first_of("-_+/") != std::string::npos) continue;
    release.signature->sig = text;
    EXPECT_TRUE(verifies(release)) << text;
    return;
  }
  GTEST_SKIP() << "no signature without \"-\" and \"_\" among the ones tried";
}

TEST_F(Signature, AlgorithmKeyIdAndKey) {
  const test::SigningKey other = test::make_signing_key();
  // y = 2 has no x on the curve: 32 bytes that are no point.
  const std::string no_point = "AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  struct Case {
    const char* what;
    std::string alg;
    std::string sig_kid;
    std::string built_in_kid;
    std::string public_key;
    bool valid;
  };
  const std::string& pub = key.public_key;
  const Case cases[] = {
      {"as signed", "ed25519", "k1", "k1", pub, true},
      {"alg with a capital E", "Ed25519", "k1", "k1", pub, true},
      {"alg in capitals", "ED25519", "k1", "k1", pub, true},
      {"alg with a leading space", " ed25519", "k1", "k1", pub, false},
      {"alg with a trailing space", "ed25519 ", "k1", "k1", pub, false},
      {"another alg", "eddsa", "k1", "k1", pub, false},
      {"wrong kid", "ed25519", "k2", "k1", pub, false},
      {"kid in another case", "ed25519", "K1", "k1", pub, false},
      {"kid of three characters", "ed25519", "k12", "k12", pub, false},
      {"white space around the key", "ed25519", "k1", "k1", "\n " + pub + " ", true},
      {"another key", "ed25519", "k1", "k1", other.public_key, false},
      {"a key that is no point", "ed25519", "k1", "k1", no_point, false},
      {"key without padding", "ed25519", "k1", "k1", pub.substr(0, 43), false},
      {"key of 33 bytes", "ed25519", "k1", "k1",
       test::encode_base64(std::vector<uint8_t>(33, 1), false, true), false},
      {"a build without a key", "ed25519", "k1", "", "", false},
  };
  for (const Case& c : cases) {
    UpdateRelease r = release;
    r.signature->alg = c.alg;
    r.signature->kid = c.sig_kid;
    EXPECT_EQ(verify_release_signature_with(r, c.built_in_kid, c.public_key), c.valid) << c.what;
  }
  UpdateRelease unsigned_release = release;
  unsigned_release.signature.reset();
  EXPECT_FALSE(verifies(unsigned_release));
}

TEST(UpdateKeyConfig, TestBuildsVerifyWithTheConfiguredPair) {
  const UpdateKey& built_in = built_in_update_key();
  if (!built_in.public_key.empty()) {
    EXPECT_EQ(built_in.kid.size(), 2u);
    const auto bytes = decode_base64(built_in.public_key, Base64Form::StandardPadded);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 32u);
  }
  const auto configured = test::configured_test_key();
  if (!configured) GTEST_SKIP() << "the build names its own key; no test pair was made";
  UpdateRelease r = full_release();
  test::sign_release(r, configured->key, configured->kid);
  EXPECT_TRUE(verify_release_signature(r));
  test::sign_release(r, test::make_signing_key(), configured->kid);
  EXPECT_FALSE(verify_release_signature(r));
}

TEST(Base64, StrictForms) {
  using Bytes = std::vector<uint8_t>;
  struct Case {
    const char* text;
    Base64Form form;
    std::optional<Bytes> want;
  };
  const auto URL = Base64Form::UrlSafeUnpadded;
  const auto STD = Base64Form::StandardPadded;
  const Case cases[] = {
      {"", URL, Bytes{}},
      {"", STD, Bytes{}},
      {"-_8", URL, Bytes{0xfb, 0xff}},
      {"+/8=", STD, Bytes{0xfb, 0xff}},
      {"AA", URL, Bytes{0}},
      {"AA==", STD, Bytes{0}},
      {"AAA", URL, Bytes{0, 0}},
      {"AAA=", STD, Bytes{0, 0}},
      {"+/8", URL, std::nullopt},
      {"-_8=", STD, std::nullopt},
      {"AA=", URL, std::nullopt},
      {"AA", STD, std::nullopt},
      {"A", URL, std::nullopt},
      {"A===", STD, std::nullopt},
      {"====", STD, std::nullopt},
      {"AA=A", STD, std::nullopt},
      {"AB", URL, std::nullopt},    // bits left over below the byte
      {"AB==", STD, std::nullopt},  // the same, padded
      {"AAB=", STD, std::nullopt},
      {"AA A", STD, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_base64(c.text, c.form), c.want)
        << c.text << (c.form == URL ? " url-safe" : " standard");
  }
}

TEST(UpdateHelpers, ParseVersion) {
  struct Case {
    const char* text;
    AppVersionParts want;
  };
  const Case cases[] = {
      {"1.7.1", {1, 7, 1}},
      {"1.7", {1, 7, 0}},
      {"v1.7.1", {0, 7, 1}},
      {"1.7.1-beta", {1, 7, 0}},
      {"1.2.3.4", {1, 2, 3}},
      {"", {0, 0, 0}},
      {"+2. 3 .4", {2, 3, 4}},
      {"+.-.++1", {0, 0, 0}},
      {"-1.2.3", {0, 2, 3}},
      {"18446744073709551615.18446744073709551616.7", {UINT64_MAX, 0, 7}},
      {"1..3", {1, 0, 3}},
      {"\xC2\xA0"
       "5\xE3\x80\x80.1.0",
       {5, 1, 0}},  // Unicode white space around a piece
  };
  for (const Case& c : cases) EXPECT_EQ(parse_version(c.text), c.want) << c.text;
}

TEST(UpdateHelpers, TimestampDate) {
  struct Case {
    std::optional<std::string> in;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"2025-03-01T08:00:00Z", "2025-03-01"},
      {"  2025-03-01T08:00:00Z\n", "2025-03-01"},
      {"2025-03-01", "2025-03-01"},
      {"9999-99-99", "9999-99-99"},
      {"2025-3-1", std::nullopt},
      {"2025-03-0", std::nullopt},
      {"2025/03/01", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(timestamp_date(c.in), c.want) << c.in.value_or("none");
}

TEST(UpdateHelpers, Sha256HexMatches) {
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(sha256_hex("abc"), abc);
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  struct Case {
    std::string expected;
    bool match;
  };
  const Case cases[] = {
      {abc, true},
      {abc + "\n", true},
      {" \t" + unicode_upper(abc), true},
      {abc.substr(0, 63), false},
      {abc + "0", false},
      {"ca" + abc.substr(2), false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sha256_hex_matches("abc", c.expected), c.match) << c.expected;
}

}  // namespace
}  // namespace bw
