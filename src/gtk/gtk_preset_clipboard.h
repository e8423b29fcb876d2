#pragma once
// The desktop clipboard through GTK for the random editor's preset links.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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
  // The program owns the clipboard until another owner takes it or the program ends.
  bool write_text(const std::string& text) override;

 private:
  GtkClipboard* clipboard_ = nullptr;
  unsigned long handler_ = 0;
  std::unique_ptr<uint64_t> changes_;  // stable address for the signal handler
};

}  // namespace bw
