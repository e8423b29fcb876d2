// gzip in memory: what the writer makes reads back whole, output is capped at its limit, and a
// damaged or cut member is refused.

#include "base/gzip.h"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

std::string noise(size_t n) {
  std::string out(n, '\0');
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  return out;
}

TEST(Gzip, MembersReadBackWithinTheirLimit) {
  const std::string text = noise(300000) + std::string(200000, 'a');
  const std::string gz = gzip_bytes(text);
  struct Case {
    const char* name;
    std::string input;
    size_t limit;
    GunzipStatus status;
  };
  const Case cases[] = {
      {"whole", gz, text.size(), GunzipStatus::Ok},
      {"bytes after the member are ignored", gz + "trailing", text.size(), GunzipStatus::Ok},
      {"one byte over the limit", gz, text.size() - 1, GunzipStatus::TooLarge},
      {"cut short", gz.substr(0, gz.size() - 5), text.size(), GunzipStatus::Corrupt},
      {"damaged check", gz.substr(0, gz.size() - 8) + std::string(8, '\0'), text.size(),
       GunzipStatus::Corrupt},
      {"not gzip", "plain text, no header", 100, GunzipStatus::Corrupt},
      {"nothing", "", 100, GunzipStatus::Corrupt},
      {"empty content", gzip_bytes(""), 0, GunzipStatus::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Gunzipped out = gunzip_limited(c.input, c.limit);
    EXPECT_EQ(out.status, c.status);
    if (c.status == GunzipStatus::Ok) {
      EXPECT_EQ(out.bytes, c.input == gz || c.input == gz + "trailing" ? text : "");
    } else {
      EXPECT_TRUE(out.bytes.empty());
    }
  }
}

}  // namespace
}  // namespace bw
