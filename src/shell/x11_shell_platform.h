#pragma once
// The shell's platform on an X11 desktop: xcb for the host window and window events, GTK's
// GLib main context for the tray and the pages, flock for the single instance.

#include <memory>

#include "shell/startup.h"
#include "shell/x11_display.h"
#include "shell/x11_host_window.h"

namespace bw {

class X11ShellPlatform : public ShellPlatform, public LoopPlatform {
 public:
  explicit X11ShellPlatform(WatcherSeam& watcher) : watcher_(watcher) {}

  Result<void> connect_display() override;
  Result<bool> acquire_single_instance(bool relaunch) override;
  void release_single_instance() override;
  std::optional<std::filesystem::path> executable_path() override;
  Result<void> create_host_window(LoopContext& ctx) override;
  void destroy_host_window(LoopContext& ctx) override;
  Result<void> install_window_events() override;
  void remove_window_events() override;
  LoopPlatform& loop() override { return *this; }
  void print_out(const std::string& text) override;
  void print_err(const std::string& text) override;
  uint64_t now_utc_ms() override;

  bool pump(const std::function<void(uint32_t, CodeSource)>& on_code) override;
  void sleep_turn() override;

  const X11Display* display() const { return display_.get(); }

 private:
  WatcherSeam& watcher_;
  std::unique_ptr<X11Display> display_;
  std::unique_ptr<HostWindow> host_;
};

}  // namespace bw
