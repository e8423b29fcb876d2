#include "effects/scan_atlas.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "base/text.h"

namespace bw {
namespace {

// Glyphs are drawn 34 pixels high, the size the tiles were designed around.
constexpr double GLYPH_PIXELS = 34.0;

std::vector<char32_t> glyph_code_points() {
  std::vector<char32_t> out;
  const std::string_view s = SCAN_GLYPH_SET;
  for (size_t i = 0; i < s.size();) {
    const auto b = uint8_t(s[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

// The file and face index of the font fontconfig prefers for one character: a monospace face
// when it has the character, else whatever fallback covers it.
bool font_for(char32_t cp, std::string& file, int& index) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace"));
  if (!pattern) return false;
  FcCharSet* set = FcCharSetCreate();
  FcCharSetAddChar(set, cp);
  FcPatternAddCharSet(pattern, FC_CHARSET, set);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* fonts = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
  bool found = false;
  if (fonts) {
    for (int i = 0; i < fonts->nfont && !found; ++i) {
      FcCharSet* cs = nullptr;
      FcChar8* path = nullptr;
      if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &cs) != FcResultMatch) continue;
      if (!FcCharSetHasChar(cs, cp)) continue;
      if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &path) != FcResultMatch) continue;
      int face = 0;
      FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &face);
      file = reinterpret_cast<const char*>(path);
      index = face;
      found = true;
    }
    FcFontSetDestroy(fonts);
  }
  FcCharSetDestroy(set);
  FcPatternDestroy(pattern);
  return found;
}

}  // namespace

Result<std::vector<uint8_t>> build_scan_glyph_atlas() {
  if (!FcInit()) return Err("无法加载字形字体：fontconfig 初始化失败");
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return Err("无法加载字形字体：FreeType 初始化失败");
  std::vector<uint8_t> atlas(size_t(SCAN_ATLAS_SIZE) * SCAN_ATLAS_SIZE, 0);
  std::map<std::pair<std::string, int>, FT_Face> faces;
  const std::vector<char32_t> points = glyph_code_points();
  int drawn = 0;
  for (size_t d = 0; d < points.size() && d < 64; ++d) {
    std::string file;
    int index = 0;
    // A character no installed font covers leaves its cell blank rather than failing the effect.
    if (!font_for(points[d], file, index)) continue;
    FT_Face& face = faces[{file, index}];
    if (!face) {
      if (FT_New_Face(library, file.c_str(), index, &face) != 0) {
        face = nullptr;
        continue;
      }
      FT_Set_Pixel_Sizes(face, 0, FT_UInt(GLYPH_PIXELS));
    }
    const FT_UInt glyph = FT_Get_Char_Index(face, points[d]);
    if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING) != 0) continue;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
    const FT_Bitmap& bm = face->glyph->bitmap;
    // The bitmap's box is centred on the cell's centre.
    const int x0 = int(d % 8) * 64 + 32 - int(bm.width) / 2;
    const int y0 = int(d / 8) * 64 + 32 - int(bm.rows) / 2;
    for (unsigned y = 0; y < bm.rows; ++y) {
      for (unsigned x = 0; x < bm.width; ++x) {
        const int ax = x0 + int(x), ay = y0 + int(y);
        if (ax < 0 || ay < 0 || ax >= int(SCAN_ATLAS_SIZE) || ay >= int(SCAN_ATLAS_SIZE)) continue;
        const uint8_t v = bm.buffer[ptrdiff_t(y) * bm.pitch + x];
        uint8_t& dst = atlas[size_t(ay) * SCAN_ATLAS_SIZE + ax];
        dst = std::max(dst, v);
      }
    }
    ++drawn;
  }
  for (auto& [key, face] : faces)
    if (face) FT_Done_Face(face);
  FT_Done_FreeType(library);
  if (drawn == 0) return Err("无法加载字形字体：没有可用的字体");
  return atlas;
}

Result<ScanAtlas> scan_glyph_atlas_once() {
  static std::once_flag once;
  static Result<ScanAtlas> cached = Err("");
  std::call_once(once, [] {
    Result<std::vector<uint8_t>> built = build_scan_glyph_atlas();
    if (built) {
      cached = ScanAtlas(std::make_shared<const std::vector<uint8_t>>(std::move(*built)));
    } else {
      cached = Err(built.error());
    }
  });
  return cached;
}

}  // namespace bw
