#include "base/l10n.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

namespace bw::l10n_test {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

LocalizationCatalog fixture() {
  return parse_localization_catalogs(read_file(BW_TEST_DIR "/fixtures/l10n/catalog.json"));
}

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(LanguageTag, NormalisesOntoTheSixteenCodes) {
  const std::pair<const char*, const char*> cases[] = {
      {"  FR_ca \t", "fr"},
      {"zh_TW", "zh-Hant"},
      {"zh-MO", "zh-Hant"},
      {"zh-HK", "zh-Hant"},
      {"zh-SG", "zh-Hans"},
      {"zh", "zh-Hans"},
      {"zh-Hans-TW", "zh-Hans"},
      {"zh-Hant-CN", "zh-Hant"},
      {"ZH_hant", "zh-Hant"},
      {"pt-PT", "pt-BR"},
      {"pt", "pt-BR"},
      {"EN-gb", "en"},
      {"fil", "en"},
      {"sr-Latn", "en"},
      {"-zh", "en"},
      {"", "system"},
      {" \u3000 ", "system"},
      {"SYSTEM", "system"},
      {"System", "system"},
      {"ja-JP", "ja"},
      {"KO", "ko"},
      {"de-AT", "de"},
      {"it", "it"},
      {"es-419", "es"},
      {"pl", "pl"},
      {"ru-RU", "ru"},
      {"tr", "tr"},
      {"ar-EG", "ar"},
      {"be", "be"},
      {"kk-KZ", "kk"},
      {"nl", "en"},
      {"zh--tw", "zh-Hant"},
      {"\u00e9s", "en"},
  };
  for (const auto& [tag, code] : cases) {
    EXPECT_EQ(normalize_language_tag(tag), code) << "tag \"" << tag << "\"";
  }
}

TEST(LanguageTag, ResolveTreatsOnlyExactSystemAsTheSystemLanguage) {
  ScopedEnv lang("BRINDLEWICK_LANG", "ja");
  EXPECT_EQ(resolve_ui_language("system"), "ja");
  EXPECT_EQ(resolve_ui_language("System"), "system");
  EXPECT_EQ(resolve_ui_language("de_DE"), "de");
}

TEST(SystemLanguage, EnvironmentOverrideComesFirst) {
  ScopedEnv lang_env("LANG", "de_DE.UTF-8");
  ScopedEnv language("LANGUAGE", nullptr);
  ScopedEnv all("LC_ALL", nullptr);
  ScopedEnv messages("LC_MESSAGES", nullptr);
  {
    ScopedEnv forced("BRINDLEWICK_LANG", "ja");
    EXPECT_EQ(detect_system_language(), "ja");
  }
  {
    ScopedEnv forced("BRINDLEWICK_LANG", "");
    EXPECT_EQ(detect_system_language(), "system");
    EXPECT_EQ(translate("system", "Settings…"), "Settings…");
  }
  {
    ScopedEnv forced("BRINDLEWICK_LANG", "\xed\xa0\x80");  // an unpaired surrogate
    EXPECT_EQ(detect_system_language(), "de");
  }
  ScopedEnv unset("BRINDLEWICK_LANG", nullptr);
  EXPECT_EQ(detect_system_language(), "de");
}

TEST(SystemLanguage, PosixLocaleNames) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"zh_TW.UTF-8", "zh-Hant"},
      {"zh_CN.GB18030", "zh-Hans"},
      {"zh_HK.UTF-8@stroke", "zh-Hant"},
      {"pt_PT@euro", "pt-BR"},
      {"sr_RS@latin", "en"},
      {"C", "en"},
      {"C.UTF-8", "en"},
      {"POSIX", "en"},
      {"de_CH", "de"},
      {"ru_RU.KOI8-R", "ru"},
      {"", std::nullopt},
      {".UTF-8", std::nullopt},
      {"system", "en"},
      {"kk_KZ.UTF-8", "kk"},
      {"be_BY@latin", "be"},
  };
  for (const auto& [name, code] : cases) {
    EXPECT_EQ(language_from_posix_locale(name), code) << "locale \"" << name << "\"";
  }
}

TEST(SystemLanguage, PosixVariablesInGlibcOrder) {
  using Env = std::map<std::string, std::string>;
  static Env env;
  auto lookup = [](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  const std::pair<Env, const char*> cases[] = {
      {{}, "en"},
      {{{"LANG", "fr_FR.UTF-8"}}, "fr"},
      {{{"LANG", "fr_FR.UTF-8"}, {"LC_MESSAGES", "ko_KR.UTF-8"}}, "ko"},
      {{{"LANG", "fr_FR"}, {"LC_MESSAGES", "ko_KR"}, {"LC_ALL", "pl_PL"}}, "pl"},
      {{{"LANG", "fr_FR"}, {"LC_ALL", "pl_PL"}, {"LANGUAGE", "ar:en"}}, "ar"},
      {{{"LANGUAGE", ":it_IT:en"}}, "it"},
      {{{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LANG", "tr_TR.UTF-8"}}, "tr"},
      {{{"LANG", "C.UTF-8"}}, "en"},
      {{{"LANG", "\xff\xfe"}, {"LC_MESSAGES", "ja_JP"}}, "ja"},
  };
  for (const auto& [values, code] : cases) {
    env = values;
    EXPECT_EQ(detect_posix_language(lookup), code);
  }
}

// GTK's dialogs borrow LANGUAGE for the interface language; what the user set stays the system
// language meanwhile, and is theirs again afterwards (an unset one reads as empty, alike).
TEST(SystemLanguage, ALentLanguageVariableIsNotTheUsers) {
  ScopedEnv forced("BRINDLEWICK_LANG", nullptr);
  ScopedEnv all("LC_ALL", nullptr);
  ScopedEnv language("LANGUAGE", "fr");
  prepare_language_variable();
  lend_language_variable("zh_CN");
  EXPECT_STREQ(std::getenv("LANGUAGE"), "zh_CN");
  EXPECT_EQ(detect_system_language(), "fr");
  lend_language_variable("");
  EXPECT_STREQ(std::getenv("LANGUAGE"), "fr");
  EXPECT_EQ(detect_system_language(), "fr");
}

TEST(Catalog, ReadsStringsAndTheOtherFormOfPluralMaps) {
  const LocalizationCatalog c = fixture();
  ASSERT_EQ(c.size(), 5u);  // de, en, ja, ru, fr
  const LocalizationTable& ru = c.at("ru");
  EXPECT_EQ(ru.at("%@ · %lld variants"), "%1$@ · %2$lld варианта");
  EXPECT_EQ(ru.at("Settings…"), "Настройки…");
  // Entries that are neither text nor a map with a text "other" are dropped.
  for (const char* dropped : {"No other", "Other not text", "Array", "Null", "Bool"}) {
    EXPECT_FALSE(ru.contains(dropped)) << dropped;
  }
  EXPECT_FALSE(c.at("de").contains("Only English"));
  // The later of two equal member names wins, for sources and for language codes.
  EXPECT_EQ(ru.at("Repeated"), "second");
  EXPECT_FALSE(c.at("fr").contains("Settings…"));
  EXPECT_EQ(c.at("fr").at("Quit"), "Quitter");
}

TEST(Catalog, DocumentsOfTheWrongShapeGiveAnEmptyCatalog) {
  const char* broken[] = {
      R"({"languages":["en"]})",
      R"({"catalogs":{"en":{"a":"b"}},"catalogs":{"en":{"a":"b"}}})",
      R"({"catalogs":[]})",
      R"({"catalogs":{"en":{"a":"b"},"de":"x"}})",
      R"({"catalogs":{"en":{"a":"b"}})",
      R"(["catalogs"])",
      "{\"catalogs\":{\"en\":{\"a\":\"\xff\"}}}",
      "",
  };
  for (const char* doc : broken) {
    EXPECT_TRUE(parse_localization_catalogs(doc).empty()) << doc;
  }
  // Other top-level members, "languages" among them, are not looked at.
  const auto ok = parse_localization_catalogs(
      R"({"version":[1,{"x":null}],"catalogs":{"en":{"a":"b"}},"languages":7})");
  EXPECT_EQ(ok.at("en").at("a"), "b");
  EXPECT_EQ(translate_in(parse_localization_catalogs(broken[0]), "en", "Settings…"), "Settings…");
}

TEST(Catalog, TablesOfTheNamedLanguagesOnlyFromADocumentOfTheRightShape) {
  const std::string document = read_file(BW_TEST_DIR "/fixtures/l10n/catalog.json");
  const std::vector<std::string> wanted = {"ru", "en", "ko"};
  const LocalizationCatalog some = parse_localization_tables(document, wanted);
  ASSERT_EQ(some.size(), 2u);  // no Korean table in the document
  EXPECT_EQ(some.at("ru"), fixture().at("ru"));
  EXPECT_EQ(some.at("en"), fixture().at("en"));
  // A table of the wrong shape spoils the document even when it is not asked for.
  EXPECT_TRUE(
      parse_localization_tables(R"({"catalogs":{"en":{"a":"b"},"de":"x"}})", wanted).empty());
}

// The program's catalogue reads a language when it is first asked for; whichever order the
// languages come in, every text reads as in the whole catalogue.
TEST(Catalog, TranslateReadsEachLanguageAsTheWholeCatalogueHasIt) {
  const LocalizationCatalog all = load_localization_catalogs();
  for (const SupportedLanguage& language : SUPPORTED_LANGUAGES) {
    for (const auto& [source, english] : all.at("en")) {
      ASSERT_EQ(translate(language.code, source), translate_in(all, language.code, source))
          << language.code << ": " << source;
    }
  }
  EXPECT_EQ(translate("zh-Hans", "Not in any table"), "Not in any table");
}

TEST(Catalog, TranslateFallsBackToEnglishThenToTheSource) {
  const LocalizationCatalog c = fixture();
  EXPECT_EQ(translate_in(c, "de", "Settings…"), "Einstellungen …");
  EXPECT_EQ(translate_in(c, "ru", "%@ · %lld variants"), "%1$@ · %2$lld варианта");
  // Dropped German entry, empty Japanese table, no table at all: the English text.
  EXPECT_EQ(translate_in(c, "de", "Only English"), "Only English (en)");
  EXPECT_EQ(translate_in(c, "ja", "Settings…"), "Settings…");
  EXPECT_EQ(translate_in(c, "ja", "%@ · %lld variants"), "%1$@ · %2$lld variants");
  EXPECT_EQ(translate_in(c, "system", "Only English"), "Only English (en)");
  EXPECT_EQ(translate_in(c, "ko", "Only English"), "Only English (en)");
  // Nowhere at all: the source string as written; lookups compare bytes exactly.
  EXPECT_EQ(translate_in(c, "de", "Not in any table"), "Not in any table");
  EXPECT_EQ(translate_in(c, "de", "settings…"), "settings…");
  EXPECT_EQ(translate_in(c, "de", "Settings..."), "Settings...");
}

TEST(Catalog, EmbeddedDocumentHasTheCatalogueShape) {
  const auto doc = nlohmann::ordered_json::parse(embedded_localization_document());
  ASSERT_TRUE(doc.is_object());
  auto member = doc.begin();
  EXPECT_EQ(member.key(), "catalogs");
  EXPECT_EQ((++member).key(), "languages");
  std::vector<std::string> languages;
  for (const SupportedLanguage& l : SUPPORTED_LANGUAGES) languages.emplace_back(l.code);
  EXPECT_EQ(doc["languages"].get<std::vector<std::string>>(), languages);
  // No white space between tokens outside strings.
  EXPECT_EQ(doc.dump(), embedded_localization_document());

  const LocalizationCatalog c = load_localization_catalogs();
  ASSERT_TRUE(c.contains("en"));
  // English values equal their keys, except the closing block of texts reworded for Linux (the
  // embedded copy is sorted, so the order is read from the table itself).
  std::ifstream table(BW_SOURCE_DIR "/locales/en.json");
  const auto english = nlohmann::ordered_json::parse(table);
  bool in_linux_block = false;
  for (const auto& [source, text] : english.items()) {
    if (source.find('%') != std::string::npos || !text.is_string()) continue;
    if (text.get<std::string>() != source)
      in_linux_block = true;
    else
      EXPECT_FALSE(in_linux_block) << source << " follows the Linux wording block";
  }
  EXPECT_TRUE(in_linux_block);
  EXPECT_EQ(translate("en", "%@, %@"), "%1$@, %2$@");
  EXPECT_EQ(translate("fr", "Quit Brindlewick"), translate_in(c, "fr", "Quit Brindlewick"));
  EXPECT_EQ(translate("xx-YY", "Never written"), "Never written");
}

TEST(Placeholders, FillsSequentialAndPositionalForms) {
  const PlaceholderArg args[] = {std::string_view("Old TV"), int64_t{3}};
  EXPECT_EQ(fill_placeholders("%@ · %lld variants", args), "Old TV · 3 variants");
  EXPECT_EQ(fill_placeholders("%1$@ · %2$lld variants", args), "Old TV · 3 variants");
  EXPECT_EQ(fill_placeholders("\u2068%2$lld\u2069 \u2068%1$@\u2069", args),
            "\u20683\u2069 \u2068Old TV\u2069");
  // Wrong kind, missing argument and unknown sequences stay as written.
  EXPECT_EQ(fill_placeholders("%lld %@ %3$@ 50% %d %", args), "%lld %@ %3$@ 50% %d %");
  const PlaceholderArg three[] = {std::string_view("a"), std::string_view("b"),
                                  std::string_view("c")};
  EXPECT_EQ(fill_placeholders("%3$@%2$@%1$@%@", three), "cbaa");
  EXPECT_EQ(fill_placeholders("%1$@, %2$@", std::span<const PlaceholderArg>()), "%1$@, %2$@");
}

// The build step that embeds locales/ refuses tables that would misbehave at run time.
TEST(Catalog, EmbedToolRejectsBrokenTables) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bw-l10n-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto run = [&](const std::string& name, const std::string& body) {
    const auto file = dir / name;
    std::ofstream(file) << body;
    const std::string cmd = std::string(BW_BINARY_DIR) + "/bw_l10n_embed " +
                            (dir / "out.cpp").string() + " " + (dir / "en.json").string() +
                            (name == "en.json" ? "" : " " + file.string()) + " 2>/dev/null";
    return std::system(cmd.c_str());
  };
  EXPECT_EQ(run("en.json", R"({"%@ has %lld":"%1$@ has %2$lld","Quit":"Quit"})"), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "out.cpp"));
  EXPECT_EQ(run("de.json", R"({"%@ has %lld":{"one":"%1$@ hat eins","other":"%1$@ hat %2$lld"}})"),
            0);
  EXPECT_NE(run("de.json", R"({"%@ has %lld":"%1$lld hat %2$@"})"), 0);
  EXPECT_NE(run("de.json", R"({"%@ has %lld":{"one":"eins"}})"), 0);
  EXPECT_NE(run("de.json", R"({"%@ has %lld":{"other":"x","several":"y"}})"), 0);
  EXPECT_NE(run("de.json", R"({"Quit":"Beenden","Quit":"Ende"})"), 0);
  EXPECT_NE(run("de.json", R"({"Not in English":"x"})"), 0);
  EXPECT_NE(run("de.json", R"({"Quit":5})"), 0);
  EXPECT_NE(run("xx.json", R"({"Quit":"x"})"), 0);
  EXPECT_NE(run("de.json", R"(["Quit"])"), 0);
  EXPECT_NE(run("de.json", R"({"Quit":""})"), 0);
  EXPECT_NE(run("de.json", R"({"%@ has %lld":{"one":"","other":"%1$@ hat %2$lld"}})"), 0);

  // The installer's catalogue is cut from the same tables by its key list.
  auto run_setup = [&](const std::string& keys) {
    std::ofstream(dir / "keys.txt") << keys;
    const std::string cmd =
        std::string(BW_BINARY_DIR) + "/bw_l10n_embed " + (dir / "out.cpp").string() + " " +
        (dir / "en.json").string() + " " + (dir / "de.json").string() + " --setup " +
        (dir / "setup.cpp").string() + " " + (dir / "keys.txt").string() + " 2>/dev/null";
    return std::system(cmd.c_str());
  };
  std::ofstream(dir / "de.json") << R"({"Quit":"Beenden"})";
  EXPECT_EQ(run_setup("Quit\n"), 0);
  // The generated source holds the document as hex bytes.
  std::string hex;
  {
    const std::string source = read_file((dir / "setup.cpp").string());
    for (size_t i = source.find("0x"); i != std::string::npos; i = source.find("0x", i + 2)) {
      hex += source.substr(i + 2, 2);
    }
  }
  EXPECT_NE(hex.find("4265656e64656e"), std::string::npos);  // "Beenden"

  EXPECT_NE(run_setup("Not in English\n"), 0);
  // A plural map: the installer shows plain texts.
  std::ofstream(dir / "de.json")
      << R"({"%@ has %lld":{"one":"%1$@ hat eins","other":"%1$@ hat %2$lld"}})";
  EXPECT_NE(run_setup("%@ has %lld\n"), 0);
  EXPECT_NE(run_setup(""), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace bw::l10n_test
