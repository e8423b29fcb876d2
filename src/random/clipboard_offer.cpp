#include "random/clipboard_offer.h"

#include <algorithm>

#include "base/text.h"
#include "base/uuid.h"
#include "random/preset_link.h"
#include "random/random_model.h"
#include "random/saved_presets.h"
#include "settings/app_settings.h"
#include "settings/preset_normalize.h"

namespace bw {
namespace {

// Links carry ids in upper case while presets stored by older versions or synced from other
// devices may hold lower case; an id that differs only so is the same preset.
template <class Presets>
auto find_same_id(Presets& presets, const std::string& id) {
  return std::find_if(presets.begin(), presets.end(),
                      [&](const RandomPreset& p) { return ascii_iequals(p.id, id); });
}

bool same_content(const RandomPreset& a, const RandomPreset& b) {
  return a.name == b.name && a.variants == b.variants &&
         a.follow_cursor_variants == b.follow_cursor_variants && a.sounds == b.sounds &&
         a.speed_steps == b.speed_steps && a.haptics_steps == b.haptics_steps &&
         a.weights == b.weights;
}

}  // namespace

void check_clipboard_for_preset(ClipboardWatch& watch, PresetClipboard& clipboard, bool force) {
  const uint64_t seq = clipboard.sequence();
  if (!force && seq == watch.clipboard_sequence) return;
  std::optional<RandomPreset> preset;
  if (auto text = clipboard.read_text()) preset = read_preset_link(clipboard_text_window(*text));
  watch.clipboard_sequence = seq;
  watch.pending_clipboard_preset = std::move(preset);
}

std::optional<ClipboardOffer> current_clipboard_offer(const AppSettings& settings,
                                                      const ClipboardWatch& watch) {
  if (!watch.pending_clipboard_preset) return std::nullopt;
  const RandomPreset& pending = *watch.pending_clipboard_preset;
  if (watch.dismissed_links.count(encode_preset_link(pending))) return std::nullopt;
  const auto& presets = settings.random_presets;
  auto stored = find_same_id(presets, pending.id);
  if (stored == presets.end()) return ClipboardOffer{pending, std::nullopt};
  if (same_content(*stored, pending)) return std::nullopt;
  return ClipboardOffer{pending, stored->name};
}

bool dismiss_clipboard_offer(const AppSettings& settings, ClipboardWatch& watch) {
  auto offer = current_clipboard_offer(settings, watch);
  if (!offer) return false;
  watch.dismissed_links.insert(encode_preset_link(offer->preset));
  return true;
}

bool import_clipboard_offer(AppSettings& settings, ClipboardWatch& watch, bool save_as_new) {
  auto offer = current_clipboard_offer(settings, watch);
  if (!offer) return false;
  RandomPreset preset = std::move(offer->preset);
  if (save_as_new) {
    watch.dismissed_links.insert(encode_preset_link(preset));
    preset.id = new_uuid();
  }
  auto& presets = settings.random_presets;
  auto found = save_as_new ? presets.end() : find_same_id(presets, preset.id);
  if (found == presets.end()) {
    if (presets.size() >= MAX_RANDOM_PRESETS) return true;
    const std::string id = preset.id;
    presets.push_back(std::move(preset));
    apply_random_preset(settings, id);
    return true;
  }
  // The stored id text stays, so an active preset stored in lower case stays active.
  preset.id = found->id;
  *found = std::move(preset);
  if (settings.active_random_preset_id == found->id) {
    const std::string id = found->id;
    apply_random_preset(settings, id);
  }
  return true;
}

bool copy_preset_link(const RandomPreset& preset, ClipboardWatch& watch,
                      PresetClipboard& clipboard) {
  const bool copied = clipboard.write_text(encode_preset_link(preset));
  check_clipboard_for_preset(watch, clipboard, true);
  return copied;
}

nlohmann::json clipboard_offer_json(const std::optional<ClipboardOffer>& offer) {
  if (!offer) return nullptr;
  nlohmann::json o = nlohmann::json::object();
  o["action"] = offer->existing_name ? "update_existing" : "import_new";
  o["existing_name"] = offer->existing_name ? nlohmann::json(*offer->existing_name) : nullptr;
  o["id"] = offer->preset.id;
  o["name"] = offer->preset.name;
  return o;
}

nlohmann::json random_state_json(const AppSettings& settings, const ClipboardWatch& watch,
                                 bool session_has_unsaved_changes, bool has_session_baseline) {
  nlohmann::json o = random_model_json(settings);
  o["has_changes"] = session_has_unsaved_changes;
  o["baseline"] = has_session_baseline;
  o["clipboard_offer"] = clipboard_offer_json(current_clipboard_offer(settings, watch));
  return o;
}

}  // namespace bw
