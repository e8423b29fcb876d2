#include "render/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "base/file_change.h"
#include "base/file_read.h"

namespace bw {
namespace {

// libpng reports errors by longjmp. Every function below that calls setjmp keeps only plain
// values in its frame and is entered from C++ code whose objects live in the caller, so a jump
// never skips a destructor. Error texts are collected here, in a fixed buffer.
struct PngErrorSink {
  char message[256] = {};
};

struct MemorySource {
  PngErrorSink sink;
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", message ? message : "libpng error");
  png_longjmp(png, 1);
}

// Warnings (unknown profiles, bad ancillary chunks) never stop a decode and nobody sees them.
void on_png_warning(png_structp, png_const_charp) {}

void read_from_memory(png_structp png, png_bytep out, size_t count) {
  auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
  if (count > source->size - source->pos) png_error(png, "PNG data ends early");
  std::memcpy(out, source->data + source->pos, count);
  source->pos += count;
}

// The system's message for an errno value and the code in hexadecimal, the program's usual form.
std::string errno_text(int code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  return std::generic_category().message(code) + " (" + hex + ")";
}

// Owner of a libpng read or write struct and its info struct.
template <bool Write>
class PngStruct {
 public:
  explicit PngStruct(PngErrorSink* sink) : png_(create(sink)) {
    if (png_) info_ = png_create_info_struct(png_);
  }
  ~PngStruct() {
    if (!png_) return;
    if constexpr (Write) {
      png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
    } else {
      png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
    }
  }
  PngStruct(const PngStruct&) = delete;
  PngStruct& operator=(const PngStruct&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }
  bool ok() const { return png_ && info_; }

 private:
  static png_structp create(PngErrorSink* sink) {
    if constexpr (Write) {
      return png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, on_png_error, on_png_warning);
    } else {
      return png_create_read_struct(PNG_LIBPNG_VER_STRING, sink, on_png_error, on_png_warning);
    }
  }

  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

using PngReadStruct = PngStruct<false>;
using PngWriteStruct = PngStruct<true>;

struct PngLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  int passes = 1;
};

// Reads the header, refuses images beyond the limits before anything is allocated for them and
// sets up the conversion of every colour type and depth to 8-bit B, G, R, A.
bool read_header(png_structp png, png_infop info, PngErrorSink* sink, PngLayout* layout) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_chunk_cache_max(png, 1000);
  png_set_chunk_malloc_max(png, 8u << 20);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (width > PNG_MAX_SIDE || height > PNG_MAX_SIDE ||
      uint64_t{width} * height * 4 > PNG_MAX_PIXEL_BYTES) {
    std::snprintf(sink->message, sizeof sink->message, "图像过大（%ux%u）", width, height);
    return false;
  }

  const int color = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // opaque alpha where the image has none
  png_set_bgr(png);
  layout->passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 4 ||
      png_get_rowbytes(png, info) != size_t{width} * 4) {
    std::snprintf(sink->message, sizeof sink->message, "不支持的 PNG 像素格式");
    return false;
  }
  layout->width = width;
  layout->height = height;
  return true;
}

// Interlaced images take one sweep per pass; libpng merges each pass into the rows given.
bool read_rows(png_structp png, uint8_t* pixels, const PngLayout* layout) {
  if (setjmp(png_jmpbuf(png))) return false;
  const size_t stride = size_t{layout->width} * 4;
  for (int pass = 0; pass < layout->passes; ++pass) {
    for (uint32_t y = 0; y < layout->height; ++y) png_read_row(png, pixels + y * stride, nullptr);
  }
  return true;
}

void append_to_string(png_structp png, png_bytep data, size_t count) {
  static_cast<std::string*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(data), count);
}

void flush_nothing(png_structp) {}

bool write_rows(png_structp png, png_infop info, std::string* out, uint32_t width, uint32_t height,
                const uint8_t* pixels, const std::string& mark) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, append_to_string, flush_nothing);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::string key(PNG_MARK_KEY), text = mark;
  png_text chunk{};
  if (!mark.empty()) {
    chunk.compression = PNG_TEXT_COMPRESSION_NONE;
    chunk.key = key.data();
    chunk.text = text.data();
    chunk.text_length = text.size();
    png_set_text(png, info, &chunk, 1);
  }
  png_write_info(png, info);
  png_set_bgr(png);
  const size_t stride = size_t{width} * 4;
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, pixels + y * stride);
  png_write_end(png, info);
  return true;
}

// Straight to premultiplied alpha, rounded to nearest.
void premultiply(std::span<uint8_t> pixels) {
  for (size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    const unsigned a = pixels[i + 3];
    if (a == 255) continue;
    for (size_t k = 0; k < 3; ++k) {
      pixels[i + k] = static_cast<uint8_t>((pixels[i + k] * a + 127) / 255);
    }
  }
}

// Header failures carry `header_prefix` (the data is no PNG or is refused); failures in the
// pixel data return the decoder's text alone.
Result<DecodedImage> decode_memory(std::span<const uint8_t> data,
                                   const std::string& header_prefix) {
  MemorySource source;
  source.data = data.data();
  source.size = data.size();
  PngReadStruct reader(&source.sink);
  if (!reader.ok()) return Err(header_prefix + errno_text(ENOMEM));
  png_set_read_fn(reader.png(), &source, read_from_memory);

  PngLayout layout;
  if (!read_header(reader.png(), reader.info(), &source.sink, &layout)) {
    return Err(header_prefix + source.sink.message);
  }

  DecodedImage image;
  image.width = layout.width;
  image.height = layout.height;
  try {
    image.pixels.assign(size_t{layout.width} * layout.height * 4, 0);
  } catch (const std::bad_alloc&) {
    return Err(errno_text(ENOMEM));
  }
  if (!read_rows(reader.png(), image.pixels.data(), &layout)) return Err(source.sink.message);
  premultiply(image.pixels);
  return image;
}

}  // namespace

Result<DecodedImage> decode_png(std::span<const uint8_t> data) {
  return decode_memory(data, "解码 PNG 失败：");
}

Result<DecodedImage> read_png_file(const std::filesystem::path& path) {
  const std::string prefix = "读不了 " + path.string() + "：";
  // The bounded reader: a FIFO or a device there is refused unopened, never waited on.
  const Result<std::string> bytes = read_regular_file(path, PNG_MAX_FILE_BYTES);
  if (!bytes) return Err(prefix + bytes.error());
  return decode_memory({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()}, prefix);
}

Result<std::string> encode_png(uint32_t width, uint32_t height, std::span<const uint8_t> pixels,
                               std::string_view mark) {
  // Checked first: libpng would refuse these only part way, and a short buffer would be read
  // past its end.
  if (width == 0 || height == 0 || width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX) {
    return Err("PNG 尺寸无效：" + std::to_string(width) + "x" + std::to_string(height));
  }
  if (uint64_t{width} * 4 > pixels.size() / height) {
    return Err("像素数据不足：需要 " + std::to_string(uint64_t{width} * 4 * height) +
               " 字节，只有 " + std::to_string(pixels.size()) + " 字节");
  }
  PngErrorSink sink;
  std::string out;
  PngWriteStruct writer(&sink);
  if (!writer.ok()) return Err(errno_text(ENOMEM));
  if (!write_rows(writer.png(), writer.info(), &out, width, height, pixels.data(),
                  std::string(mark))) {
    return Err(sink.message);
  }
  return out;
}

Result<void> write_png_file(const InFolder& file, uint32_t width, uint32_t height,
                            std::span<const uint8_t> pixels, const OwnProof& current) {
  const Result<std::string> png = encode_png(width, height, pixels);
  if (!png) return Err(png.error());
  if (auto written = write_file_atomically(file, *png, current, 0644, MissingFolders::Fail);
      !written) {
    return Err("写不了 " + file.path().string() + "：" + written.error());
  }
  return {};
}

bool png_carries_mark(std::string_view bytes, std::string_view mark) {
  constexpr std::string_view SIGNATURE("\x89PNG\r\n\x1a\n", 8);
  if (mark.empty() || !bytes.starts_with(SIGNATURE)) return false;
  const auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | uint8_t(bytes[at + i]);
    return v;
  };
  const std::string wanted = std::string(PNG_MARK_KEY) + '\0' + std::string(mark);
  // The text chunks the writer puts before the image data.
  for (size_t at = SIGNATURE.size(); at + 12 <= bytes.size();) {
    const uint32_t length = u32(at);
    if (length > bytes.size() - at - 12) return false;
    const std::string_view type = bytes.substr(at + 4, 4);
    if (type == "IDAT" || type == "IEND") return false;
    if (type == "tEXt" && bytes.substr(at + 8, length) == wanted) return true;
    at += 12 + size_t(length);
  }
  return false;
}

void unpremultiply_rgba(std::span<uint8_t> pixels) {
  for (size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    const unsigned a = pixels[i + 3];
    if (a == 255) continue;
    for (size_t k = 0; k < 3; ++k) {
      if (a == 0) {
        pixels[i + k] = 0;
      } else {
        const unsigned c = (pixels[i + k] * 255u + a / 2) / a;
        pixels[i + k] = static_cast<uint8_t>(c > 255 ? 255 : c);
      }
    }
  }
}

}  // namespace bw
