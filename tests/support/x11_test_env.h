#pragma once
// Test helpers for the X11 layer: a private Xvfb per test (ctest runs test cases in parallel,
// and window managers, compositors and screenshots must not meet another test's windows), child
// programs killed by pid, and a tiny xcb client that shows a window with a known picture.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "persistence_support.h"
#include "support/wait.h"
#include "x11/x11_connection.h"

extern char** environ;

namespace bw::test {

#define BW_REQUIRE_X11()                                               \
  do {                                                                 \
    const char* d = std::getenv("DISPLAY");                            \
    if (!d || !*d) GTEST_SKIP() << "DISPLAY is not set: no X session"; \
  } while (0)

// A program started with an argument vector; stopped (TERM, then KILL) and reaped on destruction.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const std::vector<std::string>& argv, const std::string& display, int keep_fd = -1) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    }
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Quiet children: their chatter is not the test's output.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&fa, keep_fd, 3);
    if (posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ChildProcess(ChildProcess&& o) noexcept : pid_(o.pid_), companion_(std::move(o.companion_)) {
    o.pid_ = -1;
  }
  ChildProcess& operator=(ChildProcess&& o) noexcept {
    stop();
    pid_ = o.pid_;
    o.pid_ = -1;
    companion_ = std::move(o.companion_);
    return *this;
  }
  ~ChildProcess() { stop(); }

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && ::kill(pid_, 0) == 0; }
  // Whether it has ended by itself (reaped then): running() also counts one not yet reaped.
  bool ended() {
    if (pid_ <= 0) return true;
    if (::waitpid(pid_, nullptr, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
  }

  // Something started for this program alone (a bus and the folder its services keep), ended
  // once the program is stopped: the program never outlives what it was given.
  void keep_until_stopped(std::shared_ptr<void> companion) { companion_ = std::move(companion); }

  void stop() {
    end();
    companion_.reset();
  }

 private:
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  std::shared_ptr<void> companion_;
};

// Starts `argv` with its fd 3 writing to us and returns the first line it writes there, once it
// has: Xvfb and dbus-daemon say so when they accept clients. Empty when it wrote none.
inline std::string start_and_read_line(ChildProcess& child, const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  child = ChildProcess(argv, "", fds[1]);
  ::close(fds[1]);
  std::string line;
  char ch;
  while (::read(fds[0], &ch, 1) == 1 && ch != '\n') line += ch;
  ::close(fds[0]);
  return line;
}

// An Xvfb of the test's own, on a display number the server picks itself. With `fbdir` the
// server keeps its framebuffer in the file "Xvfb_screen0" there (see xwd_image.h). Its keys do
// not repeat: on a busy machine xdotool may be held up between a key's press and its release
// longer than the repeat delay, and one press of a toggling key would act several times.
class PrivateDisplay {
 public:
  explicit PrivateDisplay(int width = 1280, int height = 800, const std::string& fbdir = {}) {
    std::vector<std::string> argv{
        "Xvfb",      "-displayfd", "3",
        "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
        "-nolisten", "tcp",        "-noreset",
        "-r"};
    if (!fbdir.empty()) argv.insert(argv.end(), {"-fbdir", fbdir});
    const std::string num = start_and_read_line(server_, argv);
    if (!num.empty()) name_ = ":" + num;
  }
  bool ok() const { return !name_.empty(); }
  const std::string& name() const { return name_; }

  std::unique_ptr<X11Connection> connect() const {
    auto c = X11Connection::open(name_.c_str());
    return c.ok() ? std::move(c).value() : nullptr;
  }
  ChildProcess spawn(const std::vector<std::string>& argv) const { return {argv, name_}; }
  // The server's own process, for benchmarks that read what the server holds.
  pid_t server_pid() const { return server_.pid(); }

 private:
  ChildProcess server_;
  std::string name_;
};

// A test with a private display and one connection to it; skipped without an X session. A
// fixture that builds on it calls SetUp() first and stops when the test is skipped or failed.
class PrivateDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BW_REQUIRE_X11();
    display_ = std::make_unique<PrivateDisplay>();
    ASSERT_TRUE(display_->ok()) << "Xvfb did not start";
    conn_ = display_->connect();
    ASSERT_NE(conn_, nullptr);
  }
  bool display_ready() const { return !IsSkipped() && !HasFailure(); }

  std::unique_ptr<PrivateDisplay> display_;
  std::unique_ptr<X11Connection> conn_;
};

// A window manager (`argv`) running on the display and managing windows. Its check window
// appears before it handles map requests (one sent too early is lost), so a probe window is
// mapped until it is managed. The probe never takes the focus, and its frame is gone before
// this returns: a busy manager would otherwise name it the active window, or take its frame
// down, after the test has begun to watch the windows.
// A window manager that replaces one running (`before`: that one's check window) puts up a
// check window of its own.
inline ChildProcess start_window_manager(const PrivateDisplay& d, X11Connection& c,
                                         const std::vector<std::string>& argv,
                                         std::optional<xcb_window_t> before = std::nullopt) {
  ChildProcess wm = d.spawn(argv);
  const xcb_atom_t check = c.atoms()._NET_SUPPORTING_WM_CHECK;
  wait_until([&] {
    auto w = c.window_property(c.root(), check);
    return w && w != before && c.window_property(*w, check) == w;
  });
  // Each probe gets longer than the one before: a busy machine may take seconds to adopt one.
  const auto end = std::chrono::steady_clock::now() + WAIT_LIMIT;
  for (std::chrono::milliseconds patience{250}; std::chrono::steady_clock::now() < end;
       patience = std::min(patience * 2, std::chrono::milliseconds(4000))) {
    xcb_window_t probe = xcb_generate_id(c.xcb());
    xcb_create_window(c.xcb(), XCB_COPY_FROM_PARENT, probe, c.root(), 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    // WM_HINTS with the input hint set to no input, and no WM_TAKE_FOCUS.
    const uint32_t no_input[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    xcb_change_property(c.xcb(), XCB_PROP_MODE_REPLACE, probe, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS,
                        32, 9, no_input);
    xcb_map_window(c.xcb(), probe);
    c.sync();
    const bool managed = bool(
        wait_until([&] { return c.property(probe, c.atoms().WM_STATE).has_value(); }, patience));
    // The frame it was put in, if any, read in the same grab as the probe goes: the manager
    // cannot frame it in between.
    xcb_grab_server(c.xcb());
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c.xcb(), xcb_query_tree(c.xcb(), probe), nullptr));
    xcb_destroy_window(c.xcb(), probe);
    xcb_ungrab_server(c.xcb());
    c.sync();
    if (tree && tree->parent != c.root()) {
      const xcb_window_t frame = tree->parent;
      if (!wait_until([&] {
            xcb_generic_error_t* gone = nullptr;
            XcbReply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
                c.xcb(), xcb_get_window_attributes(c.xcb(), frame), &gone));
            std::free(gone);
            return !a;
          })) {
        ADD_FAILURE() << "the window manager kept its frame of a window that was gone";
      }
    }
    if (managed) break;
  }
  return wm;
}

inline ChildProcess start_openbox(const PrivateDisplay& d, X11Connection& c) {
  return start_window_manager(d, c, {"openbox", "--sm-disable"});
}

// What a user's first login gives xfwm4: a session bus of its own, on which its settings daemon
// starts afresh, and an empty config folder that daemon reads and saves. At its first start
// xfwm4 saves all its settings, use_compositing among them; a later xfwm4 that reads that
// back and composites without vblank pacing paints the whole screen black once trayer is up,
// and afterwards repaints only where a window changes. xfwm4, trayer and a root picture alone
// show it, by a fresh daemon too: it is the saved folder. The bus is stopped after xfwm4, and
// the services it started end with their bus.
class FreshLogin {
 public:
  FreshLogin() {
    env_ = {"DBUS_SESSION_BUS_ADDRESS=", "XDG_CONFIG_HOME=" + (home_.path() / "config").string()};
    const std::string address = start_and_read_line(
        bus_, {"env", env_[1], "dbus-daemon", "--session", "--nofork", "--print-address=3"});
    env_[0] += address;
    ok_ = !address.empty();
  }
  FreshLogin(const FreshLogin&) = delete;
  FreshLogin& operator=(const FreshLogin&) = delete;
  // The settings daemon saves its folder as it ends, once its bus is gone: the folder goes when
  // nothing of the login is left, and what is left after the wait is killed.
  ~FreshLogin() {
    bus_.stop();
    if (!wait_until([&] { return members().empty(); })) {
      for (pid_t p : members()) ::kill(p, SIGKILL);
    }
  }

  bool ok() const { return ok_; }
  // `argv` run inside this login.
  std::vector<std::string> command(const std::vector<std::string>& argv) const {
    std::vector<std::string> full{"env"};
    full.insert(full.end(), env_.begin(), env_.end());
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
  }

 private:
  // The processes started in this login, found by the folder it gave them; the services the bus
  // starts detach from it.
  std::vector<pid_t> members() const {
    const std::string mark = env_[1] + '\0';
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string env = read_file(entry.path() / "environ");
      env.insert(env.begin(), '\0');
      if (env.find('\0' + mark) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
  }

  TempDir home_;
  std::vector<std::string> env_;
  ChildProcess bus_;
  bool ok_ = false;
};

// xfwm4 (`argv`) in a login of its own, as a user's desktop starts it once per login (`before`:
// the check window of the window manager it replaces).
inline ChildProcess start_xfwm4_in_fresh_login(const PrivateDisplay& d, X11Connection& c,
                                               const std::vector<std::string>& argv,
                                               std::optional<xcb_window_t> before = std::nullopt) {
  auto login = std::make_shared<FreshLogin>();
  if (!login->ok()) ADD_FAILURE() << "no session bus could be started for xfwm4";
  ChildProcess wm = start_window_manager(d, c, login->command(argv), before);
  wm.keep_until_stopped(std::move(login));
  return wm;
}

inline const std::vector<std::string> XFWM4_ALONE{"xfwm4", "--compositor=off",
                                                  "--sm-client-disable"};
inline const std::vector<std::string> XFWM4_COMPOSITING{"xfwm4", "--compositor=on", "--vblank=off",
                                                        "--sm-client-disable"};

// xfwm4 without its own compositor (a compositing manager is started apart when wanted).
inline ChildProcess start_xfwm4(const PrivateDisplay& d, X11Connection& c) {
  return start_xfwm4_in_fresh_login(d, c, XFWM4_ALONE);
}

// Whether a compositing manager has taken the screen's windows over. It owns its selection a
// moment before that: a window drawn in between goes to the screen itself, and the compositor
// starts from a copy of that screen, opaque. Only one client may redirect the windows by hand,
// so a try that is refused means the compositor has; one that is granted is undone at once,
// within a grab of the server, so the compositor never sees it.
inline bool compositor_holds_screen(X11Connection& c) {
  if (!c.extensions().composite) return true;
  xcb_connection_t* x = c.xcb();
  xcb_grab_server(x);
  xcb_generic_error_t* err = xcb_request_check(
      x, xcb_composite_redirect_subwindows_checked(x, c.root(), XCB_COMPOSITE_REDIRECT_MANUAL));
  const bool held = err && err->error_code == XCB_ACCESS;
  if (!err) {
    xcb_composite_unredirect_subwindows(x, c.root(), XCB_COMPOSITE_REDIRECT_MANUAL);
  }
  std::free(err);
  xcb_ungrab_server(x);
  c.sync();
  return held;
}

// The window that holds the screen's compositing selection (_NET_WM_CM_S<screen>), if any.
inline xcb_window_t compositing_selection_owner(X11Connection& c) {
  XcbReply<xcb_get_selection_owner_reply_t> r(xcb_get_selection_owner_reply(
      c.xcb(), xcb_get_selection_owner(c.xcb(), c.atoms()._NET_WM_CM), nullptr));
  return r ? r->owner : xcb_window_t{XCB_WINDOW_NONE};
}

inline bool compositing_selection_owned(X11Connection& c) {
  return compositing_selection_owner(c) != XCB_WINDOW_NONE;
}

// Once something owns the display's compositing selection and holds its windows.
inline bool wait_for_compositor(X11Connection& c, std::chrono::milliseconds limit = WAIT_LIMIT) {
  return wait_until([&] { return compositing_selection_owned(c) && compositor_holds_screen(c); },
                    limit);
}

// A compositing manager on the display, once it owns the compositing selection.
inline ChildProcess start_compositor(const PrivateDisplay& d, X11Connection& c,
                                     const std::vector<std::string>& argv) {
  ChildProcess cm = d.spawn(argv);
  wait_for_compositor(c);
  return cm;
}

// xfwm4 compositing itself, as it does by default on an Xfce desktop; it reads its settings from
// its login's bus. Without vblank pacing: Xvfb has no display to pace it, and xfwm4 left to
// choose refuses its software GL and waits for the server's stand-in vblank, which held a mapped
// window off the screen for 40 ms (median) where unpaced it takes 14 ms.
inline ChildProcess start_xfwm4_compositing(const PrivateDisplay& d, X11Connection& c) {
  ChildProcess wm = start_xfwm4_in_fresh_login(d, c, XFWM4_COMPOSITING);
  wait_for_compositor(c);
  return wm;
}

inline ChildProcess start_xcompmgr(const PrivateDisplay& d, X11Connection& c) {
  return start_compositor(d, c, {"xcompmgr"});
}

// picom, Debian's usual compositing manager, drawing with XRender as on a machine without GL.
inline ChildProcess start_picom(const PrivateDisplay& d, X11Connection& c) {
  return start_compositor(d, c, {"picom", "--backend", "xrender"});
}

// The desktops the program's own windows are tested on: the compositing ones (openbox with
// xcompmgr, xfwm4 compositing itself, openbox with picom) and those without a compositor (openbox
// alone, xfwm4 with its compositor off, no window manager at all).
enum class ComposedDesktop {
  OpenboxXcompmgr,
  Xfwm4,
  OpenboxPicom,
  Openbox,
  Xfwm4NoCompositor,
  NoWindowManager
};

inline bool desktop_composites(ComposedDesktop kind) {
  return kind == ComposedDesktop::OpenboxXcompmgr || kind == ComposedDesktop::Xfwm4 ||
         kind == ComposedDesktop::OpenboxPicom;
}

// The program the desktop needs besides Xvfb and openbox; null when none.
inline const char* desktop_needs(ComposedDesktop kind) {
  switch (kind) {
    case ComposedDesktop::Xfwm4:
    case ComposedDesktop::Xfwm4NoCompositor:
      return "xfwm4";
    case ComposedDesktop::OpenboxPicom:
      return "picom";
    default:
      return nullptr;
  }
}

// Where the desktop of `kind` on `c` is not what its kind says, what is wrong; empty where it is.
// One that composites has a compositor owning the screen's compositing selection and holding
// its windows (waited for); one that does not has no owner of that selection.
inline std::string desktop_not_as_named(X11Connection& c, ComposedDesktop kind,
                                        std::chrono::milliseconds limit = WAIT_LIMIT) {
  if (desktop_composites(kind)) {
    if (wait_for_compositor(c, limit)) return {};
    return compositing_selection_owned(c)
               ? "the compositing selection is owned, but nothing holds the screen's windows"
               : "the desktop was to composite, but nobody owns the compositing selection";
  }
  if (!compositing_selection_owned(c)) return {};
  return "the desktop was to have no compositor, but something owns the compositing selection";
}

// The window manager and compositor of `kind` on the display, in `wm` and `cm`: the one place a
// desktop is put together. Returns what is wrong with it if it is not the desktop its kind names
// (see desktop_not_as_named); a test of it would test another desktop.
inline std::string start_desktop(const PrivateDisplay& display, X11Connection& conn,
                                 ChildProcess& wm, ChildProcess& cm, ComposedDesktop kind) {
  switch (kind) {
    case ComposedDesktop::Xfwm4:
      wm = start_xfwm4_compositing(display, conn);
      break;
    case ComposedDesktop::Xfwm4NoCompositor:
      wm = start_xfwm4(display, conn);
      break;
    case ComposedDesktop::NoWindowManager:
      break;
    case ComposedDesktop::Openbox:
      wm = start_openbox(display, conn);
      break;
    case ComposedDesktop::OpenboxPicom:
      wm = start_openbox(display, conn);
      cm = start_picom(display, conn);
      break;
    case ComposedDesktop::OpenboxXcompmgr:
      wm = start_openbox(display, conn);
      cm = start_xcompmgr(display, conn);
      break;
  }
  return desktop_not_as_named(conn, kind);
}

// The window manager of `kind` (`wm`) restarted in place, as a user does after changing its
// settings: a new one started with --replace takes the screen over and the old one ends; `wm` is
// the new one, once it manages windows (and composites, where it did). xfwm4 gets a fresh login
// as at the desktop's start (see FreshLogin: one that read back what the first saved composites
// only where windows change, on Xvfb). A desktop without a window manager is left as it is.
inline void replace_window_manager(const PrivateDisplay& display, X11Connection& conn,
                                   ChildProcess& wm, ComposedDesktop kind) {
  if (kind == ComposedDesktop::NoWindowManager) return;
  const std::optional<xcb_window_t> before =
      conn.window_property(conn.root(), conn.atoms()._NET_SUPPORTING_WM_CHECK);
  const auto replacing = [](std::vector<std::string> argv) {
    argv.push_back("--replace");
    return argv;
  };
  ChildProcess next;
  switch (kind) {
    case ComposedDesktop::Xfwm4:
      next = start_xfwm4_in_fresh_login(display, conn, replacing(XFWM4_COMPOSITING), before);
      wait_for_compositor(conn);
      break;
    case ComposedDesktop::Xfwm4NoCompositor:
      next = start_xfwm4_in_fresh_login(display, conn, replacing(XFWM4_ALONE), before);
      break;
    default:
      next = start_window_manager(display, conn, replacing({"openbox", "--sm-disable"}), before);
      break;
  }
  if (!wait_until([&] { return wm.ended(); })) {
    ADD_FAILURE() << "the window manager that was replaced did not end";
  }
  wm = std::move(next);
}

// The desktop the program's own windows are tested on: an Xvfb of `width` x `height` keeping its
// framebuffer in `fbdir`, a connection to it, and the window manager and compositor of `kind`.
// Xvfb or the connection not coming up, or a desktop that is not what `kind` names, fails the
// test fatally: call it under ASSERT_NO_FATAL_FAILURE.
inline void start_managed_desktop(int width, int height, const std::string& fbdir,
                                  std::unique_ptr<PrivateDisplay>& display,
                                  std::unique_ptr<X11Connection>& conn, ChildProcess& wm,
                                  ChildProcess& cm,
                                  ComposedDesktop kind = ComposedDesktop::OpenboxXcompmgr) {
  display = std::make_unique<PrivateDisplay>(width, height, fbdir);
  ASSERT_TRUE(display->ok()) << "Xvfb did not start";
  conn = display->connect();
  ASSERT_NE(conn, nullptr);
  const std::string wrong = start_desktop(*display, *conn, wm, cm, kind);
  ASSERT_TRUE(wrong.empty()) << wrong;
}

// A window of a client of its own (its own connection), with a picture drawn by the test.
// A client message about `window` to the root, as a pager or the window itself asks the window
// manager for something.
inline void send_root_message(X11Connection& conn, xcb_window_t window, xcb_atom_t type,
                              const std::vector<uint32_t>& data) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = type;
  for (size_t i = 0; i < data.size() && i < 5; ++i) ev.data.data32[i] = data[i];
  xcb_send_event(conn.xcb(), 0, conn.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
  conn.sync();
}

// Asks the window manager to minimize another program's window.
inline void request_iconify(X11Connection& conn, uint64_t w) {
  send_root_message(conn, xcb_window_t(w), conn.atoms().WM_CHANGE_STATE, {3});  // IconicState
}

struct TestWindowOptions {
  int x = 100, y = 100, width = 200, height = 150;
  bool override_redirect = false;
  std::string type;                 // e.g. "_NET_WM_WINDOW_TYPE_DOCK"; empty: none set
  std::vector<std::string> states;  // initial _NET_WM_STATE atoms
  std::string title = "bw test window";
  std::string wm_class{"bwtest\0BwTestWindow\0", 20};  // the property's bytes as they are set
  uint32_t color = 0x3366cc;                           // used when no pattern is given
};

class TestWindow {
 public:
  TestWindow(const PrivateDisplay& d, TestWindowOptions o) : opts_(std::move(o)) {
    auto c = X11Connection::open(d.name().c_str());
    if (!c.ok()) return;
    conn_ = std::move(c).value();
    xcb_connection_t* x = conn_->xcb();
    win_ = xcb_generate_id(x);
    const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, opts_.override_redirect ? 1u : 0u,
                               XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(x, XCB_COPY_FROM_PARENT, win_, conn_->root(), int16_t(opts_.x),
                      int16_t(opts_.y), uint16_t(opts_.width), uint16_t(opts_.height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, conn_->screen()->root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, win_, conn_->atoms()._NET_WM_NAME,
                        conn_->atoms().UTF8_STRING, 8, uint32_t(opts_.title.size()),
                        opts_.title.data());
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, win_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        uint32_t(opts_.wm_class.size()), opts_.wm_class.data());
    // Ask for the exact position: without this hint a window manager places it where it likes.
    uint32_t hints[18] = {};
    hints[0] = 1 | 2 | 4 | 8;  // USPosition | USSize | PPosition | PSize
    hints[1] = uint32_t(opts_.x);
    hints[2] = uint32_t(opts_.y);
    hints[3] = uint32_t(opts_.width);
    hints[4] = uint32_t(opts_.height);
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, win_, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    if (!opts_.type.empty()) {
      xcb_atom_t t = conn_->intern(opts_.type);
      xcb_change_property(x, XCB_PROP_MODE_REPLACE, win_, conn_->atoms()._NET_WM_WINDOW_TYPE,
                          XCB_ATOM_ATOM, 32, 1, &t);
    }
    std::vector<xcb_atom_t> st;
    for (const auto& s : opts_.states) st.push_back(conn_->intern(s));
    if (!st.empty()) {
      xcb_change_property(x, XCB_PROP_MODE_REPLACE, win_, conn_->atoms()._NET_WM_STATE,
                          XCB_ATOM_ATOM, 32, uint32_t(st.size()), st.data());
    }
    gc_ = xcb_generate_id(x);
    xcb_create_gc(x, gc_, win_, 0, nullptr);
    pixels_.assign(size_t(opts_.width) * opts_.height, opts_.color | 0xff000000u);
    conn_->sync();  // created now, so windows stack in the order the test made them
  }
  ~TestWindow() {
    if (conn_) {
      xcb_destroy_window(conn_->xcb(), win_);
      xcb_flush(conn_->xcb());
    }
  }

  bool ok() const { return conn_ != nullptr; }
  xcb_window_t id() const { return win_; }
  X11Connection& conn() { return *conn_; }

  // Pixel (x, y) of the picture, as 0xAARRGGBB.
  void set_pixels(std::function<uint32_t(int, int)> f) {
    for (int y = 0; y < opts_.height; ++y)
      for (int x = 0; x < opts_.width; ++x) pixels_[size_t(y) * opts_.width + x] = f(x, y);
  }

  // Maps the window and waits until it is viewable, then draws its picture.
  bool show() {
    xcb_map_window(conn_->xcb(), win_);
    xcb_flush(conn_->xcb());
    const bool ok(wait_until([&] {
      XcbReply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
          conn_->xcb(), xcb_get_window_attributes(conn_->xcb(), win_), nullptr));
      return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    }));
    draw();
    return ok;
  }

  void draw() {
    xcb_connection_t* x = conn_->xcb();
    // Drain exposures first so the server does not race the picture.
    while (XcbEvent ev{xcb_poll_for_event(x)}) {
    }
    const uint32_t max_bytes = xcb_get_maximum_request_length(x) * 4 - 64;
    const int rows = std::max(1, int(max_bytes / (uint32_t(opts_.width) * 4)));
    for (int y = 0; y < opts_.height; y += rows) {
      int n = std::min(rows, opts_.height - y);
      xcb_put_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, win_, gc_, uint16_t(opts_.width), uint16_t(n), 0,
                    int16_t(y), 0, conn_->screen()->root_depth,
                    uint32_t(opts_.width) * uint32_t(n) * 4,
                    reinterpret_cast<const uint8_t*>(pixels_.data() + size_t(y) * opts_.width));
    }
    conn_->sync();
  }

  void unmap() {
    xcb_unmap_window(conn_->xcb(), win_);
    conn_->sync();
  }
  void map() {
    xcb_map_window(conn_->xcb(), win_);
    conn_->sync();
  }
  void move(int x, int y) {
    const uint32_t v[] = {uint32_t(x), uint32_t(y)};
    xcb_configure_window(conn_->xcb(), win_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, v);
    conn_->sync();
  }
  // On top of its siblings, as a bare desktop stacks a window clicked or raised.
  void raise() {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(conn_->xcb(), win_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    conn_->sync();
  }
  void destroy() {
    xcb_destroy_window(conn_->xcb(), win_);
    conn_->sync();
  }
  // An EWMH request to the window manager: _NET_WM_STATE add/remove.
  void request_state(const std::string& state, bool add) {
    send_root_message(conn_->atoms()._NET_WM_STATE, {add ? 1u : 0u, conn_->intern(state), 0, 1});
  }
  void request_iconify() { send_root_message(conn_->atoms().WM_CHANGE_STATE, {3, 0, 0, 0}); }
  void request_activate() {
    send_root_message(conn_->atoms()._NET_ACTIVE_WINDOW, {2, XCB_CURRENT_TIME, 0, 0});
  }
  void request_desktop(uint32_t desktop) {
    send_root_message(conn_->atoms()._NET_WM_DESKTOP, {desktop, 2, 0, 0});
  }

 private:
  void send_root_message(xcb_atom_t type, std::vector<uint32_t> data) {
    test::send_root_message(*conn_, win_, type, data);
  }

  TestWindowOptions opts_;
  std::unique_ptr<X11Connection> conn_;
  xcb_window_t win_ = 0;
  xcb_gcontext_t gc_ = 0;
  std::vector<uint32_t> pixels_;
};

}  // namespace bw::test
