#include "random/random_editor.h"

#include <algorithm>

#include "base/text.h"
#include "random/random_pick.h"
#include "random/random_selection.h"
#include "random/saved_presets.h"
#include "settings/app_settings.h"
#include "settings/catalog_lookup.h"
#include "settings/preset_normalize.h"
#include "settings/variant_keys.h"

namespace bw {
namespace {

std::optional<std::string> text_field(const nlohmann::json& m, const char* key) {
  if (!m.is_object()) return std::nullopt;
  auto it = m.find(key);
  if (it == m.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Integral numbers only; fractions and values beyond the signed 64-bit range read as absent.
int64_t integer_field(const nlohmann::json& m, const char* key, int64_t fallback) {
  if (!m.is_object()) return fallback;
  auto it = m.find(key);
  if (it == m.end()) return fallback;
  if (it->is_number_unsigned()) {
    const uint64_t v = it->get<uint64_t>();
    return v <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(v) : fallback;
  }
  if (it->is_number_integer()) return it->get<int64_t>();
  return fallback;
}

std::optional<bool> bool_field(const nlohmann::json& m, const char* key) {
  if (!m.is_object()) return std::nullopt;
  auto it = m.find(key);
  if (it == m.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

void remove_all(std::vector<std::string>& list, const std::vector<std::string>& keys) {
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const std::string& k) { return list_has(keys, k); }),
             list.end());
}

void toggle_keys(AppSettings& settings, const std::vector<std::string>& keys) {
  auto& selection = settings.random_variants;
  const bool all_in = std::all_of(keys.begin(), keys.end(),
                                  [&](const std::string& k) { return list_has(selection, k); });
  if (all_in) {
    const auto n = static_cast<int64_t>(selected_variant_keys(selection).size());
    if (n - static_cast<int64_t>(keys.size()) >= 2) remove_all(selection, keys);
    return;
  }
  std::vector<std::string> next = selection;
  next.insert(next.end(), keys.begin(), keys.end());
  set_random_selection(settings, next);
}

// Whether the active preset exists and the selection has moved away from it.
bool active_preset_differs(const AppSettings& settings) {
  if (!settings.active_random_preset_id) return false;
  const RandomPreset* active =
      find_random_preset(settings.random_presets, *settings.active_random_preset_id);
  return active && preset_differs_from_selection(settings, *active);
}

void discard(RandomEditorContext& ctx) {
  AppSettings& s = ctx.settings;
  const std::optional<SelectionSnapshot> baseline = ctx.state.session_baseline;
  if (!baseline || *baseline == selection_snapshot(s)) {
    // Nothing changed in this session: drop the edits made against the active preset instead.
    if (active_preset_differs(s)) {
      const std::string id = *s.active_random_preset_id;
      apply_random_preset(s, id);
    }
  } else {
    restore_selection_snapshot(s, *baseline);
  }
  ctx.state.session_baseline = selection_snapshot(s);
}

void preset_move(AppSettings& settings, const std::string& id, int64_t delta) {
  // Pages send -1 and +1; the delta counts in its low 32 bits, as a signed number.
  const auto step = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(delta)));
  auto& list = settings.random_presets;
  auto it =
      std::find_if(list.begin(), list.end(), [&](const RandomPreset& p) { return p.id == id; });
  if (it == list.end()) return;
  const int64_t to = (it - list.begin()) + int64_t{step};
  if (to < 0 || to >= static_cast<int64_t>(list.size())) return;
  std::swap(*it, list[static_cast<size_t>(to)]);
}

void preset_rename(AppSettings& settings, const std::string& id, const std::string& name) {
  const std::string clean = clean_display_name(name, PRESET_NAME_MAX_UNITS);
  if (clean.empty()) return;
  for (RandomPreset& p : settings.random_presets) {
    if (p.id == id) {
      p.name = clean;
      return;
    }
  }
}

void preset_copy(RandomEditorContext& ctx, const std::string& label,
                 const std::optional<std::string>& id) {
  const RandomPreset* preset = id ? find_random_preset(ctx.settings.random_presets, *id) : nullptr;
  const bool ok = copy_preset_link(preset, ctx.state.clipboard, ctx.clipboard);
  nlohmann::json reply = nlohmann::json::object();
  reply["id"] = id ? nlohmann::json(*id) : nlohmann::json(nullptr);
  reply["ok"] = ok;
  reply["type"] = "preset_copied";
  ctx.out.posts.emplace_back(label, std::move(reply));
  ctx.out.broadcast = true;
}

// The commands about saved presets; true when the type is one of them.
bool handle_preset_command(RandomEditorContext& ctx, const std::string& label,
                           const std::string& type, const nlohmann::json& m) {
  AppSettings& s = ctx.settings;
  const auto refresh = [&] { reset_session_baseline(s, ctx.state); };
  const std::optional<std::string> id = text_field(m, "id");
  if (type == "preset_move") {
    if (!id) return true;
    preset_move(s, *id, integer_field(m, "delta", 0));
    ctx.out.commit = true;
  } else if (type == "preset_copy") {
    preset_copy(ctx, label, id);
  } else if (type == "preset_apply" || type == "preset_activate") {
    if (!id || !apply_random_preset(s, *id)) return true;
    if (type == "preset_activate") s.random_enabled = true;
    refresh();
    ctx.out.commit = true;
    if (type == "preset_activate") ctx.out.play_test = true;
  } else if (type == "preset_rename") {
    const std::optional<std::string> name = text_field(m, "name");
    if (!id || !name) return true;
    preset_rename(s, *id, *name);
    ctx.out.commit = true;
  } else if (type == "preset_delete") {
    if (!id) return true;
    delete_random_preset(s, *id);
    refresh();
    ctx.out.commit = true;
  } else if (type == "preset_duplicate") {
    if (!id) return true;
    duplicate_random_preset(s, *id);
    ctx.out.commit = true;
  } else if (type == "preset_save_new") {
    const std::string name = text_field(m, "name").value_or("");
    if (!save_new_random_preset(s, name, bool_field(m, "start_minimal").value_or(false))) {
      return true;
    }
    refresh();
    ctx.out.commit = true;
  } else if (type == "preset_update_active") {
    if (!update_active_preset(s)) return true;
    refresh();
    ctx.out.commit = true;
  } else if (type == "random_save") {
    if (active_preset_differs(s)) update_active_preset(s);
    ctx.state.session_baseline = selection_snapshot(s);
    ctx.out.commit = true;
  } else {
    return false;
  }
  return true;
}

// The commands about the selection and its weights; true when the type is one of them.
bool handle_selection_command(RandomEditorContext& ctx, const std::string& type,
                              const nlohmann::json& m) {
  AppSettings& s = ctx.settings;
  const auto weight = [&] { return integer_field(m, "weight", STANDARD_WEIGHT); };
  const auto effect = [&]() -> std::optional<EffectKind> {
    auto text = text_field(m, "effect");
    return text ? parse_effect_id(*text) : std::nullopt;
  };
  const auto pack = [&]() -> std::optional<EffectPack> {
    auto text = text_field(m, "pack");
    return text ? parse_pack_id(*text) : std::nullopt;
  };
  if (type == "random_select_all") {
    select_all_variants(s);
    ctx.out.commit = true;
  } else if (type == "random_toggle_variant") {
    auto key = read_variant_param(m);
    if (!key) return true;
    toggle_variant(s, *key);
    ctx.out.commit = true;
  } else if (type == "random_toggle_group") {
    auto e = effect();
    if (!e) return true;
    toggle_effect_variants(s, *e);
    ctx.out.commit = true;
  } else if (type == "random_toggle_pack") {
    auto p = pack();
    if (!p) return true;
    toggle_pack_variants(s, *p);
    ctx.out.commit = true;
  } else if (type == "random_quick_pool") {
    if (text_field(m, "pack")) {
      auto p = pack();
      if (!p || !select_pack_variants(s, *p)) return true;
    } else {
      select_all_variants(s);
    }
    s.random_enabled = true;
    reset_session_baseline(s, ctx.state);
    ctx.out.commit = true;
    ctx.out.play_test = true;
  } else if (type == "random_set_weight") {
    auto key = read_variant_param(m);
    if (!key) return true;
    set_variant_weight(s, *key, weight());
    if (bool_field(m, "editing").value_or(false)) {
      ctx.out.broadcast = true;  // a slider still moving: saved on release
    } else {
      reset_random_pick_state();
      ctx.out.commit = true;
    }
  } else if (type == "random_set_group_weight") {
    auto e = effect();
    if (!e) return true;
    set_effect_weight(s, *e, weight());
    reset_random_pick_state();
    ctx.out.commit = true;
  } else if (type == "random_set_pack_weight") {
    auto p = pack();
    if (!p) return true;
    set_pack_weight(s, *p, weight());
    reset_random_pick_state();
    ctx.out.commit = true;
  } else if (type == "random_reset_weights") {
    s.variant_weights.clear();
    reset_random_pick_state();
    ctx.out.commit = true;
  } else if (type == "random_reset_defaults") {
    reset_random_defaults(s);
    reset_random_pick_state();
    ctx.out.commit = true;
  } else {
    return false;
  }
  return true;
}

// Previews, the session and the clipboard; true when the type is one of them.
bool handle_session_command(RandomEditorContext& ctx, const std::string& type,
                            const nlohmann::json& m) {
  AppSettings& s = ctx.settings;
  ClipboardWatch& watch = ctx.state.clipboard;
  if (type == "random_preview") {
    auto key = read_variant_param(m);
    if (key) preview_variant(ctx, *key, text_field(m, "sound"));
  } else if (type == "random_preview_shuffle") {
    preview_random_pick(ctx);
  } else if (type == "random_session_begin") {
    if (!ctx.state.session_baseline) ctx.state.session_baseline = selection_snapshot(s);
    check_clipboard_for_preset(watch, ctx.clipboard, false);
    ctx.out.broadcast = true;
  } else if (type == "random_session_end") {
    end_random_session(ctx, bool_field(m, "force").value_or(false));
  } else if (type == "random_discard") {
    discard(ctx);
    ctx.out.commit = true;
  } else if (type == "clipboard_check") {
    check_clipboard_for_preset(watch, ctx.clipboard, false);
    ctx.out.broadcast = true;
  } else if (type == "clipboard_import" || type == "clipboard_save_as_new") {
    if (!import_clipboard_offer(s, watch, type == "clipboard_save_as_new")) return true;
    reset_session_baseline(s, ctx.state);
    ctx.out.commit = true;
  } else if (type == "clipboard_dismiss") {
    if (dismiss_clipboard_offer(s, watch)) ctx.out.broadcast = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

SelectionSnapshot selection_snapshot(const AppSettings& settings) {
  SelectionSnapshot snap;
  snap.variants = unique_in_order(settings.random_variants);
  snap.follow_cursor_variants = settings.follow_cursor_variants;
  std::sort(snap.follow_cursor_variants.begin(), snap.follow_cursor_variants.end());
  for (const auto& [key, step] : settings.variant_speed_steps) {
    if (step != 0) snap.speed_steps.emplace(key, step);
  }
  for (const auto& [key, weight] : settings.variant_weights) {
    if (weight != STANDARD_WEIGHT) snap.weights.emplace(key, clamp_weight(weight));
  }
  snap.sounds.insert(settings.sounds.begin(), settings.sounds.end());
  snap.active_preset_id = settings.active_random_preset_id;
  return snap;
}

void restore_selection_snapshot(AppSettings& settings, const SelectionSnapshot& snapshot) {
  settings.random_variants = snapshot.variants;
  settings.follow_cursor_variants = unique_in_order(snapshot.follow_cursor_variants);
  settings.variant_speed_steps = {snapshot.speed_steps.begin(), snapshot.speed_steps.end()};
  settings.variant_weights = {snapshot.weights.begin(), snapshot.weights.end()};
  settings.sounds = {snapshot.sounds.begin(), snapshot.sounds.end()};
  settings.active_random_preset_id.reset();
  if (snapshot.active_preset_id &&
      find_random_preset(settings.random_presets, *snapshot.active_preset_id)) {
    settings.active_random_preset_id = snapshot.active_preset_id;
  }
}

bool handle_random_action(RandomEditorContext& ctx, const std::string& label,
                          const std::string& type, const nlohmann::json& message) {
  if (type == "window_closed") {
    if (label == "random") {
      ctx.state.session_baseline.reset();
      ctx.out.broadcast = true;
    }
    return false;
  }
  if (type == "window_hidden") {
    if (label == "settings") end_random_session(ctx, true);
    return false;
  }
  return handle_preset_command(ctx, label, type, message) ||
         handle_selection_command(ctx, type, message) || handle_session_command(ctx, type, message);
}

void reset_session_baseline(const AppSettings& settings, RandomWindowState& state) {
  if (state.session_baseline) state.session_baseline = selection_snapshot(settings);
}

bool session_has_unsaved_changes(const AppSettings& settings, const RandomWindowState& state) {
  if (active_preset_differs(settings)) return true;
  return state.session_baseline && *state.session_baseline != selection_snapshot(settings);
}

void end_random_session(RandomEditorContext& ctx, bool force) {
  if (ctx.random_window_visible) return;
  if (!force && session_has_unsaved_changes(ctx.settings, ctx.state)) return;
  ctx.state.session_baseline.reset();
  ctx.out.broadcast = true;
}

void toggle_variant(AppSettings& settings, const std::string& key) {
  if (!parse_variant_key(key)) return;
  auto& selection = settings.random_variants;
  if (list_has(selection, key)) {
    if (selected_variant_keys(selection).size() >= 3) remove_all(selection, {key});
    return;
  }
  std::vector<std::string> next = selection;
  next.push_back(key);
  set_random_selection(settings, next);
}

void toggle_effect_variants(AppSettings& settings, EffectKind effect) {
  toggle_keys(settings, effect_variant_keys(effect));
}

void toggle_pack_variants(AppSettings& settings, EffectPack pack) {
  toggle_keys(settings, pack_variant_keys(pack));
}

bool select_pack_variants(AppSettings& settings, EffectPack pack) {
  std::vector<std::string> keys = pack_variant_keys(pack);
  if (keys.size() < 2) return false;
  set_random_selection(settings, keys);
  settings.active_random_preset_id.reset();
  return true;
}

std::optional<std::string> read_variant_param(const nlohmann::json& message) {
  if (auto key = text_field(message, "key")) return key;
  auto effect_text = text_field(message, "effect");
  if (!effect_text) return std::nullopt;
  auto effect = parse_effect_id(*effect_text);
  if (!effect) return std::nullopt;
  return variant_key(*effect, text_field(message, "style").value_or(""));
}

void preview_variant(RandomEditorContext& ctx, const std::string& key,
                     const std::optional<std::string>& sound) {
  auto parsed = parse_variant_key(key);
  if (!parsed) return;
  const std::string chosen = sound ? *sound : *variant_sound_for_key(ctx.settings, key);
  ctx.out.preview = VariantPreview{parsed->effect, std::string(parsed->style->id), chosen};
}

void preview_random_pick(RandomEditorContext& ctx) {
  auto pick = pick_random_variant(ctx.settings, ctx.now_utc_ms);
  if (pick) preview_variant(ctx, variant_key(pick->effect, pick->style), std::nullopt);
}

nlohmann::json random_state_json(const AppSettings& settings, const RandomWindowState& state) {
  return random_state_json(settings, state.clipboard, session_has_unsaved_changes(settings, state),
                           state.session_baseline.has_value());
}

}  // namespace bw
