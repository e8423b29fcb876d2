#pragma once
// The setup window's texts: its own small catalogue in the sixteen interface languages, cut by the
// build from the program's tables (the keys of locales/setup-keys.txt), and the language the
// window starts in.

#include <string>
#include <string_view>

#include "base/l10n.h"

namespace bw {

// Keys whose English wording is the installer's own (the program shows the same texts).
inline constexpr const char* UNINSTALL_DESCRIPTION_KEY =
    "This removes the app and its caches. How should your local data be handled?";
inline constexpr const char* KEEP_DATA_TITLE_KEY =
    "Keep my settings and close history (Recommended)";
inline constexpr const char* WIPE_DATA_TITLE_KEY = "Delete all settings and history too";
inline constexpr const char* UNINSTALLED_KEY = "Brindlewick has been removed from this computer.";

// The text for `key` in the catalogue of `language`, compared byte for byte; else the English
// text; else the key itself. An empty stored text is returned as it is.
std::string setup_translate(std::string_view language, std::string_view key);

// The installer's catalogue document embedded at build time.
std::string_view embedded_setup_localization_document();

// The window's language at start: BRINDLEWICK_LANG when, trimmed, it is shorter than 16 bytes
// and names a code of SUPPORTED_LANGUAGES in any ASCII case (spelled as the table does); else the
// POSIX locale of LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
std::string setup_start_language(LanguageEnvLookup getenv_fn);

// The native name of `code`, "English" for a code not in the table.
const char* language_native_name(std::string_view code);

}  // namespace bw
