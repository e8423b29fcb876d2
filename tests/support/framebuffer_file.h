#pragma once
// Xvfb's screen read straight from its framebuffer file (Xvfb -fbdir keeps the screen in
// "Xvfb_screen0", an XWD image the server draws into), mapped into memory: a benchmark or a test
// can look at a whole window's place every millisecond without asking the server anything, and
// sees what the compositor made of the windows, as a user would.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>

#include "support/xwd_image.h"

namespace bw::test {

class FramebufferFile {
 public:
  explicit FramebufferFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 100) {
      void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) {
        data_ = static_cast<const uint8_t*>(p);
        size_ = size_t(st.st_size);
      }
    }
    ::close(fd);
    if (data_ && !read_header()) {
      ::munmap(const_cast<uint8_t*>(data_), size_);
      data_ = nullptr;
    }
  }
  FramebufferFile(const FramebufferFile&) = delete;
  FramebufferFile& operator=(const FramebufferFile&) = delete;
  ~FramebufferFile() {
    if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
  }

  // Only Xvfb's usual layout is read: 32 bits a pixel, B, G, R bytes first.
  bool ok() const { return data_ != nullptr; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

  // The B, G, R, X bytes of row y as the screen shows it now; the server may be drawing into it.
  const volatile uint8_t* row(uint32_t y) const { return data_ + start_ + size_t(y) * stride_; }

  // B, G, R of the pixel, as the screen shows it now; black outside the screen.
  std::array<uint8_t, 3> at(int x, int y) const {
    if (!data_ || x < 0 || y < 0 || uint32_t(x) >= width_ || uint32_t(y) >= height_) return {};
    const volatile uint8_t* p = row(uint32_t(y)) + size_t(x) * 4;
    return {p[0], p[1], p[2]};
  }

  // How many pixels of the screen show pure black now: what a window shows where nothing was
  // drawn in it, and where it is see-through without a compositor.
  size_t black_pixels() const {
    size_t black = 0;
    for (uint32_t y = 0; data_ && y < height_; ++y) {
      const volatile uint8_t* r = row(y);
      for (uint32_t x = 0; x < width_; ++x) black += !(r[x * 4] | r[x * 4 + 1] | r[x * 4 + 2]);
    }
    return black;
  }

 private:
  bool read_header() {
    using xwd_detail::read_u32;
    constexpr size_t FIELDS = 25;
    if (size_ < FIELDS * 4) return false;
    const bool msb = read_u32(data_ + 4, true) == 7;
    if (!msb && read_u32(data_ + 4, false) != 7) return false;
    uint32_t h[FIELDS];
    for (size_t i = 0; i < FIELDS; ++i) h[i] = read_u32(data_ + i * 4, msb);
    constexpr uint32_t Z_PIXMAP = 2;
    if (h[2] != Z_PIXMAP || h[11] != 32 || h[7] != 0 || h[14] != 0xFF0000 || h[15] != 0xFF00 ||
        h[16] != 0xFF)
      return false;
    width_ = h[4];
    height_ = h[5];
    stride_ = h[12];
    start_ = size_t(h[0]) + size_t(h[19]) * 12;
    return start_ + size_t(stride_) * height_ <= size_;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t start_ = 0;
  uint32_t width_ = 0, height_ = 0, stride_ = 0;
};

}  // namespace bw::test
