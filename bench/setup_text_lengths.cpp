// The installer's texts measured with Pango in the window's own fonts, per language: the widths of
// its clamped buttons (whose box stops growing at a fixed width) and every text more than half
// again as wide as the English. Prints; judges nothing.
//
//   bench_setup_text_lengths [code...]     (default: every language the catalogue holds)

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/l10n.h"
#include "setup/setup_paint.h"
#include "setup/setup_text.h"

namespace {

using namespace bw;

// The window's buttons whose width is clamped, as the painter sizes them: text width plus
// padding, between a least and a most width.
struct Clamped {
  const char* key;
  int format;
  double extra, lo, hi;
};
constexpr Clamped CLAMPED[] = {
    {"Install Now", 10, 36, 96, 176},       {"Installing…", 10, 34, 112, 188},
    {"Launch Brindlewick", 10, 38, 132, 220}, {"Uninstall Now", 10, 32, 102, 178},
    {"Install Options", 7, 28, 78, 150},    {"Hide Options", 7, 28, 78, 150},
    {"Keep App", 7, 28, 80, 156},           {"Browse…", 5, 18, 56, 96},
};

// The format a text is drawn in on its page, where it has one line; wrapped texts are left out.
int single_line_format(std::string_view key) {
  for (const Clamped& c : CLAMPED) {
    if (key == c.key) return c.format;
  }
  if (key == "Create a desktop shortcut" || key.starts_with("No admin rights") ||
      key.starts_with("6.2 MB")) {
    return 5;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  cairo_t* cr = cairo_create(surface);
  const LocalizationCatalog catalog =
      parse_localization_catalogs(embedded_setup_localization_document());
  std::vector<std::string> codes;
  for (int i = 1; i < argc; ++i) codes.emplace_back(argv[i]);
  if (codes.empty()) {
    for (const SupportedLanguage& l : SUPPORTED_LANGUAGES) {
      if (catalog.contains(l.code) && std::string_view(l.code) != "en") codes.emplace_back(l.code);
    }
  }
  const LocalizationTable& english = catalog.at("en");

  std::printf("Installer texts (Pango, window fonts); widths in DIPs\n");
  for (const std::string& code : codes) {
    if (!catalog.contains(code)) {
      std::printf("\n%s: no table\n", code.c_str());
      continue;
    }
    std::printf("\n%s\n", code.c_str());
    int listed = 0;
    for (const Clamped& c : CLAMPED) {
      const std::string text = setup_translate(code, c.key);
      const double en = measure_text_width(cr, setup_translate("en", c.key), text_format(c.format));
      const double own = measure_text_width(cr, text, text_format(c.format));
      const double box = std::clamp(own + c.extra, c.lo, c.hi);
      const bool cut = own + c.extra > c.hi;
      if (own > 1.5 * en || cut) {
        std::printf("  button %-22s %-32s %6.1f vs %6.1f (x%.2f) in %5.1f%s\n",
                    ("\"" + std::string(c.key) + "\"").c_str(), ("\"" + text + "\"").c_str(), own,
                    en, own / en, box, cut ? "  CLIPPED: wider than the button's most" : "");
        ++listed;
      }
    }
    for (const auto& [key, text] : catalog.at(code)) {
      const int format = single_line_format(key);
      if (!format) continue;
      bool clamped = false;
      for (const Clamped& c : CLAMPED) clamped = clamped || key == c.key;
      if (clamped) continue;
      const double en = measure_text_width(cr, english.at(key), text_format(format));
      const double own = measure_text_width(cr, text, text_format(format));
      if (own > 1.5 * en) {
        std::printf("  line   \"%s\" -> \"%s\" %6.1f vs %6.1f (x%.2f)\n", key.c_str(), text.c_str(),
                    own, en, own / en);
        ++listed;
      }
    }
    if (listed == 0) std::printf("  nothing more than 1.5x the English, no button clipped\n");
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return 0;
}
