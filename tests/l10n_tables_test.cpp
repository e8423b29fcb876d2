// The embedded catalogues against locales/: generated from the current tables, in code-point
// order, the installer's texts the very texts of the program, and the lookups of a few telling
// rows in the real tables (a language whose table is not there yet is skipped).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "base/l10n.h"
#include "setup/setup_text.h"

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
    EXPECT_TRUE(first || previous < name) << where << ": \"" << name << "\" after \"" << previous
                                          << "\"";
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
  ASSERT_EQ(keys.size(), 23u);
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
