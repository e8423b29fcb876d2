#include "gtk/gtk_preset_clipboard.h"

#include <gtk/gtk.h>

namespace bw {
namespace {

void on_owner_change(GtkClipboard*, GdkEvent*, gpointer data) { ++*static_cast<uint64_t*>(data); }

}  // namespace

GtkPresetClipboard::GtkPresetClipboard() : changes_(std::make_unique<uint64_t>(1)) {
  clipboard_ = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (clipboard_) {
    handler_ =
        g_signal_connect(clipboard_, "owner-change", G_CALLBACK(on_owner_change), changes_.get());
  }
}

GtkPresetClipboard::~GtkPresetClipboard() {
  if (clipboard_ && handler_) g_signal_handler_disconnect(clipboard_, handler_);
}

uint64_t GtkPresetClipboard::sequence() { return *changes_; }

std::optional<std::string> GtkPresetClipboard::read_text() {
  if (!clipboard_) return std::nullopt;
  gchar* text = gtk_clipboard_wait_for_text(clipboard_);
  if (!text) return std::nullopt;
  std::string out(text);
  g_free(text);
  return out;
}

bool GtkPresetClipboard::write_text(const std::string& text) {
  if (!clipboard_) return false;
  gtk_clipboard_set_text(clipboard_, text.data(), static_cast<gint>(text.size()));
  // A clipboard manager, where one runs, keeps the text after the program quits.
  gtk_clipboard_set_can_store(clipboard_, nullptr, 0);
  return true;
}

}  // namespace bw
