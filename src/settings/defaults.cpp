#include "settings/defaults.h"

#include <string_view>

#include "settings/catalog.h"
#include "settings/catalog_lookup.h"
#include "settings/variant_keys.h"

namespace bw {

AppSettings default_settings() {
  AppSettings s;
  for (const CatalogEffect& e : effect_catalog()) {
    s.styles.emplace(std::string(e.id), std::string(e.styles.front().id));
    for (const CatalogStyle& style : e.styles) {
      s.sounds.emplace(variant_key(e.kind, style.id), std::string(style.default_sound));
    }
  }
  s.random_variants = all_variant_keys();
  s.skip_rules = default_skip_rules();
  return s;
}

SkipRules default_skip_rules() {
  SkipRules r;
  r.excluded_exes = {"searchhost.exe", "shellexperiencehost.exe", "startmenuexperiencehost.exe",
                     "lockapp.exe",    "snippingtool.exe",        "screenclippinghost.exe"};
  r.min_width_px = MIN_WINDOW_WIDTH;
  r.min_height_px = MIN_WINDOW_HEIGHT;
  r.skip_fullscreen_games = true;
  r.skip_meetings = true;
  r.meeting_exes = {"zoom.exe",   "teams.exe",   "ms-teams.exe",  "obs64.exe",
                    "obs32.exe",  "discord.exe", "wemeetapp.exe", "wxwork.exe",
                    "feishu.exe", "lark.exe",    "dingtalk.exe",  "loom.exe"};
  return r;
}

AppSettings new_install_settings() {
  AppSettings s = default_settings();
  // The stored defaults name Windows programs; a Linux desktop's own shell, launcher, locker and
  // screenshot windows, and the meeting programs whose Linux file names differ, join them here.
  for (std::string_view name :
       {"plasmashell", "krunner", "xfce4-panel", "xfce4-appfinder", "light-locker", "xscreensaver",
        "gnome-screenshot", "spectacle", "flameshot", "xfce4-screenshooter"}) {
    s.skip_rules.excluded_exes.emplace_back(name);
  }
  for (std::string_view name : {"obs", "teams-for-linux"}) {
    s.skip_rules.meeting_exes.emplace_back(name);
  }
  return s;
}

}  // namespace bw
