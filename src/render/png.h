#pragma once
// PNG reading and writing. The readers hand out 8-bit B, G, R, A with premultiplied alpha, rows
// from top to bottom without gaps: the layout of texture format 0 and of a window snapshot, so a
// decoded image uploads as it is. The writer takes straight (not premultiplied) B, G, R, A.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_change.h"
#include "base/result.h"

namespace bw {

struct DecodedImage {
  std::vector<uint8_t> pixels;  // width * height * 4 bytes
  uint32_t width = 0;
  uint32_t height = 0;
};

// Limits for untrusted input (images from pages arrive as data URLs): no side longer than the
// largest texture the renderer makes, and no more pixel memory than an 8K snapshot needs twice.
constexpr uint32_t PNG_MAX_SIDE = 16384;
constexpr size_t PNG_MAX_PIXEL_BYTES = size_t{256} << 20;
constexpr size_t PNG_MAX_FILE_BYTES = size_t{512} << 20;

// Any PNG (palette, grey, 16-bit, interlaced, with or without transparency); animated files give
// their default image. Errors: "解码 PNG 失败：..." when the data is no PNG or its header is
// refused, the decoder's own text when the pixel data turns out corrupt or truncated.
Result<DecodedImage> decode_png(std::span<const uint8_t> data);

// As decode_png, from a file; "读不了 {path}：..." when the file cannot be read or is no PNG.
Result<DecodedImage> read_png_file(const std::filesystem::path& path);

// `height` rows of `width` * 4 straight B, G, R, A bytes as an 8-bit RGBA PNG; a `mark` goes
// into a text chunk keyed PNG_MARK_KEY before the image data (readers show the image alike).
Result<std::string> encode_png(uint32_t width, uint32_t height, std::span<const uint8_t> pixels,
                               std::string_view mark = {});

// The text chunk's key of a mark that says which of the program's files a PNG is.
inline constexpr const char* PNG_MARK_KEY = "Software";

// Whether the PNG carries `mark` as encode_png writes it.
bool png_carries_mark(std::string_view bytes, std::string_view mark);

// The same PNG written whole at `file` (mode 0644) in a folder that is there, replacing an
// existing file that `current` shows may go. "写不了 {path}：..." when the file cannot be written.
Result<void> write_png_file(const InFolder& file, uint32_t width, uint32_t height,
                            std::span<const uint8_t> pixels, const OwnProof& current);

// Premultiplied to straight alpha in place, per whole 4-byte group with the fourth byte as alpha
// (so it serves B, G, R, A and R, G, B, A alike); a trailing partial group is left alone.
void unpremultiply_rgba(std::span<uint8_t> pixels);

}  // namespace bw
