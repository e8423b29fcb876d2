#include "render/glyphs.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <sys/stat.h>
#include <unistd.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "base/file_read.h"
#include "base/text.h"

namespace bw {

// One FreeType library and the faces of a set; glyph slots are scratch space, so a set is used by
// one thread at a time (the atlas builder's).
struct GlyphFaces {
  struct Face {
    FT_Face face = nullptr;
    bool embolden = false;  // the family has no bold: thicken the regular outline
    float scale = 0;        // pixels per font unit
  };
  FT_Library library = nullptr;
  Face primary;
  std::vector<Face> fallbacks;

  ~GlyphFaces() {
    if (primary.face) FT_Done_Face(primary.face);
    for (Face& f : fallbacks) FT_Done_Face(f.face);
    if (library) FT_Done_FreeType(library);
  }
};

GlyphFontSet::GlyphFontSet() = default;
GlyphFontSet::GlyphFontSet(GlyphFontSet&&) noexcept = default;
GlyphFontSet& GlyphFontSet::operator=(GlyphFontSet&&) noexcept = default;
GlyphFontSet::~GlyphFontSet() = default;

namespace {

std::string ft_error_text(FT_Error error) {
  const char* text = FT_Error_String(error);
  return text ? std::string(text) : "FreeType 错误 " + std::to_string(error);
}

bool family_matches(FcPattern* font, std::string_view family) {
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (ascii_iequals(reinterpret_cast<const char*>(name), family)) return true;
  }
  return false;
}

// The largest font file opened: the CJK collections are some 20 MiB.
constexpr off_t FONT_FILE_MAX_BYTES = off_t{128} << 20;

// FreeType opens the file by name and reads it as it goes: the name fontconfig gave (its cache
// may be older than the user's font folder) is first opened here without waiting and checked to
// be a regular file of at most the cap, so a FIFO or a device left in its place is never waited on
// or read; FreeType then opens that same file through the descriptor's name.
bool open_font_face(FT_Library library, const char* path, int index, FT_Face* face) {
  // Looked at first, so that a device is never opened (opening some has effects of its own).
  struct stat st {};
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = open_for_reading(path, O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  bool opened = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= FONT_FILE_MAX_BYTES) {
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    opened = FT_New_Face(library, own.c_str(), index, face) == 0;
  }
  ::close(fd);
  return opened;
}

// The installed face of `family` closest to bold upright, or nothing when fontconfig would only
// substitute another family.
std::optional<GlyphFaces::Face> find_font_face(FT_Library library, std::string_view family,
                                               float size) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return std::nullopt;
  const std::string name(family);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* font = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!font) return std::nullopt;
  std::optional<GlyphFaces::Face> out;
  FcChar8* file = nullptr;
  int index = 0;
  FcBool embolden = FcFalse;
  if (family_matches(font, family) &&
      FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch) {
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FcPatternGetBool(font, FC_EMBOLDEN, 0, &embolden);
    FT_Face face = nullptr;
    if (open_font_face(library, reinterpret_cast<const char*>(file), index, &face)) {
      if (face->units_per_EM > 0 && FT_IS_SCALABLE(face)) {
        out = GlyphFaces::Face{face, embolden == FcTrue, size / float(face->units_per_EM)};
      } else {
        FT_Done_Face(face);
      }
    }
  }
  FcPatternDestroy(font);
  return out;
}

// Receives a FreeType outline in pixels with y up; quadratic curves are raised to cubic so that
// every curve is flattened by the same rule.
struct OutlineSink {
  std::vector<GlyphPolygon> figures;
  float scale = 1;
  float pen = 0;

  GlyphPoint point(const FT_Vector* v) const {
    return {float(v->x) * scale + pen, float(v->y) * scale};
  }
  GlyphPoint last() const {
    return figures.empty() || figures.back().empty() ? GlyphPoint{} : figures.back().back();
  }

  static int move_to(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    s->figures.push_back({s->point(to)});
    return 0;
  }
  static int line_to(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    if (!s->figures.empty()) s->figures.back().push_back(s->point(to));
    return 0;
  }
  static int conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    if (s->figures.empty()) return 0;
    const GlyphPoint p0 = s->last(), c = s->point(control), p3 = s->point(to);
    const GlyphPoint p1{p0.x + 2.0f / 3.0f * (c.x - p0.x), p0.y + 2.0f / 3.0f * (c.y - p0.y)};
    const GlyphPoint p2{p3.x + 2.0f / 3.0f * (c.x - p3.x), p3.y + 2.0f / 3.0f * (c.y - p3.y)};
    append_cubic(s->figures.back(), p1, p2, p3);
    return 0;
  }
  static int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    if (!s->figures.empty())
      append_cubic(s->figures.back(), s->point(c1), s->point(c2), s->point(to));
    return 0;
  }
};

// Halves away from zero, as the bitmap's byte values are rounded.
float round_half_away(float v) { return std::copysign(std::floor(std::fabs(v) + 0.5f), v); }

// font-rs style signed-area accumulation of one sub-edge in top-down coordinates.
void draw_line(std::vector<float>& acc, size_t stride, size_t height, GlyphPoint a, GlyphPoint b) {
  // The ends lie in [0, W + 0.5]; the clamp below only keeps rounding from leaving the row.
  const float right = float(stride) - 1.5f;
  if (std::fabs(a.y - b.y) <= 1.1920929e-7f) return;
  const float dir = a.y < b.y ? 1.0f : -1.0f;
  const GlyphPoint p0 = a.y < b.y ? a : b;
  const GlyphPoint p1 = a.y < b.y ? b : a;
  const float dxdy = (p1.x - p0.x) / (p1.y - p0.y);
  float x = p0.x;
  if (p0.y < 0) x -= p0.y * dxdy;
  const auto first = size_t(std::floor(std::max(p0.y, 0.0f)));
  const float end = std::min(std::ceil(p1.y), float(height));
  for (size_t r = first; float(r) < end; ++r) {
    float* row = &acc[r * stride];
    const float dy = std::min(float(r + 1), p1.y) - std::max(float(r), p0.y);
    const float xnext = std::clamp(x + dxdy * dy, 0.0f, right);
    const float d = dy * dir;
    const float xa = std::min(x, xnext), xb = std::max(x, xnext);
    const auto ia = ptrdiff_t(std::floor(xa));
    const auto ib = ptrdiff_t(std::ceil(xb));
    const float fa = xa - std::floor(xa);
    if (ib <= ia + 1) {
      const float m = 0.5f * (x + xnext) - std::floor(xa);
      row[ia] += d - d * m;
      row[ia + 1] += d * m;
    } else {
      const float s = 1.0f / (xb - xa);
      const float a0 = 0.5f * s * (1 - fa) * (1 - fa);
      const float fb = xb - std::ceil(xb) + 1;
      const float am = 0.5f * s * fb * fb;
      row[ia] += d * a0;
      if (ib == ia + 2) {
        row[ia + 1] += d * (1 - a0 - am);
      } else {
        const float a1 = s * (1.5f - fa);
        row[ia + 1] += d * (a1 - a0);
        for (ptrdiff_t k = ia + 2; k <= ib - 2; ++k) row[k] += d * s;
        const float a2 = a1 + float(ib - ia - 3) * s;
        row[ib - 1] += d * (1 - a2 - am);
      }
      row[ib] += d * am;
    }
    x = xnext;
  }
}

}  // namespace

Result<GlyphFontSet> load_glyph_fonts(float size) {
  GlyphFontSet set;
  set.size = size;
  set.faces = std::make_unique<GlyphFaces>();
  GlyphFaces& faces = *set.faces;
  if (const FT_Error e = FT_Init_FreeType(&faces.library); e != 0) {
    faces.library = nullptr;
    return Err("FreeType 初始化失败：" + ft_error_text(e));
  }
  if (!FcInit()) return Err("系统字体集合为空");

  for (std::string_view family : GLYPH_PRIMARY_FAMILIES) {
    if (std::optional<GlyphFaces::Face> face = find_font_face(faces.library, family, size)) {
      faces.primary = *face;
      set.primary_family = std::string(family);
      break;
    }
  }
  if (!faces.primary.face) {
    std::string names;
    for (std::string_view family : GLYPH_PRIMARY_FAMILIES) {
      names += (names.empty() ? "" : " / ") + std::string(family);
    }
    return Err("系统里没有这些字体：" + names);
  }
  for (std::string_view family : GLYPH_FALLBACK_FAMILIES) {
    if (family == set.primary_family) continue;
    if (std::optional<GlyphFaces::Face> face = find_font_face(faces.library, family, size)) {
      faces.fallbacks.push_back(*face);
      set.fallback_families.emplace_back(family);
    }
  }

  // Windows' metrics are what the cells were laid out with; the hhea values stand in without them.
  const FT_Face primary = faces.primary.face;
  const float scale = faces.primary.scale;
  float cap = 0, ascent = float(primary->ascender), descent = -float(primary->descender);
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(primary, FT_SFNT_OS2))) {
    if (os2->version >= 2) cap = float(os2->sCapHeight);
    if (os2->usWinAscent > 0 || os2->usWinDescent > 0) {
      ascent = float(os2->usWinAscent);
      descent = float(os2->usWinDescent);
    }
  }
  if (cap <= 0) {
    // Fonts without the field: the height of a capital H stands in.
    const FT_UInt h = FT_Get_Char_Index(primary, 'H');
    if (h != 0 && FT_Load_Glyph(primary, h, FT_LOAD_NO_SCALE) == 0) {
      FT_BBox box;
      FT_Outline_Get_CBox(&primary->glyph->outline, &box);
      cap = float(box.yMax);
    }
  }
  set.cap_height = cap * scale;
  set.ascent = ascent * scale;
  set.descent = descent * scale;
  return set;
}

Result<GlyphOutline> glyph_outline(const GlyphFontSet& fonts, std::string_view text) {
  GlyphOutline out;
  if (!fonts.faces || !fonts.faces->primary.face) return Err("取字形轮廓失败：字体集合为空");
  const GlyphFaces& faces = *fonts.faces;
  OutlineSink sink;
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = next_code_point(text, i);
    const GlyphFaces::Face* chosen = &faces.primary;
    FT_UInt glyph = FT_Get_Char_Index(faces.primary.face, cp);
    if (glyph == 0) {
      for (const GlyphFaces::Face& f : faces.fallbacks) {
        if (const FT_UInt g = FT_Get_Char_Index(f.face, cp); g != 0) {
          chosen = &f;
          glyph = g;
          break;
        }
      }
    }
    FT_Face face = chosen->face;
    if (const FT_Error e = FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP);
        e != 0) {
      return Err("取字形轮廓失败：" + ft_error_text(e));
    }
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
      return Err("取字形轮廓失败：字形不是轮廓");
    }
    FT_Outline& outline = face->glyph->outline;
    // The strength FreeType's own emboldening uses: a 24th of the em.
    if (chosen->embolden) FT_Outline_Embolden(&outline, FT_Pos(face->units_per_EM / 24));
    const float advance = float(face->glyph->metrics.horiAdvance) * chosen->scale;

    FT_Outline_Funcs funcs{};
    funcs.move_to = &OutlineSink::move_to;
    funcs.line_to = &OutlineSink::line_to;
    funcs.conic_to = &OutlineSink::conic_to;
    funcs.cubic_to = &OutlineSink::cubic_to;
    sink.scale = chosen->scale;
    if (const FT_Error e = FT_Outline_Decompose(&outline, &funcs, &sink); e != 0) {
      return Err("取字形轮廓失败：" + ft_error_text(e));
    }
    sink.pen += advance;
  }
  out.figures = std::move(sink.figures);
  out.advance = sink.pen;
  return out;
}

uint32_t cubic_segment_count(GlyphPoint p0, GlyphPoint p1, GlyphPoint p2, GlyphPoint p3) {
  const float ax = p0.x - 2 * p1.x + p2.x, ay = p0.y - 2 * p1.y + p2.y;
  const float bx = p1.x - 2 * p2.x + p3.x, by = p1.y - 2 * p2.y + p3.y;
  const float d = std::max(std::sqrt(ax * ax + ay * ay), std::sqrt(bx * bx + by * by));
  const float n = std::ceil(std::sqrt(d * 0.75f / 0.02f));
  if (!(n >= 1)) return 1;
  return uint32_t(std::min(n, 64.0f));
}

void append_cubic(GlyphPolygon& figure, GlyphPoint p1, GlyphPoint p2, GlyphPoint p3) {
  const GlyphPoint p0 = figure.empty() ? GlyphPoint{} : figure.back();
  const uint32_t n = cubic_segment_count(p0, p1, p2, p3);
  for (uint32_t j = 1; j <= n; ++j) {
    const float t = float(j) / float(n), u = 1 - t;
    const float b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
    figure.push_back({b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x,
                      b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y});
  }
}

void rasterize_polygons(CoverageBitmap& bitmap, const std::vector<GlyphPolygon>& polygons) {
  const size_t w = bitmap.width, h = bitmap.height;
  if (w == 0 || h == 0 || bitmap.pixels.size() < w * h) return;
  const size_t stride = w + 2;
  std::vector<float> acc(stride * h, 0.0f);
  const float W = float(w), H = float(h);
  for (const GlyphPolygon& polygon : polygons) {
    const size_t n = polygon.size();
    for (size_t k = 0; k < n; ++k) {
      const GlyphPoint a = polygon[k], b = polygon[(k + 1) % n];
      // Split where the edge crosses the left and right borders, so that parts outside become
      // vertical edges on the border and shapes cut by it still cover the columns inside.
      float ts[4] = {0, 1, 0, 0};
      size_t count = 2;
      if ((a.x < 0 && 0 < b.x) || (a.x > 0 && 0 > b.x)) ts[count++] = a.x / (a.x - b.x);
      const float ga = a.x - W, gb = b.x - W;
      if ((ga < 0 && 0 < gb) || (ga > 0 && 0 > gb)) ts[count++] = ga / (ga - gb);
      // At most four values: an insertion sort, which GCC 12 also checks without false alarms.
      for (size_t i = 1; i < count; ++i) {
        for (size_t j = i; j > 0 && ts[j] < ts[j - 1]; --j) std::swap(ts[j], ts[j - 1]);
      }
      const auto at = [&](float t) {
        return GlyphPoint{std::clamp(a.x + (b.x - a.x) * t, 0.0f, W + 0.5f),
                          H - (a.y + (b.y - a.y) * t)};
      };
      for (size_t i = 0; i + 1 < count; ++i) draw_line(acc, stride, h, at(ts[i]), at(ts[i + 1]));
    }
  }
  for (size_t r = 0; r < h; ++r) {
    float sum = 0;
    for (size_t c = 0; c < w; ++c) {
      sum += acc[r * stride + c];
      const float cover = std::min(std::fabs(sum), 1.0f);
      if (cover <= 0) continue;
      uint8_t& p = bitmap.pixels[r * w + c];
      const float v = round_half_away((float(p) / 255.0f * (1 - cover) + cover) * 255.0f);
      p = uint8_t(std::clamp(v, 0.0f, 255.0f));
    }
  }
}

void rasterize_polygons_at(CoverageBitmap& bitmap, const std::vector<GlyphPolygon>& polygons,
                           float dx, float dy) {
  std::vector<GlyphPolygon> moved = polygons;
  for (GlyphPolygon& polygon : moved) {
    for (GlyphPoint& p : polygon) {
      p.x += dx;
      p.y += dy;
    }
  }
  rasterize_polygons(bitmap, moved);
}

}  // namespace bw
