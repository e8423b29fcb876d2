#include "effects/ascii_cells.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string_view>

namespace bw {
namespace {

struct Rgb {
  float r = 0, g = 0, b = 0;
};
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb operator-(Rgb a, Rgb b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
Rgb operator*(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
Rgb operator/(Rgb a, float k) { return {a.r / k, a.g / k, a.b / k}; }
float luma(Rgb c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }
float max3(Rgb c) { return std::max({c.r, c.g, c.b}); }
float min3(Rgb c) { return std::min({c.r, c.g, c.b}); }
float distance(Rgb a, Rgb b) {
  const Rgb d = a - b;
  return std::sqrt(d.r * d.r + d.g * d.g + d.b * d.b);
}
Rgb clamp3(Rgb c, float lo, float hi) {
  return {std::clamp(c.r, lo, hi), std::clamp(c.g, lo, hi), std::clamp(c.b, lo, hi)};
}
Rgb min1(Rgb c) { return {std::min(c.r, 1.0f), std::min(c.g, 1.0f), std::min(c.b, 1.0f)}; }
void put(float (&to)[4], Rgb c, float a) {
  to[0] = c.r;
  to[1] = c.g;
  to[2] = c.b;
  to[3] = a;
}

constexpr uint64_t KX = 73856093, KY = 19349663;

constexpr std::array<std::string_view, 30> ROW_WORDS = {
    "BRINDLE", "WICK",   "WINDOW", "FRAME",  "RENDER", "BUFFER", "SIGNAL", "PIXEL",
    "MATRIX",  "SHADER", "GLYPH",  "STREAM", "LAYER",  "VECTOR", "CLEAR",  "FLUSH",
    "ENCORE",  "CACHE",  "SYNC",   "STAGE",  "LIGHT",  "SCENE",  "200MS",  "60FPS",
    "READY",   "LOCK",   "TRACE",  "PORT",   "NODE",   "INDEX"};
constexpr std::array<std::string_view, 19> RING_WORDS = {
    "BRINDLE", "FINALE", "ENCORE", "STAGE",  "WINDOW", "SYSTEM", "RENDER",
    "SIGNAL",  "MOTION", "VECTOR", "MATRIX", "STREAM", "ORBIT",  "FRAME",
    "LIGHT",   "SCENE",  "LAYER",  "GLYPH",  "VELVET"};
constexpr std::array<std::string_view, 7> RING_TAGS = {"BRN", "FIN", "ENC", "STG",
                                                       "ORB", "SIG", "LYR"};
constexpr std::string_view SHORT_TOKENS = "OKIOFX01";
constexpr std::array<Rgb, 7> NEON = {{{0.0f, 0.94f, 1.0f},
                                      {1.0f, 0.38f, 0.90f},
                                      {0.16f, 0.30f, 1.0f},
                                      {0.10f, 1.0f, 0.24f},
                                      {1.0f, 0.90f, 0.0f},
                                      {1.0f, 0.20f, 0.20f},
                                      {1.0f, 1.0f, 1.0f}}};

uint32_t letter_glyph(char c) {
  if (c >= 'A' && c <= 'Z') return 13 + uint32_t(c - 'A');
  if (c >= '0' && c <= '8') return 39 + uint32_t(c - '0');
  return 12;
}

// The colour's hue at full value for strength s, or nothing for a grey.
std::optional<Rgb> vivid(Rgb c, float s) {
  const float v = std::clamp(s * 1.65f + 0.42f, 0.86f, 1.0f);
  const float mx = max3(c), mn = min3(c), delta = mx - mn;
  if (delta <= 0.001f) return std::nullopt;
  float h;
  if (mx == c.r) {
    h = std::fmod((c.g - c.b) / delta, 6.0f);
    if (h < 0) h += 6.0f;
  } else if (mx == c.g) {
    h = (c.b - c.r) / delta + 2.0f;
  } else {
    h = (c.r - c.g) / delta + 4.0f;
  }
  const float x = v * (1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f));
  Rgb out;
  switch (int(std::floor(h)) % 6) {
    case 0:
      out = {v, x, 0};
      break;
    case 1:
      out = {x, v, 0};
      break;
    case 2:
      out = {0, v, x};
      break;
    case 3:
      out = {0, x, v};
      break;
    case 4:
      out = {x, 0, v};
      break;
    default:
      out = {v, 0, x};
      break;
  }
  const float lift = 1.0f - v;
  return out + Rgb{lift, lift, lift};
}

struct Features {
  std::vector<Rgb> avg, dark, bright, accent;
  std::vector<float> opacity, luma, contrast, chroma, edge, saliency;
  explicit Features(size_t n)
      : avg(n),
        dark(n),
        bright(n),
        accent(n),
        opacity(n),
        luma(n),
        contrast(n),
        chroma(n),
        edge(n),
        saliency(n) {}
};

void sample_snapshot(const WindowSnapshot& s, size_t columns, size_t rows, Features& f) {
  const size_t W = s.width, H = s.height;
  for (size_t r = 0; r < rows; ++r) {
    const size_t y0 = r * H / rows, y1 = std::max((r + 1) * H / rows, y0 + 1);
    for (size_t c = 0; c < columns; ++c) {
      const size_t x0 = c * W / columns, x1 = std::max((c + 1) * W / columns, x0 + 1);
      float alpha = 0;
      Rgb sum, dark, bright, colourful;
      int count = 0;
      float dark_l = 0, bright_l = 0, best = -1;
      for (size_t i = 0; i < 5; ++i) {
        const size_t y = std::min(y0 + (y1 - y0) * (2 * i + 1) / 10, H - 1);
        for (size_t j = 0; j < 5; ++j) {
          const size_t x = std::min(x0 + (x1 - x0) * (2 * j + 1) / 10, W - 1);
          const uint8_t* px = &s.pixels[(y * W + x) * 4];
          const float a = float(px[3]) / 255.0f;
          alpha += a;
          if (a <= 0.02f) continue;
          const Rgb col = min1(
              Rgb{float(px[2]) / 255.0f / a, float(px[1]) / 255.0f / a, float(px[0]) / 255.0f / a});
          sum = sum + col;
          const float l = luma(col), ch = max3(col) - min3(col);
          if (count == 0 || l < dark_l) dark = col, dark_l = l;
          if (count == 0 || l > bright_l) bright = col, bright_l = l;
          if (ch > best) colourful = col, best = ch;
          ++count;
        }
      }
      const size_t k = r * columns + c;
      f.opacity[k] = alpha / 25.0f;
      if (count == 0) continue;
      const Rgb avg = sum / float(count);
      f.avg[k] = avg;
      f.dark[k] = dark;
      f.bright[k] = bright;
      f.accent[k] = best > 0.14f ? colourful : avg;
      f.luma[k] = luma(avg);
      f.contrast[k] = std::max(bright_l - dark_l, 0.0f);
      f.chroma[k] = std::max(max3(avg) - min3(avg), 0.75f * best);
    }
  }
}

// A light application window: sidebar, title bar with dots and buttons, cards in bands.
void placeholder_picture(size_t columns, size_t rows, Features& f) {
  const auto C = int64_t(columns), R = int64_t(rows);
  const int64_t S = std::max<int64_t>(6, C * 27 / 100);
  const int64_t K = std::max<int64_t>(4, (C - S - 6) / 3);
  const Rgb side{0.86f, 0.87f, 0.90f}, main{0.95f, 0.96f, 0.98f};
  const std::array<Rgb, 3> dots = {
      {{1.0f, 0.37f, 0.34f}, {1.0f, 0.74f, 0.18f}, {0.16f, 0.78f, 0.25f}}};
  const std::array<Rgb, 3> icons = {
      {{1.0f, 0.48f, 0.35f}, {0.20f, 0.76f, 0.62f}, {0.42f, 0.55f, 1.0f}}};
  const std::array<Rgb, 6> cards = {{{0.98f, 0.46f, 0.52f},
                                     {0.24f, 0.66f, 0.94f},
                                     {0.22f, 0.74f, 0.48f},
                                     {0.42f, 0.34f, 0.86f},
                                     {0.96f, 0.68f, 0.28f},
                                     {0.92f, 0.52f, 0.82f}}};
  for (int64_t r = 0; r < R; ++r) {
    for (int64_t c = 0; c < C; ++c) {
      const Rgb bg = c < S ? side : main;
      Rgb avg = bg, dark = c < S ? Rgb{0.473f, 0.4785f, 0.495f} : Rgb{0.5225f, 0.528f, 0.539f};
      Rgb bright = bg, accent = bg;
      float contrast = 0.04f, chroma = 0.04f;
      const bool text_line = r % 2 == 0 && r > 5 && r + 2 < R;
      const uint64_t h = ascii_hash((uint64_t(c) * KX) ^ (uint64_t(r) * KY));
      const int64_t m = (r - 3) % 5, band = (r - 3) / 5;
      const int64_t q = (c - S - 2) / (K + 1);
      if (c < 1) {
      } else if (r == 1 && c >= 2 && c <= 4) {
        avg = accent = dots[size_t(c - 2)];
        dark = avg * 0.45f;
        bright = {1, 1, 1};
        contrast = 0.55f;
        chroma = 0.78f;
      } else if (r == 1 && c >= S + 2 && c <= S + 12) {
        avg = {0.42f, 0.44f, 0.50f};
        dark = {0.12f, 0.13f, 0.18f};
        contrast = 0.62f;
      } else if (r == 1 && c % 2 == 0 && c >= C - 10 && c <= C - 4) {
        avg = {0.62f, 0.64f, 0.70f};
        dark = {0.28f, 0.30f, 0.38f};
        contrast = 0.42f;
      } else if (c < S && r == 4 && c <= S - 2) {
        avg = accent = {0.36f, 0.42f, 0.94f};
        dark = {0.198f, 0.231f, 0.517f};
        bright = {1, 1, 1};
        contrast = 0.52f;
        chroma = 0.62f;
      } else if (c < S && c == 2 && text_line) {
        avg = accent = icons[size_t(r % 3)];
        dark = {0.18f, 0.20f, 0.26f};
        bright = side;
        contrast = 0.48f;
        chroma = 0.64f;
      } else if (c < S && c >= 2 && c < S - 2 - int64_t(h % 3) && text_line) {
        avg = {0.56f, 0.58f, 0.64f};
        dark = {0.18f, 0.20f, 0.26f};
        contrast = 0.48f;
      } else if (c >= S + 2 && r > 2 && r < R - 1 && m < 4 && q < 3 && (c - S - 2) % (K + 1) < K) {
        const Rgb t = cards[size_t((q + 3 * band) % 6)];
        avg = t * (m < 2 ? 1.0f : 0.68f);
        dark = t * 0.32f;
        bright = min1(t * 1.25f + Rgb{0.18f, 0.18f, 0.18f});
        accent = t;
        contrast = m == 2 ? 0.55f : 0.28f;
        chroma = 0.62f;
      }
      const size_t k = size_t(r * C + c);
      f.avg[k] = avg;
      f.dark[k] = dark;
      f.bright[k] = bright;
      f.accent[k] = accent;
      f.opacity[k] = 1;
      f.luma[k] = luma(avg);
      f.contrast[k] = contrast;
      f.chroma[k] = chroma;
    }
  }
}

void edges_and_saliency(size_t columns, size_t rows, Features& f) {
  Rgb background{};
  int count = 0;
  for (size_t r = 1; r + 1 < rows; ++r) {
    for (size_t c = 1; c + 1 < columns; ++c) {
      const size_t k = r * columns + c;
      if (f.opacity[k] > 0.8f && f.contrast[k] < 0.06f) {
        background = background + f.avg[k];
        ++count;
      }
    }
  }
  background = count ? background / float(count) : Rgb{0.5f, 0.5f, 0.5f};
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < columns; ++c) {
      const size_t k = r * columns + c;
      const auto at = [&](size_t rr, size_t cc) { return f.avg[rr * columns + cc]; };
      const float dx = distance(at(r, std::min(c + 1, columns - 1)), at(r, c > 0 ? c - 1 : 0));
      const float dy = distance(at(std::min(r + 1, rows - 1), c), at(r > 0 ? r - 1 : 0, c));
      f.edge[k] = std::min(0.95f * std::sqrt(dx * dx + dy * dy), 1.0f);
      if (f.opacity[k] < 0.05f) continue;
      const float d = std::min(distance(f.avg[k], background) * 1.15f, 1.0f);
      f.saliency[k] = std::min(
          0.38f * d + 0.72f * f.chroma[k] + 0.85f * f.edge[k] + 1.45f * f.contrast[k], 1.0f);
    }
  }
}

float row_delay(size_t r) {
  return float(ascii_hash((uint64_t(r) * KX) ^ 0x12777FB1DDull) % 50 +
               ascii_hash((uint64_t(r / 2) * KX) ^ 0x93FC93B1Bull) % 65);
}

AsciiCellData cell_record(const Features& f, size_t k, size_t r, size_t c) {
  const float detail = std::max(f.edge[k], f.contrast[k]);
  const float sal = f.saliency[k], chroma = f.chroma[k], l = f.luma[k];
  uint32_t glyph;
  if (detail > 0.24f) {
    glyph = 13 + uint32_t(ascii_hash((uint64_t(r) * KY) ^ (uint64_t(c) * KX)) % 35);
  } else if (sal >= 0.18f || chroma >= 0.18f) {
    const float dense = std::clamp((1 - std::fabs(l - 0.5f)) * 0.45f + sal * 0.65f, 0.0f, 1.0f);
    glyph = uint32_t(std::clamp(std::round(dense * 5.6f) + 5.0f, 5.0f, 10.0f));
  } else if (l > 0.86f) {
    glyph = 1 + uint32_t((c + r) % 2);
  } else if (l > 0.55f) {
    glyph = 2 + uint32_t((3 * c + r) % 3);
  } else {
    glyph = 2 + uint32_t((c + 2 * r) % 4);
  }

  Rgb tile, ink;
  if (l > 0.54f) {
    if (detail <= 0.14f) {
      tile = f.avg[k] * 0.96f;
      ink = f.avg[k] * 0.46f - Rgb{0.04f, 0.04f, 0.02f};
    } else {
      tile = f.bright[k] * 0.97f;
      ink = chroma <= 0.24f ? f.dark[k] * 0.85f : f.accent[k] * 0.72f;
    }
    ink = clamp3(ink, 0.04f, 0.95f);
    if (luma(tile) - luma(ink) < 0.36f) {
      const float kk =
          std::min(std::max(luma(tile) - 0.38f, 0.0f) / std::max(luma(ink), 0.05f), 0.65f);
      ink = clamp3(ink * kk, 0.05f, 0.62f);
    }
  } else {
    tile = clamp3(f.avg[k] * 0.58f + Rgb{0.02f, 0.02f, 0.03f}, 0.03f, 0.52f);
    if (detail > 0.14f || chroma > 0.2f) {
      const Rgb source = chroma > 0.22f ? f.accent[k] : f.bright[k];
      ink = clamp3(source * 1.28f + Rgb{0.16f, 0.16f, 0.18f}, 0.42f, 1.0f);
    } else {
      ink = clamp3(f.avg[k] * 1.75f + Rgb{0.30f, 0.32f, 0.38f}, 0.42f, 0.88f);
    }
    const float gap = luma(ink) - luma(tile);
    if (gap < 0.36f) ink = clamp3(ink + Rgb{0.38f - gap, 0.38f - gap, 0.38f - gap}, 0.44f, 1.0f);
  }
  float weight;
  if (detail > 0.22f || chroma > 0.25f) {
    weight = std::min(0.3f * chroma + 0.45f * detail + 0.72f, 1.0f);
  } else {
    weight = l > 0.86f ? 0.46f : l > 0.55f ? 0.34f : 0.28f * l + 0.30f;
  }
  const float phase = float(ascii_hash((uint64_t(c) * KX) ^ 0x47DDEAB3Bull) & 0xFFFF) / 65535.0f;

  AsciiCellData d{};
  put(d.tile_color, tile, std::max(f.opacity[k], 0.02f));
  put(d.glyph_color, ink, l);
  put(d.neon_color, f.accent[k], 0);
  d.params[0] = sal;
  d.params[1] = row_delay(r);
  d.params[2] = phase;
  d.params[3] = detail;
  d.glyphs[0] = d.glyphs[1] = glyph;
  d.glyphs[3] = uint32_t(std::round(weight * 1000.0f));
  return d;
}

// Rows 1 .. rows - 2 by their most salient cells; never three picked rows in a row.
std::vector<size_t> pick_word_rows(const Features& f, size_t columns, size_t rows) {
  std::vector<std::pair<float, size_t>> scored;
  const size_t m = columns - 4;
  const size_t take = std::max<size_t>(2 * m / 5, 1);
  std::vector<float> values;
  for (size_t r = 1; r + 1 < rows; ++r) {
    values.assign(f.saliency.begin() + ptrdiff_t(r * columns + 1),
                  f.saliency.begin() + ptrdiff_t(r * columns + 1 + m));
    std::partial_sort(values.begin(), values.begin() + ptrdiff_t(take), values.end(),
                      std::greater<>());
    float sum = 0;
    for (size_t i = 0; i < take; ++i) sum += values[i];
    scored.push_back({sum / float(take), r});
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  const size_t limit = size_t(std::clamp(std::round(double(rows) * 0.58), 6.0, 15.0));
  std::vector<bool> picked(rows + 2, false);
  const auto is = [&](int64_t r) { return r >= 0 && r < int64_t(rows) && picked[size_t(r)]; };
  std::vector<size_t> out;
  for (const auto& [score, r] : scored) {
    if (out.size() >= limit) break;
    const auto i = int64_t(r);
    if ((is(i - 2) && is(i - 1)) || (is(i - 1) && is(i + 1)) || (is(i + 1) && is(i + 2))) continue;
    picked[r] = true;
    out.push_back(r);
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct Segment {
  size_t start = 0, end = 0;  // inclusive
};

std::vector<Segment> row_segments(const Features& f, size_t columns, size_t r) {
  const auto sal = [&](size_t c) { return f.saliency[r * columns + c]; };
  const size_t E = columns - 5, last_end = columns - 6;
  std::vector<Segment> found;
  for (size_t c = 2; c < E;) {
    if (sal(c) < 0.14f) {
      ++c;
      continue;
    }
    const size_t start = c;
    size_t end = c, k = c + 1;
    for (int weak = 0; k < E; ++k) {
      if (sal(k) >= 0.13f) {
        end = k;
        weak = 0;
      } else if (++weak == 3) {
        break;
      }
    }
    if (end - start >= 2) found.push_back({start, std::min(std::max(start + 3, end), last_end)});
    c = k;
  }
  if (found.empty()) {
    const size_t L = std::clamp<size_t>(columns / 3, 8, 18);
    const size_t last_start = std::max<ptrdiff_t>(ptrdiff_t(E) - ptrdiff_t(L), 2);
    size_t best_start = 2;
    float best = -1;
    for (size_t s = 2; s <= last_start; ++s) {
      float sum = 0;
      for (size_t c = s; c < s + L && c < columns; ++c) sum += sal(c);
      if (sum > best) best = sum, best_start = s;
    }
    found.push_back({best_start, std::min(best_start + L - 1, last_end)});
  }
  std::vector<Segment> cut;
  for (const Segment& s : found) {
    if (s.end - s.start >= 24) {
      cut.push_back({s.start, s.start + 19});
      if (s.end - s.start >= 29) cut.push_back({s.start + 23, std::min(s.end, s.start + 42)});
    } else {
      cut.push_back(s);
    }
  }
  if (cut.size() >= 3) {
    const auto weight = [&](const Segment& s) {
      float sum = 0;
      for (size_t c = s.start; c <= s.end; ++c) sum += sal(c);
      return sum;
    };
    std::vector<size_t> order(cut.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return weight(cut[a]) > weight(cut[b]); });
    std::vector<size_t> keep = {order[0], order[1]};
    std::sort(keep.begin(), keep.end());
    cut = {cut[keep[0]], cut[keep[1]]};
  }
  return cut;
}

// Words of the row list over the segments, with the terminal cursor; returns the last block colour.
Rgb fill_word_row(const Features& f, std::vector<AsciiCellData>& cells, size_t columns, size_t r,
                  const std::vector<Segment>& segments) {
  const uint32_t span = ASCII_SPAN_CELL | (uint32_t(segments.front().start & 0xFF) << 8) |
                        (uint32_t(segments.back().end & 0xFF) << 16);
  const uint64_t R = r;
  Rgb previous{0.0f, 0.94f, 1.0f};
  const auto mark = [&](size_t c, uint32_t glyph, std::optional<Rgb> colour, bool block) {
    AsciiCellData& d = cells[r * columns + c];
    d.glyphs[1] = glyph;
    d.glyphs[2] = span;
    d.neon_color[3] = 0;
    if (colour) {
      put(d.neon_color, *colour, block ? 1.0f : 0.0f);
      if (luma(*colour) < 0.48f) d.glyphs[2] |= ASCII_WHITE_INK;
    }
  };
  for (size_t j = 0; j < segments.size(); ++j) {
    const size_t s = segments[j].start, e = segments[j].end;
    uint64_t w = 7 * j;
    if (e - s + 1 <= 2) {
      const uint64_t t = ascii_hash((uint64_t(s) * KY) ^ (R * KX)) % 4;
      for (size_t c = s; c <= e; ++c)
        mark(c, letter_glyph(SHORT_TOKENS[2 * t + (c - s)]), {}, false);
      continue;
    }
    for (size_t x = s; x <= e;) {
      const uint64_t X = x;
      const std::string_view word = ROW_WORDS[ascii_hash((X * KY) ^ ((w + 19 * R) * KX)) % 30];
      const size_t k = std::min(word.size(), e - x + 1);
      const size_t colour_cell = r * columns + x + k / 2;
      const float ch = f.chroma[colour_cell];
      bool block = true;
      if (ch < 0.15f && w % 2 == 1) block = ascii_hash((X * 715937531) ^ (R * KX)) % 100 < 62;
      std::optional<Rgb> colour;
      if (ch >= 0.12f) colour = vivid(f.accent[colour_cell], ch);
      if (!colour) colour = NEON[ascii_hash((X * KY) ^ ((w + 71 * R) * KX)) % 7];
      if (block && distance(*colour, previous) < 0.25f) {
        colour = NEON[(ascii_hash((X * 251545619) ^ (R * KX)) + 1) % 7];
      }
      if (block) previous = *colour;
      for (size_t i = 0; i < k; ++i) mark(x + i, letter_glyph(word[i]), colour, block);
      ++w;
      x += k;
      if (x > e) break;
      const uint64_t g = ascii_hash(((w + 131 * R) * KX) ^ (uint64_t(x) * KY)) % 100;
      if (block && g < 36 && e - x + 1 >= 4) continue;
      mark(x, g < 76 ? 12 : 2, {}, false);
      ++x;
    }
  }
  return previous;
}

void add_cursor(const Features& f, AsciiCellGrid& grid, size_t r,
                const std::vector<Segment>& segments, Rgb previous) {
  const size_t last = segments.back().end;
  const size_t k = r * grid.columns + last;
  const float ch = f.chroma[k];
  Rgb colour = previous;
  if (ch >= 0.14f) {
    colour =
        vivid(f.accent[k], ch).value_or(NEON[ascii_hash((uint64_t(r) * KX) ^ 0x24E6EC9F61ull) % 7]);
  }
  AsciiCursorData d{};
  d.columns[0] = uint32_t(r);
  d.columns[1] = uint32_t(segments.front().start);
  d.columns[2] = uint32_t(last);
  d.columns[3] = uint32_t(std::min(grid.columns - 2, last + 3));
  put(d.color, colour, luma(colour) < 0.48f ? 1.0f : 0.0f);
  d.timing[0] = row_delay(r);
  d.timing[1] = float(ascii_hash((uint64_t(r) * KX) ^ 0x375D45109Full) & 0xFFFF) / 65535.0f;
  grid.cursors.push_back(d);
}

struct RingSample {
  float saliency = 0, chroma = 0;
  Rgb colour{0.95f, 0.90f, 0.80f};
};

void build_rings(const Features& f, AsciiCellGrid& grid, double w, double h, bool has_snapshot) {
  constexpr double TAU = 2.0 * std::numbers::pi;
  const double R = std::hypot(w / 2, h / 2);
  double rings = std::ceil((R - 15) / 12) + 1;
  if (!(rings >= 5)) rings = 4;  // NaN too
  const auto N = int64_t(std::min(rings, 4096.0));
  for (int64_t ki = 0; ki < N; ++ki) {
    const auto k = uint64_t(ki);
    const double radius = 15.0 + 12.0 * double(k);
    const auto S = size_t(std::max(std::round(radius * TAU / 8.2), 10.0));
    const double norm = double(k) / double(N - 1);
    const double b = double(ascii_hash((k * KX) ^ 0x168FE0267ull) & 0xFF);
    double speed = (b / 255.0 * 0.28 + 0.86) * (0.76 - 0.42 * std::pow(norm, 0.72));
    if (k % 2 == 1) speed *= -0.74;
    const double phase = double(ascii_hash((k * KX) ^ 0x23AD37F671ull) & 0xFFFF) / 65535.0 * TAU;

    std::vector<RingSample> samples(S);
    for (size_t j = 0; j < S; ++j) {
      const double a = double(j) * TAU / double(S) + phase;
      const double x = w / 2 + radius * std::cos(a), y = h / 2 - radius * std::sin(a);
      if (!(x >= 0 && x < w && y >= 0 && y < h)) continue;
      const size_t c = std::min(size_t(std::floor(x / w * double(grid.columns))), grid.columns - 1);
      const size_t r = std::min(size_t(std::floor(y / h * double(grid.rows))), grid.rows - 1);
      const size_t i = r * grid.columns + c;
      samples[j] = {f.saliency[i], f.chroma[i], f.chroma[i] > 0.1f ? f.accent[i] : f.avg[i]};
    }

    std::vector<uint32_t> glyphs(S, 0);
    std::vector<float> values(S, 0.5f);
    const auto place = [&](std::string_view text, size_t l, size_t n, float top, float base) {
      for (size_t i = 0; i < n; ++i) {
        glyphs[l + i] = letter_glyph(text[i]);
        values[l + i] = top * (1.0f - float(i) / float(n - 1)) + base;
      }
    };
    uint64_t wc = 0;
    for (size_t l = 0; l < S;) {
      const uint64_t L = l;
      const bool f48 = ascii_hash(((L + 41 * k) * KX) ^ 0x139B4A8Full) % 100 < 48;
      if (samples[l].saliency >= 0.14f || (k < 3 && f48)) {
        size_t run = 2;
        for (size_t m = l + 1; m < S && samples[m].saliency >= 0.11f; ++m) ++run;
        const size_t limit = f48 && run < 6 ? 5 : run;
        const std::string_view word = RING_WORDS[ascii_hash(((wc + 59 * k) * KX) ^ (L * KY)) % 19];
        const size_t n = std::min({word.size(), limit, S - l - 1});
        if (n >= 2) {
          const float jitter =
              (float(ascii_hash(((wc + 83 * k) * KX) ^ 0x21725203ull) & 0xFF) / 255.0f - 0.5f) *
              0.36f;
          for (size_t i = 0; i < n; ++i) {
            glyphs[l + i] = letter_glyph(word[i]);
            values[l + i] =
                std::clamp((1.0f - float(i) / float(n - 1)) * 0.68f + 0.16f + jitter, 0.0f, 1.0f);
          }
          ++wc;
          // One or two bare slots after a word, by a well-mixed bit of the slot and the ring.
          const uint64_t gap_bit = ascii_hash((L * KY) ^ (k * 83492791) ^ 0x5BD1E995ull) & 1;
          l += n + 2 - size_t(gap_bit);
        } else {
          ++l;
        }
        continue;
      }
      const int64_t n = std::min<int64_t>(3, int64_t(S) - 2 - int64_t(l));
      if (ascii_hash(((L + 97 * k) * KX) ^ 0x3D2060EBull) % 100 < 4 && n >= 2) {
        place(RING_TAGS[ascii_hash((L * 1373826073) ^ (k * KX)) % 7], l, size_t(n), 0.5f, 0.25f);
        l += size_t(n) + 5;
      } else {
        ++l;
      }
    }

    for (size_t j = 0; j < S; ++j) {
      const RingSample& s = samples[j];
      const float ch = s.chroma;
      const Rgb palette = NEON[ascii_hash((uint64_t(j) * KY) ^ (k * KX)) % 7];
      Rgb colour{0.95f, 0.90f, 0.80f}, tint = colour;
      if (has_snapshot) {
        Rgb t;
        if (ch > 0.06f) {
          std::optional<Rgb> v = ch >= 0.12f ? vivid(s.colour, ch) : std::nullopt;
          t = v.value_or(palette);
        } else {
          const Rgb c2 = clamp3(
              s.colour * (0.94f / std::max(max3(s.colour), 0.001f)) + Rgb{0.06f, 0.06f, 0.06f},
              0.14f, 1.0f);
          t = c2 * 0.65f + Rgb{0.3325f, 0.315f, 0.28f};
        }
        colour = t * 0.82f + Rgb{0.171f, 0.162f, 0.144f};
        tint = t * 0.9f + Rgb{0.095f, 0.09f, 0.08f};
      } else if (ch > 0.11f) {
        const Rgb t = ch < 0.12f ? palette : vivid(s.colour, ch).value_or(palette);
        colour = t * 0.58f + Rgb{0.399f, 0.378f, 0.336f};
        tint = t * 0.8f + Rgb{0.19f, 0.18f, 0.16f};
      }
      AsciiRingSlotData d{};
      d.orbit[0] = float(radius);
      d.orbit[1] = float(double(j) * TAU / double(S) + phase);
      d.orbit[2] = float(speed);
      d.orbit[3] = float(norm);
      put(d.color, colour, values[j]);
      put(d.tint, tint, s.saliency);
      d.meta[0] = glyphs[j];
      d.meta[1] = uint32_t(k);
      grid.rings.push_back(d);
    }
  }
}

}  // namespace

uint64_t ascii_hash(uint64_t key) {
  uint64_t z = key + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void ascii_grid_size(double width, double height, uint8_t style, size_t& columns, size_t& rows) {
  const double cw = style == 1 ? 9.0 : style == 0 ? 8.8 : 8.2;
  const double ch = style <= 1 ? 14.8 : 13.8;
  // NaN sizes fall to the smallest grid.
  const double c = std::round(width / cw), r = std::round(height / ch);
  columns = size_t(std::isnan(c) ? 20.0 : std::clamp(c, 20.0, 136.0));
  rows = size_t(std::isnan(r) ? 10.0 : std::clamp(r, 10.0, 76.0));
}

AsciiCellGrid build_ascii_cells(const WindowSnapshot* snapshot, double width, double height,
                                uint8_t style) {
  AsciiCellGrid grid;
  ascii_grid_size(width, height, style, grid.columns, grid.rows);
  const size_t columns = grid.columns, rows = grid.rows, n = columns * rows;
  const bool has_snapshot =
      snapshot && snapshot->width > 0 && snapshot->height > 0 &&
      snapshot->pixels.size() >= size_t(snapshot->width) * snapshot->height * 4;
  Features f(n);
  if (has_snapshot) {
    sample_snapshot(*snapshot, columns, rows, f);
  } else {
    placeholder_picture(columns, rows, f);
  }
  edges_and_saliency(columns, rows, f);

  grid.cells.reserve(n);
  for (size_t k = 0; k < n; ++k) grid.cells.push_back(cell_record(f, k, k / columns, k % columns));

  for (size_t r : pick_word_rows(f, columns, rows)) {
    const std::vector<Segment> segments = row_segments(f, columns, r);
    const Rgb previous = fill_word_row(f, grid.cells, columns, r, segments);
    add_cursor(f, grid, r, segments, previous);
  }
  if (grid.cursors.empty()) {
    AsciiCursorData d{};
    d.columns[0] = rows == 1 ? 1 : uint32_t(rows / 2);
    d.columns[1] = 3;
    d.columns[2] = columns < 14 ? 6 : uint32_t(columns / 2);
    d.columns[3] = columns < 12 ? 8 : uint32_t(columns / 2 + 3);
    put(d.color, {0.10f, 1.0f, 0.24f}, 0);
    d.timing[0] = 20;
    d.timing[1] = 0.7f;
    grid.cursors.push_back(d);
  }
  if (style == 4) build_rings(f, grid, width, height, has_snapshot);
  return grid;
}

}  // namespace bw
