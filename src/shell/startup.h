#pragma once
// Start-up, main loop and shutdown in their fixed order, over the platform and the seams of the
// other subsystems, so that the order can be checked with fakes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "shell/launch_options.h"
#include "shell/main_loop.h"
#include "shell/shell_services.h"

namespace bw {

// What start-up and shutdown need of the operating system.
class ShellPlatform {
 public:
  virtual ~ShellPlatform() = default;
  // The X connection and GTK; an error when there is no display.
  virtual Result<void> connect_display() = 0;
  virtual Result<bool> acquire_single_instance(bool relaunch) = 0;
  virtual void release_single_instance() = 0;
  virtual std::optional<std::filesystem::path> executable_path() = 0;
  // Creates the tray host window and lends it to the context.
  virtual Result<void> create_host_window(LoopContext& ctx) = 0;
  virtual void destroy_host_window(LoopContext& ctx) = 0;
  virtual Result<void> install_window_events() = 0;
  virtual void remove_window_events() = 0;
  virtual LoopPlatform& loop() = 0;
  virtual void print_out(const std::string& text) = 0;
  virtual void print_err(const std::string& text) = 0;
  virtual uint64_t now_utc_ms() = 0;
};

inline constexpr const char* ALREADY_RUNNING_LINE = "Brindlewick 已在后台运行，跳过重复启动。\n";

// The whole run; returns the exit code.
int run_shell(LaunchOptions options, ShellServices& services, ShellPlatform& platform);

// Start-up's bookkeeping of `last_seen_app_version`.
void note_app_version(LoopContext& ctx, ShellServices& services);

}  // namespace bw
