#pragma once
// The random editor's commands: the one page view shown as the random window ("random") and as
// the settings page's random route ("settings"). Every command changes AppSettings in place on
// the UI thread; the editing session keeps a snapshot of the selection taken when the editor
// opened, which "Cancel" rolls back to and which tells the pages whether there are unsaved
// changes.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/page_message.h"
#include "random/clipboard_offer.h"
#include "settings/catalog.h"

namespace bw {

struct AppSettings;

// The parts of the settings the editor changes, in a comparable form.
struct SelectionSnapshot {
  std::vector<std::string> variants;                // unique_in_order of the selection
  std::vector<std::string> follow_cursor_variants;  // sorted
  std::map<std::string, uint8_t> speed_steps;       // steps other than 0
  std::map<std::string, uint16_t> weights;          // weights other than 4, clamped
  std::map<std::string, std::string> sounds;
  std::optional<std::string> active_preset_id;

  bool operator==(const SelectionSnapshot&) const = default;
};

SelectionSnapshot selection_snapshot(const AppSettings& settings);
// The active preset comes back only while a preset with its id is still stored.
void restore_selection_snapshot(AppSettings& settings, const SelectionSnapshot& snapshot);

// The editor's own record: the session baseline and the clipboard memory. One per program.
struct RandomWindowState {
  std::optional<SelectionSnapshot> session_baseline;
  ClipboardWatch clipboard;
};

// A variant to preview on the stage, with the sound it plays.
struct VariantPreview {
  EffectKind effect = EffectKind::Tv;
  std::string style;
  std::string sound;
  bool operator==(const VariantPreview&) const = default;
};

// What a command asks of the program besides the posts, the commit and the broadcast: a test
// close of the current choice (as the panel's test button plays it), and a preview.
struct RandomEditorReplies : PageReplies {
  bool play_test = false;
  std::optional<VariantPreview> preview;
};

// What the commands work on and read of the rest of the program for one message.
struct RandomEditorContext {
  AppSettings& settings;
  RandomWindowState& state;
  PresetClipboard& clipboard;
  bool random_window_visible = false;
  uint64_t now_utc_ms = 0;
  RandomEditorReplies& out;
};

// True when the type is one of the editor's commands. "window_closed" and "window_hidden" are
// acted on and still answered false, so later handlers see them too.
bool handle_random_action(RandomEditorContext& ctx, const std::string& label,
                          const std::string& type, const nlohmann::json& message);

// With an open session, its baseline becomes the current selection.
void reset_session_baseline(const AppSettings& settings, RandomWindowState& state);
bool session_has_unsaved_changes(const AppSettings& settings, const RandomWindowState& state);
// Closes the session unless the random window owns it, or (without force) it has changes.
void end_random_session(RandomEditorContext& ctx, bool force);

// Selection toggles never leave fewer than two variants selected.
void toggle_variant(AppSettings& settings, const std::string& key);
void toggle_effect_variants(AppSettings& settings, EffectKind effect);
void toggle_pack_variants(AppSettings& settings, EffectPack pack);
// The pack alone becomes the selection; false for a pack of fewer than two variants.
bool select_pack_variants(AppSettings& settings, EffectPack pack);

// "key" as given, else "effect" (any letter case) with "style".
std::optional<std::string> read_variant_param(const nlohmann::json& message);

void preview_variant(RandomEditorContext& ctx, const std::string& key,
                     const std::optional<std::string>& sound);
void preview_random_pick(RandomEditorContext& ctx);

// The `random` object for the UI state, with the editor's session.
nlohmann::json random_state_json(const AppSettings& settings, const RandomWindowState& state);

}  // namespace bw
