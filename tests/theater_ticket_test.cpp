// The theater's pure parts: the ticket's serial and award title, the state message, the share
// link, the signature dice, the cleaning of user text and where the two windows go.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "theater_stats/theater_layout.h"
#include "theater_stats/theater_state.h"
#include "theater_stats/ticket_link.h"

namespace bw {
namespace {

StatsSummary summary(StatsPeriod period, std::string start, std::string end, int64_t total,
                     uint64_t days, std::vector<std::pair<std::string, uint64_t>> top = {},
                     std::optional<int> peak = std::nullopt) {
  StatsSummary s;
  s.period = period;
  s.start_iso = std::move(start);
  s.end_iso = std::move(end);
  s.total = total;
  s.active_days = days;
  s.top = std::move(top);
  s.peak_hour = peak;
  return s;
}

TEST(TicketSerial, HashesPeriodStartTotalAndDays) {
  struct Case {
    StatsSummary s;
    const char* serial;
  } cases[] = {
      {summary(StatsPeriod::Month, "2024-05-01", "2024-05-30", 42, 9), "BW-E1E26F"},
      {summary(StatsPeriod::Day, "2026-03-07", "2026-03-07", 0, 0), "BW-20EB72"},
      {summary(StatsPeriod::Week, "2026-03-01", "2026-03-07", 120, 7), "BW-13A0B8"},
      {summary(StatsPeriod::Custom, "2025-01-01", "2025-12-31", 1000000, 365), "BW-74EE8D"},
  };
  for (const Case& c : cases) EXPECT_EQ(ticket_serial(c.s), c.serial) << c.s.start_iso;

  // The end of the range, the top list and the peak hour are not part of it.
  StatsSummary other = cases[0].s;
  other.end_iso = "2024-06-01";
  other.top = {{"tv", 40}};
  other.peak_hour = 3;
  EXPECT_EQ(ticket_serial(other), "BW-E1E26F");
  other.active_days = 10;
  EXPECT_NE(ticket_serial(other), "BW-E1E26F");
}

TEST(TicketAward, TitleByTotalPeakAndShare) {
  const std::vector<std::pair<std::string, uint64_t>> purist = {{"tv", 200}, {"portal", 100}};
  const std::vector<std::pair<std::string, uint64_t>> five = {
      {"tv", 100}, {"portal", 50}, {"ascii", 50}, {"scan", 50}, {"dust", 50}};
  const std::vector<std::pair<std::string, uint64_t>> three = {
      {"tv", 100}, {"portal", 100}, {"ascii", 100}};
  struct Case {
    int64_t total;
    std::optional<int> peak;
    std::vector<std::pair<std::string, uint64_t>> top;
    const char* title;
  } cases[] = {
      {0, std::nullopt, {}, "House Lights Up"},
      {1, 3, {}, "First-Row Guest"},
      {9, 3, {}, "First-Row Guest"},
      {10, 3, {}, "Opening Regular"},
      {30, 3, {}, "Rhythm Stagehand"},
      {120, 23, {}, "Midnight Projectionist"},
      {120, 4, {}, "Midnight Projectionist"},
      {120, 5, {}, "Dawn Brindle Raiser"},
      {120, 10, {}, "Dawn Brindle Raiser"},
      {120, 11, {}, "Matinee Showrunner"},
      {120, 17, {}, "Matinee Showrunner"},
      {120, 21, {}, "Prime-Time Director"},
      {120, std::nullopt, {}, "Prime-Time Director"},
      {300, 12, purist, "Signature Purist"},
      {300, 12, five, "Kaleidoscope Curator"},
      {300, 12, three, "Resident Director"},
      {300, 12, {}, "Resident Director"},
      {500, 12, {}, "Encore Producer"},
      {1000, 12, {}, "Grand Brindle Maestro"},
      {2500, 12, {}, "Grand Encore Collector"},
      {5000, 12, {}, "Stage Legend"},
      {10000, 12, {}, "Grand Slam Sovereign"},
  };
  for (const Case& c : cases) {
    const StatsSummary s =
        summary(StatsPeriod::Month, "2026-02-06", "2026-03-07", c.total, 5, c.top, c.peak);
    EXPECT_EQ(award_title_key(s), c.title) << c.total << " peak " << c.peak.value_or(-1);
  }
}

TEST(TheaterStateMessage, CarriesModelAndSummary) {
  TheaterState st = new_theater_state({2026, 3, 7}, {2026, 2, 6}, Instant{}, 1, false);
  st.note = "  Bravo\u200B ";
  st.export_status = {ExportStatus::Kind::Working, "Rendering 3D GIF…", 0.42, {}};
  const StatsSummary s = summary(StatsPeriod::Week, "2026-03-01", "2026-03-07", 42, 3,
                                 {{"portal", 30}, {"shredder", 12}}, 7);
  TheaterStateInputs in{st, s};
  in.today = {2026, 3, 7};
  in.show_website = false;
  in.total_all_time = 348;
  in.number_locale = "de-DE";
  const nlohmann::json j = theater_state_json(in);
  const nlohmann::json expected = R"({
    "type": "theater_state", "reduce_motion": false, "number_locale": "de-DE", "is_dev": false,
    "closing": false,
    "model": {"period": "month", "custom_start": "2026-02-06", "custom_end": "2026-03-07",
      "today": "2026-03-07", "theme": "gold",
      "themes": [{"id": "gold"}, {"id": "indigo"}, {"id": "noir"}, {"id": "cyan"}, {"id": "rose"},
                 {"id": "silver"}],
      "note": "  Bravo\u200B ", "note_clean": "Bravo", "show_website": false, "auto_motion": false,
      "use_sample": false,
      "export": {"kind": "working", "label_key": "Rendering 3D GIF…", "progress": 0.42},
      "exporting": false, "total_all_time": 348},
    "summary": {"period": "week", "period_label_key": "Weekly Ticket", "start_iso": "2026-03-01",
      "end_iso": "2026-03-07", "total": 42, "active_days": 3, "peak_hour": 7, "is_sample": false,
      "top": [{"id": "portal", "title_key": "Pixel Portal", "count": 30},
              {"id": "shredder", "title_key": "Paper Shredder", "count": 12}],
      "range_label": "2026-03-01 — 2026-03-07", "peak_hour_label": "07:00",
      "serial": "BW-20215D", "title_key": "Rhythm Stagehand"}
  })"_json;
  EXPECT_EQ(j, expected) << j.dump(2);
  // Host-built objects come out with their keys in byte order.
  EXPECT_TRUE(j.dump().starts_with(R"({"closing":false,"is_dev":false,"model":{"auto_motion")"));
}

TEST(TheaterStateMessage, EmptyDayAndTheStatusKinds) {
  TheaterState st = new_theater_state({2026, 3, 7}, {2026, 2, 6}, Instant{}, 1, true);
  st.phase = TheaterPhase::Parked;
  st.theme = "noir";
  st.period = StatsPeriod::Day;
  const StatsSummary s = summary(StatsPeriod::Day, "2026-03-07", "2026-03-07", 0, 0);
  struct Case {
    ExportStatus status;
    const char* json;
  } cases[] = {
      {{}, R"({"kind":"idle"})"},
      {{ExportStatus::Kind::Working, "Rendering…", std::nan(""), {}},
       R"({"kind":"working","label_key":"Rendering…","progress":null})"},
      {{ExportStatus::Kind::Done, "Saved animated 3D GIF.", 0, {}},
       R"({"kind":"done","message_key":"Saved animated 3D GIF."})"},
      {{ExportStatus::Kind::Failed, "Export failed.", 0, {}},
       R"({"kind":"failed","message_key":"Export failed."})"},
  };
  for (const Case& c : cases) {
    st.export_status = c.status;
    const nlohmann::json j = theater_state_json({st, s, {2026, 3, 7}});
    EXPECT_EQ(j["model"]["export"].dump(), c.json);
    EXPECT_EQ(j["closing"], true);
    EXPECT_EQ(j["reduce_motion"], true);
    EXPECT_EQ(j["model"]["theme"], "noir");
    EXPECT_EQ(j["summary"]["range_label"], "2026-03-07");
    EXPECT_EQ(j["summary"]["peak_hour"], nullptr);
    EXPECT_EQ(j["summary"]["peak_hour_label"], "\u2014");
    EXPECT_EQ(j["summary"]["title_key"], "House Lights Up");
    EXPECT_EQ(j["summary"]["top"], nlohmann::json::array());
  }
}

TEST(TheaterNumberLocale, FromTheNumericLocaleOfTheEnvironment) {
  struct Case {
    const char* lc_all;
    const char* lc_numeric;
    const char* lang;
    const char* tag;
  } cases[] = {
      {nullptr, nullptr, nullptr, "en-US"},
      {nullptr, nullptr, "de_DE.UTF-8", "de-DE"},
      {nullptr, "fr_CA.UTF-8", "de_DE.UTF-8", "fr-CA"},
      {"pt_BR.utf8", "fr_CA.UTF-8", "de_DE.UTF-8", "pt-BR"},
      {"", "", "ja_JP", "ja-JP"},
      {nullptr, nullptr, "C.UTF-8", "en-US"},
      {nullptr, nullptr, "POSIX", "en-US"},
      {nullptr, nullptr, "sr_RS@latin", "sr-RS"},
      {nullptr, nullptr, "es_419.UTF-8", "es-419"},
      {nullptr, nullptr, "ru", "ru"},
      {nullptr, nullptr, "../etc_passwd", "en-US"},
  };
  static const Case* current = nullptr;
  for (const Case& c : cases) {
    current = &c;
    auto lookup = [](const char* name) -> const char* {
      if (std::string_view(name) == "LC_ALL") return current->lc_all;
      if (std::string_view(name) == "LC_NUMERIC") return current->lc_numeric;
      if (std::string_view(name) == "LANG") return current->lang;
      return nullptr;
    };
    EXPECT_EQ(number_locale_from_env(lookup), c.tag) << (c.lang ? c.lang : "(unset)");
  }
}

TEST(TicketShareLink, LanguageQueryAndEncoding) {
  const StatsSummary month = summary(StatsPeriod::Month, "2026-02-06", "2026-03-07", 42, 9,
                                     {{"portal", 30}, {"tv", 12}}, 21);
  const std::vector<std::pair<std::string, uint64_t>> six = {
      {"portal", 9}, {"tv", 8}, {"shredder", 7}, {"ascii", 6}, {"dust", 5}, {"scan", 4}};
  const StatsSummary six_top =
      summary(StatsPeriod::Week, "2026-03-01", "2026-03-07", 39, 4, six, 0);
  const StatsSummary none = summary(StatsPeriod::Day, "2026-03-07", "2026-03-07", 0, 0);
  const std::string base = "v=1&lang=";
  struct Case {
    const char* language;
    const StatsSummary& s;
    const char* theme;
    const char* note;
    bool show_website;
    std::string link;
  } cases[] = {
      {"pt-BR", month, "gold", "", true,
       "https://example.org/pt-br/ticket?v=1&lang=pt-br&p=month&s=2026-02-06&e=2026-03-07&n=42"
       "&d=9&top=portal:30,tv:12&h=21&t=gold"},
      {"en", month, "gold", "", true,
       "https://example.org/ticket?v=1&lang=en&p=month&s=2026-02-06&e=2026-03-07&n=42&d=9"
       "&top=portal:30,tv:12&h=21&t=gold"},
      {"zh-Hans", none, "rose", "", true,
       "https://example.org/zh/ticket?v=1&lang=zh&p=day&s=2026-03-07&e=2026-03-07&n=0&d=0&t=rose"},
      {"zh-Hant", none, "gold", "", true,
       "https://example.org/zh-hant/ticket?v=1&lang=zh-hant&p=day&s=2026-03-07&e=2026-03-07&n=0"
       "&d=0&t=gold"},
      {"kk", none, "gold", "Café & co", true,
       "https://example.org/kk/ticket?v=1&lang=kk&p=day&s=2026-03-07&e=2026-03-07&n=0&d=0&t=gold"
       "&m=Caf%C3%A9%20%26%20co"},
      // "+" would read back as a space wherever the query is decoded as form data.
      {"en", none, "gold", "C++ fan", true,
       "https://example.org/ticket?v=1&lang=en&p=day&s=2026-03-07&e=2026-03-07&n=0&d=0&t=gold"
       "&m=C%2B%2B%20fan"},
      {"en", none, "gold", "a=?/:,@!$'()*;~._-#", false,
       "https://example.org/ticket?v=1&lang=en&p=day&s=2026-03-07&e=2026-03-07&n=0&d=0&t=gold"
       "&m=a%3D?/:,@!$'()*;~._-%23&w=0"},
      // Rows past the fifth are never looked at; an id outside the catalogue is left out.
      {"en", six_top, "cyan", "\u200B\u00AD", true,
       "https://example.org/ticket?v=1&lang=en&p=week&s=2026-03-01&e=2026-03-07&n=39&d=4"
       "&top=portal:9,tv:8,ascii:6,dust:5&h=0&t=cyan"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ticket_share_link({"example.org", c.language, c.s, c.theme, c.note, c.show_website}),
              c.link);
  }
  EXPECT_EQ(web_language_code("system"), "en");
  EXPECT_EQ(encode_link_value("+"), "%2B");
}

TEST(TicketText, StripInvisibleCharacters) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"\u200B\u00AD\u200B", ""},
      {" \u3000Bravo\t\n", "Bravo"},
      {"Br\u200Dav\u202Eo\u2066!\uFEFF", "Bravo!"},
      {"\x07tab\x7F\u0085", "tab"},
      {"e\u0301", "e\u0301"},
      {"\u0301e", "\u0301e"},
      {"abcdefghijklmnopqrstuvwxyzABCD", "abcdefghijklmnopqrstuvwx"},
      // Marks after other text ride along: 24 letters each with an accent, then the cut.
      {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"
       "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"
       "xyz",
       "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"
       "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"},
      {"👏🏽👏🏽", "👏🏽👏🏽"},
      {"\U000E0041tag\U000E007F", "tag"},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_invisible_chars(c.in), c.out) << c.in;
  EXPECT_EQ(first_scalars("Café 🎭 night", 6), "Café 🎭");
  EXPECT_EQ(first_scalars("ab", 5), "ab");
}

TEST(TicketSignature, LevelsByTotal) {
  const std::pair<int64_t, size_t> cases[] = {{0, 0},    {1, 1},    {9, 1},    {10, 2},
                                              {79, 3},   {80, 4},   {499, 5},  {500, 6},
                                              {2499, 7}, {4999, 8}, {9999, 9}, {10000, 10}};
  for (auto [total, level] : cases) EXPECT_EQ(signature_level(total), level) << total;
  EXPECT_EQ(signature_lines(0)[1], "Front row, waiting...");
  EXPECT_EQ(signature_lines(10)[4], "10,000 rounds of praise");
}

TEST(TicketSignature, RollsNeverRepeatTheLineOrTheFace) {
  std::vector<std::string> lines;
  for (std::string_view l : signature_lines(4)) lines.emplace_back(l);
  uint64_t rng = signature_seed(int64_t{1'772'884'800'123'456'789});
  std::string note;
  uint8_t face = 5;
  std::set<std::string> seen_lines;
  std::set<int> seen_faces;
  for (int i = 0; i < 200; ++i) {
    const SignatureRoll roll = roll_signature_dice(rng, face, "  " + note + " ", lines);
    ASSERT_LT(roll.line, lines.size());
    EXPECT_NE(lines[roll.line], note) << "roll " << i;
    EXPECT_NE(roll.faces[2], face);
    EXPECT_NE(roll.faces[0], roll.faces[2]);
    EXPECT_NE(roll.faces[0], face);
    EXPECT_NE(roll.faces[1], roll.faces[0]);
    EXPECT_NE(roll.faces[1], roll.faces[2]);
    for (uint8_t f : roll.faces) EXPECT_TRUE(f >= 1 && f <= 6);
    note = lines[roll.line];
    face = roll.faces[2];
    seen_lines.insert(note);
    seen_faces.insert(face);
  }
  EXPECT_EQ(seen_lines.size(), 5u);
  EXPECT_EQ(seen_faces.size(), 6u);

  // The same seed rolls the same way; a translation whose five lines are all the note still
  // gives a line.
  uint64_t a = 7, b = 7;
  const SignatureRoll ra = roll_signature_dice(a, 5, "", lines);
  const SignatureRoll rb = roll_signature_dice(b, 5, "", lines);
  EXPECT_EQ(ra.line, rb.line);
  EXPECT_EQ(a, b);
  const std::vector<std::string> same(5, "Bravo");
  uint64_t c = 7;
  EXPECT_LT(roll_signature_dice(c, 5, "Bravo", same).line, 5u);
  uint64_t zero = 0;
  EXPECT_NE(roll_signature_dice(zero, 1, "", lines).faces[2], 1);
}

TEST(TicketSignature, SeedIsTheLocalClockWithBitZeroSet) {
  EXPECT_EQ(signature_seed(std::nullopt), 1u);
  EXPECT_EQ(signature_seed(int64_t{1000}), 1001u);
  EXPECT_EQ(signature_seed(int64_t{1001}), 1001u);
  EXPECT_EQ(local_wall_clock_ns(std::numeric_limits<int64_t>::max()), std::nullopt);
}

TEST(TheaterPlacement, CentredPairOnTheWorkArea) {
  struct Case {
    ScreenRect work;
    double scale;
    ScreenPoint ticket, inspector;
  } cases[] = {
      // 1,105 DIP: gap 12, the group pinned 16 from the left, inspector 16 from the right.
      {{0, 0, 1105, 800}, 1.0, {-66, 220}, {763, 134}},
      // 1,106: gap 12, the centred group starts exactly 16 from the edge.
      {{0, 0, 1106, 800}, 1.0, {-66, 220}, {764, 134}},
      // 1,118: gap 24, centred.
      {{0, 0, 1118, 800}, 1.0, {-66, 220}, {776, 134}},
      {{0, 0, 1920, 1040}, 1.0, {335, 340}, {1177, 254}},
      // A second monitor to the right with a panel on top.
      {{1920, 32, 3840, 1080}, 1.0, {2255, 376}, {3097, 290}},
      // 150 %: the same places in DIP, times 1.5.
      {{0, 0, 2880, 1560}, 1.5, {503, 510}, {1766, 381}},
      // A short work area: the inspector keeps 12 DIP to the bottom.
      {{0, 0, 1920, 540}, 1.0, {335, 90}, {1177, -4}},
  };
  for (const Case& c : cases) {
    const TheaterPlacement p = place_theater(c.work, c.scale);
    EXPECT_EQ(p.ticket, c.ticket) << c.work.width() << " @" << c.scale;
    EXPECT_EQ(p.inspector, c.inspector) << c.work.width() << " @" << c.scale;
  }
}

TEST(TheaterPlacement, InspectorRisesOnTheStageCurve) {
  for (double scale : {1.0, 1.5}) {
    EXPECT_EQ(inspector_rise_offset(176, scale), scale == 1.0 ? 14 : 21);
    EXPECT_EQ(inspector_rise_offset(516, scale), 0);
    EXPECT_EQ(inspector_rise_offset(700, scale), 0);
    int32_t last = inspector_rise_offset(176, scale);
    for (int64_t e = 177; e <= 516; ++e) {
      const int32_t d = inspector_rise_offset(e, scale);
      EXPECT_LE(d, last) << "at " << e << " ms, scale " << scale;
      last = d;
    }
  }
  // The curve runs fast at first: half way in time it is nearly there.
  EXPECT_EQ(inspector_rise_offset(200, 1.0), 9);
  EXPECT_EQ(inspector_rise_offset(346, 1.0), 0);
  EXPECT_EQ(inspector_rise_offset(346, 1.5), 1);
  EXPECT_DOUBLE_EQ(bezier_ease(0.16, 1, 0.3, 1, 0), 0);
  EXPECT_DOUBLE_EQ(bezier_ease(0.16, 1, 0.3, 1, 1), 1);
  EXPECT_NEAR(bezier_ease(0.42, 0, 0.58, 1, 0.5), 0.5, 1e-9);
}

TEST(TheaterPlacement, CardRectangleAndHitTest) {
  EXPECT_EQ(ticket_card_rect(1.0), (ScreenRect{82, 80, 818, 280}));
  EXPECT_EQ(ticket_card_rect(1.5), (ScreenRect{123, 120, 1227, 420}));
  const std::tuple<double, double, bool> points[] = {
      {82, 80.5, true},   {818, 279.5, true},  {81.9, 100, false}, {818.1, 100, false},
      {400, 80.4, false}, {400, 279.6, false}, {450, 180, true},   {10, 10, false},
  };
  for (auto [x, y, on] : points) EXPECT_EQ(ticket_card_contains(x, y), on) << x << "," << y;
}

}  // namespace
}  // namespace bw
