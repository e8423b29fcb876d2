#pragma once
// The desktop clipboard through GTK: text for the random editor's preset links and the ticket's
// share link, a PNG image for the exported ticket.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "random/clipboard_offer.h"

typedef struct _GtkClipboard GtkClipboard;

namespace bw {

// Needs GTK initialised on the calling thread, which must be the thread that runs the GTK main
// loop. The sequence counts owner changes of the clipboard as the main loop delivers them
// (XFixes selection notices), the counterpart of a system clipboard sequence number.
class GtkPresetClipboard : public PresetClipboard {
 public:
  GtkPresetClipboard();
  ~GtkPresetClipboard() override;
  GtkPresetClipboard(const GtkPresetClipboard&) = delete;
  GtkPresetClipboard& operator=(const GtkPresetClipboard&) = delete;

  uint64_t sequence() override;
  std::optional<std::string> read_text() override;
  // True when the X server names the program the clipboard's owner after the write; it stays
  // the owner until another takes it or the program ends.
  bool write_text(const std::string& text) override;

 private:
  GtkClipboard* clipboard_ = nullptr;
  unsigned long handler_ = 0;
  std::unique_ptr<uint64_t> changes_;  // stable address for the signal handler
};

// Offers `png` as "image/png" on the clipboard (GTK main thread); true when the X server names
// the program the clipboard's owner. The bytes stay offered until another owner takes over.
bool put_png_on_clipboard(std::vector<uint8_t> png);

}  // namespace bw
