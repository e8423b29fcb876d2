#pragma once
// The texts of an exported ticket read in the decoded file: where its pixels differ from the same
// frame drawn without any text (tests/support/canvas_texts.js hides them) is the texts' ink as the
// file shows it. Each text the canvas noted is placed on the picture by its transform; the ink of
// the file must lie inside the boxes the scene fitted the texts to, and each text's ink must be
// there whole: as wide and as tall as on the frame the page drew, and inside the picture.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/picture.h"

namespace bw::test {

struct InkRect {
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
  bool empty() const { return right < left; }
  void add(double x, double y) {
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x + 1);
    bottom = std::max(bottom, y + 1);
  }
  bool holds(double x, double y, double slack) const {
    return x + 1 > left - slack && x < right + slack && y + 1 > top - slack && y < bottom + slack;
  }
  std::string str() const {
    char out[96];
    std::snprintf(out, sizeof out, "%.0f..%.0f x %.0f..%.0f", left, right, top, bottom);
    return out;
  }
};

// A rectangle of the canvas's own units placed on the picture by the transform it was drawn with:
// the picture's rectangle around its four corners.
inline InkRect placed(const nlohmann::json& transform, double l, double t, double r, double b) {
  const double a = transform[0], bb = transform[1], c = transform[2], d = transform[3],
               e = transform[4], f = transform[5];
  InkRect out;
  for (const auto& [x, y] : {std::pair{l, t}, {r, t}, {l, b}, {r, b}}) {
    const double px = a * x + c * y + e, py = bb * x + d * y + f;
    out.left = std::min(out.left, px);
    out.right = std::max(out.right, px);
    out.top = std::min(out.top, py);
    out.bottom = std::max(out.bottom, py);
  }
  return out;
}

// What is wrong with the texts of `decoded` (B, G, R, A), the file made of the frame `drawn`
// (R, G, B, A), against the same frame drawn without its texts, `bare`. `texts`: the noted texts of
// the frame's canvas, each with its box.
inline std::vector<std::string> export_ink_problems(const BgraPicture& decoded,
                                                    const std::vector<uint8_t>& drawn,
                                                    const std::vector<uint8_t>& bare,
                                                    const nlohmann::json& texts) {
  const size_t w = decoded.width, h = decoded.height;
  if (drawn.size() != w * h * 4 || bare.size() != drawn.size()) {
    return {"decoded at " + std::to_string(w) + "x" + std::to_string(h) + ", not at the size drawn"};
  }
  // Ink: a pixel that differs from the frame without texts by more than the encoders' own error
  // (a GIF's palette, an MP4's compression) ever makes of a flat or gently shaded area.
  constexpr int INK = 160;
  // Edges of letters spread this far in an MP4 (its colours are kept at half the resolution).
  constexpr double SPREAD = 2.5;
  const auto file_ink = [&](size_t x, size_t y) {
    const uint8_t* d = &decoded.pixels[(y * w + x) * 4];
    const uint8_t* b = &bare[(y * w + x) * 4];
    return std::abs(d[2] - b[0]) + std::abs(d[1] - b[1]) + std::abs(d[0] - b[2]) > INK;
  };
  const auto drawn_ink = [&](size_t x, size_t y) {
    const uint8_t* d = &drawn[(y * w + x) * 4];
    const uint8_t* b = &bare[(y * w + x) * 4];
    return std::abs(d[0] - b[0]) + std::abs(d[1] - b[1]) + std::abs(d[2] - b[2]) > INK;
  };
  // A pixel with inked neighbours: a lone one is a speck of an MP4's compression, no letter.
  const auto speck_free = [&](size_t x, size_t y) {
    int around = 0;
    for (size_t yy = y ? y - 1 : 0; yy <= std::min(y + 1, h - 1); ++yy) {
      for (size_t xx = x ? x - 1 : 0; xx <= std::min(x + 1, w - 1); ++xx) {
        around += (xx != x || yy != y) && file_ink(xx, yy);
      }
    }
    return around >= 2;
  };
  std::vector<std::string> problems;
  struct Placed {
    std::string text;
    InkRect box, ink;
  };
  std::vector<Placed> placed_texts;
  for (const nlohmann::json& t : texts) {
    const nlohmann::json& b = t["box"];
    const nlohmann::json& i = t["ink"];
    const double bx = b["x"], by = b["y"], bw = b["w"], bh = b["h"];
    placed_texts.push_back({t["text"].get<std::string>(), placed(t["transform"], bx, by, bx + bw, by + bh),
                            placed(t["transform"], i["left"], i["top"], i["right"], i["bottom"])});
  }
  // Ink outside every box.
  InkRect stray;
  size_t strays = 0;
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      if (!file_ink(x, y) || !speck_free(x, y)) continue;
      const bool boxed = std::any_of(placed_texts.begin(), placed_texts.end(), [&](const Placed& p) {
        return p.box.holds(double(x), double(y), SPREAD);
      });
      if (!boxed) {
        ++strays;
        stray.add(double(x), double(y));
      }
    }
  }
  if (strays) {
    problems.push_back(std::to_string(strays) + " pixels of text outside every text's box, within " +
                       stray.str());
  }
  // Each text whole: its ink in the file spans what the page drew, inside the picture.
  for (const Placed& p : placed_texts) {
    if (p.ink.left < -0.5 || p.ink.top < -0.5 || p.ink.right > double(w) + 0.5 ||
        p.ink.bottom > double(h) + 0.5) {
      problems.push_back("\"" + p.text + "\" cut by the picture's edge: its ink " + p.ink.str());
    }
    InkRect in_file, on_frame;
    const size_t x0 = size_t(std::clamp(p.ink.left - SPREAD, 0.0, double(w)));
    const size_t x1 = size_t(std::clamp(p.ink.right + SPREAD, 0.0, double(w)));
    const size_t y0 = size_t(std::clamp(p.ink.top - SPREAD, 0.0, double(h)));
    const size_t y1 = size_t(std::clamp(p.ink.bottom + SPREAD, 0.0, double(h)));
    for (size_t y = y0; y < y1; ++y) {
      for (size_t x = x0; x < x1; ++x) {
        if (file_ink(x, y)) in_file.add(double(x), double(y));
        if (drawn_ink(x, y)) on_frame.add(double(x), double(y));
      }
    }
    if (on_frame.empty()) continue;  // a faint text: nothing of it tells from what lies under it
    if (in_file.empty()) {
      problems.push_back("\"" + p.text + "\" missing from the file; drawn at " + on_frame.str());
      continue;
    }
    if (std::abs(in_file.left - on_frame.left) > SPREAD ||
        std::abs(in_file.right - on_frame.right) > SPREAD ||
        std::abs(in_file.top - on_frame.top) > SPREAD ||
        std::abs(in_file.bottom - on_frame.bottom) > SPREAD) {
      problems.push_back("\"" + p.text + "\" reads " + in_file.str() + " in the file, drawn " +
                         on_frame.str());
    }
  }
  return problems;
}

}  // namespace bw::test
