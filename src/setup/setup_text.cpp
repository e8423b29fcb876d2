#include "setup/setup_text.h"

#include "base/text.h"

namespace bw {

// Written by the build from the keys of locales/setup-keys.txt in each locales/<code>.json
// (tools/l10n_embed.cpp).
extern const unsigned char SETUP_LOCALIZATION_DOCUMENT[];
extern const size_t SETUP_LOCALIZATION_DOCUMENT_SIZE;

std::string_view embedded_setup_localization_document() {
  return {reinterpret_cast<const char*>(SETUP_LOCALIZATION_DOCUMENT),
          SETUP_LOCALIZATION_DOCUMENT_SIZE};
}

std::string setup_translate(std::string_view language, std::string_view key) {
  // Parsed on first use; never destroyed, as a detached worker may outlive main.
  static const LocalizationCatalog* catalog =
      new LocalizationCatalog(parse_localization_catalogs(embedded_setup_localization_document()));
  return translate_in(*catalog, language, key);
}

std::string setup_start_language(LanguageEnvLookup getenv_fn) {
  if (const char* forced = getenv_fn("BRINDLEWICK_LANG")) {
    if (is_valid_utf8(forced)) {
      const std::string_view wanted = trim_unicode(forced);
      if (wanted.size() < 16) {
        for (const SupportedLanguage& language : SUPPORTED_LANGUAGES) {
          if (ascii_iequals(wanted, language.code)) return language.code;
        }
      }
    }
  }
  return detect_posix_language(getenv_fn);
}

const char* language_native_name(std::string_view code) {
  for (const SupportedLanguage& language : SUPPORTED_LANGUAGES) {
    if (code == language.code) return language.native_name;
  }
  return "English";
}

}  // namespace bw
