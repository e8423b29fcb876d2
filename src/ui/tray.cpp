#include "ui/tray.h"

#include <unistd.h>

#include <chrono>
#include <system_error>
#include <utility>

#include "base/file_change.h"
#include "base/l10n.h"
#include "base/text.h"
#include "render/png.h"
#include "settings/dev_log.h"
#include "settings/program_file.h"
#include "ui/tray_icon.h"

namespace bw {

std::vector<TrayMenuItem> tray_menu_items(bool enabled, std::string_view language) {
  return {
      {MENU_ID_SETTINGS, translate(language, "Settings…")},
      {MENU_ID_TOGGLE_PAUSE,
       translate(language, enabled ? "Pause Close Animations" : "Resume Close Animations")},
      {0, ""},
      {MENU_ID_QUIT, translate(language, "Quit Brindlewick")},
  };
}

std::string tray_tooltip_text(bool enabled, std::string_view language, std::string_view label) {
  // The fixed "Brindlewick · " is the program's name and stays untranslated.
  std::string tip =
      enabled ? "Brindlewick · " + std::string(label) : translate(language, "Brindlewick (Paused)");
  return cut_utf16(tip, TRAY_TOOLTIP_MAX_UNITS);
}

bool tray_hover_due(uint64_t now_ms, uint64_t& last_ms) {
  const uint64_t since = now_ms > last_ms ? now_ms - last_ms : 0;
  if (since < TRAY_HOVER_MIN_GAP_MS) return false;
  last_ms = now_ms;
  return true;
}

uint64_t wall_clock_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

std::string tray_icon_file_name(bool dark_panel, bool paused, int size) {
  return std::string("tray-") + (dark_panel ? "dark" : "light") + "-" +
         (paused ? "paused" : "active") + "-" + std::to_string(size) + ".png";
}

Result<void> write_tray_icon_png(const std::filesystem::path& path, int size, bool paused,
                                 bool dark_panel) {
  const TrayIconImage image = draw_tray_icon(size, paused, dark_panel);
  std::vector<uint8_t> bgra(static_cast<size_t>(image.size) * image.size * 4);
  for (size_t i = 0; i < image.pixels.size() && i * 4 < bgra.size(); ++i) {
    const uint32_t p = image.pixels[i];
    bgra[i * 4 + 0] = static_cast<uint8_t>(p);
    bgra[i * 4 + 1] = static_cast<uint8_t>(p >> 8);
    bgra[i * 4 + 2] = static_cast<uint8_t>(p >> 16);
    bgra[i * 4 + 3] = static_cast<uint8_t>(p >> 24);
  }

  // The icons' folder is the program's own, below a folder taken as given (the cache folder):
  // neither it nor the file is reached through a link, and the temporary file is made
  // exclusively under a name of this write.
  const std::filesystem::path dir = path.parent_path();
  const InFolder file{dir.parent_path(), dir.filename() / path.filename()};
  if (auto folder = make_folders({file.folder, dir.filename()}); !folder) {
    return Err("写入托盘图标失败: 无法创建文件夹 " + dir.string() + ": " + folder.error());
  }
  const uint32_t side = static_cast<uint32_t>(image.size);
  const Result<std::string> png = encode_png(side, side, bgra, TRAY_ICON_MARK);
  if (!png) return Err("写入托盘图标失败: " + png.error());
  // Anything but an icon of the program at its name is set aside, and the tray still gets its icon.
  auto saved = write_file_setting_aside(file, *png, TRAY_ICON_ROW.proof(),
                                        std::chrono::system_clock::now(), 0644, MissingFolders::Fail);
  if (!saved) return Err("写入托盘图标失败: " + saved.error());
  if (*saved) say_set_aside("不是本程序的托盘图标已另存为 " + (*saved)->string());
  return {};
}

// An icon is ours when it carries the mark every icon of the program is written with, whole: a
// start of one (the mark comes before the pixels) is not.
bool tray_icon_reads_as_ours(std::string_view bytes) {
  constexpr std::string_view PNG_END("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  return png_carries_mark(bytes, TRAY_ICON_MARK) && bytes.ends_with(PNG_END);
}

// The program's own tray pictures are a few KiB at the largest panel size.
constexpr ProgramFile TRAY_ICON_ROW{.folder = ProgramFolder::Cache,
                                    .place = "tray/*.png",
                                    .reads_as_ours = tray_icon_reads_as_ours,
                                    .limit = 1u << 20,
                                    .writer = "the tray's icons",
                                    .cleaned_at_start = true,
                                    .wiped = true,
                                    .at_start = AtStart::Remade};

Result<void> build_tray_icon(TrayHost& host) {
  const int panel = host.backend ? host.backend->panel_icon_size() : 0;
  const int size = tray_icon_size(panel > 0 ? panel : small_icon_metric_for_dpi(host.dpi));
  const std::string name = tray_icon_file_name(host.dark_panel, host.paused, size);
  std::filesystem::path path = host.icon_dir / name;
  if (auto written = write_tray_icon_png(path, size, host.paused, host.dark_panel); !written) {
    if (host.fallback_icon_dir.empty()) return written;
    path = host.fallback_icon_dir / name;
    auto second = write_tray_icon_png(path, size, host.paused, host.dark_panel);
    if (!second) return Err(written.error() + "；" + second.error());
    host.icon_dir = std::exchange(host.fallback_icon_dir, {});
  }
  host.icon_path = path;
  if (host.backend) host.backend->set_icon(path, size);
  return {};
}

void handle_tray_input(TrayHost& host, TrayInput input, uint32_t menu_id, uint64_t now_ms) {
  auto post = [&](uint32_t code) {
    if (host.sink.post) host.sink.post(code);
  };
  switch (input) {
    case TrayInput::LeftClick:
      post(TRAY_LEFT_CLICK);
      break;
    case TrayInput::RightClick:
      post(TRAY_RIGHT_CLICK);
      break;
    case TrayInput::Hover:
      if (tray_hover_due(now_ms, host.last_tray_hover_ms)) post(TRAY_HOVER);
      break;
    case TrayInput::Changed:
      post(TRAY_REFRESH);
      break;
    case TrayInput::MenuItem:
      if (host.sink.menu_chosen) host.sink.menu_chosen(menu_id);
      break;
  }
}

Result<std::unique_ptr<TrayHost>> create_tray_host(const TrayHostConfig& config,
                                                   const TrayBackendFactory& factory) {
  auto host = std::make_unique<TrayHost>();
  host->sink = config.sink;
  host->icon_dir = config.icon_dir;
  host->fallback_icon_dir = config.fallback_icon_dir;
  host->dark_panel = config.dark_panel;
  host->dpi = config.dpi;

  // The backend's input reaches the host through this pointer; the host never moves (heap).
  TrayHost* self = host.get();
  auto backend = factory([self](TrayInput input, uint32_t menu_id) {
    handle_tray_input(*self, input, menu_id, wall_clock_ms());
  });
  if (!backend) return Err(backend.error());
  host->backend = std::move(backend.value());

  if (auto built = build_tray_icon(*host); !built) return Err(built.error());
  host->backend->set_tooltip("Brindlewick");
  host->backend->set_menu(tray_menu_items(config.enabled, config.language));
  return host;
}

Result<void> refresh_tray_icon(TrayHost& host, bool dark_panel, int dpi) {
  const bool old_dark = host.dark_panel;
  const int old_dpi = host.dpi;
  host.dark_panel = dark_panel;
  host.dpi = dpi;
  auto built = build_tray_icon(host);
  if (!built) {
    host.dark_panel = old_dark;
    host.dpi = old_dpi;
  }
  return built;
}

void update_tray_tooltip(TrayHost& host, bool enabled, std::string_view language,
                         std::string_view label) {
  if (enabled == host.paused) {
    host.paused = !enabled;
    // A failed redraw keeps the old picture; the next refresh tries again.
    (void)build_tray_icon(host);
  }
  if (host.backend) host.backend->set_tooltip(tray_tooltip_text(enabled, language, label));
}

void refresh_tray(TrayHost& host, bool enabled, std::string_view language,
                  std::string_view effect_title) {
  update_tray_tooltip(host, enabled, language, translate(language, effect_title));
  // Desktops that open the menu themselves read the captions as they stand.
  if (host.backend) host.backend->set_menu(tray_menu_items(enabled, language));
}

void show_tray_menu(TrayHost& host, bool enabled, std::string_view language) {
  if (!host.backend) return;
  host.backend->set_menu(tray_menu_items(enabled, language));
  host.backend->popup_menu();
}

std::optional<TrayIconRect> tray_icon_anchor(const TrayHost& host) {
  if (!host.backend) return std::nullopt;
  auto rect = host.backend->icon_rect();
  if (rect && rect->width > 0 && rect->height > 0) return rect;
  return std::nullopt;
}

}  // namespace bw
