#include "gtk/gtk_language.h"

#include <gtk/gtk.h>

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

GtkLanguageScope::GtkLanguageScope() : direction_before_(gtk_widget_get_default_direction()) {
  prepare_gtk_translations();
  lend_language_variable(gettext_language(GTK_LANGUAGE));
  gtk_widget_set_default_direction(language_is_rtl(GTK_LANGUAGE) ? GTK_TEXT_DIR_RTL
                                                                 : GTK_TEXT_DIR_LTR);
}

GtkLanguageScope::~GtkLanguageScope() {
  gtk_widget_set_default_direction(GtkTextDirection(direction_before_));
  lend_language_variable({});
}

}  // namespace bw
