#include "ui/panel_commands.h"

#include <algorithm>
#include <cmath>

#include "base/l10n.h"
#include "base/text.h"
#include "random/saved_presets.h"
#include "settings/catalog.h"
#include "settings/catalog_lookup.h"
#include "settings/play_choice.h"
#include "settings/program_names.h"

namespace bw {
namespace {

using json = nlohmann::json;

// The groups of the settings page's general tab, by the ids the page folds them by.
constexpr std::string_view GENERAL_SECTIONS[] = {"general", "rules", "sync", "about"};

bool is_general_section(std::string_view id) {
  return std::find(std::begin(GENERAL_SECTIONS), std::end(GENERAL_SECTIONS), id) !=
         std::end(GENERAL_SECTIONS);
}

// "system" or one of the interface languages, exactly as the pages list them.
bool is_language_setting(std::string_view lang) {
  if (lang == "system") return true;
  return std::any_of(std::begin(SUPPORTED_LANGUAGES), std::end(SUPPORTED_LANGUAGES),
                     [&](const SupportedLanguage& l) { return lang == l.code; });
}

std::optional<bool> bool_field(const json& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<std::string> str_field(const json& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<double> num_field(const json& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// A non-negative integer; a float (even 800.0) or a negative number counts as absent.
std::optional<uint64_t> uint_field(const json& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return uint64_t(it->get<int64_t>());
  return std::nullopt;
}

std::optional<EffectKind> message_effect(const json& m) {
  auto id = str_field(m, "effect");
  return id ? parse_effect_id(*id) : std::nullopt;
}

// The catalogue's form of the named style, the effect's default for a name it lacks, and the
// configured style when the message names none.
std::string message_style(const AppSettings& s, const json& m, EffectKind effect) {
  if (auto style = str_field(m, "style")) return std::string(find_style(effect, *style).id);
  return style_for_effect(s, effect);
}

VariantPreview preview_choice(const AppSettings& s, EffectKind effect, std::string style,
                              std::optional<std::string> sound) {
  std::string chosen = sound ? std::move(*sound) : sound_for_variant(s, effect, style);
  return VariantPreview{effect, std::move(style), std::move(chosen)};
}

enum class SoundMode : uint8_t { Off, On, Toggle };

void apply_sound_on(PanelState& state, AppSettings& s, SoundMode mode) {
  const uint8_t level = volume_level(s.volume);
  if (mode == SoundMode::Off) {
    s.sound_enabled = false;
    return;
  }
  if (mode == SoundMode::Toggle && s.sound_enabled && level > 0) {
    s.sound_enabled = false;
    return;
  }
  s.sound_enabled = true;
  if (level > 0) return;
  const uint8_t remembered = state.remembered_volume_step;
  s.volume = remembered != 0 ? float(std::min<uint8_t>(remembered, 20)) / 20.0f : 6.0f / 20.0f;
}

void apply_volume(PanelState& state, AppSettings& s, double volume, bool editing) {
  const uint8_t before = volume_level(s.volume);
  if (before > 0 && state.remembered_volume_step == 0) {
    state.remembered_volume_step = std::min<uint8_t>(before, 20);
  }
  const uint8_t after = volume_level(volume);
  s.volume = float(after) / 20.0f;
  if (!editing && after > 0) state.remembered_volume_step = after;
}

// The first equal entry goes, or the text is appended.
void toggle_entry(std::vector<std::string>& list, const std::string& text) {
  auto it = std::find(list.begin(), list.end(), text);
  if (it != list.end()) {
    list.erase(it);
  } else {
    list.push_back(text);
  }
}

// False when the name is no program name (blank, or longer than any file name).
bool set_exe_listed(std::vector<std::string>& list, std::string_view exe, bool listed) {
  const std::optional<std::string> name = stored_program_name(exe);
  if (!name) return false;
  remove_exe_from_list(list, *name);
  if (listed) list.push_back(*name);
  return true;
}

// "on" given, else the opposite of the current value.
bool on_or_toggle(const json& m, bool current) { return bool_field(m, "on").value_or(!current); }

struct Command {
  PanelState& state;
  AppSettings& s;
  PanelServices& services;
  const PageMessage& m;
  PanelReplies& out;

  const json& body() const { return m.body; }

  void watcher_commit() {
    out.update_watcher = true;
    out.commit = true;
  }

  void choose_effect() {
    auto effect = message_effect(body());
    if (!effect) return;
    std::string style = message_style(s, body(), *effect);
    s.effect = *effect;
    s.random_enabled = false;
    out.commit = true;
    out.preview = preview_choice(s, *effect, std::move(style), str_field(body(), "sound"));
  }

  void choose_style() {
    auto effect = message_effect(body());
    if (!effect) return;
    std::string style = message_style(s, body(), *effect);
    s.styles[std::string(effect_id(*effect))] = style;
    out.commit = true;
    out.preview = preview_choice(s, *effect, std::move(style), str_field(body(), "sound"));
  }

  void choose_sound() {
    auto effect = message_effect(body());
    auto sound = str_field(body(), "sound");
    if (!effect || !sound) return;
    std::string style = message_style(s, body(), *effect);
    const CatalogStyle& offered = find_style(*effect, style);
    if (std::find(offered.sounds.begin(), offered.sounds.end(), *sound) != offered.sounds.end()) {
      s.sounds[variant_key(*effect, style)] = *sound;
      out.commit = true;
    }
    out.preview = preview_choice(s, *effect, std::move(style), std::move(sound));
  }

  void set_variant_speed() {
    auto effect = message_effect(body());
    if (!effect) return;
    std::string style = message_style(s, body(), *effect);
    const uint64_t step = std::min<uint64_t>(uint_field(body(), "step").value_or(0), 20);
    const std::string key = variant_key(*effect, style);
    if (step == 0) {
      s.variant_speed_steps.erase(key);
    } else {
      s.variant_speed_steps[key] = uint8_t(step);
    }
    if (bool_field(body(), "editing").value_or(false)) {
      out.broadcast = true;
      return;
    }
    out.commit = true;
    out.preview = preview_choice(s, *effect, std::move(style), std::nullopt);
  }

  void toggle_follow_cursor() {
    auto effect = message_effect(body());
    if (!effect) return;
    std::string style = message_style(s, body(), *effect);
    if (!find_style(*effect, style).follow_cursor) return;
    const std::string key = variant_key(*effect, style);
    auto& list = s.follow_cursor_variants;
    out.commit = true;
    if (auto it = std::find(list.begin(), list.end(), key); it != list.end()) {
      list.erase(it);
      return;
    }
    list.push_back(key);
    out.preview = preview_choice(s, *effect, std::move(style), std::nullopt);
  }

  void set_volume() {
    const bool editing = bool_field(body(), "editing").value_or(false);
    apply_volume(state, s, num_field(body(), "volume").value_or(s.volume), editing);
    if (editing) {
      out.broadcast = true;
      return;
    }
    out.commit = true;
    if (!s.sound_enabled || volume_level(s.volume) == 0) return;
    if (auto effect = message_effect(body())) {
      out.preview =
          preview_choice(s, *effect, message_style(s, body(), *effect), str_field(body(), "sound"));
    } else {
      out.play_test = true;
    }
  }

  void set_sound_on() {
    auto on = bool_field(body(), "on");
    apply_sound_on(state, s, !on ? SoundMode::Toggle : *on ? SoundMode::On : SoundMode::Off);
    out.commit = true;
  }

  void audition_sound() {
    auto sound = str_field(body(), "sound");
    if (!sound) return;
    services.play_sound(*sound, std::max(s.volume, 0.3f), speed_factor(s));
  }

  void set_sidebar_width() {
    const double width = num_field(body(), "width").value_or(214.0);
    s.dashboard_sidebar_width = width < 90.0 ? 76.0 : std::clamp(width, 172.0, 280.0);
    if (bool_field(body(), "editing").value_or(false)) {
      out.broadcast = true;
    } else {
      out.commit = true;
    }
  }

  void set_collapsed_packs() {
    auto it = body().find("packs");
    if (it == body().end() || !it->is_array()) return;
    std::vector<std::string> packs;
    for (const json& p : *it) {
      if (p.is_string() && parse_pack_id(p.get_ref<const std::string&>())) {
        packs.push_back(p.get<std::string>());
      }
    }
    s.collapsed_packs = std::move(packs);
    out.commit = true;
  }

  void set_launch_at_login() {
    const bool on = bool_field(body(), "on").value_or(false);
    // A failed write keeps the field; the pages then see the entry's real state.
    if (services.set_launch_at_login(on).ok()) s.launch_at_login = on;
    out.commit = true;
  }

  void set_appearance() {
    const auto mode = str_field(body(), "mode");
    s.appearance = mode == "dark"    ? Appearance::Dark
                   : mode == "light" ? Appearance::Light
                                     : Appearance::System;
    const bool dark = s.appearance == Appearance::Dark ||
                      (s.appearance == Appearance::System && services.desktop_prefers_dark());
    EFFECT_DARK_THEME.store(dark ? 1 : 0);
    out.commit = true;
  }

  void set_late_close_threshold() {
    const uint64_t ms = uint_field(body(), "ms").value_or(0);
    s.late_close_threshold_ms = (ms == 300 || ms == 500 || ms == 800) ? uint32_t(ms) : 500;
    watcher_commit();
  }

  void apply_preset() {
    auto id = str_field(body(), "id");
    if (!id || !apply_random_preset(s, *id)) return;
    s.random_enabled = true;
    out.commit = true;
    out.play_test = true;
  }

  // A known type runs; false for any other.
  bool run(const std::string& type) {
    if (type == "play_test") {
      out.play_test = true;
    } else if (type == "panel_shown") {
      out.broadcast = true;
      out.show_stage = true;
    } else if (type == "set_enabled") {
      s.enabled = on_or_toggle(body(), s.enabled);
      watcher_commit();
    } else if (type == "set_random") {
      s.random_enabled = on_or_toggle(body(), s.random_enabled);
      out.commit = true;
      out.play_test = s.random_enabled;
    } else if (type == "choose_effect") {
      choose_effect();
    } else if (type == "choose_style") {
      choose_style();
    } else if (type == "choose_sound") {
      choose_sound();
    } else if (type == "set_variant_speed") {
      set_variant_speed();
    } else if (type == "toggle_follow_cursor") {
      toggle_follow_cursor();
    } else if (type == "apply_random_preset") {
      apply_preset();
    } else if (type == "set_volume") {
      set_volume();
    } else if (type == "set_sound_on") {
      set_sound_on();
    } else if (type == "audition_sound") {
      audition_sound();
    } else if (type == "set_appearance") {
      set_appearance();
    } else if (type == "set_language") {
      std::string lang = str_field(body(), "lang").value_or("system");
      if (!is_language_setting(lang)) return true;
      s.language = std::move(lang);
      out.commit = true;
    } else if (type == "set_sidebar_width") {
      set_sidebar_width();
    } else if (type == "toggle_general_section" || type == "toggle_pack_collapsed") {
      const bool section = type == "toggle_general_section";
      auto text = str_field(body(), section ? "section" : "pack");
      if (!text || !(section ? is_general_section(*text) : parse_pack_id(*text).has_value())) {
        return true;
      }
      toggle_entry(section ? s.collapsed_general_sections : s.collapsed_packs, *text);
      out.commit = true;
    } else if (type == "set_collapsed_packs") {
      set_collapsed_packs();
    } else if (type == "running_apps") {
      out.posts.emplace_back(m.label, json{{"type", "running_apps"},
                                           {"apps", services.running_apps(m.label == "panel")}});
    } else if (type == "set_app_excluded" || type == "set_meeting_quiet_app") {
      const bool excluded = type == "set_app_excluded";
      auto exe = str_field(body(), "exe");
      if (!exe) return true;
      if (set_exe_listed(excluded ? s.excluded_apps : s.meeting_quiet_custom_apps, *exe,
                         bool_field(body(), excluded ? "excluded" : "added").value_or(true))) {
        watcher_commit();
      }
    } else if (type == "set_meeting_quiet") {
      s.skip_rules.skip_meetings = bool_field(body(), "on").value_or(true);
      watcher_commit();
    } else if (type == "set_meeting_quiet_mode") {
      s.meeting_quiet_mode = str_field(body(), "mode") == "mute_only" ? "mute_only" : "pause_all";
      watcher_commit();
    } else if (type == "set_capture_enabled") {
      s.capture_window_content = bool_field(body(), "on").value_or(true);
      watcher_commit();
    } else if (type == "set_skip_late_close") {
      s.skip_late_close = on_or_toggle(body(), s.skip_late_close);
      watcher_commit();
    } else if (type == "set_late_close_threshold") {
      set_late_close_threshold();
    } else if (type == "set_play_full_screen_windows") {
      s.play_full_screen_windows = on_or_toggle(body(), s.play_full_screen_windows);
      out.commit = true;
    } else if (type == "set_history_enabled") {
      s.history_enabled = bool_field(body(), "on").value_or(true);
      out.commit = true;
    } else if (type == "set_usage_stats_enabled") {
      s.usage_stats_enabled = on_or_toggle(body(), s.usage_stats_enabled);
      services.usage_stats_changed(s.usage_stats_enabled);
      out.commit = true;
    } else if (type == "set_launch_at_login") {
      set_launch_at_login();
    } else if (type == "open_startup_settings") {
      services.open_startup_settings();
    } else if (type == "check_update" || type == "install_update") {
      services.check_or_install_update();
    } else if (type == "set_update_track") {
      services.set_update_track(str_field(body(), "track") == "fast");
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

uint8_t volume_level(double volume) {
  return uint8_t(std::lround(std::clamp(volume, 0.0, 1.0) * 20.0));
}

void remove_exe_from_list(std::vector<std::string>& list, std::string_view exe) {
  std::erase_if(list, [&](const std::string& entry) { return entry == exe; });
}

bool handle_panel_action(PanelState& state, AppSettings& settings, PanelServices& services,
                         const PageMessage& message, PanelReplies& out) {
  if (!message.body.is_object() || message.type.empty()) return false;
  Command command{state, settings, services, message, out};
  return command.run(message.type);
}

}  // namespace bw
