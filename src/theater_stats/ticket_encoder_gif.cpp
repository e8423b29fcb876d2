// The animated GIF of a ticket export: one palette for every frame, so colours do not flicker
// from frame to frame, made by median cut over a histogram of all frames, and each frame mapped
// onto it with Floyd–Steinberg error diffusion so that the face gradients stay smooth.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "base/system_library.h"
#include "theater_stats/ticket_encoder.h"

namespace bw {
namespace {

// giflib's functions, taken from the library when the first GIF is encoded.
// clang-format off
#define BW_GIF_FUNCTIONS(X)                                                                  \
  X(EGifOpen) X(EGifCloseFile) X(EGifSetGifVersion) X(EGifPutScreenDesc) X(EGifPutExtension) \
  X(EGifPutExtensionLeader) X(EGifPutExtensionBlock) X(EGifPutExtensionTrailer)              \
  X(EGifGCBToExtension) X(EGifPutImageDesc) X(EGifPutLine) X(GifErrorString)                 \
  X(GifMakeMapObject) X(GifFreeMapObject)
// clang-format on

struct GifApi {
#define BW_DECLARE(fn) decltype(&::fn) fn = nullptr;
  BW_GIF_FUNCTIONS(BW_DECLARE)
#undef BW_DECLARE
};

Result<GifApi> load_gif_api() {
  auto library = SystemLibrary::open(BW_GIF_SONAME);
  if (!library) return Err("无法导出 GIF：" + library.error());
  GifApi api;
  SymbolTableLoader load(*library);
#define BW_LOAD(fn) load(#fn, api.fn);
  BW_GIF_FUNCTIONS(BW_LOAD)
#undef BW_LOAD
  if (auto loaded = load.finish(); !loaded) return Err("无法导出 GIF：" + loaded.error());
  return api;
}

// Loaded once, by whichever export thread comes first.
const Result<GifApi>& gif_api() {
  static const Result<GifApi> api = load_gif_api();
  return api;
}

using Rgb = std::array<uint8_t, 3>;

// The histogram keeps 5 bits a channel: fine enough for 256 colours, small enough to split fast.
constexpr int BITS = 5;
constexpr int SIDE = 1 << BITS;
constexpr int PALETTE_SIZE = 256;

struct Bin {
  uint64_t count = 0;
  uint64_t sum[3] = {0, 0, 0};
};

size_t bin_index(int r, int g, int b) {
  return (size_t(r) << (2 * BITS)) | (size_t(g) << BITS) | b;
}

struct Box {
  int lo[3] = {0, 0, 0};
  int hi[3] = {SIDE - 1, SIDE - 1, SIDE - 1};
  uint64_t count = 0;

  int longest_axis() const {
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
      if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
    }
    return axis;
  }
  int extent(int axis) const { return hi[axis] - lo[axis]; }
};

template <class Fn>
void for_each_bin(const Box& box, Fn&& fn) {
  for (int r = box.lo[0]; r <= box.hi[0]; ++r) {
    for (int g = box.lo[1]; g <= box.hi[1]; ++g) {
      for (int b = box.lo[2]; b <= box.hi[2]; ++b) fn(r, g, b);
    }
  }
}

// Shrinks the box to the bins it actually holds and counts its pixels.
void shrink(Box& box, const std::vector<Bin>& hist) {
  int lo[3] = {SIDE, SIDE, SIDE}, hi[3] = {-1, -1, -1};
  uint64_t count = 0;
  for_each_bin(box, [&](int r, int g, int b) {
    const uint64_t n = hist[bin_index(r, g, b)].count;
    if (!n) return;
    count += n;
    const int c[3] = {r, g, b};
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], c[a]);
      hi[a] = std::max(hi[a], c[a]);
    }
  });
  box.count = count;
  if (!count) return;
  for (int a = 0; a < 3; ++a) {
    box.lo[a] = lo[a];
    box.hi[a] = hi[a];
  }
}

// Cuts the box across its longest side where half its pixels lie on either side.
std::pair<Box, Box> split(const Box& box, const std::vector<Bin>& hist) {
  const int axis = box.longest_axis();
  std::vector<uint64_t> along(SIDE, 0);
  for_each_bin(box, [&](int r, int g, int b) {
    const int c[3] = {r, g, b};
    along[c[axis]] += hist[bin_index(r, g, b)].count;
  });
  uint64_t seen = 0;
  int cut = box.lo[axis];
  for (int v = box.lo[axis]; v < box.hi[axis]; ++v) {
    seen += along[v];
    cut = v;
    if (seen * 2 >= box.count) break;
  }
  Box a = box, b = box;
  a.hi[axis] = cut;
  b.lo[axis] = cut + 1;
  shrink(a, hist);
  shrink(b, hist);
  return {a, b};
}

std::vector<Rgb> median_cut_palette(std::span<const uint8_t> rgb) {
  std::vector<Bin> hist(size_t{1} << (3 * BITS));
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    Bin& bin =
        hist[bin_index(rgb[i] >> (8 - BITS), rgb[i + 1] >> (8 - BITS), rgb[i + 2] >> (8 - BITS))];
    ++bin.count;
    for (int c = 0; c < 3; ++c) bin.sum[c] += rgb[i + c];
  }
  std::vector<Box> boxes(1);
  shrink(boxes[0], hist);
  while (boxes.size() < PALETTE_SIZE) {
    // The box whose pixels spread widest: many pixels over a long side.
    size_t pick = boxes.size();
    uint64_t best = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      const uint64_t score = boxes[i].count * uint64_t(boxes[i].extent(boxes[i].longest_axis()));
      if (score > best) {
        best = score;
        pick = i;
      }
    }
    if (pick == boxes.size()) break;  // every box is one bin
    auto [a, b] = split(boxes[pick], hist);
    boxes[pick] = a;
    boxes.push_back(b);
  }
  std::vector<Rgb> palette;
  for (const Box& box : boxes) {
    uint64_t count = 0, sum[3] = {0, 0, 0};
    for_each_bin(box, [&](int r, int g, int b) {
      const Bin& bin = hist[bin_index(r, g, b)];
      count += bin.count;
      for (int c = 0; c < 3; ++c) sum[c] += bin.sum[c];
    });
    if (!count) continue;
    Rgb colour;
    for (int c = 0; c < 3; ++c) colour[c] = uint8_t((sum[c] + count / 2) / count);
    palette.push_back(colour);
  }
  if (palette.empty()) palette.push_back({0, 0, 0});
  return palette;
}

// The nearest palette entry of a colour, remembered per 6-bit cell (measured from the cell's
// centre): diffused errors make colours a palette has never seen.
class NearestColour {
 public:
  explicit NearestColour(const std::vector<Rgb>& palette)
      : palette_(palette), cache_(size_t{1} << 18, -1) {}

  uint8_t operator()(int r, int g, int b) {
    const size_t key = (size_t(r >> 2) << 12) | (size_t(g >> 2) << 6) | size_t(b >> 2);
    int16_t& hit = cache_[key];
    if (hit < 0) hit = int16_t(search((r & ~3) | 2, (g & ~3) | 2, (b & ~3) | 2));
    return uint8_t(hit);
  }

 private:
  size_t search(int r, int g, int b) const {
    size_t best = 0;
    int best_d = 1 << 30;
    for (size_t i = 0; i < palette_.size(); ++i) {
      const int dr = r - palette_[i][0], dg = g - palette_[i][1], db = b - palette_[i][2];
      const int d = dr * dr + dg * dg + db * db;
      if (d < best_d) {
        best_d = d;
        best = i;
      }
    }
    return best;
  }

  const std::vector<Rgb>& palette_;
  std::vector<int16_t> cache_;
};

// Floyd–Steinberg, left to right; errors are kept in sixteenths.
void dither_frame(const uint8_t* rgb, uint32_t w, uint32_t h, const std::vector<Rgb>& palette,
                  NearestColour& nearest, uint8_t* out) {
  std::vector<int> here((size_t{w} + 2) * 3, 0), below((size_t{w} + 2) * 3, 0);
  for (uint32_t y = 0; y < h; ++y) {
    std::fill(below.begin(), below.end(), 0);
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* px = rgb + (size_t{y} * w + x) * 3;
      int v[3];
      for (int c = 0; c < 3; ++c) {
        const int e = here[(x + 1) * 3 + c];
        v[c] = std::clamp(px[c] + (e >= 0 ? (e + 8) / 16 : -((8 - e) / 16)), 0, 255);
      }
      const uint8_t index = nearest(v[0], v[1], v[2]);
      out[size_t{y} * w + x] = index;
      for (int c = 0; c < 3; ++c) {
        const int e = v[c] - palette[index][c];
        here[(x + 2) * 3 + c] += e * 7;
        below[x * 3 + c] += e * 3;
        below[(x + 1) * 3 + c] += e * 5;
        below[(x + 2) * 3 + c] += e;
      }
    }
    std::swap(here, below);
  }
}

struct GifSink {
  std::vector<uint8_t> bytes;
};

int append_gif_bytes(GifFileType* gif, const GifByteType* data, int length) {
  auto* sink = static_cast<GifSink*>(gif->UserData);
  sink->bytes.insert(sink->bytes.end(), data, data + length);
  return length;
}

std::string gif_error(const GifApi& api, int code) {
  const char* text = api.GifErrorString(code);
  return text ? text : "错误 " + std::to_string(code);
}

// Closes the encoder on every path; the error of the close is the file's when nothing failed
// before it.
class GifWriter {
 public:
  GifWriter(const GifApi& api, GifSink& sink) : api_(api) {
    gif_ = api.EGifOpen(&sink, append_gif_bytes, &open_error_);
  }
  ~GifWriter() {
    if (gif_) api_.EGifCloseFile(gif_, nullptr);
  }
  GifFileType* get() const { return gif_; }
  int open_error() const { return open_error_; }
  int error() const { return gif_ ? gif_->Error : open_error_; }
  Result<void> close() {
    int err = 0;
    GifFileType* gif = std::exchange(gif_, nullptr);
    if (api_.EGifCloseFile(gif, &err) != GIF_OK)
      return Err("写出 GIF失败：" + gif_error(api_, err));
    return {};
  }

 private:
  const GifApi& api_;
  GifFileType* gif_ = nullptr;
  int open_error_ = 0;
};

}  // namespace

Result<std::vector<uint8_t>> encode_gif(std::span<const uint8_t> rgb_frames, uint32_t width,
                                        uint32_t height, uint32_t frame_count) {
  if (frame_count == 0) return Err("GIF 没有任何帧");
  const size_t frame_bytes = size_t{width} * height * 3;
  if (width < 1 || width > 65535 || height < 1 || height > 65535 ||
      rgb_frames.size() != frame_bytes * frame_count) {
    return Err("GIF 尺寸不对：" + std::to_string(width) + "×" + std::to_string(height));
  }
  const Result<GifApi>& loaded = gif_api();
  if (!loaded) return Err(loaded.error());
  const GifApi& api = *loaded;
  std::vector<Rgb> palette = median_cut_palette(rgb_frames);
  std::array<GifColorType, PALETTE_SIZE> colours{};
  for (size_t i = 0; i < palette.size(); ++i) {
    colours[i] = {palette[i][0], palette[i][1], palette[i][2]};
  }
  ColorMapObject* map = api.GifMakeMapObject(PALETTE_SIZE, colours.data());
  if (!map) return Err("创建 GIF 调色板失败：内存不足");

  GifSink sink;
  GifWriter writer(api, sink);
  GifFileType* gif = writer.get();
  const auto failed = [&](const char* step) {
    return Err(std::string(step) + "失败：" + gif_error(api, writer.error()));
  };
  if (!gif) {
    api.GifFreeMapObject(map);
    return Err("创建 GIF 编码器失败：" + gif_error(api, writer.open_error()));
  }
  api.EGifSetGifVersion(gif, true);
  const int screen = api.EGifPutScreenDesc(gif, int(width), int(height), 8, 0, map);
  api.GifFreeMapObject(map);
  if (screen != GIF_OK) return failed("设置 GIF 全局调色板");

  // NETSCAPE2.0 application extension: sub-block 1, loop count 0 (for ever).
  static const GifByteType APP[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const GifByteType LOOP[] = {0x01, 0x00, 0x00};
  if (api.EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
      api.EGifPutExtensionBlock(gif, sizeof APP, APP) != GIF_OK ||
      api.EGifPutExtensionBlock(gif, sizeof LOOP, LOOP) != GIF_OK ||
      api.EGifPutExtensionTrailer(gif) != GIF_OK) {
    return failed("写循环扩展");
  }

  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = int(GIF_FRAME_DELAY_CS);
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType control_bytes[4];
  api.EGifGCBToExtension(&control, control_bytes);

  NearestColour nearest(palette);
  std::vector<uint8_t> indices(size_t{width} * height);
  for (uint32_t f = 0; f < frame_count; ++f) {
    dither_frame(rgb_frames.data() + f * frame_bytes, width, height, palette, nearest,
                 indices.data());
    if (api.EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof control_bytes, control_bytes) !=
        GIF_OK) {
      return failed("写 GIF 帧延时");
    }
    if (api.EGifPutImageDesc(gif, 0, 0, int(width), int(height), false, nullptr) != GIF_OK) {
      return failed("创建 GIF 帧");
    }
    for (uint32_t y = 0; y < height; ++y) {
      if (api.EGifPutLine(gif, indices.data() + size_t{y} * width, int(width)) != GIF_OK) {
        return failed("写 GIF 像素");
      }
    }
  }
  if (auto closed = writer.close(); !closed) return Err(closed.error());
  return std::move(sink.bytes);
}

}  // namespace bw
