#pragma once
// The screen as the X server holds it: Xvfb started with -fbdir keeps its framebuffer in a file
// there ("Xvfb_screen0", an XWD image). Unlike GetImage on the root, it shows what a compositor
// made of windows with alpha: see-through pixels show what lies behind them, not black.

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "x11/x11_capture.h"

namespace bw::test {

namespace xwd_detail {

inline uint32_t read_u32(const uint8_t* p, bool msb_first) {
  return msb_first ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                   : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The colour channel of `pixel` under `mask`, as 8 bits.
inline uint8_t channel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const uint32_t bits = mask >> shift;
  const uint32_t v = (pixel & mask) >> shift;
  return uint8_t(bits >= 255 ? v >> (std::bit_width(bits) - 8) : v * 255 / bits);
}

}  // namespace xwd_detail

// The file's bytes in one read: a frame is a few megabytes, and a benchmark reads one every few
// milliseconds. Empty when it cannot be read.
inline std::vector<uint8_t> read_xwd_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::vector<uint8_t> data(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(data.data()), size)) return {};
  return data;
}

// A 24- or 32-bit-per-pixel ZPixmap XWD file's bytes as opaque B, G, R, A rows; none for anything
// else or a short file.
inline std::optional<BgraPicture> decode_xwd(const std::vector<uint8_t>& data) {
  using namespace xwd_detail;
  constexpr size_t HEADER_FIELDS = 25;
  if (data.size() < HEADER_FIELDS * 4) return std::nullopt;
  // The header's own byte order shows in its version field, which is 7.
  const bool msb = read_u32(data.data() + 4, true) == 7;
  if (!msb && read_u32(data.data() + 4, false) != 7) return std::nullopt;
  uint32_t h[HEADER_FIELDS];
  for (size_t i = 0; i < HEADER_FIELDS; ++i) h[i] = read_u32(data.data() + i * 4, msb);
  const uint32_t header_size = h[0], format = h[2], width = h[4], height = h[5];
  const bool image_msb = h[7] != 0;
  const uint32_t bpp = h[11], bytes_per_line = h[12], red = h[14], green = h[15], blue = h[16];
  const uint32_t ncolors = h[19];
  constexpr uint32_t Z_PIXMAP = 2;
  if (format != Z_PIXMAP || (bpp != 32 && bpp != 24) || width == 0 || height == 0) {
    return std::nullopt;
  }
  const size_t start = size_t(header_size) + size_t(ncolors) * 12;
  if (data.size() < start + size_t(bytes_per_line) * height) return std::nullopt;

  BgraPicture pic;
  pic.width = width;
  pic.height = height;
  pic.pixels.resize(size_t(width) * height * 4);
  const size_t step = bpp / 8;
  // The usual layout (Xvfb's): 32-bit pixels, least significant byte first, 8-bit channels in
  // the bytes of B, G, R order; taken as they are.
  if (bpp == 32 && !image_msb && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF) {
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* row = data.data() + start + size_t(y) * bytes_per_line;
      uint8_t* out = pic.pixels.data() + size_t(y) * width * 4;
      std::memcpy(out, row, size_t(width) * 4);
      for (uint32_t x = 0; x < width; ++x) out[x * 4 + 3] = 255;
    }
    return pic;
  }
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = data.data() + start + size_t(y) * bytes_per_line;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + x * step;
      uint32_t pixel = 0;
      for (size_t b = 0; b < step; ++b) {
        const size_t at = image_msb ? b : step - 1 - b;
        pixel = pixel << 8 | p[at];
      }
      uint8_t* out = pic.pixels.data() + (size_t(y) * width + x) * 4;
      out[0] = channel(pixel, blue);
      out[1] = channel(pixel, green);
      out[2] = channel(pixel, red);
      out[3] = 255;
    }
  }
  return pic;
}

inline std::optional<BgraPicture> read_xwd(const std::filesystem::path& file) {
  return decode_xwd(read_xwd_bytes(file));
}

}  // namespace bw::test
