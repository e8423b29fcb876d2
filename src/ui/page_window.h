#pragma once
// The main thread's page windows: the list of open windows and the operations that open, show,
// hide, keep alive, destroy and place them, the page messaging over them, and the "window"
// commands the pages send. Other subsystems name a page by its label and never hold a window.

#include <chrono>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/ui_event.h"
#include "settings/enums.h"
#include "ui/page_platform.h"
#include "ui/page_table.h"

namespace bw {

// One open page window.
struct UiWindow {
  std::optional<double> requested_height;  // content height the tray panel last reported (DIP)
  PageLabel label;
  std::string query;
  std::optional<std::string> last_metrics;
  std::optional<std::chrono::steady_clock::time_point> hidden_since;
  const PageDescriptor* descriptor = nullptr;
  PageWindowId hwnd = 0;
  std::optional<ScreenRect> anchor;
  std::optional<ScreenRect> applied_region;
  std::optional<ScreenRect> pending_region;
  std::optional<ScreenRect> placed_rect;
  // Shown once its page reports a frame drawn at the window's size ("painted"): until then the
  // window would show the page's previous frame, or none. Set through
  // PageHost::set_show_when_rendered, which tells the platform of a tray popup's opening.
  bool show_when_rendered = false;
  // The page has reported its size at least once: it has laid itself out.
  bool reported_size = false;
  // The viewport (screen pixels) at which the page last reported a drawn frame.
  std::optional<std::pair<int32_t, int32_t>> painted;
  // Made ahead of use and never shown since: no click has hidden it.
  bool prewarmed = false;
  bool dark = false;
  bool intercept_close = false;
  bool topmost = false;
};

class PageHost : public PagePlatformSink {
 public:
  explicit PageHost(std::unique_ptr<PagePlatform> platform);
  ~PageHost() override;
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  PagePlatform& platform() { return *platform_; }

  // --- page messaging ---
  // Installs the main thread's sender; returns the previous one.
  UiEventSender set_ui_event_sender(UiEventSender sender);
  const UiEventSender& ui_event_sender() const { return sender_; }
  // Queues (label, {"type": event}) for the dispatcher when a sender is installed.
  void emit_window_event(std::string_view label, std::string_view event);
  void post_json_to_window(std::string_view label, const std::string& json);
  // Every visible page with a web view except the preview stage, in list order.
  void broadcast_to_windows(const std::string& json);
  void post_window_params(std::string_view label, std::string_view query);
  // Whether a page other than the preview stage is visible (a state broadcast has a reader).
  bool any_broadcast_reader();

  // --- page windows ---
  Result<void> open_or_show_window(std::string_view label, std::string_view query, bool dark);
  Result<void> open_window_anchored(std::string_view label, std::string_view query, bool dark,
                                    std::string_view panel_label = "panel");
  Result<void> open_window_intercept_close(std::string_view label, bool dark);
  Result<void> create_ui_window(const PageDescriptor& page, std::string_view query, bool dark,
                                bool show, const std::optional<ScreenRect>& anchor);
  void show_window(std::string_view label, bool topmost);
  // Shows an open window once its page has drawn (see show_when_rendered).
  void show_drawn(std::string_view label);
  void show_window_no_activate(std::string_view label, bool activate);
  void hide_window(std::string_view label);
  void destroy_window(std::string_view label);
  // Makes the window ahead of use, unseen; `anchor` is what it will be opened beside.
  void prewarm_window(std::string_view label, bool dark,
                      const std::optional<ScreenRect>& anchor = std::nullopt);
  void close_all_windows();
  Result<void> toggle_panel(const std::optional<ScreenRect>& anchor, bool dark);
  void place_panel(std::string_view label, bool immediate);
  std::optional<PageWindowId> find_window(std::string_view label) const;
  std::optional<std::pair<PageWindowId, std::optional<ScreenRect>>> find_page_window(
      std::string_view label) const;
  bool is_window_visible(std::string_view label);
  void set_window_topmost(std::string_view label, bool on);
  void move_window_by(std::string_view label, int32_t x, int32_t y);
  // Where the window takes clicks (window coordinates); an empty rectangle: nowhere.
  void set_window_input_region(std::string_view label, const ScreenRect& region);
  void set_window_dark_flag(std::string_view label, bool dark);
  // The system close of a page window: a close request for the dispatcher, or a hide.
  void request_window_close(std::string_view label);
  // A page's "ready": its script now listens, so the tray panel gets its metrics before it
  // first renders.
  void page_ready(std::string_view label);
  // A page's "window" message.
  void handle_window_command(std::string_view label, std::string_view op,
                             const nlohmann::json& message);

  const std::vector<std::unique_ptr<UiWindow>>& windows() const { return windows_; }
  const UiWindow* record(std::string_view label) const;

  // --- platform reports ---
  void on_page_message(PageWindowId id, std::string json) override;
  void on_deactivated(PageWindowId id) override;
  void on_close_request(PageWindowId id) override;
  void on_size_changed(PageWindowId id, bool maximized) override;
  void on_web_failed(PageWindowId id) override;
  void on_timer(PageWindowId id, int timer) override;
  void on_scale_changed(PageWindowId id) override;

 private:
  UiWindow* find(std::string_view label);
  UiWindow* find_by_id(PageWindowId id);
  void apply_window_region(std::string_view label, const ScreenRect& region);
  void resize_page(UiWindow& w, const nlohmann::json& message);
  // The viewport of a "painted" report in screen pixels.
  std::optional<std::pair<int32_t, int32_t>> painted_size(const UiWindow& w,
                                                          const nlohmann::json& message);
  // Shows a window waiting for its page once the page last drew at the window's size.
  void show_if_painted(std::string_view label);
  void set_show_when_rendered(UiWindow& w, bool on);

  std::unique_ptr<PagePlatform> platform_;
  UiEventSender sender_;
  std::vector<std::unique_ptr<UiWindow>> windows_;
};

}  // namespace bw
