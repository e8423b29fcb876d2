#include "theater_stats/ticket_link.h"

#include <vector>

#include "base/text.h"

namespace bw {
namespace {

constexpr std::string_view TOP_LINK_EFFECTS[] = {
    "tv",    "scan",   "flux",   "dust",   "mower",   "ascii",   "prism",    "abyss",
    "bloom", "portal", "chroma", "shield", "sticker", "collage", "confetti", "spectrum",
};

constexpr size_t TOP_LINK_ROWS = 5;
constexpr size_t VISIBLE_NOTE_CHARS = 24;

constexpr std::array<std::array<std::string_view, 5>, 11> SIGNATURE_LINES = {{
    {"Lights down, show soon", "Front row, waiting...", "Signed before act one", "Close window one",
     "Tonight starts right now"},
    {"First brindle, hooked", "Front row, warming up", "Clean exits so far",
     "First taste of the stage", "Closing with style"},
    {"My usual front-row seat", "Finding my exit rhythm", "Never miss an opening",
     "Dozens of crisp bows", "Unrushed, neat exits"},
    {"My desktop has a beat", "Tight cue, clean drop", "Every close on the beat",
     "Steady hand at the deck", "Tasks done on cue"},
    {"Every window is a scene", "Dawn to dusk, on stage", "The stage never sleeps",
     "A hundred smooth cues", "Full season in motion"},
    {"Picky about every exit", "My desk, my signature", "Hundreds of fine bows",
     "Resident at the helm", "Closed like a signature"},
    {"500+ bows, still going", "Sold-out desktop runs", "Daily work, grand runs",
     "Producer of tidy desks", "Endless encores ahead"},
    {"A thousand calm exits", "A wave, a thousand bows", "Past 1K, still fresh",
     "Maestro of clean exits", "1,000 sparks of closure"},
    {"Collecting pure relief", "Thousands of clear skies", "Hall-of-fame closer",
     "Every bow feels lighter", "Stubs of deep focus"},
    {"5,000 bows, pure flow", "Almost at ten thousand", "An epic in closed tabs",
     "Legends bow quietly", "Brindles up, pure art"},
    {"10,000 bows, zen desk", "10K strong, all classic", "Grand slam, lights stay",
     "10K exits, still magic", "10,000 rounds of praise"},
}};

constexpr int64_t LEVEL_FLOORS[] = {1, 10, 30, 80, 200, 500, 1000, 2500, 5000, 10000};

struct CodeRange {
  char32_t first, last;
};

// Unicode's Control and Format characters.
constexpr CodeRange INVISIBLE[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},
    {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},
    {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

// Marks that join the character before them.
constexpr CodeRange COMBINING[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31},   {0x0E34, 0x0E3A},   {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x20D0, 0x20FF},   {0x302A, 0x302F},   {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    {0x1F3FB, 0x1F3FF}, {0xE0100, 0xE01EF},
};

template <size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t c) {
  for (const CodeRange& r : ranges) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

bool is_link_effect(std::string_view id) {
  for (std::string_view e : TOP_LINK_EFFECTS) {
    if (e == id) return true;
  }
  return false;
}

}  // namespace

std::string web_language_code(std::string_view ui_language) {
  static constexpr std::string_view PLAIN[] = {"ja", "ko", "fr", "de", "it", "es",
                                               "pl", "ru", "tr", "ar", "be", "kk"};
  for (std::string_view code : PLAIN) {
    if (code == ui_language) return std::string(code);
  }
  if (ui_language == "pt-BR") return "pt-br";
  if (ui_language == "zh-Hant") return "zh-hant";
  if (ui_language == "zh-Hans") return "zh";
  return "en";
}

std::string encode_link_value(std::string_view value) {
  static constexpr std::string_view KEPT = "-._~/?:,@!$'()*;";
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alnum || KEPT.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

std::string ticket_share_link(const TicketLinkInputs& in) {
  const std::string lang = web_language_code(in.ui_language);
  std::string query;
  auto add = [&query](std::string_view key, std::string_view value) {
    if (!query.empty()) query += '&';
    query += key;
    query += '=';
    query += encode_link_value(value);
  };
  const StatsSummary& s = in.summary;
  add("v", "1");
  add("lang", lang);
  add("p", stats_period_id(s.period));
  add("s", s.start_iso);
  add("e", s.end_iso);
  add("n", std::to_string(s.total));
  add("d", std::to_string(s.active_days));
  std::string top;
  for (size_t i = 0; i < s.top.size() && i < TOP_LINK_ROWS; ++i) {
    const auto& [id, count] = s.top[i];
    if (!is_link_effect(id)) continue;
    if (!top.empty()) top += ',';
    top += id + ":" + std::to_string(count);
  }
  if (!top.empty()) add("top", top);
  if (s.peak_hour) add("h", std::to_string(*s.peak_hour));
  add("t", in.theme);
  const std::string note = strip_invisible_chars(in.note);
  if (!note.empty()) add("m", note);
  if (!in.show_website) add("w", "0");
  const std::string prefix = lang == "en" ? "" : "/" + lang;
  return "https://" + std::string(in.site_host) + prefix + "/ticket?" + query;
}

std::string strip_invisible_chars(std::string_view text) {
  std::string visible;
  for (size_t i = 0; i < text.size();) {
    const char32_t c = next_code_point(text, i);
    if (!in_ranges(INVISIBLE, c)) append_utf8(visible, c);
  }
  const std::string_view trimmed = trim_unicode(visible);
  std::string out;
  size_t counted = 0;
  for (size_t i = 0; i < trimmed.size();) {
    const char32_t c = next_code_point(trimmed, i);
    if (!(in_ranges(COMBINING, c) && !out.empty())) {
      if (counted == VISIBLE_NOTE_CHARS) break;
      ++counted;
    }
    append_utf8(out, c);
  }
  return out;
}

std::string first_scalars(std::string_view text, size_t n) {
  size_t i = 0;
  for (size_t taken = 0; taken < n && i < text.size(); ++taken) next_code_point(text, i);
  return std::string(text.substr(0, i));
}

size_t signature_level(int64_t total) {
  size_t level = 0;
  for (int64_t floor : LEVEL_FLOORS) {
    if (total >= floor) ++level;
  }
  return level;
}

const std::array<std::string_view, 5>& signature_lines(size_t level) {
  return SIGNATURE_LINES[std::min(level, SIGNATURE_LINES.size() - 1)];
}

uint64_t next_signature_random(uint64_t& state) {
  uint64_t x = state;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  state = x;
  return x * 0x2545F4914F6CDD1DULL;
}

SignatureRoll roll_signature_dice(uint64_t& rng, uint8_t current_face,
                                  std::string_view current_note,
                                  std::span<const std::string> lines) {
  SignatureRoll roll;
  // A zero state would stay zero and the die could never leave face 1.
  if (rng == 0) rng = 1;
  const std::string_view note = trim_unicode(current_note);
  std::vector<size_t> candidates;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != note) candidates.push_back(i);
  }
  if (candidates.empty()) {
    for (size_t i = 0; i < lines.size(); ++i) candidates.push_back(i);
  }
  if (!candidates.empty()) roll.line = candidates[next_signature_random(rng) % candidates.size()];
  auto face = [&rng] { return static_cast<uint8_t>(next_signature_random(rng) % 6 + 1); };
  uint8_t f = face();
  while (f == current_face) f = face();
  uint8_t m1 = face();
  while (m1 == f || m1 == current_face) m1 = face();
  uint8_t m2 = face();
  while (m2 == m1 || m2 == f) m2 = face();
  roll.faces[0] = m1;
  roll.faces[1] = m2;
  roll.faces[2] = f;
  return roll;
}

}  // namespace bw
