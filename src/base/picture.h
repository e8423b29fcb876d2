#pragma once
// A picture in memory: B, G, R, A bytes, rows top to bottom without gaps. Window pictures are
// kept in memory only; nothing logs or writes them anywhere.

#include <cstdint>
#include <vector>

namespace bw {

struct BgraPicture {
  std::vector<uint8_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
};

}  // namespace bw
