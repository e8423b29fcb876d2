#include "render/png.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace bw {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// What a test PNG holds, in libpng's own packed row format for its colour type and depth.
struct PngSpec {
  uint32_t width = 1;
  uint32_t height = 1;
  int depth = 8;
  int color = PNG_COLOR_TYPE_RGB_ALPHA;
  bool interlaced = false;
  std::vector<Bytes> rows;
  std::vector<png_color> palette;
  Bytes palette_alpha;                        // tRNS for palette images
  const png_color_16* trans_color = nullptr;  // tRNS for grey and RGB images
};

void append_output(png_structp png, png_bytep data, size_t size) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

void flush_nothing(png_structp) {}

bool encode_into(const PngSpec& spec, png_structp png, png_infop info, Bytes* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, append_output, flush_nothing);
  png_set_IHDR(png, info, spec.width, spec.height, spec.depth, spec.color,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) {
    png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  }
  if (!spec.palette_alpha.empty()) {
    png_set_tRNS(png, info, spec.palette_alpha.data(), static_cast<int>(spec.palette_alpha.size()),
                 nullptr);
  }
  if (spec.trans_color) png_set_tRNS(png, info, nullptr, 0, spec.trans_color);
  png_write_info(png, info);
  if (spec.depth == 16) png_set_swap(png);  // rows below are little-endian u16
  png_set_interlace_handling(png);
  std::vector<png_bytep> pointers;
  for (const Bytes& row : spec.rows) pointers.push_back(const_cast<png_bytep>(row.data()));
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  return true;
}

Bytes encode(const PngSpec& spec) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const bool ok = encode_into(spec, png, info, &out);
  png_destroy_write_struct(&png, &info);
  EXPECT_TRUE(ok);
  return out;
}

Bytes u16le(std::initializer_list<unsigned> values) {
  Bytes out;
  for (unsigned v : values) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

// One PNG chunk with its length and CRC, for headers libpng's writer would refuse to make.
void put_chunk(Bytes& out, const char* type, const Bytes& data) {
  const uint32_t length = static_cast<uint32_t>(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(length >> shift));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uint32_t crc =
      static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start)));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(crc >> shift));
}

Bytes header_only_png(uint32_t width, uint32_t height) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  for (uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<uint8_t>(v >> shift));
  }
  ihdr.insert(ihdr.end(), {8, PNG_COLOR_TYPE_RGB_ALPHA, 0, 0, 0});
  put_chunk(out, "IHDR", ihdr);
  put_chunk(out, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  put_chunk(out, "IEND", {});
  return out;
}

// A noisy straight-alpha B, G, R, A picture, the writer's input.
Bytes noise_bgra(uint32_t width, uint32_t height, uint32_t seed, bool opaque) {
  std::mt19937 rng(seed);
  Bytes out(size_t{width} * height * 4);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = (opaque && i % 4 == 3) ? 255 : static_cast<uint8_t>(rng());
  }
  return out;
}

Bytes premultiplied(Bytes pixels) {
  for (size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    for (int k = 0; k < 3; ++k) pixels[i + k] = (pixels[i + k] * pixels[i + 3] + 127) / 255;
  }
  return pixels;
}

// Straight B, G, R, A to the R, G, B, A rows libpng writes.
std::vector<Bytes> rgba_rows(const Bytes& bgra, uint32_t width, uint32_t height) {
  std::vector<Bytes> rows;
  for (uint32_t y = 0; y < height; ++y) {
    Bytes row(bgra.begin() + y * width * 4, bgra.begin() + (y + 1) * width * 4);
    for (size_t i = 0; i < row.size(); i += 4) std::swap(row[i], row[i + 2]);
    rows.push_back(row);
  }
  return rows;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "bw_png_XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(DecodePng, EveryColourTypeBecomesPremultipliedBgra) {
  static const png_color_16 GREY_KEY = {0, 0, 0, 0, 0x4000};
  static const png_color_16 RGB_KEY = {0, 10, 20, 30, 0};
  struct Case {
    const char* name;
    PngSpec spec;
    Bytes expected;
  };
  const Case cases[] = {
      {"rgba straight alpha",
       {1, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, false, {{200, 100, 50, 128}}},
       {25, 50, 100, 128}},
      {"rgb",
       {2, 1, 8, PNG_COLOR_TYPE_RGB, false, {{1, 2, 3, 250, 251, 252}}},
       {3, 2, 1, 255, 252, 251, 250, 255}},
      {"grey 8", {2, 1, 8, PNG_COLOR_TYPE_GRAY, false, {{0, 77}}}, {0, 0, 0, 255, 77, 77, 77, 255}},
      {"grey 1",
       {3, 1, 1, PNG_COLOR_TYPE_GRAY, false, {{0b10100000}}},
       {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"grey 4",
       {2, 1, 4, PNG_COLOR_TYPE_GRAY, false, {{0x3F}}},
       {51, 51, 51, 255, 255, 255, 255, 255}},
      {"grey alpha", {1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, false, {{200, 51}}}, {40, 40, 40, 51}},
      {"palette with transparency",
       {3,
        1,
        8,
        PNG_COLOR_TYPE_PALETTE,
        false,
        {{0, 1, 2}},
        {{255, 0, 0}, {0, 255, 0}, {10, 20, 30}},
        {0, 128}},
       {0, 0, 0, 0, 0, 128, 0, 128, 30, 20, 10, 255}},
      {"palette 2-bit",
       {4,
        1,
        2,
        PNG_COLOR_TYPE_PALETTE,
        false,
        {{0b00011011}},
        {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 5, 6}}},
       {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 6, 5, 4, 255}},
      {"rgb 16",
       {2,
        1,
        16,
        PNG_COLOR_TYPE_RGB,
        false,
        {u16le({200 * 257, 100 * 257, 50 * 257, 0x01FF, 0xFF00, 0})}},
       {50, 100, 200, 255, 0, 254, 2, 255}},  // 16 bits are rounded, not cut
      {"rgba 16",
       {1,
        1,
        16,
        PNG_COLOR_TYPE_RGB_ALPHA,
        false,
        {u16le({200 * 257, 100 * 257, 50 * 257, 128 * 257})}},
       {25, 50, 100, 128}},
      {"grey 16 with a transparent key",
       {2, 1, 16, PNG_COLOR_TYPE_GRAY, false, {u16le({0x4000, 0xFFFF})}, {}, {}, &GREY_KEY},
       {0, 0, 0, 0, 255, 255, 255, 255}},
      {"rgb with a transparent key",
       {2, 1, 8, PNG_COLOR_TYPE_RGB, false, {{10, 20, 30, 10, 20, 31}}, {}, {}, &RGB_KEY},
       {0, 0, 0, 0, 31, 20, 10, 255}},
  };
  for (const auto& c : cases) {
    const auto image = decode_png(encode(c.spec));
    ASSERT_TRUE(image.ok()) << c.name << ": " << image.error();
    EXPECT_EQ(image->width, c.spec.width) << c.name;
    EXPECT_EQ(image->height, c.spec.height) << c.name;
    EXPECT_EQ(image->pixels, c.expected) << c.name;
  }
}

TEST(DecodePng, InterlacedMatchesProgressive) {
  // 13 x 11 leaves partial blocks in every Adam7 pass.
  const uint32_t w = 13, h = 11;
  const Bytes straight = noise_bgra(w, h, 7, false);
  PngSpec spec{w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, false, rgba_rows(straight, w, h)};
  const auto plain = decode_png(encode(spec));
  spec.interlaced = true;
  const auto interlaced = decode_png(encode(spec));
  ASSERT_TRUE(plain.ok() && interlaced.ok());
  EXPECT_EQ(plain->pixels, premultiplied(straight));
  EXPECT_EQ(interlaced->pixels, plain->pixels);

  PngSpec bits{9,
               3,
               1,
               PNG_COLOR_TYPE_PALETTE,
               true,
               {{0b10101010, 0b10000000}, {0b01010101, 0}, {0xFF, 0x80}},
               {{0, 0, 0}, {255, 128, 1}}};
  const auto small = decode_png(encode(bits));
  ASSERT_TRUE(small.ok()) << small.error();
  const Bytes on = {1, 128, 255, 255}, off = {0, 0, 0, 255};
  auto pixel = [&](uint32_t x, uint32_t y) {
    return Bytes(small->pixels.begin() + (y * 9 + x) * 4,
                 small->pixels.begin() + (y * 9 + x + 1) * 4);
  };
  EXPECT_EQ(pixel(0, 0), on);
  EXPECT_EQ(pixel(1, 0), off);
  EXPECT_EQ(pixel(8, 0), on);
  EXPECT_EQ(pixel(0, 1), off);
  EXPECT_EQ(pixel(8, 1), off);
  EXPECT_EQ(pixel(7, 2), on);
  EXPECT_EQ(pixel(8, 2), on);
}

TEST(DecodePng, RejectsWhatIsNoPng) {
  const Bytes not_png = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  for (const Bytes& data : {Bytes{}, Bytes{0x89}, not_png, Bytes(64, 0)}) {
    const auto image = decode_png(data);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().rfind("解码 PNG 失败：", 0), 0u) << image.error();
  }
}

TEST(DecodePng, RefusesOversizedImagesBeforeAllocating) {
  struct Case {
    uint32_t width, height;
  };
  // Too wide for the renderer; within each side but over the pixel budget; beyond libpng's limit.
  for (const Case c : {Case{20000, 10}, Case{10, 16385}, Case{16384, 16384}, Case{2000000, 1}}) {
    const auto image = decode_png(header_only_png(c.width, c.height));
    ASSERT_FALSE(image.ok()) << c.width << "x" << c.height;
    EXPECT_EQ(image.error().rfind("解码 PNG 失败：", 0), 0u) << image.error();
  }
  EXPECT_EQ(decode_png(header_only_png(20000, 10)).error(), "解码 PNG 失败：图像过大（20000x10）");
  // The largest accepted picture still decodes (here its data is missing, which is a later error).
  const auto edge = decode_png(header_only_png(PNG_MAX_SIDE, 4));
  ASSERT_FALSE(edge.ok());
  EXPECT_NE(edge.error().rfind("解码 PNG 失败：", 0), 0u) << edge.error();
}

TEST(DecodePng, TruncatedDataFailsCleanly) {
  const uint32_t w = 24, h = 20;
  PngSpec spec{
      w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, true, rgba_rows(noise_bgra(w, h, 3, false), w, h)};
  const Bytes full = encode(spec);
  const auto whole = decode_png(full);
  ASSERT_TRUE(whole.ok());
  const size_t iend = 12;  // the image is complete before its closing chunk
  for (size_t n = 0; n < full.size(); ++n) {
    const auto image = decode_png(std::span(full.data(), n));
    if (n < full.size() - iend) {
      ASSERT_FALSE(image.ok()) << n;
      EXPECT_FALSE(image.error().empty());
      if (n < 8 + 25) {  // the signature and the header chunk
        EXPECT_EQ(image.error().rfind("解码 PNG 失败：", 0), 0u) << n;
      }
    } else if (image.ok()) {
      EXPECT_EQ(image->pixels, whole->pixels);
    }
  }
}

// Damage anywhere must give an error or some picture of the declared size, never a crash; with
// the checksums repaired the damage reaches the inflater and the filters.
TEST(DecodePng, CorruptDataFailsCleanly) {
  const uint32_t w = 16, h = 12;
  PngSpec spec{
      w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, false, rgba_rows(noise_bgra(w, h, 5, false), w, h)};
  const Bytes good = encode(spec);
  size_t failures = 0;
  for (size_t pos = 0; pos < good.size(); ++pos) {
    Bytes bad = good;
    bad[pos] ^= 0x5A;
    const auto image = decode_png(bad);
    if (!image.ok()) {
      ++failures;
      EXPECT_FALSE(image.error().empty());
    } else {
      EXPECT_EQ(image->pixels.size(), size_t{image->width} * image->height * 4);
    }
  }
  EXPECT_GT(failures, good.size() / 2);  // a checksum guards nearly every byte

  // Locate the IDAT payload and damage it with valid CRCs.
  const size_t idat = std::search(good.begin(), good.end(), "IDAT", "IDAT" + 4) - good.begin();
  ASSERT_LT(idat, good.size());
  const uint32_t length =
      (good[idat - 4] << 24) | (good[idat - 3] << 16) | (good[idat - 2] << 8) | good[idat - 1];
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    Bytes bad = good;
    for (int k = 0; k < 1 + round % 4; ++k)
      bad[idat + 4 + rng() % length] = static_cast<uint8_t>(rng());
    const uint32_t crc = static_cast<uint32_t>(crc32(0, bad.data() + idat, length + 4));
    for (int i = 0; i < 4; ++i)
      bad[idat + 4 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    const auto image = decode_png(bad);
    if (image.ok()) {
      EXPECT_EQ(image->width, w);
      EXPECT_EQ(image->pixels.size(), size_t{w} * h * 4);
    } else {
      EXPECT_FALSE(image.error().empty());
    }
  }
}

TEST(DecodePng, ThreadsDecodeIndependently) {
  const uint32_t w = 40, h = 30;
  const Bytes straight = noise_bgra(w, h, 9, false);
  const Bytes data = encode({w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, true, rgba_rows(straight, w, h)});
  const Bytes expected = premultiplied(straight);
  std::vector<std::thread> threads;
  std::vector<int> matches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        auto image = decode_png(data);
        matches[t] += image.ok() && image->pixels == expected;
        matches[t] += !decode_png(std::span(data.data(), data.size() / 2)).ok();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(matches, std::vector<int>(4, 40));
}

TEST(UnpremultiplyRgba, RoundsAndClamps) {
  struct Case {
    Bytes in, out;
  };
  const Case cases[] = {
      {{100, 50, 25, 128}, {199, 100, 50, 128}},
      {{1, 2, 3, 255}, {1, 2, 3, 255}},
      {{9, 9, 9, 0}, {0, 0, 0, 0}},
      {{200, 0, 0, 100}, {255, 0, 0, 100}},
      {{1, 2, 3, 128, 7, 8, 9}, {2, 4, 6, 128, 7, 8, 9}},  // a trailing partial group stays
      {{5, 6}, {5, 6}},
      {{}, {}},
  };
  for (auto c : cases) {
    unpremultiply_rgba(c.in);
    EXPECT_EQ(c.in, c.out);
  }
}

TEST(PngFiles, OnePixelRoundTripsToItsPremultipliedForm) {
  TempDir dir;
  const fs::path path = dir.path() / "one.png";
  const Bytes straight = {50, 100, 200, 128};  // B, G, R, A
  ASSERT_TRUE(
      write_png_file(in_its_folder(path), 1, 1, straight, bw::OwnProof::chosen_by_user()).ok());
  const auto image = read_png_file(path);
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->width, 1u);
  EXPECT_EQ(image->height, 1u);
  EXPECT_EQ(image->pixels, (Bytes{25, 50, 100, 128}));
}

// Every valid premultiplied pixel survives unpremultiply, write and read unchanged: the two
// roundings undo each other. This is how rendered frames reach the disk and come back.
TEST(PngFiles, PremultipliedPixelsSurviveTheFrameRoad) {
  Bytes frame;
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned c = 0; c <= a; ++c) {
      frame.insert(frame.end(), {uint8_t(c), uint8_t(a - c), uint8_t(c / 2), uint8_t(a)});
    }
  }
  const uint32_t w = 257, h = static_cast<uint32_t>(frame.size() / 4 / 257);
  ASSERT_EQ(size_t{w} * h * 4, frame.size());

  Bytes straight = frame;
  unpremultiply_rgba(straight);
  TempDir dir;
  const fs::path path = dir.path() / "frame_0000.png";
  ASSERT_TRUE(
      write_png_file(in_its_folder(path), w, h, straight, bw::OwnProof::chosen_by_user()).ok());
  const auto image = read_png_file(path);
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->pixels, frame);
}

// The file itself holds R, G, B, A in PNG order, as any other reader sees it.
TEST(PngFiles, WritesStandardRgba) {
  TempDir dir;
  const fs::path path = dir.path() / "noise.png";
  const uint32_t w = 31, h = 17;
  const Bytes bgra = noise_bgra(w, h, 1, false);
  ASSERT_TRUE(write_png_file(in_its_folder(path), w, h, bgra, bw::OwnProof::chosen_by_user()).ok());

  png_image other{};
  other.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&other, path.c_str()));
  other.format = PNG_FORMAT_RGBA;
  ASSERT_EQ(other.width, w);
  ASSERT_EQ(other.height, h);
  Bytes rgba(PNG_IMAGE_SIZE(other));
  ASSERT_TRUE(png_image_finish_read(&other, nullptr, rgba.data(), 0, nullptr));
  Bytes expected;
  for (const Bytes& row : rgba_rows(bgra, w, h))
    expected.insert(expected.end(), row.begin(), row.end());
  EXPECT_EQ(rgba, expected);
}

TEST(PngFiles, WriteReplacesAnExistingFile) {
  TempDir dir;
  const fs::path path = dir.path() / "frame.png";
  ASSERT_TRUE(write_png_file(in_its_folder(path), 64, 64, noise_bgra(64, 64, 2, false),
                             bw::OwnProof::chosen_by_user())
                  .ok());
  const Bytes small = noise_bgra(3, 2, 4, true);
  ASSERT_TRUE(
      write_png_file(in_its_folder(path), 3, 2, small, bw::OwnProof::chosen_by_user()).ok());
  const auto image = read_png_file(path);
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->width, 3u);
  EXPECT_EQ(image->pixels, small);
}

TEST(PngFiles, WriteErrors) {
  TempDir dir;
  const fs::path missing = dir.path() / "no" / "such" / "folder" / "f.png";
  const auto result = write_png_file(in_its_folder(missing), 1, 1, Bytes{0, 0, 0, 255},
                                     bw::OwnProof::chosen_by_user());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().rfind("写不了 " + missing.string() + "：", 0), 0u) << result.error();
  EXPECT_NE(result.error().find("(os error 2)"), std::string::npos) << result.error();

  // A short buffer or an empty size is refused before a file is made.
  const fs::path path = dir.path() / "short.png";
  EXPECT_FALSE(
      write_png_file(in_its_folder(path), 4, 4, Bytes(63, 0), bw::OwnProof::chosen_by_user()).ok());
  EXPECT_FALSE(
      write_png_file(in_its_folder(path), 0, 4, Bytes(64, 0), bw::OwnProof::chosen_by_user()).ok());
  EXPECT_FALSE(
      write_png_file(in_its_folder(path), 4, 0, Bytes(64, 0), bw::OwnProof::chosen_by_user()).ok());
  EXPECT_FALSE(write_png_file(in_its_folder(path), 0x40000000u, 0x40000000u, Bytes(64, 0),
                              bw::OwnProof::chosen_by_user())
                   .ok());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(
      write_png_file(in_its_folder(path), 4, 4, Bytes(64, 0), bw::OwnProof::chosen_by_user()).ok());
}

TEST(PngFiles, ReadErrors) {
  TempDir dir;
  const fs::path missing = dir.path() / "missing.png";
  const auto gone = read_png_file(missing);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().rfind("读不了 " + missing.string() + "：", 0), 0u) << gone.error();

  const auto folder = read_png_file(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().rfind("读不了 ", 0), 0u) << folder.error();

  const fs::path text = dir.path() / "notes.png";
  std::ofstream(text) << "not a picture";
  const auto wrong = read_png_file(text);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().rfind("读不了 " + text.string() + "：", 0), 0u) << wrong.error();

  // A pipe would block a plain open or read; it is refused at once.
  const fs::path fifo = dir.path() / "pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(read_png_file(fifo).ok());
}

}  // namespace
}  // namespace bw
