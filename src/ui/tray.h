#pragma once
// The notification-area icon: its picture, tooltip and three-item menu, and the codes it hands
// the main loop. The icon itself is shown by a TrayBackend; tray_indicator.h has the desktop's
// (a StatusNotifierItem, or an XEmbed icon where no StatusNotifierWatcher runs).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "ui/app_command.h"

namespace bw {

// Longest tooltip, in UTF-16 units, as the notification area has always allowed.
inline constexpr size_t TRAY_TOOLTIP_MAX_UNITS = 127;
// Hovers closer together than this are not passed on.
inline constexpr uint64_t TRAY_HOVER_MIN_GAP_MS = 1501;

// One menu entry; id 0 is a separator.
struct TrayMenuItem {
  uint32_t id = 0;
  std::string caption;
  bool operator==(const TrayMenuItem&) const = default;
};

// Settings…, Pause/Resume Close Animations, a separator, Quit Brindlewick, translated.
std::vector<TrayMenuItem> tray_menu_items(bool enabled, std::string_view language);

// "Brindlewick · <label>" while enabled, else "Brindlewick (Paused)" translated; at most 127
// UTF-16 units, cut on a code-point boundary.
std::string tray_tooltip_text(bool enabled, std::string_view language, std::string_view label);

// The rate limit on hovers: true (and `last_ms` := now) when at least 1501 ms have passed.
bool tray_hover_due(uint64_t now_ms, uint64_t& last_ms);

// Wall-clock milliseconds since 1970 (0 before it).
uint64_t wall_clock_ms();

// What the desktop reports about the icon.
enum class TrayInput : uint8_t {
  LeftClick,   // activated
  RightClick,  // the backend wants its menu shown (XEmbed)
  Hover,       // pointer over the icon
  Changed,     // panel size, theme, scale or a new notification host: redraw
  MenuItem,    // a menu item was chosen; the id comes with it
};

struct TrayIconRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// Where the icon is shown. The implementation reports input through the handler it was
// created with; every call happens on the main thread.
class TrayBackend {
 public:
  virtual ~TrayBackend() = default;
  // Shows the PNG at `path`, drawn `size` pixels square.
  virtual void set_icon(const std::filesystem::path& path, int size) = 0;
  virtual void set_tooltip(const std::string& text) = 0;
  virtual void set_menu(const std::vector<TrayMenuItem>& items) = 0;
  // Opens the menu at the pointer; a no-op where the desktop opens it by itself.
  virtual void popup_menu() = 0;
  // The icon's screen rectangle, where the desktop tells it.
  virtual std::optional<TrayIconRect> icon_rect() const = 0;
  // The pixel size the panel draws the icon at, 0 when it does not say.
  virtual int panel_icon_size() const = 0;
  // While quiet the icon shows no tooltip, and one shown goes at once: the tray panel opened
  // from the icon would lie under it. A no-op where the desktop draws the tooltip itself.
  virtual void set_tooltip_quiet(bool quiet) { (void)quiet; }
};
using TrayInputHandler = std::function<void(TrayInput input, uint32_t menu_id)>;

// The main loop's side. `post` receives TRAY_LEFT_CLICK, TRAY_HOVER, TRAY_RIGHT_CLICK and
// TRAY_REFRESH exactly as the tray-host window would post them; `menu_chosen` receives the
// MENU_ID_* of a chosen item (map it with app_command_for_menu_id). The menu ids are kept
// apart from `post` because a posted 1010 or 1011 must do nothing.
struct TraySink {
  std::function<void(uint32_t code)> post;
  std::function<void(uint32_t menu_id)> menu_chosen;
};

struct TrayHostConfig {
  std::filesystem::path icon_dir;  // where the drawn PNG files go (the cache folder's "tray")
  bool dark_panel = true;          // white icon on dark panels, #1C1C1C on light ones
  int dpi = 96;                    // the display's resolution (Xft.dpi times the scale)
  bool enabled = true;             // the `enabled` setting, for the menu captions
  std::string language = "system";
  TraySink sink;
  // Where the PNG files go when `icon_dir` cannot be written (a read-only or full cache); empty
  // when there is no such place.
  std::filesystem::path fallback_icon_dir;
};

// The icon shown and the state it was drawn for; one per process, owned by the main loop.
struct TrayHost {
  std::unique_ptr<TrayBackend> backend;
  TraySink sink;
  std::filesystem::path icon_dir;
  std::filesystem::path fallback_icon_dir;  // taken over for good once `icon_dir` failed
  std::filesystem::path icon_path;          // the PNG shown
  bool paused = false;                      // the state the icon was drawn for
  bool dark_panel = true;
  int dpi = 96;
  uint64_t last_tray_hover_ms = 0;
};

using TrayBackendFactory =
    std::function<Result<std::unique_ptr<TrayBackend>>(TrayInputHandler handler)>;

// Draws the icon, creates the backend through `factory` and shows the icon (not paused) with
// the tip "Brindlewick" and the menu. Errors: the icon cannot be written, the backend fails.
Result<std::unique_ptr<TrayHost>> create_tray_host(const TrayHostConfig& config,
                                                   const TrayBackendFactory& factory);

// What the tray-host window procedure does with the icon's input.
void handle_tray_input(TrayHost& host, TrayInput input, uint32_t menu_id, uint64_t now_ms);

// Draws the picture for `paused` at the backend's size (else the dpi's) and shows it. A
// failed drawing leaves the old icon and returns the error.
Result<void> build_tray_icon(TrayHost& host);

// After TRAY_REFRESH: the panel's theme and resolution as they are now.
Result<void> refresh_tray_icon(TrayHost& host, bool dark_panel, int dpi);

// Redraws the icon first when `enabled` equals `paused`, then sets the tip.
void update_tray_tooltip(TrayHost& host, bool enabled, std::string_view language,
                         std::string_view label);

// After a settings change: tip (with the effect's title translated as the label), icon and
// menu captions in the settings' language.
void refresh_tray(TrayHost& host, bool enabled, std::string_view language,
                  std::string_view effect_title);

// On TRAY_RIGHT_CLICK: the menu with the captions for the `enabled` setting of this moment.
// The choice arrives later through TraySink::menu_chosen.
void show_tray_menu(TrayHost& host, bool enabled, std::string_view language);

// The icon's screen rectangle for the panel's anchor; none where the desktop does not tell.
std::optional<TrayIconRect> tray_icon_anchor(const TrayHost& host);

// File name of a drawn icon: "tray-<dark|light>-<active|paused>-<size>.png".
std::string tray_icon_file_name(bool dark_panel, bool paused, int size);

// The mark every tray icon file carries in a PNG text chunk: what shows a file at an icon's name
// is the program's.
inline constexpr const char* TRAY_ICON_MARK = "Brindlewick tray icon";
bool tray_icon_reads_as_ours(std::string_view bytes);
// The registry's row of the icons in the cache folder (settings/program_file.h); its limit is
// also the most the panel's loader reads of one.
struct ProgramFile;
extern const ProgramFile TRAY_ICON_ROW;

// Writes the picture as a PNG file (atomically: temporary file, then rename). The file's folder
// is made when missing; it and the file are never reached through a link.
Result<void> write_tray_icon_png(const std::filesystem::path& path, int size, bool paused,
                                 bool dark_panel);

}  // namespace bw
