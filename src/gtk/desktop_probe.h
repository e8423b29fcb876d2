#pragma once
// What the desktop says about animations and its light or dark look. Read from GSettings where
// the desktop's schema is installed; where it is not, animations count as on and the look as light.

#include <optional>

#include "settings/enums.h"

namespace bw {

// org.gnome.desktop.interface enable-animations; on when the schema or key is missing.
bool desktop_animations_enabled();

// org.gnome.desktop.interface color-scheme "prefer-dark", else a GTK theme whose name ends in
// "-dark" (GTK_THEME, then the gtk-theme key).
bool desktop_prefers_dark();

// The look for an appearance setting: the desktop is asked only for "system".
bool desktop_theme_is_dark(Appearance appearance);

// Fixed answers for tests while the object lives; an empty value keeps the desktop's answer.
class DesktopProbeOverride {
 public:
  DesktopProbeOverride(std::optional<bool> animations_enabled, std::optional<bool> prefers_dark);
  ~DesktopProbeOverride();
  DesktopProbeOverride(const DesktopProbeOverride&) = delete;
  DesktopProbeOverride& operator=(const DesktopProbeOverride&) = delete;

 private:
  std::optional<bool> saved_animations_;
  std::optional<bool> saved_dark_;
};

// The theme-name rule on its own: "Adwaita-dark", "Foo-Dark" and "Adwaita:dark" are dark.
bool theme_name_is_dark(const char* name);

}  // namespace bw
