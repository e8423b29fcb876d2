#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "base/uuid.h"

namespace bw {
namespace {

TEST(RandomUuid, SipHashRoundsMatchTheReference) {
  // The published SipHash-2-4 vectors: key 00..0f, messages 00, 01, ... of rising length.
  const uint64_t k0 = 0x0706050403020100ull;
  const uint64_t k1 = 0x0F0E0D0C0B0A0908ull;
  std::vector<uint8_t> msg;
  EXPECT_EQ(siphash(k0, k1, msg, 2, 4), 0x726FDB47DD0E0E31ull);
  for (uint8_t i = 0; i < 15; ++i) msg.push_back(i);
  EXPECT_EQ(siphash(k0, k1, msg, 2, 4), 0xA129CA6149BE45E5ull);
  EXPECT_NE(siphash(k0, k1, msg, 1, 3), siphash(k0, k1, msg, 2, 4));
}

TEST(RandomUuid, TextSetsVersionAndVariantBits) {
  const uint8_t zeros[16] = {};
  EXPECT_EQ(uuid_text(zeros), "00000000-0000-4000-8000-000000000000");
  uint8_t ones[16];
  std::fill(std::begin(ones), std::end(ones), uint8_t{0xFF});
  EXPECT_EQ(uuid_text(ones), "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF");
}

TEST(RandomUuid, FreshIdsHaveTheVersion4FormAndNeverRepeat) {
  const std::regex form("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
  std::mutex m;
  std::set<std::string> seen;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      std::vector<std::string> mine;
      for (int i = 0; i < 2000; ++i) mine.push_back(new_uuid());
      std::lock_guard lock(m);
      seen.insert(mine.begin(), mine.end());
      for (const auto& id : mine) EXPECT_TRUE(std::regex_match(id, form)) << id;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(seen.size(), 8000u);
}

}  // namespace
}  // namespace bw
