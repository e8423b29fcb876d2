#include "setup/setup_paint.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "base/version.h"
#include "setup/installer_bundle.h"
#include "setup/setup_text.h"

namespace bw {

namespace {

constexpr double PI = 3.14159265358979323846;

struct Rgb {
  double r, g, b;  // 0 ... 255
};

constexpr Rgb INK{5, 8, 12};
constexpr Rgb SKY{187, 230, 255};
constexpr Rgb ICE{230, 246, 255};
constexpr Rgb FROST{244, 251, 255};
constexpr Rgb CYAN{125, 211, 252};
constexpr Rgb PINK{251, 113, 133};
constexpr Rgb AMBER{242, 195, 107};
constexpr Rgb GOLD{233, 201, 142};
constexpr Rgb GREEN{74, 222, 128};
constexpr Rgb ROSE{255, 84, 104};
constexpr Rgb YELLOW{250, 204, 21};
constexpr Rgb WHITE{255, 255, 255};
constexpr Rgb BLACK{0, 0, 0};

struct Rect {
  double l, t, r, b;
  double w() const { return r - l; }
  double h() const { return b - t; }
};

struct Stop {
  double at;
  Rgb c;
  double a;
};

void set_colour(cairo_t* cr, Rgb c, double a) {
  cairo_set_source_rgba(cr, c.r / 255, c.g / 255, c.b / 255, a);
}

void rounded_path(cairo_t* cr, Rect r, double radius) {
  radius = std::min({radius, r.w() / 2, r.h() / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.r - radius, r.t + radius, radius, -PI / 2, 0);
  cairo_arc(cr, r.r - radius, r.b - radius, radius, 0, PI / 2);
  cairo_arc(cr, r.l + radius, r.b - radius, radius, PI / 2, PI);
  cairo_arc(cr, r.l + radius, r.t + radius, radius, PI, 3 * PI / 2);
  cairo_close_path(cr);
}

void fill_rounded(cairo_t* cr, Rect r, double radius, Rgb c, double a) {
  rounded_path(cr, r, radius);
  set_colour(cr, c, a);
  cairo_fill(cr);
}

void stroke_rounded(cairo_t* cr, Rect r, double radius, Rgb c, double a, double width) {
  rounded_path(cr, r, radius);
  set_colour(cr, c, a);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

void fill_rect(cairo_t* cr, Rect r, Rgb c, double a) {
  cairo_rectangle(cr, r.l, r.t, r.w(), r.h());
  set_colour(cr, c, a);
  cairo_fill(cr);
}

void line(cairo_t* cr, double x0, double y0, double x1, double y1, Rgb c, double a, double width) {
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  set_colour(cr, c, a);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

void ellipse_path(cairo_t* cr, double cx, double cy, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * PI);
  cairo_restore(cr);
}

void fill_circle(cairo_t* cr, double cx, double cy, double radius, Rgb c, double a) {
  ellipse_path(cr, cx, cy, radius, radius);
  set_colour(cr, c, a);
  cairo_fill(cr);
}

struct PatternDelete {
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using Pattern = std::unique_ptr<cairo_pattern_t, PatternDelete>;

Pattern with_stops(cairo_pattern_t* p, std::initializer_list<Stop> stops) {
  for (const Stop& s : stops) {
    cairo_pattern_add_color_stop_rgba(p, s.at, s.c.r / 255, s.c.g / 255, s.c.b / 255, s.a);
  }
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  return Pattern(p);
}

Pattern linear(double x0, double y0, double x1, double y1, std::initializer_list<Stop> stops) {
  return with_stops(cairo_pattern_create_linear(x0, y0, x1, y1), stops);
}

// An elliptic radial gradient: a unit circle under a scaled pattern matrix.
Pattern radial(double cx, double cy, double rx, double ry, std::initializer_list<Stop> stops) {
  Pattern p = with_stops(cairo_pattern_create_radial(0, 0, 0, 0, 0, 1), stops);
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, cx, cy);
  cairo_matrix_scale(&m, rx, ry);
  if (cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS) cairo_pattern_set_matrix(p.get(), &m);
  return p;
}

void fill_with(cairo_t* cr, const Pattern& p) {
  cairo_set_source(cr, p.get());
  cairo_fill(cr);
}

void set_round_style(cairo_t* cr) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

void set_plain_style(cairo_t* cr) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_dash(cr, nullptr, 0, 0);
}

void draw_surface(cairo_t* cr, cairo_surface_t* s, Rect to) {
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  if (w <= 0 || h <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, to.l, to.t);
  cairo_scale(cr, to.w() / w, to.h() / h);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  cairo_restore(cr);
}

// ---- text

thread_local SetupTextRecorder* TEXT_RECORDER = nullptr;

PangoLayout* make_layout(cairo_t* cr, std::string_view text, const TextFormat& f, bool rtl,
                         double size = 0) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoContext* context = pango_layout_get_context(layout);
  cairo_font_options_t* options = cairo_font_options_create();
  // Unhinted metrics keep widths the same at every scale.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_base_dir(context, rtl ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
  pango_layout_set_auto_dir(layout, FALSE);
  pango_layout_context_changed(layout);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, f.family);
  pango_font_description_set_absolute_size(font, (size > 0 ? size : f.size) * PANGO_SCALE);
  pango_font_description_set_weight(font, static_cast<PangoWeight>(f.weight));
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  return layout;
}

// The language the window is painted in, for its line breaks.
thread_local std::string PAINT_LANGUAGE;

enum class CharKind { Space, Han, Hiragana, Katakana, Letter, Digit, Other };

// Spaces a line may break at; the no-break spaces (inside a number, before a unit) are none.
bool breaking_space(gunichar c) {
  return c == ' ' || c == '\t' || c == '\n' || c == 0x1680 || (c >= 0x2000 && c <= 0x2006) ||
         (c >= 0x2008 && c <= 0x200A) || c == 0x205F || c == 0x3000;
}

CharKind kind_of(gunichar c) {
  if (breaking_space(c)) return CharKind::Space;
  if (c == 0x30FC) return CharKind::Katakana;  // the long-vowel mark goes with its word
  switch (g_unichar_get_script(c)) {
    case G_UNICODE_SCRIPT_HAN: return CharKind::Han;
    case G_UNICODE_SCRIPT_HIRAGANA: return CharKind::Hiragana;
    case G_UNICODE_SCRIPT_KATAKANA: return CharKind::Katakana;
    default: break;
  }
  if (g_unichar_isdigit(c)) return CharKind::Digit;
  if (g_unichar_isalpha(c) || g_unichar_ismark(c)) return CharKind::Letter;
  return CharKind::Other;
}

bool among(gunichar c, std::u32string_view set) { return set.find(char32_t(c)) != std::u32string_view::npos; }

// Marks a line never begins with; a Japanese phrase ends after these, and a Chinese word too.
constexpr std::u32string_view NO_LINE_START = U"、。，．,.:;!?！？：；）」』】〕〉》・·ー〜…‐–—%％";
constexpr std::u32string_view PHRASE_END = U"、。，．！？：；」』）】〉》＆・&";
// One kana between two kanji is part of the word ("切り替え") unless it is a particle.
constexpr std::u32string_view PARTICLES = U"のをにはがでともへや";

bool cjk(CharKind k) { return k == CharKind::Han || k == CharKind::Hiragana || k == CharKind::Katakana; }

std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (const char* p = text.data(); p < text.data() + text.size();) {
    const gunichar c = g_utf8_get_char_validated(p, static_cast<gssize>(text.data() + text.size() - p));
    if (c == gunichar(-1) || c == gunichar(-2)) break;
    out.push_back(char32_t(c));
    p = g_utf8_next_char(p);
  }
  return out;
}

std::string utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) {
    char buf[6];
    out.append(buf, static_cast<size_t>(g_unichar_to_utf8(gunichar(c), buf)));
  }
  return out;
}

// Where a line may break before each character of `s`.
std::vector<bool> break_before(std::u32string_view s, std::string_view language) {
  const bool ja = language.substr(0, 2) == "ja";
  const bool zh = language.substr(0, 2) == "zh";
  std::vector<bool> out(s.size(), false);
  for (size_t i = 1; i < s.size(); ++i) {
    const CharKind a = kind_of(s[i - 1]), b = kind_of(s[i]);
    bool brk = a == CharKind::Space && b != CharKind::Space;
    // After a hyphen or a dot inside a name.
    if (i >= 2 && (s[i - 1] == U'-' || s[i - 1] == U'.') && b == CharKind::Letter) {
      const CharKind before = kind_of(s[i - 2]);
      brk = brk || before == CharKind::Letter || before == CharKind::Digit;
    }
    if (zh && cjk(b) && (a == CharKind::Han || among(s[i - 1], PHRASE_END))) brk = true;
    if (ja && (b == CharKind::Han || b == CharKind::Katakana) &&
        (a == CharKind::Hiragana || among(s[i - 1], PHRASE_END))) {
      const bool okurigana = a == CharKind::Hiragana && i >= 2 && kind_of(s[i - 2]) == CharKind::Han &&
                             b == CharKind::Han && !among(s[i - 1], PARTICLES);
      brk = brk || !okurigana;
    }
    if (among(s[i], NO_LINE_START)) brk = false;
    // A number keeps its unit.
    if (a == CharKind::Space) {
      size_t j = i - 1;
      while (j > 0 && kind_of(s[j]) == CharKind::Space) --j;
      if (kind_of(s[j]) == CharKind::Digit) brk = false;
    }
    out[i] = brk;
  }
  return out;
}

// `text` as Pango is to lay it out: a zero-width space where a line may break and Pango would not
// break by itself, a word joiner where Pango would break and the rule does not (between two
// Japanese or Chinese characters, after a hyphen), and a no-break space for a space that joins a
// number to its unit. Lines read back without them.
std::string laid_out_text(std::string_view text, std::string_view language) {
  const std::u32string s = code_points(text);
  const std::vector<bool> brk = break_before(s, language);
  std::u32string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i > 0 && !brk[i]) {
      const CharKind a = kind_of(s[i - 1]), b = kind_of(s[i]);
      if (a == CharKind::Space) {
        out.back() = U'\u00A0';
      } else if (cjk(a) || cjk(b) || s[i - 1] == U'-' || s[i - 1] == U'/' || among(s[i], NO_LINE_START)) {
        out.push_back(U'\u2060');
      }
    } else if (i > 0 && kind_of(s[i - 1]) != CharKind::Space) {
      out.push_back(U'\u200B');
    }
    out.push_back(s[i]);
  }
  return utf8(out);
}

std::string line_as_read(std::string_view laid) {
  std::u32string out;
  for (char32_t c : code_points(laid)) {
    if (c == U'\u2060' || c == U'\u200B') continue;
    out.push_back(c == U'\u00A0' ? U' ' : c);
  }
  while (!out.empty() && breaking_space(gunichar(out.back()))) out.pop_back();
  return utf8(out);
}

PangoLayout* fitted_layout(cairo_t* cr, const std::string& laid, const TextFormat& f, bool rtl,
                           double size, double width, bool wrapped) {
  PangoLayout* layout = make_layout(cr, laid, f, rtl, size);
  if (wrapped) {
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    pango_layout_set_alignment(layout, f.centred ? PANGO_ALIGN_CENTER
                                       : rtl     ? PANGO_ALIGN_RIGHT
                                                 : PANGO_ALIGN_LEFT);
  }
  return layout;
}

// The size and shape of a text in its box by the rule fit_setup_text() describes: the first of
// the sizes tried that fits.
struct Fit {
  double size;
  bool wrapped;
};

Fit choose_fit(cairo_t* cr, const std::string& laid, const TextFormat& f, bool rtl, double width,
               double height) {
  struct Try {
    bool fits;
    double over;
  };
  const auto attempt = [&](double size, bool wrapped) {
    PangoLayout* layout = fitted_layout(cr, laid, f, rtl, size, width, wrapped);
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    g_object_unref(layout);
    const double w = std::max(logical.width, ink.x + ink.width) / double(PANGO_SCALE);
    // Marks above a line's top (Arabic) are drawn inside the box too.
    const double h = (logical.height + std::max(0, logical.y - ink.y)) / double(PANGO_SCALE);
    return Try{w <= width + 0.5 && h <= height + 0.5,
               std::max({1.0, w / std::max(width, 1e-6), h / std::max(height, 1e-6)})};
  };
  const double floor = f.size * FIT_FLOOR;
  constexpr double STEP = 0.97;
  Try a = attempt(f.size, false);
  if (a.fits) return {f.size, false};
  for (double s = std::max(floor, f.size / a.over);; s = std::max(floor, s * STEP)) {
    if (attempt(s, false).fits) return {s, false};
    if (s <= floor) break;
  }
  if (f.wrap) {
    for (double s = f.size;; s = std::max(floor, s * STEP)) {
      if (attempt(s, true).fits) return {s, true};
      if (s <= floor) break;
    }
  }
  // A word longer than the line, or lines taller than the box: smaller, never shorter.
  a = attempt(floor, f.wrap);
  double s = floor / a.over;
  for (int i = 0; i < 40 && !attempt(s, f.wrap).fits; ++i) s *= STEP;
  return {s, f.wrap};
}

// One text in its rectangle, fitted to it by fit_setup_text()'s rule; `middle` centres it
// vertically. Leading alignment is the right edge for right-to-left text.
void draw_text(cairo_t* cr, std::string_view text, const TextFormat& f, Rect r, Rgb c, double a,
               bool rtl, bool middle) {
  if (r.w() <= 0 || r.h() <= 0) return;
  const std::string laid = laid_out_text(text, PAINT_LANGUAGE);
  // A one-line label keeps the height it is drawn in; a wrapping text has its box.
  const Fit fit = choose_fit(cr, laid, f, rtl, r.w(), f.wrap ? r.h() : 1e9);
  PangoLayout* layout = fitted_layout(cr, laid, f, rtl, fit.size, r.w(), fit.wrapped);
  double x = r.l;
  PangoRectangle ink_above, logical;
  pango_layout_get_extents(layout, &ink_above, &logical);
  const double lw = static_cast<double>(logical.width) / PANGO_SCALE;
  const double lh = static_cast<double>(logical.height) / PANGO_SCALE;
  if (!fit.wrapped) {
    x = f.centred ? r.l + (r.w() - lw) / 2 : rtl ? r.r - lw : r.l;
    x -= static_cast<double>(logical.x) / PANGO_SCALE;
  }
  // A text set at its box's top starts below the marks that reach above its first line.
  const double y = middle ? r.t + (r.h() - lh) / 2
                          : r.t + std::max(0, logical.y - ink_above.y) / double(PANGO_SCALE);
  if (TEXT_RECORDER) {
    PangoRectangle ink;
    pango_layout_get_extents(layout, &ink, nullptr);
    const auto on_surface = [&](double l, double t, double rr, double b) {
      SetupDrawnText::Area out{1e9, 1e9, -1e9, -1e9};
      for (auto [px, py] : {std::pair{l, t}, {rr, t}, {l, b}, {rr, b}}) {
        cairo_user_to_device(cr, &px, &py);
        out = {std::min(out.left, px), std::min(out.top, py), std::max(out.right, px),
               std::max(out.bottom, py)};
      }
      return out;
    };
    const double il = x + ink.x / double(PANGO_SCALE), it = y + ink.y / double(PANGO_SCALE);
    TEXT_RECORDER->add({std::string(text), rtl, on_surface(r.l, r.t, r.r, r.b),
                        on_surface(il, it, il + ink.width / double(PANGO_SCALE),
                                   it + ink.height / double(PANGO_SCALE)),
                        f.wrap});
    if (TEXT_RECORDER->hide_texts) {
      g_object_unref(layout);
      return;
    }
  }
  cairo_save(cr);
  set_colour(cr, c, a);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

TextFormat centred(TextFormat f) {
  f.centred = true;
  return f;
}

// ---- hit items and focus

void add_item(SetupWindow& w, Rect r, SetupCommand command) {
  w.hit_items.push_back({static_cast<float>(r.l), static_cast<float>(r.t), static_cast<float>(r.r),
                         static_cast<float>(r.b), command});
}

void draw_focus_ring(cairo_t* cr, const SetupWindow& w, SetupCommand command, Rect r,
                     double radius) {
  if (!w.focus || *w.focus >= w.hit_items.size()) return;
  if (w.hit_items[*w.focus].command != command) return;
  stroke_rounded(cr, {r.l - 2, r.t - 2, r.r + 2, r.b + 2}, radius + 2, GOLD, 0.92, 1.5);
}

// A clickable item that takes the keyboard focus, with its ring when it has it.
void add_focusable(cairo_t* cr, SetupWindow& w, Rect r, SetupCommand command, double radius) {
  add_item(w, r, command);
  draw_focus_ring(cr, w, command, r, radius);
}

bool is_hot(const SetupWindow& w, SetupCommand command) { return w.hot == command; }

std::string t(const SetupWindow& w, const char* key) { return setup_translate(w.language, key); }

// ---- buttons

double clamped_width(cairo_t* cr, std::string_view text, int tf, double extra, double lo,
                     double hi) {
  return std::clamp(measure_text_width(cr, text, text_format(tf)) + extra, lo, hi);
}

// The label of a primary button; a clickable one takes the Primary item and its focus ring.
void primary_label(cairo_t* cr, SetupWindow& w, Rect r, std::string_view text, Rgb ink, double a,
                   bool clickable, bool rtl) {
  draw_text(cr, text, text_format(10), r, ink, a, rtl, true);
  if (clickable) add_focusable(cr, w, r, SetupCommand::Primary, 8);
}

void draw_button(cairo_t* cr, SetupWindow& w, Rect r, std::string_view text, bool enabled,
                 bool rtl) {
  const bool hot = enabled && is_hot(w, SetupCommand::Primary);
  const double a = enabled ? 1 : 0.68;
  const Rgb top = hot ? WHITE : Rgb{240, 250, 255};
  const Rgb bottom = hot ? Rgb{156, 224, 255} : Rgb{130, 212, 255};
  rounded_path(cr, r, 8);
  fill_with(cr, linear(r.l, r.t, r.r, r.b, {{0, top, a}, {0.52, SKY, a}, {1, bottom, a}}));
  stroke_rounded(cr, r, 8, WHITE, 0.65 * a, 0.85);
  primary_label(cr, w, r, text, {6, 16, 25}, a, enabled, rtl);
}

void draw_launch_button(cairo_t* cr, SetupWindow& w, Rect r, std::string_view text, bool rtl) {
  const bool hot = is_hot(w, SetupCommand::Primary);
  rounded_path(cr, r, 8);
  fill_with(cr, linear(r.l, r.t, r.r, r.b,
                       {{0, hot ? Rgb{252, 232, 186} : Rgb{245, 221, 168}, 1},
                        {1, hot ? Rgb{240, 211, 153} : GOLD, 1}}));
  stroke_rounded(cr, r, 8, WHITE, 0.42, 0.85);
  primary_label(cr, w, r, text, {20, 16, 12}, 1, true, rtl);
}

void draw_rose_button(cairo_t* cr, SetupWindow& w, Rect r, std::string_view text, bool enabled,
                      bool rtl) {
  const double g = enabled ? 1 : 0.55;
  const double f = enabled ? (is_hot(w, SetupCommand::Primary) ? 0.28 : 0.18) : 0.18 * 0.55;
  fill_rounded(cr, r, 8, ROSE, f);
  stroke_rounded(cr, r, 8, ROSE, 0.52 * g, 1);
  primary_label(cr, w, r, text, {255, 214, 218}, g, enabled, rtl);
}

void draw_secondary_button(cairo_t* cr, SetupWindow& w, Rect r, std::string_view text, bool rtl) {
  const bool hot = is_hot(w, SetupCommand::ToggleOptions);
  fill_rounded(cr, r, 7.5, SKY, hot ? 0.13 : 0.05);
  stroke_rounded(cr, r, 7.5, SKY, hot ? 0.34 : 0.2, 0.9);
  draw_text(cr, text, centred(text_format(7)), r, FROST, 0.9, rtl, true);
  add_focusable(cr, w, r, SetupCommand::ToggleOptions, 7.5);
}

// The footer buttons of the page: the secondary first, so it comes first in Tab order. Where the
// leftmost one begins.
double draw_footer_buttons(cairo_t* cr, SetupWindow& w, double progress, bool rtl) {
  struct Primary {
    const char* key;
    double extra, lo, hi;
  };
  const char* secondary = nullptr;
  double secondary_lo = 78, secondary_hi = 150;
  Primary primary{};
  switch (w.state) {
    case SetupState::Welcome:
      primary = {"Install Now", 36, 96, 176};
      secondary = "Install Options";
      break;
    case SetupState::Options:
      primary = {"Install Now", 36, 96, 176};
      secondary = "Hide Options";
      break;
    case SetupState::Installing:
      primary = {"Installing…", 34, 112, 188};
      break;
    case SetupState::Finished:
      primary = {"Launch Brindlewick", 38, 132, 220};
      break;
    case SetupState::ConfirmUninstall:
      primary = {"Uninstall Now", 32, 102, 178};
      secondary = "Keep App";
      secondary_lo = 80, secondary_hi = 156;
      break;
    case SetupState::Uninstalling:
      primary = {"Uninstalling…", 34, 112, 188};
      break;
    case SetupState::Uninstalled:
      primary = {"Done", 32, 96, 176};
      break;
  }
  const std::string primary_text = t(w, primary.key);
  const double width = clamped_width(cr, primary_text, 10, primary.extra, primary.lo, primary.hi);
  const Rect button{632 - width, 370, 632, 402};
  double leftmost = button.l;
  const bool working = w.state == SetupState::Installing || w.state == SetupState::Uninstalling;
  if (working) leftmost -= 48;  // the percentage
  if (secondary) {
    const std::string text = t(w, secondary);
    const double sw = clamped_width(cr, text, 7, 28, secondary_lo, secondary_hi);
    leftmost = button.l - 8 - sw;
    draw_secondary_button(cr, w, {leftmost, 371, button.l - 8, 401}, text, rtl);
  }
  switch (w.state) {
    case SetupState::Welcome:
    case SetupState::Options:
      draw_button(cr, w, button, primary_text, true, rtl);
      break;
    case SetupState::Installing:
      draw_button(cr, w, button, primary_text, false, rtl);
      break;
    case SetupState::Finished:
    case SetupState::Uninstalled:
      draw_launch_button(cr, w, button, primary_text, rtl);
      break;
    case SetupState::ConfirmUninstall:
    case SetupState::Uninstalling:
      draw_rose_button(cr, w, button, primary_text, w.state == SetupState::ConfirmUninstall, rtl);
      break;
  }
  if (working) {
    const std::string percent = std::to_string(static_cast<int>(std::lround(progress))) + "%";
    draw_text(cr, percent, text_format(2), {button.l - 48, 370, button.l - 6, 402},
              w.state == SetupState::Installing ? SKY : ROSE, 0.9, false, true);
  }
  return leftmost;
}

// ---- install pages

void draw_emblem_group(cairo_t* cr, const SetupArt& art) {
  ellipse_path(cr, 124, 164, 78, 78);
  fill_with(
      cr, radial(124, 164, 78, 78, {{0, SKY, 0.25}, {0.6, {120, 190, 255}, 0.07}, {1, BLACK, 0}}));
  stroke_rounded(cr, {66.5, 108, 178.5, 220}, 22, {255, 84, 118}, 0.32, 1.2);
  stroke_rounded(cr, {69.5, 108, 181.5, 220}, 22, {92, 220, 255}, 0.38, 1.2);
  stroke_rounded(cr, {68, 108, 180, 220}, 22, SKY, 0.22, 1);
  ellipse_path(cr, 124, 170, 50, 50);
  fill_with(cr, radial(124, 170, 50, 50, {{0, BLACK, 0.55}, {0.78, BLACK, 0.18}, {1, BLACK, 0}}));
  draw_surface(cr, art.emblem.get(), {82, 122, 166, 206});
}

void polyline_arc(cairo_t* cr, double cx, double cy, double radius, double a0) {
  for (int k = 0; k <= 18; ++k) {
    const double a = a0 + 0.92 * k / 18;
    const double x = cx + radius * std::cos(a), y = cy + radius * std::sin(a);
    if (k == 0) {
      cairo_move_to(cr, x, y);
    } else {
      cairo_line_to(cr, x, y);
    }
  }
}

void draw_reticle(cairo_t* cr, bool finished) {
  const Rgb s = finished ? GREEN : AMBER;
  ellipse_path(cr, 536, 164, 76, 76);
  fill_with(cr, radial(536, 164, 76, 76, {{0, s, 0.26}, {0.52, SKY, 0.12}, {1, BLACK, 0}}));

  const double dashes[] = {9 * 1.6, 5.2 * 1.6};
  cairo_set_dash(cr, dashes, 2, 0);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  ellipse_path(cr, 536, 164, 49, 49);
  set_colour(cr, finished ? GREEN : SKY, 0.56);
  cairo_set_line_width(cr, 1.6);
  cairo_stroke(cr);
  set_plain_style(cr);

  set_round_style(cr);
  for (const double a0 : {-0.46, 2.6815927}) {
    polyline_arc(cr, 536, 164, 55, a0);
    set_colour(cr, AMBER, finished ? 0.96 : 0.68);
    cairo_set_line_width(cr, 2.2);
    cairo_stroke(cr);
  }
  set_plain_style(cr);

  line(cr, 579, 164, 594, 164, SKY, 0.62, 1.3);
  line(cr, 493, 164, 478, 164, SKY, 0.62, 1.3);
  line(cr, 536, 207, 536, 222, SKY, 0.62, 1.3);
  line(cr, 536, 121, 536, 106, SKY, 0.62, 1.3);

  fill_rounded(cr, {510, 138, 562, 190}, 12, {14, 24, 38}, 0.88);
  stroke_rounded(cr, {510, 138, 562, 190}, 12, finished ? AMBER : SKY, finished ? 0.82 : 0.38,
                 1.25);
  fill_rounded(cr, {524, 152, 534.5, 162.5}, 2.2, CYAN, 0.94);
  fill_rounded(cr, {537.5, 152, 548, 162.5}, 2.2, SKY, 0.8);
  fill_rounded(cr, {524, 165.5, 534.5, 176}, 2.2, SKY, 0.74);
  fill_rounded(cr, {537.5, 165.5, 548, 176}, 2.2, AMBER, 0.94);

  if (finished) {
    fill_circle(cr, 556, 184, 8.5, GREEN, 1);
    set_round_style(cr);
    cairo_move_to(cr, 552.2, 184.2);
    cairo_line_to(cr, 555, 187);
    cairo_line_to(cr, 560.2, 181.4);
    set_colour(cr, {6, 33, 18}, 1);
    cairo_set_line_width(cr, 1.9);
    cairo_stroke(cr);
    set_plain_style(cr);
  }
}

struct Spike {
  double angle, a, b;
};
constexpr Spike SPIKES[] = {{-4, 0.35, 3.3},  {178, 0.27, 3},    {-38, 0.13, 2.2}, {-72, 0.17, 2.4},
                            {-118, 0.1, 2},   {-150, 0.14, 2.2}, {32, 0.11, 2.1},  {64, 0.16, 2.4},
                            {112, 0.09, 1.9}, {146, 0.13, 2.2}};

// A quadratic Bézier as Cairo's cubic.
void quad_to(cairo_t* cr, double x0, double y0, double cx, double cy, double x1, double y1) {
  cairo_curve_to(cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x1 + 2.0 / 3 * (cx - x1),
                 y1 + 2.0 / 3 * (cy - y1), x1, y1);
}

void draw_flare(cairo_t* cr, double g) {
  ellipse_path(cr, g, 164, 43.86, 43.86);
  fill_with(cr, radial(g, 164, 43.86, 43.86,
                       {{0, WHITE, 0.94}, {0.2, SKY, 0.7}, {0.52, SKY, 0.15}, {1, SKY, 0}}));
  for (const Spike& s : SPIKES) {
    const double length = 129 * s.a, half = 129 * s.b / 310;
    const double rad = s.angle * PI / 180;
    const double dx = std::cos(rad), dy = std::sin(rad);  // along the ray
    const double px = -dy, py = dx;                       // across it
    const double tip_x = g + dx * length, tip_y = 164 + dy * length;
    const double ax = g + px * half, ay = 164 + py * half;
    const double bx = g - px * half, by = 164 - py * half;
    const double mx = g + dx * 0.38 * length, my = 164 + dy * 0.38 * length;
    cairo_move_to(cr, ax, ay);
    quad_to(cr, ax, ay, mx + px * 0.42 * half, my + py * 0.42 * half, tip_x, tip_y);
    quad_to(cr, tip_x, tip_y, mx - px * 0.42 * half, my - py * 0.42 * half, bx, by);
    cairo_close_path(cr);
    fill_with(cr, linear(g, 164, tip_x, tip_y,
                         {{0, WHITE, 1},
                          {0.22, SKY, 0.95},
                          {0.62, SKY, 0.48},
                          {0.84, {204, 179, 255}, 0.28},
                          {1, {255, 128, 179}, 0}}));
  }
  fill_circle(cr, g, 164, 3.096, WHITE, 1);
}

void draw_beam(cairo_t* cr, SetupState state, double progress, double time) {
  const bool installing = state == SetupState::Installing;
  const bool finished = state == SetupState::Finished;
  const double e = installing ? 182 + 290 * std::clamp(progress / 100, 0.08, 1.0) : 472;
  const double g = installing ? e : 327;

  ellipse_path(cr, g, 164, 122, 34);
  fill_with(cr, radial(g, 164, 122, 34,
                       {{0, SKY, 0.4}, {0.45, SKY, 0.18}, {0.82, SKY, 0.04}, {1, SKY, 0}}));

  if (e >= 185) {
    const double amplitude = installing ? 15 : finished ? 7 : 12.5;
    for (double x = 182; x <= e; x += 3) {
      const double u = PI * (x - 182) / 290;
      const double y = 164 + std::sin(10 * u - 5.2 * time) * amplitude * std::sin(u) * std::sin(u);
      if (x == 182) {
        cairo_move_to(cr, x, y);
      } else {
        cairo_line_to(cr, x, y);
      }
    }
    set_round_style(cr);
    set_colour(cr, finished ? AMBER : Rgb{130, 224, 255}, 0.56);
    cairo_set_line_width(cr, 1.35);
    cairo_stroke(cr);
    set_plain_style(cr);
  }

  line(cr, 182, 161.8, e, 161.8, {255, 88, 128}, 0.56, 1.5);
  line(cr, 182, 166.2, e, 166.2, {90, 255, 186}, 0.48, 1.5);

  cairo_rectangle(cr, 182, 162.65, e - 182, 165.35 - 162.65);
  fill_with(
      cr,
      linear(
          182, 0, std::max(e, 188.0), 0,
          {{0, WHITE, 0.24}, {0.52, WHITE, 1}, {0.92, {255, 250, 230}, 0.95}, {1, WHITE, 0.16}}));

  const double c = std::max(e - 35, 204.0);
  const double alphas[] = {0.4, 0.66, 0.92};
  set_round_style(cr);
  for (int i = 0; i < 3; ++i) {
    const double x = c + 10.5 * i;
    if (x > 469) continue;
    cairo_move_to(cr, x - 4.8, 156.5);
    cairo_line_to(cr, x + 3, 164);
    cairo_line_to(cr, x - 4.8, 171.5);
    set_colour(cr, WHITE, alphas[i]);
    cairo_set_line_width(cr, 2.1);
    cairo_stroke(cr);
  }
  set_plain_style(cr);

  for (int l = 0; l <= 21; ++l) {
    const double x = 188 + ((19 + 73 * l) % 97) / 97.0 * std::max(e - 194, 4.0);
    const double y = 164 + 19 * std::sin(11.3 * l + 2.1 * time);
    fill_rect(cr, {x, y, x + 2, y + 1.2}, l % 2 == 0 ? SKY : WHITE, l % 2 == 0 ? 0.62 : 0.52);
  }

  draw_flare(cr, g);
}

void draw_chip(cairo_t* cr, double x, std::string_view text, Rgb accent, Rgb ink) {
  const Rect chip{x - 78, 230, x + 78, 255};
  rounded_path(cr, chip, 6);
  fill_with(cr, linear(0, chip.t, 0, chip.b,
                       {{0, {128, 164, 188}, 0.42},
                        {0.5, {154, 188, 210}, 0.52},
                        {1, {128, 164, 188}, 0.42}}));
  stroke_rounded(cr, chip, 6, SKY, 0.38, 0.85);
  fill_rounded(cr, {x - 78, 230.5, x - 73.5, 254.5}, 2.2, accent, 1);
  draw_text(cr, text, text_format(2), {x - 72, 230, x + 74, 255}, ink, 0.95, false, true);
}

void draw_headline(cairo_t* cr, const SetupWindow& w, bool rtl) {
  const Rect at{40, 282, 620, 316};
  if (w.error_text) {
    draw_text(cr, *w.error_text, text_format(8), at, {255, 138, 152}, 0.96, rtl, true);
    return;
  }
  const char* key = w.state == SetupState::Finished
                        ? "Installed to your user folder with instant update support. Launch now "
                          "to enter the stage guide."
                        : "Turn every window close into a graceful brindlewick";
  draw_text(cr, t(w, key), text_format(8), at, ICE, 0.86, rtl, true);
}

void draw_check_mark(cairo_t* cr, std::initializer_list<std::pair<double, double>> points, Rgb c,
                     double width) {
  set_round_style(cr);
  bool first = true;
  for (const auto& [x, y] : points) {
    if (first) {
      cairo_move_to(cr, x, y);
    } else {
      cairo_line_to(cr, x, y);
    }
    first = false;
  }
  set_colour(cr, c, 1);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
  set_plain_style(cr);
}

void draw_note_row(cairo_t* cr, SetupWindow& w, bool rtl) {
  const std::string note = t(w, "No admin rights needed · 300ms hot-swap updates");
  const std::string label = t(w, "Create a desktop shortcut");
  const double aw = measure_text_width(cr, note, text_format(5));
  const double ac = measure_text_width(cr, label, text_format(5));
  const double x = std::max(36.0, (660 - (22 + aw + 18 + ac)) / 2);
  draw_text(cr, note, text_format(5), {x, 322, x + aw + 6, 340}, SKY, 0.62, rtl, true);
  draw_text(cr, "·", text_format(6), {x + aw + 4, 322, x + aw + 18, 340}, SKY, 0.45, false, true);
  const double b = x + aw + 20;
  const bool hot = is_hot(w, SetupCommand::ToggleDesktopShortcut);
  const Rect box{b, 324.5, b + 13, 337.5};
  if (w.desktop_shortcut) {
    fill_rounded(cr, box, 3, CYAN, 1);
    draw_check_mark(cr, {{b + 3, 331.2}, {b + 5.6, 333.8}, {b + 10.2, 328.2}}, {6, 19, 31}, 1.7);
  } else {
    stroke_rounded(cr, box, 3, SKY, hot ? 0.72 : 0.42, 1.1);
  }
  const double right = std::min(b + 25 + ac, 632.0);
  draw_text(cr, label, text_format(5), {b + 18, 322, right, 340}, {218, 240, 255},
            hot ? 0.95 : 0.72, rtl, true);
  const Rect item{b - 3, 320, right, 342};
  add_focusable(cr, w, item, SetupCommand::ToggleDesktopShortcut, 4);
}

void draw_options_panel(cairo_t* cr, SetupWindow& w, bool rtl) {
  fill_rounded(cr, {32, 261, 628, 351}, 8, {8, 17, 27}, 0.94);
  stroke_rounded(cr, {32, 261, 628, 351}, 8, CYAN, 0.28, 1);
  draw_text(cr, t(w, "Install Location (Per-User)"), text_format(3), {44, 268, 326, 283}, CYAN,
            0.88, rtl, true);

  const std::string browse = t(w, "Browse…");
  const double bw = std::clamp(measure_text_width(cr, browse, text_format(5)) + 18, 56.0, 96.0);
  const Rect button{326 - bw, 286, 326, 312};
  const Rect box{44, 286, 326 - bw - 6, 312};
  fill_rounded(cr, box, 5, {3, 7, 12}, 0.68);
  stroke_rounded(cr, box, 5, WHITE, 0.12, 0.9);
  const size_t n = std::max<size_t>(16, static_cast<size_t>(std::floor((box.r - 58) / 6.2)));
  draw_text(cr, folder_box_text(w.folder, n), text_format(1), {52, 286, box.r - 6, 312}, ICE, 0.92,
            false, true);

  const bool hot_browse = is_hot(w, SetupCommand::Browse);
  fill_rounded(cr, button, 5, SKY, hot_browse ? 0.16 : 0.08);
  stroke_rounded(cr, button, 5, SKY, hot_browse ? 0.36 : 0.2, 0.9);
  draw_text(cr, browse, text_format(6), button, FROST, 0.92, rtl, true);
  add_focusable(cr, w, button, SetupCommand::Browse, 5);

  const Rect requirements{44, 315, 328, 349};
  if (w.error_text) {
    draw_text(cr, *w.error_text, text_format(4), requirements, {255, 138, 152}, 0.95, rtl, true);
  } else {
    draw_text(cr,
              required_space_text(t(w, "6.2 MB required · Windows 10 (2004+) / 11 x64"),
                                  w.required_bytes),
              text_format(4), requirements, SKY, 0.62, rtl, true);
  }

  const Rect row{340, 270, 616, 314};
  const bool hot_row = is_hot(w, SetupCommand::ToggleDesktopShortcut);
  fill_rounded(cr, row, 6, WHITE, hot_row ? 0.07 : 0.04);
  stroke_rounded(cr, row, 6, WHITE, 0.12, 0.9);
  draw_text(cr, t(w, "Create a desktop shortcut"), text_format(7),
            rtl ? Rect{388, 274, 606, 310} : Rect{350, 274, 568, 310}, WHITE, 0.95, rtl, true);
  const double s0 = rtl ? 350 : 574, s1 = rtl ? 382 : 606;
  fill_rounded(cr, {s0, 283, s1, 301}, 9, w.desktop_shortcut ? CYAN : SKY,
               w.desktop_shortcut ? 1 : 0.18);
  const double knob = rtl == w.desktop_shortcut ? s0 + 9 : s1 - 9;
  fill_circle(cr, knob, 292, 7, w.desktop_shortcut ? Rgb{7, 18, 28} : WHITE, 1);
  add_focusable(cr, w, row, SetupCommand::ToggleDesktopShortcut, 6);

  draw_text(
      cr,
      "✓ " + t(w, "Zero network requests, window hooks, or startup entries before in-app consent"),
      text_format(4), {340, 315, 616, 349}, SKY, 0.64, rtl, true);
}

void paint_install_page(cairo_t* cr, SetupWindow& w, const SetupArt& art, double time,
                        double progress, bool rtl) {
  draw_emblem_group(cr, art);
  draw_reticle(cr, w.state == SetupState::Finished);
  draw_beam(cr, w.state, progress, time);
  draw_chip(cr, 124, MAIN_EXE_NAME, CYAN, WHITE);
  draw_chip(cr, 536, folder_chip_text(w), AMBER, {255, 251, 235});
  switch (w.state) {
    case SetupState::Welcome:
      draw_headline(cr, w, rtl);
      draw_note_row(cr, w, rtl);
      break;
    case SetupState::Installing:
    case SetupState::Finished:
      draw_headline(cr, w, rtl);
      draw_text(cr, t(w, "No admin rights needed · 300ms hot-swap updates"), text_format(6),
                {40, 322, 620, 340}, SKY, 0.62, rtl, true);
      break;
    case SetupState::Options:
      draw_options_panel(cr, w, rtl);
      break;
    default:
      break;
  }
}

// ---- uninstall page

void draw_card(cairo_t* cr, SetupWindow& w, Rect card, const char* title, const char* text,
               Rgb accent, bool selected, SetupCommand command, bool rtl) {
  if (selected) {
    fill_rounded(cr, card, 8, accent, 0.14);
    stroke_rounded(cr, card, 8, accent, 0.58, 1.15);
  } else {
    fill_rounded(cr, card, 8, WHITE, is_hot(w, command) ? 0.06 : 0.035);
    stroke_rounded(cr, card, 8, WHITE, 0.14, 1.15);
  }
  const double mx = rtl ? card.r - 22 : card.l + 22, my = card.t + 24;
  if (selected) {
    fill_circle(cr, mx, my, 7.5, accent, 1);
    fill_circle(cr, mx, my, 3, {6, 16, 25}, 1);
  } else {
    ellipse_path(cr, mx, my, 7.5, 7.5);
    set_colour(cr, WHITE, 0.36);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
  }
  const double l = rtl ? card.l + 14 : card.l + 40, r = rtl ? card.r - 40 : card.r - 14;
  draw_text(cr, t(w, title), text_format(9), {l, card.t + 13, r, card.t + 38}, WHITE, 0.96, rtl,
            false);
  draw_text(cr, t(w, text), text_format(5), {l, card.t + 39, r, card.b - 8}, {216, 238, 255}, 0.68,
            rtl, false);
  if (w.state == SetupState::ConfirmUninstall) {
    add_focusable(cr, w, card, command, 8);
  }
}

void paint_uninstall_page(cairo_t* cr, SetupWindow& w, const SetupArt& art, bool rtl) {
  draw_surface(cr, art.emblem.get(), rtl ? Rect{574, 96, 616, 138} : Rect{44, 96, 86, 138});
  const double l = rtl ? 44 : 98, r = rtl ? 562 : 616;
  draw_text(cr, t(w, "Uninstall Brindlewick"), text_format(11), {l, 95, r, 118}, WHITE, 0.98, rtl,
            false);
  // Once done the page says so where it asked; the cards keep showing what was chosen.
  if (w.state == SetupState::Uninstalled) {
    draw_text(cr, t(w, UNINSTALLED_KEY), text_format(7), {l, 119, r, 150}, GREEN, 0.92, rtl, false);
  } else {
    draw_text(cr, t(w, UNINSTALL_DESCRIPTION_KEY), text_format(7), {l, 119, r, 150},
              {216, 238, 255}, 0.74, rtl, false);
  }
  draw_card(cr, w, {44, 158, 616, 236}, KEEP_DATA_TITLE_KEY,
            "Preserves %APPDATA%\\Brindlewick for seamless future reinstalls", CYAN, w.keep_data,
            SetupCommand::KeepData, rtl);
  draw_card(cr, w, {44, 246, 616, 324}, WIPE_DATA_TITLE_KEY,
            "Permanently removes theater stats, skip rules, presets, and local credentials", PINK,
            !w.keep_data, SetupCommand::WipeData, rtl);
}

// ---- the frame around every page

void draw_backdrop(cairo_t* cr) {
  cairo_rectangle(cr, 0, 0, SETUP_CANVAS_WIDTH, SETUP_CANVAS_HEIGHT);
  fill_with(
      cr, radial(330, 176, 430, 300, {{0, {19, 32, 48}, 1}, {0.56, {12, 19, 29}, 1}, {1, INK, 1}}));
  cairo_rectangle(cr, 0, 0, SETUP_CANVAS_WIDTH, SETUP_CANVAS_HEIGHT);
  fill_with(cr, linear(0, 0, 240, 190, {{0, SKY, 0.08}, {0.42, SKY, 0.02}, {1, BLACK, 0}}));

  for (int x = 60; x <= 600; x += 60) line(cr, x, 18, x, 402, {143, 211, 255}, 0.072, 0.75);
  for (int y = 50; y <= 400; y += 50) line(cr, 18, y, 642, y, {143, 211, 255}, 0.072, 0.75);

  const double brackets[][6] = {
      {30, 16, 16, 16, 16, 30}, {30, 404, 16, 404, 16, 390}, {630, 404, 644, 404, 644, 390}};
  for (const auto& b : brackets) {
    cairo_move_to(cr, b[0], b[1]);
    cairo_line_to(cr, b[2], b[3]);
    cairo_line_to(cr, b[4], b[5]);
    set_colour(cr, SKY, 0.34);
    cairo_set_line_width(cr, 1.35);
    cairo_stroke(cr);
  }

  // Every tick is short: none of the positions falls on a multiple of 50.
  for (int x = 76; x <= 556; x += 10) line(cr, x, 19, x, 22.2, SKY, 0.22, 1);
}

struct StateLook {
  std::string tag;
  Rgb colour;
  const char* footer;
};

StateLook state_look(SetupState state, double progress) {
  switch (state) {
    case SetupState::Installing: {
      char tag[32];
      std::snprintf(tag, sizeof tag, "ROUTING %3ld%%", std::lround(progress));
      return {tag, YELLOW, "ELECTRON BEAM  ▸  WRITING EXECUTABLE PAYLOAD"};
    }
    case SetupState::Finished:
      return {"LOCKED  100%", GREEN, "SIGNAL LOCKED  ▸  READY FOR BRINDLEWICK"};
    case SetupState::ConfirmUninstall:
      return {"UNINSTALL", ROSE, "SIGNAL PURGE  ▸  CLEAN PER-USER UNINSTALL"};
    case SetupState::Uninstalling: {
      char tag[32];
      std::snprintf(tag, sizeof tag, "PURGING %3ld%%", std::lround(progress));
      return {tag, ROSE, "SIGNAL PURGE  ▸  CLEAN PER-USER UNINSTALL"};
    }
    case SetupState::Uninstalled:
      return {"PURGED  100%", GREEN, "SIGNAL PURGE  ▸  CLEAN PER-USER UNINSTALL"};
    default:
      return {"READY  60Hz", ROSE, "SIGNAL ROUTING  ▸  ONE-CLICK PER-USER SETUP"};
  }
}

void draw_header_strip(cairo_t* cr, SetupWindow& w, const SetupArt& art, const StateLook& look,
                       double time) {
  draw_text(cr, std::string("CH-01  P4 PHOSPHOR · v") + APP_VERSION, text_format(1),
            {28, 31, 290, 47}, SKY, 0.8, false, true);

  const std::string pill = std::string(language_native_name(w.language)) + " ▾";
  const double pw = std::clamp(measure_text_width(cr, pill, text_format(3)) + 18, 64.0, 128.0);
  const Rect pill_rect{446 - pw, 29, 446, 48};
  const bool hot_pill = is_hot(w, SetupCommand::LanguageMenu);
  fill_rounded(cr, pill_rect, 5, SKY, hot_pill ? 0.14 : 0.06);
  stroke_rounded(cr, pill_rect, 5, SKY, hot_pill ? 0.36 : 0.2, 0.85);
  draw_text(cr, pill, centred(text_format(3)), pill_rect, {226, 244, 255}, 0.88, false, true);
  add_focusable(cr, w, pill_rect, SetupCommand::LanguageMenu, 5);

  const double p = (std::fabs(std::sin(2.8 * time)) * 0.24 + 0.76) * 0.65;
  ellipse_path(cr, 462, 38.5, 9.5, 9.5);
  fill_with(cr, radial(462, 38.5, 9.5, 9.5, {{0, look.colour, p}, {1, look.colour, 0}}));
  fill_circle(cr, 462, 38.5, 3.3, look.colour, 1);
  draw_text(cr, look.tag, text_format(1), {471, 31, 566, 47}, {255, 224, 228}, 0.9, false, true);

  const Rect minimise{568, 0, 614, 32}, close{614, 0, 660, 32};
  if (is_hot(w, SetupCommand::Minimize)) fill_rect(cr, minimise, WHITE, 0.09);
  if (is_hot(w, SetupCommand::Close)) fill_rect(cr, close, {232, 17, 35}, 1);
  line(cr, 586, 16, 596, 16, FROST, 0.82, 1.1);
  line(cr, 632.5, 11.5, 641.5, 20.5, FROST, 0.82, 1.15);
  line(cr, 641.5, 11.5, 632.5, 20.5, FROST, 0.82, 1.15);
  add_item(w, minimise, SetupCommand::Minimize);
  add_item(w, close, SetupCommand::Close);

  draw_surface(cr, art.header.get(), {222, 45, 438, 83});
}

void draw_footer(cairo_t* cr, SetupWindow& w, const StateLook& look, double progress, bool rtl) {
  line(cr, 28, 360, 632, 360, SKY, 0.14, 1);
  const Rgb chips[] = {{226, 232, 240}, YELLOW, {56, 189, 248}, GREEN,
                       {232, 121, 249}, PINK,   {96, 165, 250}};
  for (int i = 0; i < 7; ++i) {
    fill_rounded(cr, {28 + 10.5 * i, 383, 37 + 10.5 * i, 388.5}, 1, chips[i], 0.78);
  }
  const double buttons = draw_footer_buttons(cr, w, progress, rtl);
  // Long button labels (German, Russian...) take room from the signal line: it keeps its first
  // part, or steps aside, rather than run under them.
  const double right = std::min(412.0, buttons - 12);
  std::string_view footer = look.footer;
  if (measure_text_width(cr, footer, text_format(1)) > right - 110) {
    footer = footer.substr(0, footer.find(" ▸ "));
    if (measure_text_width(cr, footer, text_format(1)) > right - 110) footer = {};
  }
  if (!footer.empty()) {
    draw_text(cr, footer, text_format(1), {110, 376, right, 396}, SKY, 0.76, false, true);
  }
}

void draw_finish(cairo_t* cr, const SetupArt& art) {
  for (int y = 0; y < 420; y += 3)
    fill_rect(cr, {0, static_cast<double>(y), 660, y + 1.0}, BLACK, 0.17);

  cairo_set_source_surface(cr, art.grain.get(), 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_rectangle(cr, 0, 0, SETUP_CANVAS_WIDTH, SETUP_CANVAS_HEIGHT);
  cairo_fill(cr);

  cairo_rectangle(cr, 0, 0, SETUP_CANVAS_WIDTH, SETUP_CANVAS_HEIGHT);
  fill_with(cr, radial(330, 210, 420, 310, {{0, BLACK, 0}, {0.55, BLACK, 0.06}, {1, BLACK, 0.5}}));

  stroke_rounded(cr, {0.5, 0.5, 659.5, 419.5}, 7.5, SKY, 0.16, 1);
}

}  // namespace

const TextFormat TEXT_FORMATS[11] = {
    {"monospace", 10, 600, false, false},    {"monospace", 10.2, 500, true, false},
    {"sans-serif", 10.2, 400, false, false}, {"sans-serif", 10, 400, false, true},
    {"sans-serif", 11, 400, false, true},    {"sans-serif", 11, 400, true, false},
    {"sans-serif", 12, 500, false, true},    {"sans-serif", 12, 400, true, true},
    {"sans-serif", 12, 600, false, true},    {"sans-serif", 13, 600, true, false},
    {"sans-serif", 16, 700, false, false},
};

std::vector<std::string> setup_break_pieces(std::string_view text, std::string_view language) {
  const std::u32string s = code_points(text);
  const std::vector<bool> brk = break_before(s, language);
  std::vector<std::string> pieces;
  size_t from = 0;
  for (size_t i = 1; i <= s.size(); ++i) {
    if (i == s.size() || brk[i]) {
      pieces.push_back(utf8(std::u32string_view(s).substr(from, i - from)));
      from = i;
    }
  }
  return pieces;
}

FittedText fit_setup_text(cairo_t* cr, std::string_view text, const TextFormat& format, double width,
                          double height, std::string_view language) {
  const std::string laid = laid_out_text(text, language);
  const Fit fit = choose_fit(cr, laid, format, false, width, height);
  PangoLayout* layout = fitted_layout(cr, laid, format, false, fit.size, width, fit.wrapped);
  FittedText out{fit.size, {}};
  for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
    const auto* line = static_cast<const PangoLayoutLine*>(l->data);
    out.lines.push_back(line_as_read(std::string_view(laid).substr(size_t(line->start_index),
                                                                    size_t(line->length))));
  }
  g_object_unref(layout);
  return out;
}

double measure_text_width(cairo_t* cr, std::string_view text, const TextFormat& format) {
  PangoLayout* layout = make_layout(cr, text, format, false);
  if (!layout)
    return 7.2 * static_cast<double>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return static_cast<double>(logical.width) / PANGO_SCALE;
}

double setup_animation_time(const SetupWindow& w, Instant now, bool animate) {
  if (!animate || now <= w.created_at) return 0;
  return std::chrono::duration<double>(now - w.created_at).count();
}

Result<CairoSurface> load_png_surface(std::string_view png) {
  struct Reader {
    std::string_view bytes;
    size_t at = 0;
  } reader{png};
  auto read = [](void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<Reader*>(closure);
    if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
    std::copy_n(r->bytes.data() + r->at, length, data);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
  };
  CairoSurface surface(cairo_image_surface_create_from_png_stream(read, &reader));
  if (const cairo_status_t status = cairo_surface_status(surface.get());
      status != CAIRO_STATUS_SUCCESS) {
    return Err(std::string("PNG: ") + cairo_status_to_string(status));
  }
  return surface;
}

CairoSurface create_noise_surface() {
  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 128, 128));
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  if (!data) return surface;
  uint64_t x = 303;
  for (int row = 0; row < 128; ++row) {
    auto* pixels = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(row) * stride);
    for (int col = 0; col < 128; ++col) {
      x = x * 16807 % 2147483647;
      const uint32_t g = static_cast<uint32_t>(((x % 256) * 4116) >> 18);
      // Premultiplied ARGB: alpha 4, each colour channel g (never above the alpha).
      pixels[col] = (4u << 24) | (g << 16) | (g << 8) | g;
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

Result<SetupArt> load_setup_art() {
  Result<CairoSurface> header = load_png_surface(setup_header_png());
  if (!header) return Err(header.error());
  Result<CairoSurface> emblem = load_png_surface(setup_emblem_png());
  if (!emblem) return Err(emblem.error());
  CairoSurface grain = create_noise_surface();
  if (cairo_surface_status(grain.get()) != CAIRO_STATUS_SUCCESS) return Err("grain surface");
  return SetupArt{std::move(*header), std::move(*emblem), std::move(grain)};
}

SetupTextRecorder::SetupTextRecorder() : outer_(TEXT_RECORDER) { TEXT_RECORDER = this; }

SetupTextRecorder::~SetupTextRecorder() { TEXT_RECORDER = outer_; }

void paint_setup_window(cairo_t* cr, SetupWindow& w, const SetupArt& art, double time) {
  w.hit_items.clear();
  const double progress = std::clamp(static_cast<double>(w.displayed_progress), 0.0, 100.0);
  const bool rtl = language_is_rtl(w.language);
  const StateLook look = state_look(w.state, progress);
  PAINT_LANGUAGE = w.language;

  cairo_save(cr);
  set_colour(cr, INK, 1);
  cairo_paint(cr);
  draw_backdrop(cr);
  draw_header_strip(cr, w, art, look, time);
  if (w.state == SetupState::ConfirmUninstall || w.state == SetupState::Uninstalling ||
      w.state == SetupState::Uninstalled) {
    paint_uninstall_page(cr, w, art, rtl);
  } else {
    paint_install_page(cr, w, art, time, progress, rtl);
  }
  draw_footer(cr, w, look, progress, rtl);
  draw_finish(cr, art);
  cairo_restore(cr);
}

}  // namespace bw
