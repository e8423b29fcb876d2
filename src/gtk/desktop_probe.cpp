#include "gtk/desktop_probe.h"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "base/text.h"

namespace bw {
namespace {

constexpr const char* INTERFACE_SCHEMA = "org.gnome.desktop.interface";

std::mutex probe_mutex;
std::optional<bool> animations_override;
std::optional<bool> dark_override;

// g_settings_new aborts the process for a schema that is not installed, so the schema is looked
// up first; the settings object is made once and kept.
struct InterfaceSettings {
  GSettings* settings = nullptr;
  GSettingsSchema* schema = nullptr;

  InterfaceSettings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return;
    schema = g_settings_schema_source_lookup(source, INTERFACE_SCHEMA, TRUE);
    if (schema) settings = g_settings_new_full(schema, nullptr, nullptr);
  }
  bool has_key(const char* key) const { return settings && g_settings_schema_has_key(schema, key); }
};

InterfaceSettings& interface_settings() {
  static InterfaceSettings* settings = new InterfaceSettings();  // kept for the process's life
  return *settings;
}

std::string settings_string(const char* key) {
  auto& s = interface_settings();
  if (!s.has_key(key)) return {};
  gchar* value = g_settings_get_string(s.settings, key);
  std::string out = value ? value : "";
  g_free(value);
  return out;
}

}  // namespace

bool theme_name_is_dark(const char* name) {
  if (!name) return false;
  const std::string lower = ascii_lower(name);
  auto ends_with = [&](std::string_view suffix) {
    return lower.size() >= suffix.size() &&
           lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return ends_with("-dark") || ends_with(":dark");
}

bool desktop_animations_enabled() {
  std::lock_guard<std::mutex> lock(probe_mutex);
  if (animations_override) return *animations_override;
  auto& s = interface_settings();
  if (!s.has_key("enable-animations")) return true;
  return g_settings_get_boolean(s.settings, "enable-animations") != FALSE;
}

bool desktop_prefers_dark() {
  std::lock_guard<std::mutex> lock(probe_mutex);
  if (dark_override) return *dark_override;
  const std::string scheme = settings_string("color-scheme");
  if (scheme == "prefer-dark") return true;
  if (scheme == "prefer-light") return false;
  if (const char* env = std::getenv("GTK_THEME"); env && *env) return theme_name_is_dark(env);
  return theme_name_is_dark(settings_string("gtk-theme").c_str());
}

DesktopProbeOverride::DesktopProbeOverride(std::optional<bool> animations_enabled,
                                           std::optional<bool> prefers_dark) {
  std::lock_guard<std::mutex> lock(probe_mutex);
  saved_animations_ = std::exchange(animations_override, animations_enabled);
  saved_dark_ = std::exchange(dark_override, prefers_dark);
}

DesktopProbeOverride::~DesktopProbeOverride() {
  std::lock_guard<std::mutex> lock(probe_mutex);
  animations_override = saved_animations_;
  dark_override = saved_dark_;
}

bool desktop_theme_is_dark(Appearance appearance) {
  return dark_theme_for(appearance, appearance == Appearance::System && desktop_prefers_dark());
}

}  // namespace bw
