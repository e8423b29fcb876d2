#pragma once
// One run of the real program on a private display: its own data, runtime, cache and config
// folders, the environment that points it there, and the few things tests do to it from outside
// (close a window as a user does, start an xterm, quit through the tray host window).

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/close_event.h"
#include "persistence_support.h"
#include "support/subprocess.h"
#include "support/x11_test_env.h"
#include "ui/app_command.h"
#include "x11/x11_connection.h"
#include "x11/x11_host_window.h"
#include "x11/x11_window_queries.h"

namespace bw::test {

using ProgramEnv = std::map<std::string, std::optional<std::string>>;

// The start of the line the program prints once it has started (its GPU's details follow).
inline constexpr const char* PROGRAM_STARTED = "Brindlewick Linux 已启动";

// Links every complete shader file of one shader-cache folder into another that lacks it (the
// cache writes through temporary files, so a .spv file is whole).
inline void link_shader_files(const std::filesystem::path& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(from, ec)) {
    if (entry.path().extension() != ".spv" || !entry.is_regular_file(ec)) continue;
    const fs::path target = to / entry.path().filename();
    std::error_code link_ec;
    if (fs::exists(target, link_ec)) continue;
    fs::create_hard_link(entry.path(), target, link_ec);
    if (link_ec) fs::copy_file(entry.path(), target, link_ec);
  }
}

// The test run's shared shader files (BW_TEST_SHADER_CACHE); none when a test runs alone.
inline std::optional<std::filesystem::path> shared_shader_cache() {
  const char* shared = std::getenv("BW_TEST_SHADER_CACHE");
  if (!shared || !*shared) return std::nullopt;
  return std::filesystem::path(shared) / "shader-cache";
}

class ProgramSession {
 public:
  // The program's cache folder is its own, holding links to the run's shared shader files: the
  // warm-up deletes every shader file it has no use for, and the other tests' files must stay.
  explicit ProgramSession(const PrivateDisplay& display) : display_(display) {
    namespace fs = std::filesystem;
    for (const char* sub : {"data", "run", "cache", "config", "share"}) {
      fs::create_directories(dir() / sub);
    }
    fs::permissions(dir() / "run", fs::perms::owner_all);
    fs::create_directories(shader_dir());
    fs::permissions(shader_dir(), fs::perms::owner_all);
    if (auto shared = shared_shader_cache()) link_shader_files(*shared, shader_dir());
  }

  // What the program compiled serves the later tests of the run.
  ~ProgramSession() {
    program_.reset();
    if (auto shared = shared_shader_cache()) link_shader_files(shader_dir(), *shared);
  }

  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;

  const std::filesystem::path& dir() const { return dir_.path(); }

  void write_settings(const std::string& json) {
    write_file(dir() / "data" / "settings.json", json);
  }

  ProgramEnv env(const ProgramEnv& extra = {}) const {
    ProgramEnv env{{"DISPLAY", display_.name()},
                   {"BRINDLEWICK_DATA_DIR", (dir() / "data").string()},
                   {"BRINDLEWICK_CACHE_DIR", (dir() / "cache").string()},
                   {"XDG_RUNTIME_DIR", (dir() / "run").string()},
                   {"XDG_CACHE_HOME", (dir() / "cache").string()},
                   {"XDG_CONFIG_HOME", (dir() / "config").string()},
                   {"XDG_DATA_HOME", (dir() / "share").string()},
                   {"NO_AT_BRIDGE", "1"},
                   // Beside the other tests on a few cores, a warm-up at idle priority may not
                   // run for minutes; the tests that wait for it ask for it at ordinary priority.
                   {"BW_TEST_WARMUP_ORDINARY", "1"}};
    for (const auto& [name, value] : extra) env[name] = value;
    return env;
  }

  // Starts `brindlewick args...` in the background; `own_session` as a terminal's job, leading a
  // process group of its own.
  Child& start(const std::vector<std::string>& args, const ProgramEnv& extra = {},
               bool own_session = false) {
    std::vector<std::string> argv{program_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    program_ = std::make_unique<Child>(argv, env(extra), own_session);
    return *program_;
  }

  Child& program() { return *program_; }
  bool started() const { return program_ != nullptr; }
  void stop() { program_.reset(); }

 private:
  std::filesystem::path shader_dir() const { return dir() / "cache" / "shader-cache"; }

  const PrivateDisplay& display_;
  TempDir dir_;
  std::unique_ptr<Child> program_;
};

// How the program's lines name a window: " hwnd=0x<hex>]".
inline std::string window_tag(WindowHandle w) {
  char hex[24];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(w));
  return std::string(" hwnd=0x") + hex + "]";
}

// How many closes the program's output tells of.
inline size_t close_line_count(const std::string& output) {
  return occurrences(output, "窗口关闭 [");
}

// A user's close: asks the window manager to close `w`, as its close button does.
inline void request_window_close(X11Connection& conn, WindowHandle w) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = xcb_window_t(w);
  ev.type = conn.intern("_NET_CLOSE_WINDOW");
  ev.data.data32[0] = XCB_CURRENT_TIME;
  ev.data.data32[1] = 2;  // from a pager: the user's own request
  xcb_send_event(conn.xcb(), 0, conn.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
  conn.sync();
}

// Starts an xterm and waits until the window manager shows it; its client window.
inline std::optional<WindowHandle> open_xterm(PrivateDisplay& display, X11Connection& conn,
                                              ChildProcess& xterm,
                                              int timeout_ms = int(WAIT_LIMIT.count())) {
  xterm = display.spawn({"xterm", "-geometry", "80x24+60+60"});
  X11WindowQueries queries(conn);
  std::optional<WindowHandle> found;
  wait_until(
      [&] {
        for (WindowHandle w : queries.client_windows()) {
          if (queries.window_pid(w) == uint32_t(xterm.pid()) && queries.is_candidate_window(w))
            found = w;
        }
        return found.has_value();
      },
      timeout_ms);
  return found;
}

// Quit from the tray menu, sent to the running program's tray host window.
inline bool send_quit(X11Connection& conn) {
  auto hosts = find_tray_host_windows(conn.xcb(), conn.root());
  return hosts.size() == 1 && send_app_command_message(conn.xcb(), hosts[0], MENU_ID_QUIT).ok();
}

}  // namespace bw::test
