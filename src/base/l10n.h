#pragma once
// Translation of the program's own texts, and the language resolution every subsystem shares.
// Texts are written in English in the code and looked up at display time in the catalogue that
// the build embeds from locales/.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace bw {

struct SupportedLanguage {
  const char* code;
  const char* native_name;
};

// The 16 interface languages in menu order.
inline constexpr SupportedLanguage SUPPORTED_LANGUAGES[] = {
    {"en", "English"},       {"zh-Hans", "简体中文"},
    {"zh-Hant", "繁體中文"}, {"ja", "日本語"},
    {"ko", "한국어"},        {"fr", "Français"},
    {"de", "Deutsch"},       {"it", "Italiano"},
    {"es", "Español"},       {"pt-BR", "Português (Brasil)"},
    {"pl", "Polski"},        {"ru", "Русский"},
    {"tr", "Türkçe"},        {"ar", "العربية"},
    {"be", "Беларуская"},    {"kk", "Қазақша"},
};

// Whether the interface language `code` is written right to left (its windows and dialogs are
// laid out mirrored).
inline bool language_is_rtl(std::string_view code) { return code == "ar"; }

// Language code -> (English source string -> translation). Plural maps keep only "other".
using LocalizationTable = std::unordered_map<std::string, std::string>;
using LocalizationCatalog = std::unordered_map<std::string, LocalizationTable>;

// The translation of `source` for the language the setting resolves to, else the English
// table's, else `source` itself. Placeholders come back untouched.
std::string translate(std::string_view language_setting, std::string_view source);

// The lookup of translate() on a given catalogue and an already resolved code.
std::string translate_in(const LocalizationCatalog& catalog, std::string_view code,
                         std::string_view source);

// "system" (exactly) -> detect_system_language(); anything else -> normalize_language_tag().
std::string resolve_ui_language(std::string_view language_setting);

// Any tag onto one of the 16 codes, or "system" for a blank tag and for "system" itself.
std::string normalize_language_tag(std::string_view tag);

// BRINDLEWICK_LANG when set and valid UTF-8, else the POSIX locale of the environment (LANGUAGE as
// the user set it, also while it is lent).
std::string detect_system_language();

// The C library's translations (GTK's texts in its dialogs) follow the LANGUAGE variable. The
// program lends it to them while a dialog of its own shows: prepare once on the main thread early,
// before other threads read the environment (the user's value is kept, and an empty entry made when
// there is none, so that later changes replace one text rather than the list other threads read);
// lend a gettext language list ("de", "zh_CN"), or give the user's value back with an empty one.
// Main thread.
void prepare_language_variable();
void lend_language_variable(std::string_view languages);

// The code for a POSIX locale name such as "zh_TW.UTF-8" or "sr_RS@latin": codeset and
// modifier stripped, C and POSIX taken as English; nullopt for an empty name.
std::optional<std::string> language_from_posix_locale(std::string_view locale_name);

// The first usable entry of LANGUAGE, then LC_ALL, LC_MESSAGES and LANG, as glibc would pick
// the messages locale; "en" when none is set. `getenv` is injectable for tests.
using LanguageEnvLookup = const char* (*)(const char* name);
std::string detect_posix_language(LanguageEnvLookup getenv_fn);

// Parses a catalogue document; a document of the wrong shape gives an empty catalogue.
LocalizationCatalog parse_localization_catalogs(std::string_view document);

// The same, keeping the tables of `codes` only (the document's shape is checked all the same).
LocalizationCatalog parse_localization_tables(std::string_view document,
                                              std::span<const std::string> codes);

// Every table of the document embedded at build time. translate() reads only the languages it is
// asked for.
LocalizationCatalog load_localization_catalogs();

// The document embedded at build time.
std::string_view embedded_localization_document();

// An argument for a placeholder of a translated text.
using PlaceholderArg = std::variant<std::string_view, int64_t>;

// Fills "%@" / "%lld" (arguments in order) and "%1$@".."%3$@" / "%1$lld".."%3$lld" (argument
// by its position in the source string). A placeholder whose argument is missing or of the
// other kind is left as written; any other "%" sequence is copied unchanged.
std::string fill_placeholders(std::string_view text, std::span<const PlaceholderArg> args);

}  // namespace bw
