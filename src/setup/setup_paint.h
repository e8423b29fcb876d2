#pragma once
// The setup window's painting with Cairo and Pango on a fixed 660 x 420 canvas of DIPs: the
// palette, the eleven text styles, the grain and the two pictures, and every page. Painting also
// lays out the clickable items (the window's hit items, in Tab order). The caller scales the
// context to the window's DIPs, so a test can paint into an image of any size.

#include <cairo.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "setup/setup_state.h"

namespace bw {

inline constexpr double SETUP_CANVAS_WIDTH = 660;
inline constexpr double SETUP_CANVAS_HEIGHT = 420;

struct SurfaceDelete {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using CairoSurface = std::unique_ptr<cairo_surface_t, SurfaceDelete>;

// What every paint draws with, made once.
struct SetupArt {
  CairoSurface header;  // 648 x 114
  CairoSurface emblem;  // 252 x 252
  CairoSurface grain;   // 128 x 128
};

// The embedded pictures (setup_images.cpp).
std::string_view setup_header_png();
std::string_view setup_emblem_png();

Result<CairoSurface> load_png_surface(std::string_view png);
// The film grain: the same 128 x 128 pixels on every run, from a Park-Miller generator seeded 303.
CairoSurface create_noise_surface();
Result<SetupArt> load_setup_art();

// A text style: family, size in DIPs, weight, centred (else leading) and wrapping.
struct TextFormat {
  const char* family;
  double size;
  int weight;
  bool centred;
  bool wrap;
};

// TF1 ... TF11.
extern const TextFormat TEXT_FORMATS[11];
inline const TextFormat& text_format(int label) { return TEXT_FORMATS[label - 1]; }

// The width of one line of `text`, in DIPs.
double measure_text_width(cairo_t* cr, std::string_view text, const TextFormat& format);

// How far a text gets smaller on one line before it wraps: the floor every surface of the program
// fits its texts by (the pages' web/src/core/text-fit.js).
inline constexpr double FIT_FLOOR = 0.85;

// The pieces a line of `text` may break between in `language`, joined they give the text back:
// after a space, after a hyphen or a dot inside a name, between phrases in Japanese (after kana or
// punctuation, never inside a run of kanji, katakana or Latin letters) and between characters in
// Chinese; never between a number and its unit, never before a mark that closes a line.
std::vector<std::string> setup_break_pieces(std::string_view text, std::string_view language);

// A text fitted to a box `width` wide and at most `height` tall: its size and its lines. Smaller
// on one line down to FIT_FLOOR of its size; then, where the format wraps, over lines broken
// between the pieces above; the window's boxes do not grow, so a text that still does not fit
// gets smaller, never shorter.
struct FittedText {
  double size = 0;
  std::vector<std::string> lines;
};
FittedText fit_setup_text(cairo_t* cr, std::string_view text, const TextFormat& format, double width,
                          double height, std::string_view language);

// Seconds of the animation clock: since the window was made, or 0 with animations off.
double setup_animation_time(const SetupWindow& w, Instant now, bool animate);

// Draws the current page and rebuilds w.hit_items.
void paint_setup_window(cairo_t* cr, SetupWindow& w, const SetupArt& art, double t);

// A text as the window draws it: its words, the direction they are laid out in, and on the
// surface painted (device pixels) the box it was fitted to and where its glyphs' ink reaches.
struct SetupDrawnText {
  struct Area {
    double left = 0, top = 0, right = 0, bottom = 0;
  };
  std::string text;
  bool rtl = false;
  Area box;
  Area ink;
  bool wraps = false;  // fitted to the box's height too (a one-line label keeps its line's height)
};

// While one lives, the window's paints on its thread list every text they draw, for checks of
// what a person reads in each language.
class SetupTextRecorder {
 public:
  SetupTextRecorder();
  ~SetupTextRecorder();
  SetupTextRecorder(const SetupTextRecorder&) = delete;
  SetupTextRecorder& operator=(const SetupTextRecorder&) = delete;

  void add(SetupDrawnText text) { texts_.push_back(std::move(text)); }
  // The paints list their texts and leave them out: the same picture without its words, to tell
  // the words' ink from what lies under it.
  bool hide_texts = false;
  const std::vector<SetupDrawnText>& texts() const { return texts_; }
  void clear() { texts_.clear(); }

 private:
  std::vector<SetupDrawnText> texts_;
  SetupTextRecorder* outer_;
};

}  // namespace bw
