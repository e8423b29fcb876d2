#include "base/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace bw {

namespace {

constexpr size_t CHUNK = 32 * 1024;
constexpr int GZIP_ONLY = 16 + MAX_WBITS;

// Gives zlib more of the input when it has used up what it had: zlib counts in uInt, so
// large inputs go in several helpings.
void feed(z_stream& z, const Bytef*& in, size_t& in_left) {
  if (z.avail_in != 0 || in_left == 0) return;
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(std::min<size_t>(in_left, UINT_MAX / 2));
  in += z.avail_in;
  in_left -= z.avail_in;
}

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
    feed(z, in, in_left);
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    // With the input used up, output still held back comes out; Z_BUF_ERROR says nothing can
    // move any more: the member is cut short.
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
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, GZIP_ONLY, 9, Z_DEFAULT_STRATEGY);
  std::string out;
  const auto* in = reinterpret_cast<const Bytef*>(bytes.data());
  size_t in_left = bytes.size();
  unsigned char buffer[CHUNK];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    feed(z, in, in_left);
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    rc = deflate(&z, in_left == 0 ? Z_FINISH : Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - z.avail_out);
  }
  deflateEnd(&z);
  return out;
}

}  // namespace bw
