#pragma once
// A window system made of a table, for the watcher and sweep tests.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "overlay/window_system.h"

namespace bw {

struct FakeWindow {
  bool candidate = true;
  WindowStanding left_out = WindowStanding::Unseen;  // the standing of a window that is no candidate
  WindowRect frame{100, 100, 900, 700};
  std::optional<WindowRect> outer;  // the frame when unset
  bool gone = false;                // every rectangle query fails
  bool full_screen = false;
  double scale = 1.0;
  bool minimized = false;
  bool cloaked = false;
  bool topmost = false;
  uint32_t pid = 4242;
  std::string exe = "editor";
  std::string title = "Notes";
  std::string class_name = "Editor";
  std::optional<BgraPicture> picture;
};

class FakeWindowSystem : public WindowSystem {
 public:
  std::map<WindowHandle, FakeWindow> windows;
  std::vector<WindowHandle> stacking;  // top-most first
  std::optional<CursorPos> cursor = CursorPos{500, 400};
  uint32_t clock_ms = 0;
  bool busy = false;
  int captures = 0;

  FakeWindow& add(WindowHandle w, FakeWindow win = {}) {
    windows[w] = std::move(win);
    stacking.push_back(w);
    return windows[w];
  }

  WindowStanding window_standing(WindowHandle w) override {
    auto* f = find(w);
    if (!f) return WindowStanding::Unseen;
    return f->candidate ? WindowStanding::Candidate : f->left_out;
  }
  std::optional<WindowRect> window_frame_rect(WindowHandle w) override {
    auto* f = find(w);
    if (!f || f->gone) return std::nullopt;
    return f->frame;
  }
  std::optional<WindowRect> window_outer_rect(WindowHandle w) override {
    auto* f = find(w);
    if (!f || f->gone) return std::nullopt;
    return f->outer.value_or(f->frame);
  }
  bool is_full_screen_window(WindowHandle w, WindowRect, std::string_view) override {
    auto* f = find(w);
    return f && f->full_screen;
  }
  double monitor_scale(WindowRect rect) override {
    for (auto& [h, f] : windows) {
      if (f.frame == rect) return f.scale;
    }
    return 1.0;
  }
  bool is_minimized(WindowHandle w) override {
    auto* f = find(w);
    return f && f->minimized;
  }
  bool is_cloaked(WindowHandle w) override {
    auto* f = find(w);
    return f && f->cloaked;
  }
  bool is_topmost(WindowHandle w) override {
    auto* f = find(w);
    return f && f->topmost;
  }
  uint32_t window_pid(WindowHandle w) override {
    auto* f = find(w);
    return f ? f->pid : 0;
  }
  std::string exe_name_for_pid(uint32_t pid) override {
    for (auto& [h, f] : windows) {
      if (f.pid == pid) return f.exe;
    }
    return {};
  }
  std::string window_title(WindowHandle w) override {
    auto* f = find(w);
    return f ? f->title : std::string();
  }
  std::string window_class_name(WindowHandle w) override {
    auto* f = find(w);
    return f ? f->class_name : std::string();
  }
  std::vector<WindowHandle> client_windows() override { return stacking; }
  std::optional<CursorPos> cursor_position() override { return cursor; }
  uint32_t event_clock_ms() override { return clock_ms; }
  bool full_screen_busy() override { return busy; }
  std::optional<BgraPicture> capture_window(WindowHandle w) override {
    ++captures;
    auto* f = find(w);
    if (!f) return std::nullopt;
    return f->picture;
  }

 private:
  FakeWindow* find(WindowHandle w) {
    auto it = windows.find(w);
    return it == windows.end() ? nullptr : &it->second;
  }
};

// A picture of w x h pixels, every pixel the given colour (B, G, R), alpha 0.
inline BgraPicture solid_picture(uint32_t w, uint32_t h, uint8_t b, uint8_t g, uint8_t r) {
  BgraPicture p;
  p.width = w;
  p.height = h;
  p.pixels.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < p.pixels.size(); i += 4) {
    p.pixels[i] = b;
    p.pixels[i + 1] = g;
    p.pixels[i + 2] = r;
    p.pixels[i + 3] = 0;
  }
  return p;
}

}  // namespace bw
