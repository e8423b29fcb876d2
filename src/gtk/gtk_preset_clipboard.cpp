#include "gtk/gtk_preset_clipboard.h"

#include <gtk/gtk.h>

namespace bw {
namespace {

void on_owner_change(GtkClipboard*, GdkEvent*, gpointer data) { ++*static_cast<uint64_t*>(data); }

// GTK takes the selection without saying whether the X server gave it; ask the server.
bool owns_clipboard(GtkClipboard* clipboard) {
  GdkDisplay* display = gtk_clipboard_get_display(clipboard);
  return gdk_selection_owner_get_for_display(display, GDK_SELECTION_CLIPBOARD) != nullptr;
}

constexpr const char* PNG_TARGET = "image/png";

void give_png(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
  const auto* png = static_cast<const std::vector<uint8_t>*>(data);
  gtk_selection_data_set(selection, gdk_atom_intern_static_string(PNG_TARGET), 8, png->data(),
                         static_cast<gint>(png->size()));
}

void drop_png(GtkClipboard*, gpointer data) { delete static_cast<std::vector<uint8_t>*>(data); }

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
  if (!owns_clipboard(clipboard_)) return false;
  // A clipboard manager, where one runs, keeps the text after the program quits.
  gtk_clipboard_set_can_store(clipboard_, nullptr, 0);
  return true;
}

bool put_png_on_clipboard(std::vector<uint8_t> png) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard || png.empty()) return false;
  GtkTargetEntry target{const_cast<gchar*>(PNG_TARGET), 0, 0};
  auto* held = new std::vector<uint8_t>(std::move(png));
  // On success GTK owns `held` and frees it through drop_png when the offer ends.
  if (!gtk_clipboard_set_with_data(clipboard, &target, 1, give_png, drop_png, held)) {
    delete held;
    return false;
  }
  if (!owns_clipboard(clipboard)) return false;
  // A clipboard manager, where one runs, keeps the image after the program quits.
  gtk_clipboard_set_can_store(clipboard, &target, 1);
  return true;
}

}  // namespace bw
