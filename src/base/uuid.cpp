#include "base/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <utility>

namespace bw {
namespace {

constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

uint64_t load_le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void store_le64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The thread's pair of hash keys, drawn once from the kernel's secure source. Every hasher made
// on the thread steps the first key, so two hashes of equal input still differ.
std::pair<uint64_t, uint64_t> next_thread_keys() {
  thread_local std::pair<uint64_t, uint64_t> keys = [] {
    uint8_t b[16] = {};
    size_t got = 0;
    while (got < sizeof b) {
      ssize_t n = getrandom(b + got, sizeof b - got, 0);
      if (n > 0) {
        got += static_cast<size_t>(n);
      } else if (errno != EINTR) {
        break;
      }
    }
    if (got < sizeof b) {
      // Kernels without getrandom still have a source the standard library can reach.
      std::random_device rd;
      for (size_t i = got; i < sizeof b; ++i) b[i] = static_cast<uint8_t>(rd());
    }
    return std::pair<uint64_t, uint64_t>{load_le64(b), load_le64(b + 8)};
  }();
  std::pair<uint64_t, uint64_t> current = keys;
  keys.first += 1;
  return current;
}

uint64_t now_unix_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t hash_time_and(uint64_t n) {
  auto [k0, k1] = next_thread_keys();
  uint8_t msg[16];
  store_le64(msg, now_unix_ns());
  store_le64(msg + 8, n);
  return siphash(k0, k1, msg, 1, 3);
}

}  // namespace

uint64_t siphash(uint64_t k0, uint64_t k1, std::span<const uint8_t> bytes, int c_rounds,
                 int d_rounds) {
  SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
             k1 ^ 0x7465646279746573ull};
  const size_t whole = bytes.size() / 8 * 8;
  for (size_t i = 0; i < whole; i += 8) {
    uint64_t m = load_le64(bytes.data() + i);
    s.v3 ^= m;
    for (int r = 0; r < c_rounds; ++r) s.round();
    s.v0 ^= m;
  }
  uint64_t last = static_cast<uint64_t>(bytes.size() & 0xFF) << 56;
  for (size_t i = whole; i < bytes.size(); ++i) last |= uint64_t{bytes[i]} << (8 * (i - whole));
  s.v3 ^= last;
  for (int r = 0; r < c_rounds; ++r) s.round();
  s.v0 ^= last;
  s.v2 ^= 0xFF;
  for (int r = 0; r < d_rounds; ++r) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string uuid_text(const uint8_t (&bytes)[16]) {
  uint8_t b[16];
  std::memcpy(b, bytes, sizeof b);
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += HEX[b[i] >> 4];
    out += HEX[b[i] & 0xF];
  }
  return out;
}

std::string new_uuid() {
  uint8_t b[16];
  store_le64(b, hash_time_and(0));
  store_le64(b + 8, hash_time_and(1));
  return uuid_text(b);
}

}  // namespace bw
