#pragma once
// Presets offered from the clipboard: the random editor looks for a preset link whenever it
// opens or comes to the front, and offers it as an import or as an update of the stored preset
// with the same id.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "settings/preset_records.h"

namespace bw {

struct AppSettings;

// The system clipboard as the editor needs it. sequence() changes whenever another owner takes
// the clipboard, so an unchanged clipboard is not read again.
class PresetClipboard {
 public:
  virtual ~PresetClipboard() = default;
  virtual uint64_t sequence() = 0;
  // UTF-8 text; none when the clipboard holds no text or cannot be read.
  virtual std::optional<std::string> read_text() = 0;
  virtual bool write_text(const std::string& text) = 0;
};

// The editor's clipboard memory for the length of the run.
struct ClipboardWatch {
  std::optional<RandomPreset> pending_clipboard_preset;
  std::set<std::string> dismissed_links;  // only grows
  uint64_t clipboard_sequence = 0;
};

struct ClipboardOffer {
  RandomPreset preset;
  std::optional<std::string> existing_name;  // the stored preset with the same id
};

// Reads the clipboard when it changed (or when forced) and replaces the pending preset: any
// change that is not a readable link withdraws an earlier offer.
void check_clipboard_for_preset(ClipboardWatch& watch, PresetClipboard& clipboard, bool force);

// Recomputed from the pending preset, the dismissed links and the stored presets each time, so
// saving, renaming or deleting a preset changes it at once.
std::optional<ClipboardOffer> current_clipboard_offer(const AppSettings& settings,
                                                      const ClipboardWatch& watch);

// "clipboard_dismiss": the offered link is not offered again this run. False without an offer.
bool dismiss_clipboard_offer(const AppSettings& settings, ClipboardWatch& watch);

// "clipboard_import" (save_as_new false) and "clipboard_save_as_new": stores the offered
// preset, as an update of the one with its id or as a new entry made active. False without an
// offer; the caller then does nothing more, else resets the session baseline and commits.
bool import_clipboard_offer(AppSettings& settings, ClipboardWatch& watch, bool save_as_new);

// "preset_copy": copies the preset's link (nothing without a preset), then reads the clipboard
// with force so the program's own copy is recorded and makes no offer. True when the clipboard
// took the link.
bool copy_preset_link(const RandomPreset* preset, ClipboardWatch& watch,
                      PresetClipboard& clipboard);

// The offer as the pages read it, or null.
nlohmann::json clipboard_offer_json(const std::optional<ClipboardOffer>& offer);

// The `random` object the random editor receives: the random model with the session fields.
nlohmann::json random_state_json(const AppSettings& settings, const ClipboardWatch& watch,
                                 bool session_has_unsaved_changes, bool has_session_baseline);

}  // namespace bw
