#include "settings/play_choice.h"

#include <algorithm>

#include "base/text.h"
#include "settings/catalog_lookup.h"
#include "settings/program_names.h"

namespace bw {

std::string style_for_effect(const AppSettings& settings, EffectKind effect) {
  auto it = settings.styles.find(std::string(effect_id(effect)));
  if (it != settings.styles.end()) return it->second;
  return std::string(catalog_effect(effect).styles.front().id);
}

std::string sound_for_variant(const AppSettings& settings, EffectKind effect,
                              std::string_view style) {
  const CatalogStyle& s = find_style(effect, style);
  auto it = settings.sounds.find(variant_key(effect, s.id));
  if (it != settings.sounds.end() &&
      std::find(s.sounds.begin(), s.sounds.end(), it->second) != s.sounds.end()) {
    return it->second;
  }
  return std::string(s.default_sound);
}

uint8_t variant_speed_step(const AppSettings& settings, EffectKind effect, std::string_view style) {
  auto it = settings.variant_speed_steps.find(variant_key(effect, style));
  if (it == settings.variant_speed_steps.end()) return 0;
  return std::min(it->second, MAX_SPEED_STEP);
}

float speed_factor_for_step(uint8_t step) { return static_cast<float>(step) * 0.05f + 1.0f; }

float speed_factor(const AppSettings& settings) {
  return speed_factor_for_step(
      variant_speed_step(settings, settings.effect, style_for_effect(settings, settings.effect)));
}

PlayChoice resolve_play_choice(const AppSettings& settings, std::optional<std::string_view> exe,
                               uint64_t seed, RandomPicker pick) {
  if (exe) {
    for (const AppEffectRule& rule : settings.app_rules) {
      if (!rule.enabled || !program_names_match(rule.exe_name, *exe)) continue;
      PlayChoice choice;
      choice.effect = rule.effect;
      // The rule's style counts only as the catalogue writes it; anything else, letter case
      // included, falls back to the settings' style for that effect.
      const auto& styles = catalog_effect(rule.effect).styles;
      bool known = !rule.style.empty() &&
                   std::any_of(styles.begin(), styles.end(),
                               [&](const CatalogStyle& s) { return s.id == rule.style; });
      choice.style = known ? rule.style : style_for_effect(settings, rule.effect);
      choice.sound =
          rule.sound ? *rule.sound : sound_for_variant(settings, rule.effect, choice.style);
      return choice;
    }
  }
  if (settings.random_enabled && pick) {
    if (auto picked = pick(settings, seed)) {
      PlayChoice choice;
      choice.effect = picked->effect;
      choice.style = picked->style;
      choice.sound = sound_for_variant(settings, choice.effect, choice.style);
      return choice;
    }
  }
  PlayChoice choice;
  choice.effect = settings.effect;
  choice.style = style_for_effect(settings, settings.effect);
  choice.sound = sound_for_variant(settings, choice.effect, choice.style);
  return choice;
}

}  // namespace bw
