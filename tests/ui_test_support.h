#pragma once
// A page platform that keeps its windows in memory and records what the host asked of it.

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ui/page_platform.h"
#include "ui/shared_buffer.h"

namespace bw::test {

struct FakeWindow {
  std::string label;  // from the url's win parameter, for readable assertions
  std::string url;
  bool visible = false;
  bool unseen = false;  // mapped to draw, not yet shown
  bool opening = false;  // a click outside counts as its deactivation before it shows
  bool maximized = false;
  bool minimized = false;
  bool topmost = false;
  bool dark = false;
  std::string title = "Brindlewick";
  ScreenRect client;
  std::optional<ScreenRect> region;
  std::optional<ScreenRect> input_region;
  std::vector<std::string> posted;
  // What the window draws under a see-through page: its picture and where it stands, its dim.
  std::shared_ptr<const BgraPicture> backdrop;
  ScreenPoint backdrop_at;
  uint8_t backdrop_dim = 0;
};

class FakePagePlatform : public PagePlatform, public SharedBufferCarrier {
 public:
  static constexpr uint64_t NATIVE_BASE = 0x4000000;
  MonitorArea monitor{{0, 0, 1920, 1040}, 1.0};
  std::chrono::steady_clock::time_point clock{std::chrono::seconds(1000)};
  std::map<PageWindowId, FakeWindow> windows;
  std::map<std::pair<PageWindowId, int>, uint32_t> timers;
  PagePlatformSink* sink = nullptr;
  int frame_top = 0;  // a title bar above the client area of decorated windows
  bool released = false;
  PageWindowId next = 0;
  std::optional<Err> create_error;  // every window creation fails with it
  // Hidden windows draw their pages' frames (a compositing manager runs): pages wait for their
  // first frame before they are shown. Without, a page shows as soon as it is laid out.
  bool compositor = false;
  // The save dialog: what it was asked (owner window and request) and what the user answers
  // (none: cancelled).
  std::vector<std::pair<std::optional<PageWindowId>, SaveDialogRequest>> save_dialogs;
  std::optional<std::string> save_answer;
  // The question before a file the dialog did not name is replaced: the paths asked about, and
  // the answer.
  std::vector<std::string> replace_questions;
  bool replace_answer = false;
  std::vector<std::pair<std::optional<PageWindowId>, OpenDialogRequest>> open_dialogs;
  std::optional<std::string> open_answer;
  // Shared buffers, only where a test turns them on; lent buffers arrive among `posted`.
  bool carries_buffers = false;
  bool buffer_posts_fail = false;
  int flushes = 0;
  SharedBufferTable buffers{[this](PageWindowId id, const std::string& json) {
    if (!windows.count(id) || buffer_posts_fail) return false;
    windows.at(id).posted.push_back(json);
    return true;
  }};

  void set_sink(PagePlatformSink* s) override { sink = s; }
  void set_software_rendering(bool on) override { software_rendering = on; }
  std::optional<bool> software_rendering;  // what the program told, before any window
  Result<PageWindowId> create_window(const PageDescriptor& page, const ScreenRect& client, double,
                                     bool dark, const std::string& url) override {
    if (create_error) return *create_error;
    FakeWindow w;
    w.label = std::string(page.name);
    w.url = url;
    w.client = client;
    w.dark = dark;
    w.topmost = page.topmost;
    windows[++next] = w;
    released = false;
    return next;
  }
  void destroy_window(PageWindowId id) override { windows.erase(id); }
  void release_environment() override { released = true; }
  void show(PageWindowId id, bool, bool topmost) override {
    auto& w = windows.at(id);
    w.visible = true;
    w.unseen = false;
    w.minimized = false;
    if (topmost) w.topmost = true;
  }
  void hide(PageWindowId id) override { windows.at(id).visible = false; }
  void show_unseen(PageWindowId id) override { windows.at(id).unseen = true; }
  void set_opening(PageWindowId id, bool opening) override { windows.at(id).opening = opening; }
  bool is_visible(PageWindowId id) override { return windows.count(id) && windows.at(id).visible; }
  bool is_maximized(PageWindowId id) override { return windows.at(id).maximized; }
  bool is_minimized(PageWindowId id) override {
    return windows.count(id) && windows.at(id).minimized;
  }
  void set_topmost(PageWindowId id, bool on) override { windows.at(id).topmost = on; }
  void minimize(PageWindowId id) override { windows.at(id).minimized = true; }
  void set_maximized(PageWindowId id, bool on) override { windows.at(id).maximized = on; }
  void begin_drag(PageWindowId) override {}
  void set_title(PageWindowId id, const std::string& t) override { windows.at(id).title = t; }
  void set_dark(PageWindowId id, PageKind, bool dark) override { windows.at(id).dark = dark; }
  void focus_page(PageWindowId) override {}
  ScreenRect client_rect(PageWindowId id) override { return windows.at(id).client; }
  ScreenRect frame_rect(PageWindowId id) override {
    ScreenRect r = windows.at(id).client;
    r.top -= frame_top;
    return r;
  }
  void set_client_rect(PageWindowId id, const ScreenRect& c) override { windows.at(id).client = c; }
  bool set_region(PageWindowId id, const ScreenRect& r) override {
    windows.at(id).region = r;
    return true;
  }
  // Every window's X id is its id with a high bit, so that the two are never confused.
  uint64_t native_window(PageWindowId id) override {
    return windows.count(id) ? NATIVE_BASE + id : 0;
  }
  bool set_input_region(PageWindowId id, const ScreenRect& r) override {
    windows.at(id).input_region = r;
    return true;
  }
  MonitorArea monitor_for_rect(const ScreenRect&) override { return monitor; }
  MonitorArea monitor_for_window(PageWindowId) override { return monitor; }
  MonitorArea monitor_at_pointer() override { return monitor; }
  void post_json(PageWindowId id, const std::string& json) override {
    windows.at(id).posted.push_back(json);
  }
  void run_script(PageWindowId, const std::string&) override {}
  void start_timer(PageWindowId id, int timer, uint32_t ms) override { timers[{id, timer}] = ms; }
  void kill_timer(PageWindowId id, int timer) override { timers.erase({id, timer}); }
  std::chrono::steady_clock::time_point now() override { return clock; }
  bool draws_unseen() override { return compositor; }
  void set_backdrop(PageWindowId id, std::shared_ptr<const BgraPicture> picture,
                    ScreenPoint at) override {
    windows.at(id).backdrop = std::move(picture);
    windows.at(id).backdrop_at = at;
  }
  void set_backdrop_dim(PageWindowId id, uint8_t dim) override {
    windows.at(id).backdrop_dim = dim;
  }
  void flush() override { ++flushes; }
  std::optional<std::string> choose_save_path(std::optional<PageWindowId> owner,
                                              const SaveDialogRequest& request) override {
    save_dialogs.emplace_back(owner, request);
    return save_answer;
  }
  bool confirm_replace(std::optional<PageWindowId>, const std::string& path) override {
    replace_questions.push_back(path);
    return replace_answer;
  }
  std::optional<std::string> choose_open_path(std::optional<PageWindowId> owner,
                                              const OpenDialogRequest& request) override {
    open_dialogs.emplace_back(owner, request);
    return open_answer;
  }
  SharedBufferTable* shared_buffer_table() override { return carries_buffers ? &buffers : nullptr; }

  // Fires a running timer the way the main context would.
  bool fire(PageWindowId id, int timer) {
    if (!timers.erase({id, timer})) return false;
    sink->on_timer(id, timer);
    return true;
  }
  FakeWindow* by_label(const std::string& label) {
    for (auto& [id, w] : windows) {
      if (w.label == label) return &w;
    }
    return nullptr;
  }
  // The "painted" report of a page that drew a frame at its window's present size.
  nlohmann::json painted(const std::string& label) {
    const ScreenRect c = by_label(label)->client;
    return {{"type", "window"},
            {"op", "painted"},
            {"width", c.width() / monitor.scale},
            {"height", c.height() / monitor.scale}};
  }
  std::optional<uint32_t> timer(PageWindowId id, int t) const {
    auto it = timers.find({id, t});
    if (it == timers.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace bw::test
