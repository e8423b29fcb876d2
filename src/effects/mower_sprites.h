#pragma once
// The Lawn Mower's pixel art, painted in code once per process: grass strips, tufts, flowers and
// two frames of the mower. Images are R, G, B, A with premultiplied colour, rows top first (the
// Rgba8 upload format); painting coordinates have y up from the bottom-left pixel.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace bw {

struct SpriteImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4

  SpriteImage() = default;
  SpriteImage(uint32_t w, uint32_t h) : width(w), height(h), pixels(size_t(w) * h * 4, 0) {}

  // The four bytes of painting pixel (x, y), y counted up from the bottom row.
  uint8_t* at(uint32_t x, uint32_t y) { return &pixels[(size_t(height - 1 - y) * width + x) * 4]; }
  const uint8_t* at(uint32_t x, uint32_t y) const {
    return &pixels[(size_t(height - 1 - y) * width + x) * 4];
  }
};

// Straight colour, channels as single floats.
struct SpriteColor {
  float r = 0, g = 0, b = 0, a = 1;
};

inline constexpr std::array<SpriteColor, 9> MOWER_PALETTE = {{
    {0.084248f, 0.200092f, 0.260791f},
    {0.008579f, 0.292635f, 0.295636f},
    {0.0f, 0.409397f, 0.362133f},
    {0.027877f, 0.525752f, 0.393925f},
    {0.197798f, 0.634371f, 0.372274f},
    {0.400515f, 0.738749f, 0.360847f},
    {0.601415f, 0.832332f, 0.423636f},
    {0.773978f, 0.900301f, 0.542555f},
    {0.967973f, 0.962761f, 0.777484f},
}};
inline constexpr SpriteColor MOWER_BODY = {0.878313f, 0.436788f, 0.315650f};
inline constexpr SpriteColor MOWER_BODY_LIGHT = {0.990241f, 0.675259f, 0.443302f};
inline constexpr SpriteColor MOWER_BODY_DARK = {0.596228f, 0.304327f, 0.282958f};
inline constexpr SpriteColor MOWER_SHADOW = {0.011478f, 0.222560f, 0.236768f, 0.5f};
inline constexpr SpriteColor FLOWER_CENTRE = {0.979734f, 0.798343f, 0.390748f};
inline constexpr std::array<SpriteColor, 5> FLOWER_PETALS = {{
    {1.0f, 0.515175f, 0.590091f},
    {1.0f, 0.814840f, 0.369033f},
    {0.641927f, 0.808499f, 1.0f},
    {0.833741f, 0.647495f, 0.968791f},
    {1.0f, 0.949439f, 0.828504f},
}};

inline constexpr uint32_t MOWER_STRIP_WIDTH = 40, MOWER_STRIP_HEIGHT = 6;
inline constexpr uint32_t LAWN_SPRITE_WIDTH = 12, LAWN_SPRITE_HEIGHT = 16;
inline constexpr uint32_t MOWER_FRAME_WIDTH = 44, MOWER_FRAME_HEIGHT = 34;

struct MowerSprites {
  std::array<SpriteImage, 4> strips;
  std::array<SpriteImage, 4> tufts;
  std::array<SpriteImage, 5> flowers;
  std::array<SpriteImage, 2> mower_frames;
};

struct SpritePoint {
  int x = 0, y = 0;
};

// Source-over painting with hard edges: every pixel with x <= px < x + width and
// y <= py < y + height inside the image.
void fill_sprite_rect(SpriteImage& image, int x, int y, int width, int height, SpriteColor color);

// Paints every pixel whose unit square overlaps the quadrilateral by more than 1e-9 of area.
void fill_sprite_polygon(SpriteImage& image, const std::array<SpritePoint, 4>& quad,
                         SpriteColor color);

// A grass tuft (index 0..3) without petals, a flower (index 0..4) with them.
SpriteImage build_lawn_sprite(uint32_t index, std::optional<SpriteColor> petals);

// Strip s (0..3) of short grass; the blades come from fixed hashes, so every run paints the same.
SpriteImage build_grass_strip(uint32_t s);

// Mower frame 0 or 1; they differ only in where the tread marks sit on the wheels.
SpriteImage build_mower_frame(uint32_t frame);

// The whole set, painted on first use (thread-safe) and kept for the life of the process.
const MowerSprites& mower_sprites_once();

}  // namespace bw
