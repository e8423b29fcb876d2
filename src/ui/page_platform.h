#pragma once
// What the page host needs of the window system and the web engine. The WebKitGTK implementation
// lives in webview_host.cpp; tests drive the host with a recording fake.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/picture.h"
#include "base/result.h"
#include "ui/page_table.h"

namespace bw {

// With BW_PAGE_TIMES set, each step of a page's opening goes to standard error as
// "页面计时 <steady clock ms> <step>", so a benchmark can say where the time went.
inline bool page_times_wanted() {
  static const bool on = std::getenv("BW_PAGE_TIMES") != nullptr;
  return on;
}

inline void note_page_step(std::string_view step) {
  if (!page_times_wanted()) return;
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  std::fprintf(stderr, "页面计时 %.1f %.*s\n", ms, int(step.size()), step.data());
}

// A page window as the platform knows it; never reused within a process.
using PageWindowId = uint64_t;

inline constexpr int KEEP_ALIVE_TIMER = 1;
inline constexpr int REGION_TIMER = 2;
// Shows a tray panel whose page never reported a frame at its window's size.
inline constexpr int PAINT_TIMER = 3;

// One entry of a file dialog's type menu: its label and the name patterns it shows.
struct FileDialogType {
  std::string name;                   // "JSON File"
  std::vector<std::string> patterns;  // {"*.json"}
};

// The desktop's file save dialog: one file type (more after it when given), the name it
// proposes, and a confirmation before an existing file is replaced.
struct SaveDialogRequest {
  std::string title;
  std::string file_type_name;  // "GIF Image"
  std::string pattern;         // "*.gif"
  std::string file_name;       // the proposed name
  std::vector<FileDialogType> more_types;
};

// The desktop's file open dialog: an existing local file of the given types.
struct OpenDialogRequest {
  std::string title;
  std::vector<FileDialogType> types;
};

// What the platform reports back, always on the main thread.
class PagePlatformSink {
 public:
  virtual ~PagePlatformSink() = default;
  // The JSON text a page posted to its message handler.
  virtual void on_page_message(PageWindowId id, std::string json) = 0;
  virtual void on_deactivated(PageWindowId id) = 0;
  // The window manager's close button (or Alt+F4).
  virtual void on_close_request(PageWindowId id) = 0;
  virtual void on_size_changed(PageWindowId id, bool maximized) = 0;
  // The page's web process died or the web view could not be made.
  virtual void on_web_failed(PageWindowId id) = 0;
  virtual void on_timer(PageWindowId id, int timer) = 0;
  // The desktop's scale changed; the web view already follows it.
  virtual void on_scale_changed(PageWindowId id) = 0;
};

// Every operation is pure: a platform that stands in front of another (the module's loader)
// cannot miss one and answer with a default of its own.
class PagePlatform {
 public:
  virtual ~PagePlatform() = default;
  virtual void set_sink(PagePlatformSink* sink) = 0;

  // Creates the hidden window of `page` with its client area at `client` (screen pixels) and a
  // web view navigating to `url`. `scale` is the monitor's DIP scale.
  virtual Result<PageWindowId> create_window(const PageDescriptor& page, const ScreenRect& client,
                                             double scale, bool dark, const std::string& url) = 0;
  virtual void destroy_window(PageWindowId id) = 0;
  // No page window is left: the shared web context goes, the next window makes a new one.
  virtual void release_environment() = 0;

  virtual void show(PageWindowId id, bool activate, bool topmost) = 0;
  // Hidden at once to the eye and to is_visible; the tray panel's window may stay mapped, unseen,
  // until its page has drawn its next frame, so that the page's state when hidden is what a
  // later show brings up.
  virtual void hide(PageWindowId id) = 0;
  // Maps a hidden window where it will show, unseen and letting clicks through, so that its
  // page draws its frames again (where draws_unseen); show() then brings it up.
  virtual void show_unseen(PageWindowId id) = 0;
  // A tray popup that waits for its page to draw before it shows: a click outside it meanwhile
  // is reported as its deactivation, as one is while it shows. Off once it shows or is hidden.
  virtual void set_opening(PageWindowId id, bool opening) = 0;
  virtual bool is_visible(PageWindowId id) = 0;
  virtual bool is_maximized(PageWindowId id) = 0;
  // Iconified (a minimized window still counts as visible).
  virtual bool is_minimized(PageWindowId id) = 0;
  virtual void set_topmost(PageWindowId id, bool on) = 0;
  virtual void minimize(PageWindowId id) = 0;
  virtual void set_maximized(PageWindowId id, bool on) = 0;
  virtual void begin_drag(PageWindowId id) = 0;
  virtual void set_title(PageWindowId id, const std::string& title) = 0;
  // Background of the web view and the title bar's theme.
  virtual void set_dark(PageWindowId id, PageKind kind, bool dark) = 0;
  virtual void focus_page(PageWindowId id) = 0;

  // Client area and outer frame in screen pixels.
  virtual ScreenRect client_rect(PageWindowId id) = 0;
  virtual ScreenRect frame_rect(PageWindowId id) = 0;
  // Moves and sizes so that the client area becomes `client`; `min` is the smallest client size.
  virtual void set_client_rect(PageWindowId id, const ScreenRect& client) = 0;
  // The window's visible and clickable shape, in window coordinates; false when it failed.
  virtual bool set_region(PageWindowId id, const ScreenRect& region) = 0;
  // The X id of the window the page lives in (its client window, not the window manager's
  // frame); 0 when it has none.
  virtual uint64_t native_window(PageWindowId id) = 0;
  // Only where the window takes clicks, in window coordinates; the visible shape stays. Clicks
  // anywhere else reach the windows below; an empty rectangle lets all of them through.
  virtual bool set_input_region(PageWindowId id, const ScreenRect& region) = 0;

  virtual MonitorArea monitor_for_rect(const ScreenRect& rect) = 0;
  virtual MonitorArea monitor_for_window(PageWindowId id) = 0;
  virtual MonitorArea monitor_at_pointer() = 0;

  // Delivers one message (JSON text of an object) to the page's script.
  virtual void post_json(PageWindowId id, const std::string& json) = 0;
  // Runs a script in the page; a hook for tests and development only.
  virtual void run_script(PageWindowId id, const std::string& script) = 0;

  virtual void start_timer(PageWindowId id, int timer, uint32_t ms) = 0;
  virtual void kill_timer(PageWindowId id, int timer) = 0;
  virtual std::chrono::steady_clock::time_point now() = 0;
  // Asks for a file to save to, modally over `owner` when it is given; none when the user
  // cancels or the dialog cannot be shown. Only local files are offered.
  virtual std::optional<std::string> choose_save_path(std::optional<PageWindowId> owner,
                                                      const SaveDialogRequest& request) = 0;
  // Asks whether to replace the existing file at `path`, modally over `owner` when it is given;
  // false when the user declines or the question cannot be asked.
  virtual bool confirm_replace(std::optional<PageWindowId> owner, const std::string& path) = 0;
  // Asks for an existing file to open, the same way.
  virtual std::optional<std::string> choose_open_path(std::optional<PageWindowId> owner,
                                                      const OpenDialogRequest& request) = 0;
  // The program draws on a software rasteriser: the web views then draw without the engine's
  // GPU compositing, which such a device only slows down. Asked before the first window.
  virtual void set_software_rendering(bool on) = 0;
  // Whether a window made hidden draws its page's frames before it is shown; if not, a waiting
  // page is shown once laid out and draws when shown.
  virtual bool draws_unseen() = 0;
  // What a see-through page's window shows beneath the page where no compositing manager can
  // show the desktop through it: `picture` (opaque, its top-left corner at `at` on the screen)
  // under black at `dim` (0 clear .. 255 black), instead of the page's colour. Null: the page's
  // colour again. Windows a compositing manager shows see-through ignore it.
  virtual void set_backdrop(PageWindowId id, std::shared_ptr<const BgraPicture> picture,
                            ScreenPoint at) = 0;
  virtual void set_backdrop_dim(PageWindowId id, uint8_t dim) = 0;
  // Waits until the display has done what was asked of the windows so far: another connection
  // reading the screen then sees it.
  virtual void flush() = 0;
};

}  // namespace bw
