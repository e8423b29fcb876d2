#pragma once
// The ASCII effect's grid: one record per character cell with its glyph, colours and timing, the
// word rows with their terminal cursors, and the type rings of the ringwriter style. Built once
// per play from the window picture; every choice is a hash of grid coordinates, so the same
// picture and size always give the same grid.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "effects/effect_inputs.h"

namespace bw {

// The records the shaders read, little-endian and packed.
struct AsciiCellData {
  float tile_color[4];   // rgb tile, a opacity (at least 0.02)
  float glyph_color[4];  // rgb glyph, a luma
  float neon_color[4];   // rgb accent or word colour, a 1 for a solid block
  float params[4];       // saliency, row delay ms, column phase, detail
  uint32_t glyphs[4];    // base glyph, token glyph, span bits, phosphor weight x 1000
};
static_assert(sizeof(AsciiCellData) == 80);

struct AsciiCursorData {
  uint32_t columns[4];  // row, first span column, last span column, park column
  float color[4];       // rgb, a 1 for white ink
  float timing[4];      // row delay ms, blink seed
};
static_assert(sizeof(AsciiCursorData) == 48);

struct AsciiRingSlotData {
  float orbit[4];    // radius, angle, angular speed rad/s, ring norm
  float color[4];    // settled colour, a the slot value
  float tint[4];     // starting tint, a the saliency
  uint32_t meta[4];  // glyph (0 draws a tick), ring index
};
static_assert(sizeof(AsciiRingSlotData) == 64);

// Span bits of a cell's `glyphs[2]`.
inline constexpr uint32_t ASCII_SPAN_CELL = 1u;
inline constexpr uint32_t ASCII_WHITE_INK = 1u << 24;

struct AsciiCellGrid {
  std::vector<AsciiCellData> cells;  // row-major from the top-left
  std::vector<AsciiCursorData> cursors;
  std::vector<AsciiRingSlotData> rings;
  size_t columns = 0;
  size_t rows = 0;
};

// SplitMix64's finaliser of key + the golden-ratio increment.
uint64_t ascii_hash(uint64_t key);

// Columns and rows for a window in points: about 8 x 14 points a cell, 20 x 10 to 136 x 76.
void ascii_grid_size(double width, double height, uint8_t style, size_t& columns, size_t& rows);

// `snapshot` is used only with non-zero width and height; otherwise a placeholder application
// window stands in. `style`: 0 neon, 1 cipher, 2 mosaic, 3 phosphor, 4 ringwriter.
AsciiCellGrid build_ascii_cells(const WindowSnapshot* snapshot, double width, double height,
                                uint8_t style);

}  // namespace bw
