#pragma once
// The commands of the tray panel and the settings dashboard: each reads a few fields of a page
// message, changes the live settings and says what follows (the watcher's copy, the commit, a
// preview). Pages are outside input: a field of the wrong type counts as absent, and ids that
// name nothing in the catalogue change nothing.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/page_message.h"
#include "base/result.h"
#include "random/random_editor.h"
#include "settings/app_settings.h"

namespace bw {

// Per process, never saved.
struct PanelState {
  // The last audible volume level in twentieths (1..20), so turning the sound on restores it.
  uint8_t remembered_volume_step = 0;
};

// What the commands reach besides the settings.
class PanelServices {
 public:
  virtual ~PanelServices() = default;
  virtual void play_sound(const std::string& sound, float gain, float speed) = 0;
  // Writes or removes the autostart entry.
  virtual Result<void> set_launch_at_login(bool on) = 0;
  // The "apps" array of the running applications.
  virtual nlohmann::json running_apps(bool mark_frontmost) = 0;
  virtual void open_startup_settings() = 0;
  // The desktop's own look, for the "system" appearance.
  virtual bool desktop_prefers_dark() = 0;
  // The updater's own operations, with the same effect as its page commands.
  virtual void check_or_install_update() = 0;
  virtual void set_update_track(bool fast) = 0;
  // The usage statistics setting changed: the counts and their upload follow it.
  virtual void usage_stats_changed(bool) {}
};

// What follows a command, carried out in this order: the watcher's copy of the settings, the
// posts, the commit, the broadcast, the preview stage's preparation, then a test close or a
// preview.
struct PanelReplies : PageReplies {
  bool update_watcher = false;
  bool show_stage = false;
  bool play_test = false;
  std::optional<VariantPreview> preview;
};

// False when the type names none of the panel's commands (letter case counts); then nothing
// happened. A known command is handled even when a required field is missing.
bool handle_panel_action(PanelState& state, AppSettings& settings, PanelServices& services,
                         const PageMessage& message, PanelReplies& out);

// The level of a volume: clamp(v, 0, 1) x 20 to the nearest integer, halves away from zero.
uint8_t volume_level(double volume);

// Removes every entry equal to `exe` byte for byte, keeping the others' order.
void remove_exe_from_list(std::vector<std::string>& list, std::string_view exe);

}  // namespace bw
