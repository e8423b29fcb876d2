#include "gtk/gtk_language.h"

#include <clocale>
#include <cstring>
#include <mutex>

#include "base/l10n.h"

namespace bw {
namespace {

// Main thread only.
std::string GTK_LANGUAGE = "en";

}  // namespace

void prepare_gtk_translations() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    if (messages && (std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0)) {
      std::setlocale(LC_MESSAGES, "C.UTF-8");
    }
    prepare_language_variable();
  });
}

void set_gtk_language(std::string_view code) { GTK_LANGUAGE = std::string(code); }

std::string gettext_language(std::string_view code) {
  if (code == "zh-Hans") return "zh_CN";
  if (code == "zh-Hant") return "zh_TW";
  if (code == "pt-BR") return "pt_BR";
  return std::string(code);
}

GtkLanguageScope::GtkLanguageScope() {
  prepare_gtk_translations();
  lend_language_variable(gettext_language(GTK_LANGUAGE));
}

GtkLanguageScope::~GtkLanguageScope() { lend_language_variable({}); }

}  // namespace bw
