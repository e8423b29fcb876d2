#include "base/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace bw {

namespace {

constexpr size_t CHUNK = 32 * 1024;
constexpr int GZIP_ONLY = 16 + MAX_WBITS;

// zlib counts in uInt: large inputs are fed in pieces.
uInt piece(size_t left) { return static_cast<uInt>(std::min<size_t>(left, UINT_MAX / 2)); }

}  // namespace

Gunzipped gunzip_limited(std::string_view gz, size_t limit) {
  Gunzipped out;
  z_stream z{};
  if (inflateInit2(&z, GZIP_ONLY) != Z_OK) return out;
  const auto* in = reinterpret_cast<const Bytef*>(gz.data());
  size_t in_left = gz.size();
  unsigned char buffer[CHUNK];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0) {
      if (in_left == 0) break;  // the member is cut short
      z.next_in = const_cast<Bytef*>(in);
      z.avail_in = piece(in_left);
      in += z.avail_in;
      in_left -= z.avail_in;
    }
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    const size_t produced = sizeof buffer - z.avail_out;
    if (out.bytes.size() + produced > limit) {
      inflateEnd(&z);
      out.bytes.clear();
      out.status = GunzipStatus::TooLarge;
      return out;
    }
    out.bytes.append(reinterpret_cast<const char*>(buffer), produced);
  }
  inflateEnd(&z);
  if (rc == Z_STREAM_END) {
    out.status = GunzipStatus::Ok;
  } else {
    out.bytes.clear();
  }
  return out;
}

std::string gzip_bytes(std::string_view bytes) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, GZIP_ONLY, 9, Z_DEFAULT_STRATEGY);
  std::string out;
  const auto* in = reinterpret_cast<const Bytef*>(bytes.data());
  size_t in_left = bytes.size();
  unsigned char buffer[CHUNK];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0 && in_left > 0) {
      z.next_in = const_cast<Bytef*>(in);
      z.avail_in = piece(in_left);
      in += z.avail_in;
      in_left -= z.avail_in;
    }
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    rc = deflate(&z, in_left == 0 ? Z_FINISH : Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - z.avail_out);
  }
  deflateEnd(&z);
  return out;
}

}  // namespace bw
