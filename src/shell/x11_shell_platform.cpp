#include "shell/x11_shell_platform.h"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "shell/app_command.h"
#include "shell/single_instance.h"

namespace bw {
namespace {

// A session that ends (logout, kill) asks for the same orderly quit as the tray menu, so the
// history and the settings are saved.
gboolean on_quit_signal(gpointer) {
  post_app_code(MENU_ID_QUIT);
  return G_SOURCE_CONTINUE;
}

// GLib sources that keep re-arming would otherwise hold the turn forever.
constexpr int MAX_GLIB_DISPATCHES_PER_TURN = 256;

}  // namespace

Result<void> X11ShellPlatform::connect_display() {
  auto display = X11Display::connect();
  if (!display.ok()) return Err(display.error());
  display_ = std::move(*display);
  if (auto gtk = init_gtk(); !gtk.ok()) return Err("无法初始化 GTK：" + gtk.error());
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_quit_signal, nullptr);
  return {};
}

Result<bool> X11ShellPlatform::acquire_single_instance(bool relaunch) {
  return bw::acquire_single_instance(relaunch);
}

void X11ShellPlatform::release_single_instance() { bw::release_single_instance(); }

std::optional<std::filesystem::path> X11ShellPlatform::executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

Result<void> X11ShellPlatform::create_host_window(LoopContext& ctx) {
  auto host = HostWindow::create(*display_);
  if (!host.ok()) return Err(host.error());
  host_ = std::move(*host);
  ctx.host_window = host_.get();
  ctx.dpi_scale = display_->dpi_scale();
  return {};
}

void X11ShellPlatform::destroy_host_window(LoopContext& ctx) {
  ctx.host_window = nullptr;
  host_.reset();
}

// The watcher selects and reads the root's window events on a connection of its own, whose
// replies and events stay apart from the tray host's.
Result<void> X11ShellPlatform::install_window_events() { return watcher_.hook_window_events(); }

void X11ShellPlatform::remove_window_events() { watcher_.unhook_window_events(); }

void X11ShellPlatform::print_out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void X11ShellPlatform::print_err(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

uint64_t X11ShellPlatform::now_utc_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

bool X11ShellPlatform::pump(const std::function<void(uint32_t, CodeSource)>& on_code) {
  xcb_connection_t* conn = display_->conn();
  while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) {
    std::optional<uint32_t> code;
    if (host_) code = app_command_code(event, host_->id(), host_->command_atom());
    // Anything that comes through the X server may have come from another client.
    if (code) on_code(*code, CodeSource::Outside);
    free(event);
  }
  watcher_.pump_window_events();
  for (int i = 0; i < MAX_GLIB_DISPATCHES_PER_TURN; ++i) {
    if (!g_main_context_iteration(nullptr, FALSE)) break;
  }
  while (auto code = take_posted_app_code()) on_code(*code, CodeSource::InProcess);
  xcb_flush(conn);
  return !display_->broken();
}

void X11ShellPlatform::sleep_turn() {
  std::this_thread::sleep_for(std::chrono::milliseconds(LOOP_SLEEP_MS));
}

}  // namespace bw
