#pragma once
// The preview stage's frames as its page hands them to the program, read in the test: a lent
// buffer cut into its idle, pressed and snapshot frames (straight R, G, B, A, as the page's canvas
// gives them), where two frames differ, and the sample window's texts in its smallest sizes
// against the sizes it lays them out at.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/l10n.h"

namespace bw::test {

struct StageFrame {
  int w = 0, h = 0;
  std::span<const uint8_t> data;

  std::array<int, 4> px(int x, int y) const {
    const uint8_t* p = &data[(size_t(y) * size_t(w) + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  std::array<int, 3> rgb(int x, int y) const {
    const auto p = px(x, y);
    return {p[0], p[1], p[2]};
  }
};

struct StageFrames {
  StageFrame idle, pressed, snapshot;
};

// Keeps the page's errors from now on in window.__bwStageErrors: what it wrote to the console as
// an error, and what it threw or rejected without catching.
inline constexpr const char* STAGE_KEEP_ERRORS = R"((() => {
  window.__bwStageErrors = [];
  const error = console.error.bind(console);
  console.error = (...args) => { window.__bwStageErrors.push(args.map(String).join(' ')); error(...args); };
  addEventListener('error', (e) => window.__bwStageErrors.push(String(e.message)));
  addEventListener('unhandledrejection', (e) => window.__bwStageErrors.push(String(e.reason)));
})();)";

// A lent buffer (its size: stage_buffer_size in ui/preview_stage.h) read as its frames of width ×
// height with `margin` around the shadowed ones: two shadowed frames and the snapshot, back to
// back.
inline StageFrames stage_frames(std::span<const uint8_t> bytes, int width, int height, int margin) {
  const int fw = width + 2 * margin, fh = height + 2 * margin;
  const size_t frame = size_t(fw) * size_t(fh) * 4;
  return {{fw, fh, bytes.subspan(0, frame)},
          {fw, fh, bytes.subspan(frame, frame)},
          {width, height, bytes.subspan(2 * frame, size_t(width) * size_t(height) * 4)}};
}

// Where two frames of one size differ, as a box (right and bottom inclusive); right < 0 when
// nowhere.
struct ChangedBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
inline ChangedBox changed_box(const StageFrame& a, const StageFrame& b) {
  ChangedBox box;
  for (int y = 0; y < a.h; ++y) {
    for (int x = 0; x < a.w; ++x) {
      if (a.px(x, y) == b.px(x, y)) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

inline std::string describe(const ChangedBox& b) {
  return std::to_string(b.left) + ".." + std::to_string(b.right) + " x " + std::to_string(b.top) +
         ".." + std::to_string(b.bottom);
}

// The sizes of the sample window's texts in a compact window, by their key in the language tables;
// its tags are not translated.
inline const std::map<std::string, double>& stage_compact_sizes() {
  static const std::map<std::string, double> sizes = {
      {"TRAVEL LOG", 9.5},
      {"Evening by the Lake", 17},
      {"A few lines from the trip and a photo of the ridge at dusk\u2014ready to close once the "
       "note is saved.",
       11.5},
      {"Field Notes", 12},
      {"Saved just now", 10.5},
      {"Alpine Ridge \u00b7 18:42", 10},
      {"Today", 11.5},
      {"Postcards", 11.5},
      {"Sketches", 11.5},
  };
  return sizes;
}

// What is wrong with the texts a smallest stage window of `height` drew in `code` (noted by
// tests/support/canvas_texts.js, on every canvas): each drawn in a box the scene fitted it to,
// that box one of the window's texts and inside the window's height, at that text's size or down
// to its floor, with no "…"; the title, the label above it and the note's name drawn at all.
inline std::vector<std::string> stage_compact_text_problems(const std::string& code,
                                                            const nlohmann::json& drawn,
                                                            double height, double floor) {
  if (!drawn.is_array()) return {"the texts drawn were not read: " + drawn.dump()};
  std::map<std::string, double> sizes;
  for (const auto& [key, size] : stage_compact_sizes()) sizes[translate(code, key)] = size;
  for (const char* tag : {"RAW", "35mm", "\U0001F3AD Brindlewick"}) sizes[tag] = 10;
  std::vector<std::string> out;
  std::set<std::string> said, boxed;
  // Once each: a frame drawn idle, pressed and as the snapshot says it three times.
  const auto add = [&](const std::string& line) {
    if (said.insert(line).second) out.push_back(line);
  };
  const auto number = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return std::string(text);
  };
  static const std::regex px(R"(([\d.]+)px)");
  for (const nlohmann::json& d : drawn) {
    if (!d.is_object()) continue;
    const std::string text = d.value("text", "");
    const nlohmann::json* box = d.contains("box") && d["box"].is_object() ? &d["box"] : nullptr;
    if (!box) {
      add("\"" + text + "\" drawn outside any box");
      continue;
    }
    const std::string of = box->value("text", "");
    boxed.insert(of);
    const auto size = sizes.find(of);
    if (size == sizes.end()) {
      add("\"" + of + "\" is none of the window's texts");
      continue;
    }
    std::smatch m;
    const std::string font = d.value("font", "");
    const double drawn_at = std::regex_search(font, m, px) ? std::atof(m[1].str().c_str()) : 0;
    if (drawn_at < size->second * floor - 0.01) {
      add("\"" + text + "\" drawn at " + number(drawn_at) + " px, below " + number(floor) + " of " +
          number(size->second));
    }
    if (text.find("\u2026") != std::string::npos) add("\"" + text + "\" cut with \u2026");
    const double y = box->value("y", 0.0), h = box->value("h", 0.0);
    if (y < 0 || y + h > height + 0.5) {
      add("\"" + text + "\" in a box below the window: " + box->dump());
    }
  }
  for (const char* key : {"TRAVEL LOG", "Evening by the Lake", "Field Notes"}) {
    if (!boxed.contains(translate(code, key))) add("\"" + std::string(key) + "\" is not drawn");
  }
  return out;
}

}  // namespace bw::test
