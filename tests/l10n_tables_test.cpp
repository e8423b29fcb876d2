// The embedded catalogues against locales/: generated from the current tables, in code-point
// order, the installer's texts the very texts of the program, every text the program keeps as data
// listed for the key finder and in all sixteen tables, and the lookups of a few telling rows in the
// real tables (a language whose table is not there yet is skipped).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/l10n.h"
#include "settings/app_settings.h"
#include "setup/setup_text.h"
#include "sync/settings_backup.h"
#include "theater_stats/theater_state.h"
#include "theater_stats/ticket_encoder.h"
#include "theater_stats/ticket_link.h"
#include "ui/theater.h"
#include "ui/ui_state.h"

namespace bw {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<fs::path> locale_files() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(fs::path(BW_SOURCE_DIR) / "locales")) {
    if (entry.path().extension() == ".json") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> installer_keys() {
  std::ifstream in(fs::path(BW_SOURCE_DIR) / "locales" / "setup-keys.txt");
  std::vector<std::string> keys;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) keys.push_back(line);
  }
  return keys;
}

// The table of `code` as written in locales/, or null when that language has none yet.
nlohmann::json source_table(const std::string& code) {
  const fs::path path = fs::path(BW_SOURCE_DIR) / "locales" / (code + ".json");
  if (!fs::exists(path)) return nullptr;
  return nlohmann::json::parse(read_file(path));
}

// locales/host-keys.txt without its "# <file>" lines.
std::set<std::string> listed_host_keys() {
  std::ifstream in(fs::path(BW_SOURCE_DIR) / "locales" / "host-keys.txt");
  std::set<std::string> keys;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && !line.starts_with("# ")) keys.insert(line);
  }
  return keys;
}

// The texts the program itself hands out as keys, read from where it takes them: the state's
// catalogue and packs, the ticket's labels, titles and lines, the export statuses and the backup
// notices.
std::set<std::string> sent_keys() {
  std::set<std::string> keys;
  const AppSettings settings;
  UiStateSources sources;
  sources.settings = &settings;
  const nlohmann::json state = build_ui_state(sources, true);
  std::vector<std::string> effect_ids;
  for (const nlohmann::json& effect : state["catalog"]) {
    keys.insert(effect["title_key"].get<std::string>());
    effect_ids.push_back(effect["id"].get<std::string>());
    for (const nlohmann::json& style : effect["styles"])
      keys.insert(style["title_key"].get<std::string>());
  }
  for (const nlohmann::json& pack : state["pack_meta"])
    keys.insert(pack["title"].get<std::string>());
  for (const auto& [id, title] : state["pack_titles"].items())
    keys.insert(title.get<std::string>());

  for (int p = 0; p <= static_cast<int>(StatsPeriod::Custom); ++p) {
    keys.insert(std::string(period_label_key(static_cast<StatsPeriod>(p))));
  }
  // Effects that are no longer offered still count on old tickets.
  for (const char* gone : {"shredder", "incinerate", "corrode", "bullseye"})
    effect_ids.push_back(gone);
  for (const std::string& id : effect_ids) {
    const std::string title = effect_title_key(id);
    EXPECT_NE(title, id) << "no ticket title for the effect " << id;
    keys.insert(title);
  }
  // Totals across every award step; at 100 the peak hour decides, at 300 the top effect's share.
  using Top = std::vector<std::pair<std::string, uint64_t>>;
  const Top one_effect = {{"tv", 250}};
  const Top four_even = {{"tv", 100}, {"dust", 80}, {"ascii", 60}, {"scan", 60}};
  const Top two_even = {{"tv", 150}, {"dust", 150}};
  for (int64_t total : {0, 5, 20, 50, 100, 300, 700, 1500, 3000, 7000, 20000}) {
    for (const std::optional<int> hour : {std::optional<int>(), std::optional<int>(2),
                                          std::optional<int>(8), std::optional<int>(14)}) {
      for (const Top* top : {&one_effect, &four_even, &two_even}) {
        StatsSummary summary;
        summary.total = total;
        summary.peak_hour = hour;
        summary.top = *top;
        keys.insert(std::string(award_title_key(summary)));
      }
    }
    for (std::string_view line : signature_lines(signature_level(total)))
      keys.insert(std::string(line));
  }
  for (ExportKind kind :
       {ExportKind::Png, ExportKind::Clipboard, ExportKind::Gif, ExportKind::Mp4}) {
    const ExportKindSpec& spec = export_kind_spec(kind);
    for (std::string_view text : {spec.working_label, spec.done_message}) {
      if (!text.empty()) keys.insert(std::string(text));
    }
  }
  keys.insert(THEATER_LINK_COPIED);
  keys.insert(THEATER_EXPORT_FAILED);
  for (std::string_view notice : {BACKUP_EXPORTED, BACKUP_EXPORT_FAILED, BACKUP_IMPORTED,
                                  BACKUP_TOO_LARGE, BACKUP_TOO_NEW, BACKUP_UNREADABLE}) {
    keys.insert(std::string(notice));
  }
  return keys;
}

TEST(CatalogTables, EveryTextTheProgramSendsIsListedAndInAllSixteenTables) {
  const std::set<std::string> sent = sent_keys();
  const std::set<std::string> listed = listed_host_keys();
  ASSERT_GT(sent.size(), 150u);
  for (const std::string& key : sent) {
    EXPECT_TRUE(listed.contains(key)) << "not in locales/host-keys.txt: " << key;
  }
  const LocalizationCatalog catalog = load_localization_catalogs();
  for (const SupportedLanguage& language : SUPPORTED_LANGUAGES) {
    const auto table = catalog.find(language.code);
    ASSERT_NE(table, catalog.end()) << language.code;
    for (const std::string& key : sent) {
      EXPECT_TRUE(table->second.contains(key)) << language.code << " lacks " << key;
    }
  }
}

TEST(CatalogTables, GeneratedDocumentsMatchAFreshGeneration) {
  const fs::path dir = fs::temp_directory_path() / ("bw-l10n-fresh-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string cmd = std::string(BW_BINARY_DIR) + "/bw_l10n_embed " + (dir / "main.cpp").string();
  for (const fs::path& file : locale_files()) cmd += " '" + file.string() + "'";
  cmd += " --setup " + (dir / "setup.cpp").string() + " '" BW_SOURCE_DIR "/locales/setup-keys.txt'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const fs::path generated = fs::path(BW_BINARY_DIR) / "generated";
  EXPECT_TRUE(read_file(dir / "main.cpp") == read_file(generated / "l10n_document.cpp"))
      << "the program's catalogue is older than locales/";
  EXPECT_TRUE(read_file(dir / "setup.cpp") == read_file(generated / "setup_l10n_document.cpp"))
      << "the installer's catalogue is older than locales/";
  fs::remove_all(dir);
}

// Codes, keys and plural categories ascend by code point (byte order of UTF-8), at every level.
void expect_code_point_order(const nlohmann::ordered_json& object, const std::string& where) {
  std::string previous;
  bool first = true;
  for (const auto& [name, value] : object.items()) {
    EXPECT_TRUE(first || previous < name)
        << where << ": \"" << name << "\" after \"" << previous << "\"";
    first = false;
    previous = name;
    if (value.is_object()) expect_code_point_order(value, where + " \"" + name + "\"");
  }
}

TEST(CatalogTables, DocumentsAreInCodePointOrder) {
  for (std::string_view document :
       {embedded_localization_document(), embedded_setup_localization_document()}) {
    const auto parsed = nlohmann::ordered_json::parse(document);
    ASSERT_TRUE(parsed.contains("catalogs"));
    expect_code_point_order(parsed["catalogs"], "catalogs");
  }
}

TEST(CatalogTables, InstallerTextsAreTheProgramsTexts) {
  const LocalizationCatalog program = load_localization_catalogs();
  const LocalizationCatalog setup =
      parse_localization_catalogs(embedded_setup_localization_document());
  const std::vector<std::string> keys = installer_keys();
  ASSERT_EQ(keys.size(), 27u);
  for (const auto& [code, table] : program) {
    ASSERT_TRUE(setup.contains(code)) << code;
    for (const std::string& key : keys) {
      EXPECT_EQ(setup_translate(code, key), translate_in(program, code, key)) << code << " " << key;
    }
  }
  EXPECT_EQ(setup.size(), program.size());
}

TEST(CatalogTables, TellingRowsThroughTheProgramsLookup) {
  const LocalizationCatalog catalog = load_localization_catalogs();
  std::vector<std::string> absent;
  auto table_of = [&](const std::string& code) {
    nlohmann::json t = source_table(code);
    if (t.is_null()) absent.push_back(code);
    return t;
  };

  if (const nlohmann::json ja = table_of("ja"); !ja.is_null()) {
    const std::string text = translate_in(catalog, "ja", "%@, %@");
    EXPECT_EQ(text, ja["%@, %@"].get<std::string>());
    const PlaceholderArg args[] = {std::string_view("Alpha"), std::string_view("Beta")};
    const std::string filled = fill_placeholders(text, args);
    EXPECT_NE(filled, "Alpha, Beta") << "Japanese lists with its own comma";
    EXPECT_LT(filled.find("Alpha"), filled.find("Beta")) << filled;
  }
  // The program never picks a form by count: a plural map gives it its "other" form.
  for (const std::string code : {"de", "ru"}) {
    const nlohmann::json t = table_of(code);
    if (t.is_null()) continue;
    const nlohmann::json& entry = t["%@ · %lld variants"];
    ASSERT_TRUE(entry.is_object()) << code;
    const std::string text = translate_in(catalog, code, "%@ · %lld variants");
    EXPECT_EQ(text, entry["other"].get<std::string>()) << code;
    const PlaceholderArg args[] = {std::string_view("Old TV"), int64_t{7}};
    const std::string filled = fill_placeholders(text, args);
    EXPECT_NE(filled.find("Old TV"), std::string::npos) << filled;
    EXPECT_NE(filled.find('7'), std::string::npos) << filled;
    EXPECT_EQ(filled.find('%'), std::string::npos) << filled;
  }
  for (const SupportedLanguage& language : SUPPORTED_LANGUAGES) {
    const std::string code = language.code;
    if (code == "en" || source_table(code).is_null()) continue;
    const std::string text = translate_in(catalog, code, "Settings…");
    EXPECT_NE(text, "Settings…") << code << " shows the English";
    EXPECT_TRUE(text.ends_with("…")) << code << ": " << text;
  }
  if (!absent.empty()) {
    std::string list;
    for (const std::string& c : absent) list += " " + c;
    GTEST_SKIP() << "no table yet for" << list;
  }
}

}  // namespace
}  // namespace bw
