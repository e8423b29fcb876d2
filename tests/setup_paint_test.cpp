// The setup window painted offscreen: every page in English, Arabic and Russian written to
// ui-shots/setup-window/ for a reviewer, the clickable items each page lays out (the Tab order),
// and pixels that show the lamp, the beam, the grain and the dark frame where they belong.

#include "setup/setup_paint.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/l10n.h"
#include "setup/setup_text.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using C = SetupCommand;

struct Pixel {
  int r, g, b;
};

class Canvas {
 public:
  explicit Canvas(double scale = 1)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32,
                                            static_cast<int>(SETUP_CANVAS_WIDTH * scale),
                                            static_cast<int>(SETUP_CANVAS_HEIGHT * scale))),
        scale_(scale) {}

  void paint(SetupWindow& w, const SetupArt& art, double t = 0) {
    cairo_t* cr = cairo_create(surface_.get());
    cairo_scale(cr, scale_, scale_);
    paint_setup_window(cr, w, art, t);
    cairo_destroy(cr);
    cairo_surface_flush(surface_.get());
  }

  // The pixel under the DIP point.
  Pixel at(double x, double y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface_.get());
    const int stride = cairo_image_surface_get_stride(surface_.get());
    const auto px = static_cast<int>(x * scale_), py = static_cast<int>(y * scale_);
    const uint32_t v = *reinterpret_cast<const uint32_t*>(data + py * stride + px * 4);
    return {static_cast<int>(v >> 16 & 255), static_cast<int>(v >> 8 & 255),
            static_cast<int>(v & 255)};
  }

  // The pixel at device pixel (x, y).
  Pixel device(int x, int y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface_.get());
    const int stride = cairo_image_surface_get_stride(surface_.get());
    const uint32_t v = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
    return {static_cast<int>(v >> 16 & 255), static_cast<int>(v >> 8 & 255),
            static_cast<int>(v & 255)};
  }
  int width() const { return cairo_image_surface_get_width(surface_.get()); }
  int height() const { return cairo_image_surface_get_height(surface_.get()); }

  void save(const fs::path& file) const {
    fs::create_directories(file.parent_path());
    ASSERT_EQ(cairo_surface_write_to_png(surface_.get(), file.c_str()), CAIRO_STATUS_SUCCESS);
  }

 private:
  CairoSurface surface_;
  double scale_;
};

const SetupArt& art() {
  static const SetupArt* loaded = [] {
    Result<SetupArt> made = load_setup_art();
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error());
    return made.ok() ? new SetupArt(std::move(*made)) : nullptr;
  }();
  return *loaded;
}

SetupWindow window_in(SetupState state, const std::string& language) {
  SetupWindow w = make_setup_window("", "/home/ada/.local/share/Programs/Brindlewick", false,
                                    language, Instant{});
  w.default_folder = w.folder;
  w.home = "/home/ada";
  w.state = state;
  if (state == SetupState::Installing) w.displayed_progress = 42;
  if (state == SetupState::Finished) w.displayed_progress = 100;
  return w;
}

std::vector<C> commands(const SetupWindow& w) {
  std::vector<C> out;
  for (const HitItem& item : w.hit_items) out.push_back(item.command);
  return out;
}

const char* state_name(SetupState s) {
  static const char* NAMES[] = {"welcome",           "options",      "installing", "finished",
                                "confirm-uninstall", "uninstalling", "uninstalled"};
  return NAMES[static_cast<int>(s)];
}

const SetupState ALL_STATES[] = {SetupState::Welcome,          SetupState::Options,
                                 SetupState::Installing,       SetupState::Finished,
                                 SetupState::ConfirmUninstall, SetupState::Uninstalling,
                                 SetupState::Uninstalled};

TEST(SetupPaint, EveryPageInThreeLanguagesLaysOutItsItemsInTabOrder) {
  const std::map<SetupState, std::vector<C>> order = {
      {SetupState::Welcome,
       {C::LanguageMenu, C::Minimize, C::Close, C::ToggleDesktopShortcut, C::ToggleOptions,
        C::Primary}},
      {SetupState::Options,
       {C::LanguageMenu, C::Minimize, C::Close, C::Browse, C::ToggleDesktopShortcut,
        C::ToggleOptions, C::Primary}},
      {SetupState::Installing, {C::LanguageMenu, C::Minimize, C::Close}},
      {SetupState::Finished, {C::LanguageMenu, C::Minimize, C::Close, C::Primary}},
      {SetupState::ConfirmUninstall,
       {C::LanguageMenu, C::Minimize, C::Close, C::KeepData, C::WipeData, C::ToggleOptions,
        C::Primary}},
      {SetupState::Uninstalling, {C::LanguageMenu, C::Minimize, C::Close}},
      {SetupState::Uninstalled, {C::LanguageMenu, C::Minimize, C::Close, C::Primary}},
  };
  const fs::path dir = fs::path(BW_BINARY_DIR) / "ui-shots" / "setup-window";
  // More languages to look at on request (tools/l10n/shots.sh), e.g. "de ja zh-Hant".
  std::vector<std::string> languages = {"en", "ar", "ru"};
  if (const char* more = std::getenv("BW_SETUP_SHOT_LANGUAGES")) {
    std::istringstream words(more);
    for (std::string code; words >> code;) {
      if (std::find(languages.begin(), languages.end(), code) == languages.end()) {
        languages.push_back(code);
      }
    }
  }
  for (const std::string& language : languages) {
    for (SetupState state : ALL_STATES) {
      SCOPED_TRACE(language + " " + state_name(state));
      SetupWindow w = window_in(state, language);
      Canvas canvas(2);
      canvas.paint(w, art(), 0.7);
      canvas.save(dir / (language + "-" + state_name(state) + ".png"));
      EXPECT_EQ(commands(w), order.at(state));
    }
  }
}

TEST(SetupPaint, HitRectanglesFollowTheLayout) {
  SetupWindow w = window_in(SetupState::Options, "en");
  Canvas canvas;
  canvas.paint(w, art());
  ASSERT_EQ(w.hit_items.size(), 7u);
  const HitItem& pill = w.hit_items[0];
  EXPECT_EQ(pill.right, 446);
  EXPECT_EQ(pill.top, 29);
  EXPECT_GE(pill.right - pill.left, 64);
  EXPECT_LE(pill.right - pill.left, 128);
  const HitItem minimise = w.hit_items[1], close = w.hit_items[2];
  EXPECT_EQ(std::vector<float>({minimise.left, minimise.top, minimise.right, minimise.bottom}),
            std::vector<float>({568, 0, 614, 32}));
  EXPECT_EQ(std::vector<float>({close.left, close.top, close.right, close.bottom}),
            std::vector<float>({614, 0, 660, 32}));
  const HitItem& browse = w.hit_items[3];
  EXPECT_EQ(browse.right, 326);
  EXPECT_EQ(browse.top, 286);
  const HitItem& row = w.hit_items[4];
  EXPECT_EQ(std::vector<float>({row.left, row.top, row.right, row.bottom}),
            std::vector<float>({340, 270, 616, 314}));
  const HitItem& secondary = w.hit_items[5];
  const HitItem& primary = w.hit_items[6];
  EXPECT_EQ(primary.right, 632);
  EXPECT_EQ(primary.top, 370);
  EXPECT_EQ(primary.bottom, 402);
  EXPECT_GE(primary.right - primary.left, 96);
  EXPECT_LE(primary.right - primary.left, 176);
  EXPECT_EQ(secondary.right, primary.left - 8);
  EXPECT_EQ(secondary.top, 371);

  // The uninstall cards, and no cards to click while the uninstall runs.
  SetupWindow u = window_in(SetupState::ConfirmUninstall, "en");
  canvas.paint(u, art());
  EXPECT_EQ(std::vector<float>({u.hit_items[3].left, u.hit_items[3].top, u.hit_items[3].right,
                                u.hit_items[3].bottom}),
            std::vector<float>({44, 158, 616, 236}));
  EXPECT_EQ(std::vector<float>({u.hit_items[4].left, u.hit_items[4].top, u.hit_items[4].right,
                                u.hit_items[4].bottom}),
            std::vector<float>({44, 246, 616, 324}));

  // A long translation stops the launch button at its widest.
  SetupWindow f = window_in(SetupState::Finished, "en");
  canvas.paint(f, art());
  EXPECT_LE(f.hit_items[3].right - f.hit_items[3].left, 220);
  EXPECT_GE(f.hit_items[3].right - f.hit_items[3].left, 132);
}

// In every language the footer's signal line stops short of the two footer buttons: the padding
// just inside the left one and the gap before it stay unlit.
TEST(SetupPaint, TheFooterLineNeverRunsUnderTheButtons) {
  for (const SupportedLanguage& language : SUPPORTED_LANGUAGES) {
    for (SetupState state :
         {SetupState::Welcome, SetupState::Options, SetupState::ConfirmUninstall}) {
      SCOPED_TRACE(std::string(language.code) + " " + state_name(state));
      SetupWindow w = window_in(state, language.code);
      Canvas canvas(2);
      canvas.paint(w, art(), 0.7);
      float left = 632;
      for (const HitItem& item : w.hit_items) {
        if (item.top >= 360) left = std::min(left, item.left);
      }
      int lit = 0;
      for (double x = left - 10; x < left + 10; x += 0.5) {
        if (x >= left - 1 && x <= left + 2) continue;  // the button's outline
        for (double y = 376; y < 396; y += 0.5) lit += canvas.at(x, y).g > 120 ? 1 : 0;
      }
      EXPECT_EQ(lit, 0) << "the signal line runs under the button at " << left;
    }
  }
}

// Every page of the installer and of the uninstaller in every language, with a home folder as
// long as real ones get, read from its pixels as a person sees them: the page painted with its
// words and again without them (the paint lists them and leaves them out), and where the two
// differ is the words' ink. It lies inside the boxes the texts were fitted to and inside the
// window, and each text's ink is there whole: as wide and tall as its glyphs reach.
TEST(SetupPaint, EveryTextsInkStaysInItsBoxOnEveryPageOfBothWindowsInEveryLanguage) {
  const std::string home = "/home/alexandra-konstantinopoulou-wiśniewska";
  const auto page = [&](SetupState state, const std::string& code) {
    SetupWindow w = window_in(state, code);
    w.home = home;
    w.folder = w.default_folder = home + "/.local/share/Programs/Brindlewick";
    return w;
  };
  constexpr double SCALE = 2;
  // Antialiasing reaches this far past a glyph's outline.
  constexpr double SPREAD = 1.5;
  const auto inside = [](const SetupDrawnText::Area& a, const SetupDrawnText::Area& box,
                         double slack) {
    return a.left >= box.left - slack && a.right <= box.right + slack &&
           a.top >= box.top - slack && a.bottom <= box.bottom + slack;
  };
  int judged = 0;
  for (const SupportedLanguage& language : SUPPORTED_LANGUAGES) {
    for (SetupState state : ALL_STATES) {
      const std::string where = std::string(language.code) + " " + state_name(state);
      SetupWindow shown = page(state, language.code), bare = page(state, language.code);
      Canvas with(SCALE), without(SCALE);
      std::vector<SetupDrawnText> texts;
      {
        SetupTextRecorder drawn;
        with.paint(shown, art(), 0.7);
        texts = drawn.texts();
      }
      {
        SetupTextRecorder hidden;
        hidden.hide_texts = true;
        without.paint(bare, art(), 0.7);
      }
      const SetupDrawnText::Area window{0, 0, double(with.width()), double(with.height())};
      for (const SetupDrawnText& text : texts) {
        ++judged;
        // A label on one line keeps its line's height; its box holds it sideways.
        SetupDrawnText::Area box = text.box;
        if (!text.wraps) box.top = -1e9, box.bottom = 1e9;
        EXPECT_TRUE(inside(text.ink, box, 0.75 * SCALE) && inside(text.ink, window, 0))
            << where << ": \"" << text.text << "\" reaches " << text.ink.left << ".."
            << text.ink.right << " x " << text.ink.top << ".." << text.ink.bottom
            << " beyond its box " << text.box.left << ".." << text.box.right << " x "
            << text.box.top << ".." << text.box.bottom;
      }
      // The ink of the picture: every inked pixel lies in a text's measured ink, and each
      // text's ink shows to its edges.
      std::vector<SetupDrawnText::Area> seen(texts.size(), {1e9, 1e9, -1e9, -1e9});
      int strays = 0;
      std::string first_stray;
      for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
          const Pixel a = with.device(x, y), b = without.device(x, y);
          if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 96) continue;
          bool placed = false;
          for (size_t i = 0; i < texts.size(); ++i) {
            const SetupDrawnText::Area& ink = texts[i].ink;
            if (x + 1 > ink.left - SPREAD && x < ink.right + SPREAD && y + 1 > ink.top - SPREAD &&
                y < ink.bottom + SPREAD) {
              placed = true;
              seen[i] = {std::min(seen[i].left, double(x)), std::min(seen[i].top, double(y)),
                         std::max(seen[i].right, x + 1.0), std::max(seen[i].bottom, y + 1.0)};
            }
          }
          if (!placed && strays++ == 0) first_stray = std::to_string(x) + "," + std::to_string(y);
        }
      }
      EXPECT_EQ(strays, 0) << where << ": ink of no text, first at " << first_stray;
      for (size_t i = 0; i < texts.size(); ++i) {
        const SetupDrawnText::Area& ink = texts[i].ink;
        if (ink.right - ink.left < 1 || seen[i].right < seen[i].left) continue;
        // Inked pixels near another text count for both: only the far edges tell a text cut.
        EXPECT_TRUE(seen[i].left <= ink.left + 2 * SPREAD && seen[i].right >= ink.right - 2 * SPREAD &&
                    seen[i].top <= ink.top + 2 * SPREAD && seen[i].bottom >= ink.bottom - 2 * SPREAD)
            << where << ": \"" << texts[i].text << "\" shows " << seen[i].left << ".."
            << seen[i].right << " x " << seen[i].top << ".." << seen[i].bottom << " of its ink "
            << ink.left << ".." << ink.right << " x " << ink.top << ".." << ink.bottom;
      }
    }
  }
  EXPECT_GT(judged, 16 * 7 * 5);
}

// Which palette colour a lit pixel shows, by its direction in colour space.
std::string nearest_lamp(Pixel p) {
  const std::map<std::string, Pixel> lamps = {
      {"rose", {255, 84, 104}}, {"yellow", {250, 204, 21}}, {"green", {74, 222, 128}}};
  std::string best;
  double best_d = 1e9;
  for (const auto& [name, c] : lamps) {
    const double n1 = std::hypot(p.r, p.g, p.b), n2 = std::hypot(c.r, c.g, c.b);
    const double d = std::hypot(p.r / n1 - c.r / n2, p.g / n1 - c.g / n2, p.b / n1 - c.b / n2);
    if (d < best_d) best_d = d, best = name;
  }
  return best;
}

// What a person reads on every page in every language: each text from the window's tables is
// that language's and laid out in its direction; no English text of the tables shows in another
// language. The rest is the decorative status lines (capitals), folders, the language menu's
// native names, the program's file name and figures.
TEST(SetupPaint, EveryPageInEveryLanguageReadsItsOwnTablesInItsDirection) {
  const LocalizationCatalog catalog =
      parse_localization_catalogs(embedded_setup_localization_document());
  std::set<std::string> english;
  for (const auto& [key, text] : catalog.at("en")) english.insert(text);
  const auto neither = [](const std::string& text) {
    // No two small Latin letters in a row: units and versions ("60Hz", "v1.7") only.
    const auto small = [](char c) { return c >= 'a' && c <= 'z'; };
    const bool capitals = std::adjacent_find(text.begin(), text.end(), [&](char a, char b) {
                            return small(a) && small(b);
                          }) == text.end();
    return capitals || text.find('/') != std::string::npos || text.ends_with(" ▾") ||
           text == MAIN_EXE_NAME;
  };
  for (const SupportedLanguage& language : SUPPORTED_LANGUAGES) {
    const std::string code = language.code;
    std::set<std::string> own;
    for (const auto& [key, text] : catalog.at(code)) own.insert(text);
    for (SetupState state : ALL_STATES) {
      SCOPED_TRACE(code + " " + state_name(state));
      SetupWindow w = window_in(state, code);
      SetupTextRecorder drawn;
      Canvas canvas;
      canvas.paint(w, art());
      int from_tables = 0;
      for (const SetupDrawnText& drawn_text : drawn.texts()) {
        // A ticked line is its table's text after the tick.
        std::string text = drawn_text.text;
        if (text.starts_with("✓ ")) text.erase(0, std::string_view("✓ ").size());
        if (own.contains(text)) {
          ++from_tables;
          EXPECT_EQ(drawn_text.rtl, language_is_rtl(code)) << text;
        } else if (english.contains(text)) {
          ADD_FAILURE() << "English: " << text;
        } else {
          EXPECT_TRUE(neither(text)) << "a text from nowhere: " << text;
        }
      }
      EXPECT_GE(from_tables, 3);
    }
  }
}

// The fit rule's cases (tests/fixtures/text_fit/cases.json), the same the pages are held to, laid
// out by the window's own Pango text in a box of each width: the whole text, no text the case keeps
// broken over two lines, lines broken only after the marks the case allows, no line beginning with
// a mark that closes the one before, at or above the floor.
TEST(SetupPaint, TextsFollowTheFitRuleOfEverySurface) {
  std::ifstream in(fs::path(BW_TEST_DIR) / "fixtures" / "text_fit" / "cases.json");
  const nlohmann::json table = nlohmann::json::parse(in);
  EXPECT_EQ(table["floor"].get<double>(), FIT_FLOOR);
  const std::u32string no_start = [&] {
    std::u32string out;
    for (const std::string& s : {table["no_line_start"].get<std::string>()}) {
      for (const char* p = s.c_str(); *p; p = g_utf8_next_char(p)) out.push_back(char32_t(g_utf8_get_char(p)));
    }
    return out;
  }();
  const auto bare = [](std::string s) {
    std::erase_if(s, [](char c) { return c == ' '; });
    return s;
  };
  // The first and last character of a line, as code points.
  const auto first_last = [](const std::string& line) {
    const char* end = line.c_str() + line.size();
    return std::pair{char32_t(g_utf8_get_char(line.c_str())),
                     char32_t(g_utf8_get_char(g_utf8_prev_char(end)))};
  };
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  cairo_t* cr = cairo_create(surface);
  int judged = 0;
  for (const nlohmann::json& c : table["cases"]) {
    const std::string text = c["text"], lang = c["lang"];
    const double size = c["size"];
    // The pieces give the text back, and each kept text stands in one of them.
    std::string joined;
    for (const std::string& p : setup_break_pieces(text, lang)) joined += p;
    EXPECT_EQ(joined, text);
    for (const double width : c["widths"]) {
      const FittedText fitted = fit_setup_text(cr, text, TextFormat{"sans-serif", size, 400, false, true},
                                               width * size, 1e9, lang);
      std::string where = c["name"].get<std::string>() + " at " + std::to_string(width) + " em: \"";
      for (const std::string& l : fitted.lines) where += l + " / ";
      where += "\" at " + std::to_string(fitted.size);
      ++judged;
      std::string all;
      std::vector<size_t> starts;
      for (const std::string& l : fitted.lines) {
        if (!all.empty()) starts.push_back(bare(all).size());
        all += l;
      }
      EXPECT_EQ(bare(all), bare(text)) << where;
      for (const std::string k : c["keep"]) {
        const size_t from = bare(text).find(bare(k));
        if (from == std::string::npos) continue;
        for (size_t st : starts) EXPECT_FALSE(st > from && st < from + bare(k).size()) << where << ": \"" << k << "\" broken";
      }
      for (size_t i = 0; i < fitted.lines.size(); ++i) {
        if (fitted.lines[i].empty()) continue;
        const auto [first, last] = first_last(fitted.lines[i]);
        if (i > 0) {
          EXPECT_EQ(no_start.find(first), std::u32string::npos) << where << ": a line begins with a closing mark";
        }
        if (i + 1 < fitted.lines.size() && c.contains("breaks_after")) {
          const std::string allowed = c["breaks_after"];
          EXPECT_TRUE(last < 128 && allowed.find(char(last)) != std::string::npos) << where << ": a line ends elsewhere";
        }
      }
      EXPECT_GE(fitted.size, size * FIT_FLOOR - 0.01) << where;
    }
  }
  EXPECT_GT(judged, 10);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

TEST(SetupPaint, LampColourFollowsTheState) {
  const std::map<SetupState, std::string> lamp = {
      {SetupState::Welcome, "rose"},          {SetupState::Options, "rose"},
      {SetupState::Installing, "yellow"},     {SetupState::Finished, "green"},
      {SetupState::ConfirmUninstall, "rose"}, {SetupState::Uninstalling, "rose"},
      {SetupState::Uninstalled, "green"}};
  for (SetupState state : ALL_STATES) {
    SCOPED_TRACE(state_name(state));
    SetupWindow w = window_in(state, "en");
    Canvas canvas;
    canvas.paint(w, art());
    const Pixel p = canvas.at(462, 38);
    EXPECT_EQ(nearest_lamp(p), lamp.at(state)) << p.r << "," << p.g << "," << p.b;
    EXPECT_GT(std::max({p.r, p.g, p.b}), 150);
  }
}

// The rails' mark around x: the mint rail under the beam's centre line is greener than red, the
// rose rail above it redder. Everything else there is drawn symmetric about the centre line.
double rail_mark(const Canvas& canvas, double x) {
  double sum = 0;
  for (int dx = -2; dx <= 2; ++dx) {
    const Pixel below = canvas.at(x + dx, 166.2), above = canvas.at(x + dx, 161.8);
    sum += (below.g - below.r) - (above.g - above.r);
  }
  return sum / 5;
}

TEST(SetupPaint, TheBeamEndsWhereTheProgressSays) {
  // 0 % still shows 8 % of the run; 100 % reaches the reticle.
  for (const auto& [progress, end] : {std::pair{0.0f, 205.2}, std::pair{100.0f, 472.0}}) {
    SCOPED_TRACE(progress);
    SetupWindow w = window_in(SetupState::Installing, "en");
    w.displayed_progress = progress;
    Canvas canvas;
    canvas.paint(w, art());
    EXPECT_GT(rail_mark(canvas, end - 8), 30);
    EXPECT_LT(std::abs(rail_mark(canvas, end + 8)), 10) << rail_mark(canvas, end + 8);
  }
}

TEST(SetupPaint, CornersStayDarkInk) {
  SetupWindow w = window_in(SetupState::Welcome, "en");
  Canvas canvas;
  canvas.paint(w, art());
  for (const auto& [x, y] :
       {std::pair{0.0, 419.0}, std::pair{659.0, 419.0}, std::pair{659.0, 1.0}}) {
    const Pixel p = canvas.at(x, y);
    EXPECT_LE(p.r, 8) << x << "," << y;
    EXPECT_LE(p.g, 10) << x << "," << y;
    EXPECT_LE(p.b, 14) << x << "," << y;
    EXPECT_LE(p.r, p.b);
  }
}

TEST(SetupPaint, GrainIsTheSameOnEveryRun) {
  CairoSurface a = create_noise_surface(), b = create_noise_surface();
  ASSERT_EQ(cairo_image_surface_get_width(a.get()), 128);
  ASSERT_EQ(cairo_image_surface_get_height(a.get()), 128);
  const unsigned char* pa = cairo_image_surface_get_data(a.get());
  const unsigned char* pb = cairo_image_surface_get_data(b.get());
  const size_t bytes = static_cast<size_t>(cairo_image_surface_get_stride(a.get())) * 128;
  EXPECT_TRUE(std::equal(pa, pa + bytes, pb));
  // 303 x 16807 = 5092521; 5092521 mod 256 = 169; 169 x 4116 >> 18 = 2.
  const uint32_t first = *reinterpret_cast<const uint32_t*>(pa);
  EXPECT_EQ(first, 0x04020202u);
  // Every pixel is grey 0 ... 4 at alpha 4.
  for (size_t i = 0; i < bytes; i += 4) {
    const uint32_t v = *reinterpret_cast<const uint32_t*>(pa + i);
    ASSERT_EQ(v >> 24, 4u);
    ASSERT_LE(v & 255, 4u);
  }
}

TEST(SetupPaint, PicturesDecodeAtTheirSizes) {
  EXPECT_EQ(cairo_image_surface_get_width(art().header.get()), 648);
  EXPECT_EQ(cairo_image_surface_get_height(art().header.get()), 114);
  EXPECT_EQ(cairo_image_surface_get_width(art().emblem.get()), 252);
  EXPECT_EQ(cairo_image_surface_get_height(art().emblem.get()), 252);
  EXPECT_FALSE(load_png_surface("not a picture").ok());
  EXPECT_FALSE(load_png_surface(setup_emblem_png().substr(0, 100)).ok());
}

}  // namespace
}  // namespace bw
