#pragma once
// GTK's own texts in the dialogs it draws for the program (a file chooser's buttons and places,
// its question before a file is replaced) come from GTK's translations, which follow the LANGUAGE
// variable, not the interface language, and GTK lays them out in the direction of the process's
// locale. While such a dialog shows, GTK is given the interface language and its direction;
// afterwards the programs the program starts get the user's own variable again, and GTK its
// direction of before.

#include <string>
#include <string_view>

namespace bw {

// At GTK's start, on the main thread: a messages locale of "C" makes the C library ignore
// LANGUAGE, so it becomes "C.UTF-8" (the same untranslated texts), and LANGUAGE is prepared to be
// lent. More calls do nothing.
void prepare_gtk_translations();

// The interface language (one of its codes) GTK's dialogs speak from now on. Main thread.
void set_gtk_language(std::string_view code);

// The gettext language list for an interface code: "zh_CN" for zh-Hans, "pt_BR" for pt-BR.
std::string gettext_language(std::string_view code);

// While it lives, GTK's translations are those of the language last set, and the widgets it
// makes are laid out in that language's direction (right to left in Arabic). After gtk_init.
class GtkLanguageScope {
 public:
  GtkLanguageScope();
  ~GtkLanguageScope();
  GtkLanguageScope(const GtkLanguageScope&) = delete;
  GtkLanguageScope& operator=(const GtkLanguageScope&) = delete;

 private:
  int direction_before_;  // a GtkTextDirection
};

}  // namespace bw
