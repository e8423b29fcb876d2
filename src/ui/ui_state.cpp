#include "ui/ui_state.h"

#include <filesystem>

#include "base/json.h"
#include "base/l10n.h"
#include "base/version.h"
#include "settings/app_settings.h"
#include "settings/catalog.h"
#include "settings/catalog_lookup.h"
#include "settings/enums.h"
#include "sync/sync_state.h"

namespace bw {

namespace {

using json = nlohmann::json;  // std::map objects: keys in ascending byte order

constexpr const char* PACK_IDS[] = {"included", "launch", "cyber", "mirage"};
constexpr const char* PACK_TITLES[] = {"Included", "Launch Effects Pack", "Cyber & Kinetic Pack",
                                       "Mirage & Bloom Pack"};
constexpr const char* PACK_SYMBOLS[] = {"checkmark.circle", "sparkles", "cpu", "wand.and.stars"};

std::string str(std::string_view v) { return std::string(v); }

json settings_object(const AppSettings& settings) {
  // The settings file's own writers, so a page sees exactly the stored values.
  auto text = settings_to_json(settings);
  if (!text.ok()) return json::object();
  auto v = parse_json_value(*text);
  return v ? std::move(*v) : json::object();
}

json catalog_json() {
  json effects = json::array();
  for (const CatalogEffect& e : effect_catalog()) {
    json styles = json::array();
    for (const CatalogStyle& s : e.styles) {
      json sounds = json::array();
      for (std::string_view id : s.sounds) sounds.push_back(str(id));
      styles.push_back({{"id", str(s.id)},
                        {"title_key", str(s.title)},
                        {"duration_ms", static_cast<double>(s.duration_ms)},
                        {"follow_cursor", s.follow_cursor},
                        {"needs_backdrop", s.needs_backdrop},
                        {"default_sound", str(s.default_sound)},
                        {"sounds", std::move(sounds)}});
    }
    effects.push_back({{"id", str(e.id)},
                       {"effect", str(effect_kind_to_json(e.kind))},
                       {"pack", str(pack_id(e.pack))},
                       {"title_key", str(e.title)},
                       {"styles", std::move(styles)}});
  }
  return effects;
}

json pack_meta_json() {
  json packs = json::array();
  for (int p = 0; p < 4; ++p) {
    json ids = json::array();
    for (const CatalogEffect& e : effect_catalog()) {
      if (static_cast<int>(e.pack) == p) ids.push_back(str(e.id));
    }
    packs.push_back({{"id", PACK_IDS[p]},
                     {"title", PACK_TITLES[p]},
                     {"symbol", PACK_SYMBOLS[p]},
                     {"effects", std::move(ids)}});
  }
  return packs;
}

json gpu_json(const std::optional<GpuDescription>& gpu) {
  if (!gpu) {
    return {{"adapter_name", "Direct3D 11 Hardware"},
            {"dedicated_vram_mb", 0},
            {"is_discrete", false},
            {"resolved_tier", "auto"},
            {"raymarch_steps", 92}};
  }
  // Vulkan tells no discrete flag; a device with the memory for the full tier is the nearest
  // thing.
  return {{"adapter_name", gpu->adapter_name},
          {"dedicated_vram_mb", static_cast<uint32_t>(gpu->video_memory_mb)},
          {"is_discrete", gpu->capable},
          {"resolved_tier", str(gpu_quality_to_json(gpu->tier))},
          {"raymarch_steps", gpu->raymarch_steps}};
}

json packs_list() {
  json list = json::array();
  for (const char* id : PACK_IDS) list.push_back(id);
  return list;
}

}  // namespace

json build_ui_state(const UiStateSources& src, bool full) {
  const AppSettings& settings = *src.settings;
  const std::string system_language = detect_system_language();
  const std::string resolved =
      settings.language == "system" ? system_language : normalize_language_tag(settings.language);
  json state;
  state["type"] = "state";
  state["app_version"] = APP_VERSION;
  state["app_build"] = APP_BUILD;
  state["channel"] = src.dev_channel ? "dev" : str(APP_CHANNEL);
  state["distribution"] = "direct";
  auto other = src.other_edition ? src.other_edition() : std::nullopt;
  state["concurrent_other_channel"] = other ? json(*other) : json(nullptr);
  state["steam"] = nullptr;
  state["resolved_language"] = resolved;
  state["system_language"] = system_language;
  state["required_privacy_version"] = CURRENT_PRIVACY_NOTICE_VERSION;
  state["settings"] = settings_object(settings);
  state["visible_packs"] = packs_list();
  state["catalog_visible_packs"] = packs_list();
  state["open_tab"] = nullptr;
  state["update"] = src.update_state ? src.update_state(resolved) : json::object();
  json sync;
  if (src.sync_state) {
    sync = src.sync_state(settings);
  } else {
    SyncState resting;
    sync = sync_state_json(resting, settings, Instant{});
  }
  sync["enabled"] = settings.cloud_sync_enabled;
  if (!settings.cloud_sync_enabled) sync["phase"] = "disabled";
  state["sync"] = std::move(sync);
  if (full) {
    json languages = json::array();
    for (const SupportedLanguage& l : SUPPORTED_LANGUAGES) languages.push_back(l.code);
    state["supported_languages"] = std::move(languages);
    state["catalog"] = catalog_json();
    json titles;
    for (int p = 0; p < 4; ++p) titles[PACK_IDS[p]] = PACK_TITLES[p];
    state["pack_titles"] = std::move(titles);
    state["pack_meta"] = pack_meta_json();
    state["gpu"] = gpu_json(src.gpu);
  }
  return state;
}

namespace {

std::string with_runtime_and_random(const UiStateSources& src, bool full) {
  json state = build_ui_state(src, full);
  state["runtime"] = src.runtime ? src.runtime(*src.settings) : json::object();
  state["random"] = src.random ? src.random(*src.settings) : json::object();
  return to_compact_json(state);
}

}  // namespace

std::string ui_state_full_json(const UiStateSources& src) {
  return with_runtime_and_random(src, true);
}

std::string ui_state_json(const UiStateSources& src) { return with_runtime_and_random(src, false); }

}  // namespace bw
