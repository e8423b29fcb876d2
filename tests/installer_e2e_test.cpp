// The installer the release step makes (dist/brindlewick-setup), run silently in a temporary home
// on a private display: the files, the menu entry, the record and the log; the installed program
// started afterwards and usable; a damaged download refused; and a running program asked to quit
// before its file is replaced; the install from the installer's own window, clicked through. Then
// the installed uninstaller: its hand-over to a private copy, what goes and what stays, a running
// program asked to quit before its files go, and its window's choice of what to keep, clicked
// through.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/l10n.h"
#include "base/version.h"
#include "persistence_support.h"
#include "settings/autostart.h"
#include "settings/catalog.h"
#include "settings/install_record.h"
#include "settings/instance_lock.h"
#include "settings/settings_load.h"
#include "support/hostile_files.h"
#include "support/processes.h"
#include "support/program_pages.h"
#include "support/program_session.h"
#include "support/subprocess.h"
#include "support/x11_test_env.h"
#include "support/xwd_image.h"
#include "ui/tray.h"
#include "updater/update_release.h"

namespace bw::installer_e2e_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path SETUP = fs::path(BW_BINARY_DIR) / "dist" / "brindlewick-setup";
const fs::path STUB = fs::path(BW_BINARY_DIR) / "bw_test_stub";
const char* const ACCEPTED =
    R"({"privacy_notice_version": 9, "onboarding_completed": true, "sound_enabled": false})";
const std::string START_LINE = "开始校验并解压安装包至 ";
const std::string QUIT_CONFIRMED = "已确认运行中实例平滑退出。";
const std::string COMPLETE = "安装全部完成。";
const std::string COPY_PREFIX = "brindlewick-uninstall-";

using test::process_gone;
using test::Processes;
using test::processes_in;
using test::processes_of;

// A picture of the installer's window, read in the 660 x 420 canvas's units: the window's width
// over 660 is its scale.
struct CanvasPicture {
  BgraPicture picture;

  double scale() const { return picture.width / 660.0; }
  // The colour at a canvas point: r, g, b.
  std::array<int, 3> at(double x, double y) const {
    const uint8_t* px =
        &picture.pixels[(size_t(y * scale()) * picture.width + size_t(x * scale())) * 4];
    return {px[2], px[1], px[0]};
  }
  // The state lamp in the header strip.
  std::array<int, 3> lamp() const { return at(462, 38); }
};

class InstallerE2E : public test::PrivateDisplayTest {
 protected:
  void SetUp() override {
    test::PrivateDisplayTest::SetUp();
    if (!display_ready()) return;
    wm_ = test::start_openbox(*display_, *conn_);
    for (const fs::path& sub : {home(), config(), cache(), share(), run()})
      fs::create_directories(sub);
    fs::permissions(run(), fs::perms::owner_all);
    fs::create_directories(config() / "Brindlewick");
    test::write_file(config() / "Brindlewick" / "settings.json", ACCEPTED);
    fs::create_directories(shaders());
    if (auto shared = test::shared_shader_cache()) test::link_shader_files(*shared, shaders());
  }

  void TearDown() override {
    // What the installer started is not a child of this test: end it by its id.
    for (const auto& [pid, argv] : processes_of(installed())) ::kill(pid, SIGKILL);
    for (const auto& [pid, argv] : processes_in(base(), COPY_PREFIX)) ::kill(pid, SIGKILL);
    if (auto shared = test::shared_shader_cache()) test::link_shader_files(shaders(), *shared);
  }

  fs::path home() const { return dir_.path() / "home"; }
  fs::path config() const { return home() / ".config"; }
  fs::path cache() const { return home() / ".cache"; }
  fs::path share() const { return home() / ".local" / "share"; }
  fs::path run() const { return dir_.path() / "run"; }
  fs::path shaders() const { return cache() / "Brindlewick" / "shader-cache"; }
  fs::path folder() const { return share() / "Programs" / "Brindlewick"; }
  fs::path installed() const { return folder() / "brindlewick"; }
  fs::path log() const { return dir_.path() / "logs" / "install.log"; }
  fs::path uninstaller() const { return folder() / "brindlewick-uninstall"; }
  fs::path base() const { return cache() / "Brindlewick" / "tmp"; }
  fs::path menu_entry() const { return share() / "applications" / "brindlewick.desktop"; }
  fs::path autostart_entry() const { return config() / "autostart" / "brindlewick.desktop"; }
  fs::path lock_file() const {
    return run() / single_instance_file_name(SINGLE_INSTANCE_NAME_BASE);
  }

  // Whether a program holds the single-instance lock: it started and runs. The installer's
  // program writes to no output of the installer's, so its start is seen here.
  bool lock_held() const {
    const int fd = ::open(lock_file().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
  }

  // A silent install that starts nothing, with a launch-at-login entry as the program makes one.
  void install() {
    auto setup = start_setup(SETUP, {"/VERYSILENT", "/NORELAUNCH"});
    const auto done = setup->wait(60s);
    ASSERT_TRUE(done.has_value());
    ASSERT_EQ(done->exit_code, 0) << done->err;
    ASSERT_TRUE(fs::exists(uninstaller()));
    fs::create_directories(autostart_entry().parent_path());
    test::write_file(autostart_entry(), autostart_entry_text(installed().string()));
  }

  // Whether the install and every entry of it are gone, the program's default cache folder (with
  // Mesa's cache in it) too, and the folders the install made for them.
  void expect_uninstalled() const {
    for (const fs::path& p :
         {folder(), menu_entry(), autostart_entry(), share() / INSTALL_RECORD_FILE,
          cache() / "Brindlewick", share() / "Programs", share() / "applications",
          share() / "icons", cache() / "mesa_shader_cache"}) {
      EXPECT_FALSE(fs::exists(p)) << p;
    }
  }

  // The installed files and entries as a silent install leaves them.
  void expect_installed() const {
    EXPECT_EQ(test::list_names(folder()),
              (std::vector<std::string>{"ThirdPartyNotices.txt", "brindlewick",
                                        "brindlewick-uninstall"}));
    EXPECT_TRUE(fs::exists(menu_entry()));
    EXPECT_EQ(read_install_location(share() / INSTALL_RECORD_FILE), folder().string());
  }

  // The session of a signed-in user whose folders are the temporary home's: the program's
  // default data folder and lock, no session bus (the icon docks in an XEmbed tray).
  test::ProgramEnv env(const test::ProgramEnv& extra = {}) const {
    test::ProgramEnv e{
        {"DISPLAY", display_->name()},
        {"HOME", home().string()},
        {"XDG_CONFIG_HOME", config().string()},
        {"XDG_CACHE_HOME", cache().string()},
        {"XDG_DATA_HOME", share().string()},
        {"XDG_RUNTIME_DIR", run().string()},
        {"BRINDLEWICK_DATA_DIR", std::nullopt},
        {"BRINDLEWICK_CACHE_DIR", std::nullopt},
        {"BRINDLEWICK_LANG", "en"},
        {"NO_AT_BRIDGE", "1"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_.path() / "no-bus").string()}};
    for (const auto& [name, value] : extra) e[name] = value;
    return e;
  }

  std::unique_ptr<test::Child> start_setup(const fs::path& setup, std::vector<std::string> args,
                                           const test::ProgramEnv& extra = {}) {
    args.insert(args.begin(), setup.string());
    return std::make_unique<test::Child>(args, env(extra));
  }

  // Starts the installed uninstaller, which hands over to its private copy and returns with 0
  // while the install is still there: it waits neither for a running program to quit nor for the
  // removal (judged by that, not by a time, which a loaded machine stretches). The copy writes to
  // this run's output: keep the run while the copy works.
  std::unique_ptr<test::Child> start_uninstaller(const std::vector<std::string>& args) {
    auto first = start_setup(uninstaller(), args);
    const auto done = first->wait(test::WAIT_LIMIT);
    EXPECT_TRUE(done.has_value()) << "the first run did not end";
    if (done) {
      EXPECT_EQ(done->exit_code, 0) << done->err;
    }
    EXPECT_TRUE(fs::exists(installed())) << "the first run waited for the removal";
    return first;
  }

  // The private copies of the uninstaller that run, once one runs (or after `timeout_ms`).
  Processes wait_for_copies(int timeout_ms = int(test::WAIT_LIMIT.count())) const {
    Processes copies;
    test::wait_until([&] { return !(copies = processes_in(base(), COPY_PREFIX)).empty(); },
                     timeout_ms);
    return copies;
  }

  // The installer's window (as xdotool names it), found by its class; empty when none shows.
  std::string wait_for_setup_window(test::Child& setup) {
    std::string id;
    test::wait_until([&] {
      const auto found = test::run_program(
          {"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "BrindlewickSetupWindow"},
          {{"DISPLAY", display_->name()}});
      id = found.out.substr(0, found.out.find('\n'));
      return !id.empty();
    });
    if (id.empty()) ADD_FAILURE() << setup.poll_err();
    return id;
  }

  // The window's picture; none when it cannot be taken.
  std::optional<CanvasPicture> look_at(const std::string& id) const {
    const fs::path shot = dir_.path() / "window.xwd";
    const auto r = test::run_program({"/usr/bin/xwd", "-silent", "-id", id, "-out", shot.string()},
                                     {{"DISPLAY", display_->name()}});
    if (r.exit_code != 0) return std::nullopt;
    std::optional<BgraPicture> picture = test::read_xwd(shot);
    if (!picture || picture->width < 660) return std::nullopt;
    return CanvasPicture{std::move(*picture)};
  }

  // Starts the installer's window, without switches, and waits for its Welcome page (its lamp lit):
  // the window's id and that picture; none after a failure.
  std::optional<std::pair<std::string, CanvasPicture>> start_window(
      std::unique_ptr<test::Child>& setup, const test::ProgramEnv& extra = {}) {
    setup = start_setup(SETUP, {}, extra);
    const std::string id = wait_for_setup_window(*setup);
    if (id.empty()) {
      ADD_FAILURE() << "no setup window\n" << setup->poll_err();
      return std::nullopt;
    }
    std::optional<CanvasPicture> welcome;
    if (!test::wait_until([&] { return (welcome = look_at(id)) && welcome->lamp()[0] > 150; })) {
      ADD_FAILURE() << "the Welcome page was not drawn";
      return std::nullopt;
    }
    return std::make_pair(id, std::move(*welcome));
  }

  // A click at a point of the canvas, as a user makes it.
  void click_at(const std::string& id, const CanvasPicture& p, double x, double y) const {
    const auto clicked = test::run_program(
        {"/usr/bin/xdotool", "mousemove", "--window", id, std::to_string(int(x * p.scale())),
         std::to_string(int(y * p.scale())), "click", "1"},
        {{"DISPLAY", display_->name()}});
    ASSERT_EQ(clicked.exit_code, 0) << clicked.err;
  }

  // Clicks "Install Now" on the Welcome page and waits for the Finished page (its lamp turns
  // green): its picture; none after a failure.
  std::optional<CanvasPicture> install_now(const std::string& id, const CanvasPicture& welcome,
                                           test::Child& setup) {
    click_at(id, welcome, 600, 386);
    std::optional<CanvasPicture> finished;
    if (!test::wait_until([&] {
          if (!(finished = look_at(id))) return false;
          const auto c = finished->lamp();
          return c[1] > 150 && c[1] > c[0] + 60;
        })) {
      ADD_FAILURE() << "no Finished page\n" << setup.poll_err();
      return std::nullopt;
    }
    return finished;
  }

  // The windows of the installer's class on the screen: the window, and its menu while open.
  std::vector<std::string> setup_class_windows() const {
    const auto found = test::run_program(
        {"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "BrindlewickSetupWindow"},
        {{"DISPLAY", display_->name()}});
    std::vector<std::string> ids;
    std::istringstream lines(found.out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) ids.push_back(line);
    }
    return ids;
  }

  // The window's frame on the screen, in pixels: X, Y, WIDTH and HEIGHT.
  std::map<std::string, int> geometry_of(const std::string& id) const {
    const auto geometry = test::run_program(
        {"/usr/bin/xdotool", "getwindowgeometry", "--shell", id}, {{"DISPLAY", display_->name()}});
    std::map<std::string, int> g;
    std::istringstream lines(geometry.out);
    for (std::string line; std::getline(lines, line);) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    }
    return g;
  }

  // Opens the language menu from the pill and picks entry `index`, pointing at it and clicking,
  // as a user does; false when no menu opened.
  bool pick_language(const std::string& id, const CanvasPicture& p, size_t index) {
    click_at(id, p, 420, 38);  // the language pill
    std::string menu;
    if (!test::wait_until([&] {
          for (const std::string& w : setup_class_windows()) {
            if (w != id) menu = w;
          }
          return !menu.empty();
        })) {
      return false;
    }
    std::map<std::string, int> g = geometry_of(menu);
    const double item = double(g["HEIGHT"]) / double(std::size(SUPPORTED_LANGUAGES));
    const std::string x = std::to_string(g["X"] + g["WIDTH"] / 2);
    const std::string y = std::to_string(int(g["Y"] + item * (double(index) + 0.5)));
    (void)test::run_program({"/usr/bin/xdotool", "mousemove", x, y},
                            {{"DISPLAY", display_->name()}});
    (void)test::run_program({"/usr/bin/xdotool", "mousemove", x, std::to_string(std::stoi(y) + 1),
                             "click", "1"},
                            {{"DISPLAY", display_->name()}});
    return test::wait_until([&] { return setup_class_windows().size() == 1; });
  }

  test::TempDir dir_;
  test::ChildProcess wm_;
};

TEST_F(InstallerE2E, SilentInstallPutsTheProgramInPlaceAndStartsIt) {
  if (!test::on_path("trayer") || !test::on_path("xdotool"))
    GTEST_SKIP() << "needs trayer and xdotool";
  test::ChildProcess trayer = test::start_tray(*display_);
  auto setup = start_setup(SETUP, {"/VERYSILENT", "/LOG=" + log().string()});
  const auto done = setup->wait(60s);
  ASSERT_TRUE(done.has_value()) << "the installer did not end";
  ASSERT_EQ(done->exit_code, 0) << done->out << done->err;

  EXPECT_EQ(
      test::list_names(folder()),
      (std::vector<std::string>{"ThirdPartyNotices.txt", "brindlewick", "brindlewick-uninstall"}));
  const fs::path entry = share() / "applications" / "brindlewick.desktop";
  ASSERT_TRUE(fs::exists(entry));
  if (test::on_path("desktop-file-validate")) {
    const auto checked = test::run_program({"/usr/bin/desktop-file-validate", entry.string()});
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
  } else {
    ADD_FAILURE() << "desktop-file-validate (desktop-file-utils) is missing";
  }
  EXPECT_FALSE(fs::exists(home() / "Desktop" / "brindlewick.desktop"));
  EXPECT_EQ(read_install_location(share() / INSTALL_RECORD_FILE), folder().string());
  EXPECT_EQ(test::read_lines(log()),
            (std::vector<std::string>{START_LINE + folder().string(), QUIT_CONFIRMED, COMPLETE}));

  // The installed program, started with "--relaunch", writing to none of the installer's output.
  Processes running;
  ASSERT_TRUE(test::wait_until([&] { return !(running = processes_of(installed())).empty(); }))
      << "the installed program is not running";
  ASSERT_EQ(running.size(), 1u);
  const pid_t pid = running[0].first;
  EXPECT_EQ(running[0].second, (std::vector<std::string>{installed().string(), "--relaunch"}));
  ASSERT_TRUE(test::wait_until([&] { return lock_held(); })) << setup->poll_err();
  EXPECT_EQ(setup->poll_out().find(test::PROGRAM_STARTED), std::string::npos);

  // The menu entry's icon is in the user's icon theme.
  EXPECT_NE(test::read_file(entry).find("\nIcon=brindlewick\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(share() / "icons/hicolor/256x256/apps/brindlewick.png"));

  const std::string icon = test::wait_for_tray_icon(*display_);
  ASSERT_FALSE(icon.empty()) << "the icon never reached the tray\n" << setup->poll_err();
  EXPECT_TRUE(test::click_icon_until_page(*display_, *conn_, icon, pid))
      << "no page after clicking the icon\n"
      << setup->poll_err();

  ASSERT_TRUE(test::send_quit(*conn_));
  EXPECT_TRUE(test::wait_until([&] { return process_gone(pid); }));
  // The page's GL and the effects kept Mesa's shader cache in the program's own cache folder.
  EXPECT_FALSE(fs::exists(cache() / "mesa_shader_cache"));
}

// The program an install starts holds none of the installer's sockets and pipes, its standard
// output and error included (they are /dev/null): neither those the installer made nor one it
// was handed by whatever started it (a socket without close-on-exec, as a shell may pass on).
TEST_F(InstallerE2E, TheStartedProgramHoldsNoneOfTheInstallersSocketsOrPipes) {
  int handed[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, handed), 0);
  const std::set<std::string> handed_ends = test::socket_and_pipe_ends(
      {fs::read_symlink("/proc/self/fd/" + std::to_string(handed[0])).string(),
       fs::read_symlink("/proc/self/fd/" + std::to_string(handed[1])).string()});
  auto setup = start_setup(SETUP, {"/VERYSILENT"});
  ::close(handed[0]);
  ::close(handed[1]);
  // The installer's ends, gathered while it runs: it ends soon after it starts the program.
  std::set<std::string> installer;
  Processes running;
  ASSERT_TRUE(test::wait_until(
      [&] {
        for (const std::string& end :
             test::socket_and_pipe_ends(test::descriptor_targets(setup->pid()))) {
          installer.insert(end);
        }
        return !(running = processes_of(installed())).empty();
      },
      60000))
      << "the installed program is not running\n"
      << setup->poll_err();
  for (const std::string& end : handed_ends) {
    EXPECT_EQ(installer.count(end), 1u) << "the installer was not seen holding " << end;
  }
  ASSERT_TRUE(test::wait_until([&] { return lock_held(); }, 60000)) << setup->poll_err();
  const std::vector<std::string> held = test::descriptor_targets(running[0].first, 0);
  for (const std::string& end : test::socket_and_pipe_ends(held)) {
    EXPECT_EQ(installer.count(end), 0u) << "the program holds the installer's " << end;
  }
  for (const char* fd : {"1", "2"}) {
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(running[0].first) + "/fd/" + fd, ec),
              "/dev/null")
        << fd;
  }
}

// Whoever reads the silent installer's output through a pipe gets to its end when the installer
// ends, while the program it started runs on: `brindlewick-setup /VERYSILENT | tee log` and
// `$(brindlewick-setup /VERYSILENT)` return.
TEST_F(InstallerE2E, APipeFromTheInstallerEndsWithTheInstaller) {
  for (const std::string& line :
       {"'" + SETUP.string() + "' /VERYSILENT | tee '" + (dir_.path() / "tee.log").string() + "'",
        "out=$('" + SETUP.string() + "' /VERYSILENT); echo \"[$out]\""}) {
    SCOPED_TRACE(line);
    test::Child shell({"/bin/sh", "-c", line}, env());
    const auto done = shell.wait(60s);
    ASSERT_TRUE(done.has_value()) << "the pipe did not end with the installer";
    EXPECT_EQ(done->exit_code, 0) << done->err;
    ASSERT_TRUE(test::wait_until([&] { return lock_held(); })) << "no program was started";
    const Processes running = processes_of(installed());
    ASSERT_EQ(running.size(), 1u) << "the program is still to run after the pipe ended";
    ::kill(running[0].first, SIGTERM);
    EXPECT_TRUE(test::wait_until([&] { return process_gone(running[0].first); }));
  }
}

// An installer cut short (an interrupted download) has no bundle: with or without a silent switch
// it fails with 1 and says the installer is damaged, and the install already there stays whole.
TEST_F(InstallerE2E, ATruncatedInstallerFailsAndRemovesNothing) {
  install();
  const fs::path cut = dir_.path() / "downloads" / "brindlewick-setup";
  fs::create_directories(cut.parent_path());
  const std::string bytes = test::read_file(SETUP);
  test::write_file(cut, bytes.substr(0, bytes.size() - 1000));
  fs::permissions(cut, fs::perms::owner_all);
  const std::string damaged = "安装程序已损坏（未找到安装载荷，下载可能不完整）";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {"silent", {"/VERYSILENT", "/LOG=" + log().string()}, "静默安装失败：" + damaged},
      {"with its window", {"/LOG=" + log().string()}, "安装失败：" + damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(log());
    auto setup = start_setup(cut, c.args);
    const auto done = setup->wait(60s);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->exit_code, 1) << done->out << done->err;
    const std::vector<std::string> lines = test::read_lines(log());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.line);
    EXPECT_NE(done->err.find(damaged), std::string::npos) << done->err;
    expect_installed();
    EXPECT_TRUE(fs::exists(cache() / "Brindlewick"));
  }
}

// Without a display the window cannot open: the installer says why on stderr and ends with 1.
TEST_F(InstallerE2E, WithoutADisplayTheInstallerSaysWhy) {
  auto setup = start_setup(SETUP, {}, {{"DISPLAY", std::nullopt}});
  const auto done = setup->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 1);
  EXPECT_NE(done->err.find("/VERYSILENT"), std::string::npos) << done->err;
  EXPECT_FALSE(fs::exists(folder()));
}

// /DIR= naming the home folder: the install goes into a folder of its own there, the user's files
// named like the install's stay, and the uninstall removes only what the install made.
TEST_F(InstallerE2E, TheHomeFolderGetsAFolderOfItsOwnAndKeepsTheUsersFiles) {
  test::write_file(home() / "ThirdPartyNotices.txt", "mine");
  test::write_file(home() / "brindlewick.old", "mine");
  fs::create_directories(home() / ".bw-update-notes");
  test::write_file(home() / ".bw-update-notes" / "todo.txt", "mine");
  auto setup = start_setup(SETUP, {"/VERYSILENT", "/NORELAUNCH", "/DIR=" + home().string()});
  const auto done = setup->wait(60s);
  ASSERT_TRUE(done.has_value());
  ASSERT_EQ(done->exit_code, 0) << done->err;
  const fs::path own = home() / "Brindlewick";
  EXPECT_EQ(test::list_names(own), (std::vector<std::string>{"ThirdPartyNotices.txt", "brindlewick",
                                                             "brindlewick-uninstall"}));
  EXPECT_EQ(read_install_location(share() / INSTALL_RECORD_FILE), own.string());

  auto uninstall = start_setup(SETUP, {"/UNINSTALL", "/VERYSILENT"});
  ASSERT_TRUE(uninstall->wait(test::WAIT_LIMIT).has_value());
  EXPECT_FALSE(fs::exists(own));
  EXPECT_EQ(test::read_file(home() / "ThirdPartyNotices.txt"), "mine");
  EXPECT_EQ(test::read_file(home() / "brindlewick.old"), "mine");
  EXPECT_EQ(test::read_file(home() / ".bw-update-notes" / "todo.txt"), "mine");
}

// Files of the user's under the fixed temporary names the install writes through, beside the menu
// entry, the icon, the record and the program's files: the install writes its files all the same
// and leaves theirs byte for byte, and so does the uninstall. Files that begin as the install's
// own do (a desktop entry's first lines, a PNG's signature, a JSON object's brace, a program's
// ELF header, the program's name): the name only ever holds a whole file, so no start proves one.
TEST_F(InstallerE2E, TheUsersFilesUnderTheInstallsTemporaryNamesStay) {
  const fs::path icon = share() / "icons" / "hicolor" / "256x256" / "apps";
  using Files = std::vector<std::pair<fs::path, std::string>>;
  const Files plain = {
      {share() / "applications" / "brindlewick.bw-tmp", "my launcher notes"},
      {icon / "brindlewick.bw-tmp", "my icon sketch"},
      {share() / "brindlewick-install.bw-tmp", "my install notes"},
  };
  const Files starts_of_ours = {
      {share() / "applications" / "brindlewick.bw-tmp", "[Desktop Entry]\nType=Application\n"},
      {icon / "brindlewick.bw-tmp", std::string("\x89PNG\r\n\x1a\n", 8)},
      {share() / "brindlewick-install.bw-tmp", "{\n"},
      {folder() / "brindlewick.bw-tmp", std::string("\x7f" "ELF\x02\x01\x01\0", 8)},
      {folder() / "ThirdPartyNotices.bw-tmp", "Brindlewick"},
  };
  for (const Files& mine : {plain, starts_of_ours}) {
    SCOPED_TRACE(mine.size());
    for (const auto& [path, bytes] : mine) {
      fs::create_directories(path.parent_path());
      test::write_file(path, bytes);
    }
    // Files of the user's in the install folder give the install a folder of its own inside it.
    std::vector<std::string> theirs;
    for (const auto& [path, bytes] : mine) {
      if (path.parent_path() == folder()) theirs.push_back(path.filename().string());
    }
    std::sort(theirs.begin(), theirs.end());
    auto setup = start_setup(SETUP, {"/VERYSILENT", "/NORELAUNCH"});
    const auto done = setup->wait(60s);
    ASSERT_TRUE(done.has_value());
    ASSERT_EQ(done->exit_code, 0) << done->err;
    EXPECT_EQ(read_install_location(share() / INSTALL_RECORD_FILE),
              (theirs.empty() ? folder() : folder() / "Brindlewick").string());
    EXPECT_TRUE(fs::is_regular_file(menu_entry()));
    EXPECT_TRUE(fs::is_regular_file(icon / "brindlewick.png"));
    for (const auto& [path, bytes] : mine) {
      ASSERT_TRUE(fs::exists(path)) << path;
      EXPECT_EQ(test::read_file(path), bytes) << path;
    }
    auto uninstall = start_setup(SETUP, {"/UNINSTALL", "/VERYSILENT"});
    ASSERT_TRUE(uninstall->wait(test::WAIT_LIMIT).has_value());
    // The install's folder goes, or stays with only the user's files in it.
    EXPECT_EQ(fs::exists(folder()), !theirs.empty());
    if (fs::exists(folder())) {
      EXPECT_EQ(test::list_names(folder()), theirs);
    }
    for (const auto& [path, bytes] : mine) {
      ASSERT_TRUE(fs::exists(path)) << path;
      EXPECT_EQ(test::read_file(path), bytes) << path;
      fs::remove(path);
    }
  }
}

// The user's own files named like the install's, in the home folder or in a folder of theirs
// (which a record may name: one of a version that wrote no digests, or one whose files the user
// has since replaced with their own). An uninstall before any install leaves them and says so;
// an install asked to go there goes into a folder of its own; an uninstall asked the same way
// removes that folder and nothing else. The user's files are as they were throughout.
TEST_F(InstallerE2E, TheUsersOwnFilesOfTheInstallsNamesStayThroughInstallAndUninstall) {
  const std::vector<std::pair<std::string, std::string>> mine = {
      {"brindlewick", "#!/bin/sh\necho my own brindlewick\n"},
      {"brindlewick-uninstall", "#!/bin/sh\necho my own uninstaller\n"},
      {"ThirdPartyNotices.txt", "Notices of my own project.\n"}};
  const fs::path built(BW_BINARY_DIR);
  const nlohmann::ordered_json ours = {
      {"brindlewick", sha256_hex(test::read_file(built / "dist-stage" / "brindlewick"))},
      {"ThirdPartyNotices.txt", sha256_hex(test::read_file(built / "dist/ThirdPartyNotices.txt"))},
      {"brindlewick-uninstall",
       sha256_hex(test::read_file(built / "dist-stage" / "brindlewick-setup"))}};
  enum class Record { None, EarlierVersion, FilesReplaced };
  struct Case {
    const char* what;
    fs::path folder;
    Record record;
    // The install and the uninstall are asked for the folder with /DIR= (else the record names
    // it); the uninstall runs from the installed uninstaller.
    bool dir_switch;
    bool installed_uninstaller;
  };
  const fs::path bin = home() / "bin";
  const Case cases[] = {
      {"the home folder", home(), Record::None, true, false},
      {"the home folder, the installed uninstaller", home(), Record::None, true, true},
      {"a folder of the user's", bin, Record::None, true, false},
      {"a folder an earlier version's record names", bin, Record::EarlierVersion, true, false},
      {"a folder a record names whose files the user replaced", bin, Record::FilesReplaced, true,
       true},
      {"the same, asked for by the record alone", bin, Record::FilesReplaced, false, false},
  };
  const auto expect_mine_intact = [&](const fs::path& folder) {
    for (const auto& [name, bytes] : mine) {
      EXPECT_EQ(test::read_file(folder / name), bytes) << folder / name;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(bin);
    fs::remove_all(home() / "Brindlewick");
    fs::remove(log());
    fs::create_directories(c.folder);
    for (const auto& [name, bytes] : mine) {
      test::write_file(c.folder / name, bytes);
      fs::permissions(c.folder / name, fs::perms::owner_all);
    }
    const fs::path own = c.folder / "Brindlewick";
    const std::vector<std::string> dir = c.dir_switch
                                             ? std::vector<std::string>{"/DIR=" + c.folder.string()}
                                             : std::vector<std::string>{};

    if (c.record != Record::None) {
      nlohmann::ordered_json record = {{"DisplayName", "Brindlewick"},
                                       {"DisplayVersion", "1.0.0"},
                                       {"DisplayIcon", (c.folder / "brindlewick").string()},
                                       {"InstallLocation", c.folder.string()}};
      if (c.record == Record::FilesReplaced) record["Files"] = ours;
      test::write_file(share() / INSTALL_RECORD_FILE, record.dump());
      // Uninstalling what the record names takes nothing of the user's, and says what it left.
      auto uninstall = start_setup(SETUP, {"/UNINSTALL", "/VERYSILENT", "/LOG=" + log().string()});
      const auto done = uninstall->wait(30s);
      ASSERT_TRUE(done.has_value());
      EXPECT_EQ(done->exit_code, 0) << done->err;
      expect_mine_intact(c.folder);
      const std::vector<std::string> lines = test::read_lines(log());
      for (const auto& [name, bytes] : mine) {
        const std::string line = "卸载保留了 " + (c.folder / name).string() + "：";
        EXPECT_NE(done->err.find(line), std::string::npos) << done->err;
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
          return l.starts_with(line);
        })) << line;
      }
      EXPECT_FALSE(fs::exists(share() / INSTALL_RECORD_FILE));
      test::write_file(share() / INSTALL_RECORD_FILE, record.dump());
    }

    std::vector<std::string> args{"/VERYSILENT", "/NORELAUNCH"};
    args.insert(args.end(), dir.begin(), dir.end());
    auto setup = start_setup(SETUP, args);
    auto done = setup->wait(60s);
    ASSERT_TRUE(done.has_value());
    ASSERT_EQ(done->exit_code, 0) << done->err;
    EXPECT_EQ(test::list_names(own),
              (std::vector<std::string>{"ThirdPartyNotices.txt", "brindlewick",
                                        "brindlewick-uninstall"}));
    EXPECT_EQ(read_install_location(share() / INSTALL_RECORD_FILE), own.string());
    expect_mine_intact(c.folder);

    args = {"/VERYSILENT"};
    args.insert(args.end(), dir.begin(), dir.end());
    if (c.installed_uninstaller) {
      args.insert(args.begin(), "--uninstall");
      auto first = start_setup(own / "brindlewick-uninstall", args);
      done = first->wait(30s);
      ASSERT_TRUE(done.has_value());
      EXPECT_EQ(done->exit_code, 0) << done->err;
      ASSERT_TRUE(test::wait_until(
          [&] { return !fs::exists(own) && processes_in(base(), COPY_PREFIX).empty(); }, 30000))
          << "the copy did not remove " << own << "\n"
          << first->poll_err();
      EXPECT_EQ(first->poll_err().find("卸载保留了"), std::string::npos) << first->poll_err();
    } else {
      args.insert(args.begin(), "/UNINSTALL");
      auto uninstall = start_setup(SETUP, args);
      done = uninstall->wait(30s);
      ASSERT_TRUE(done.has_value());
      EXPECT_EQ(done->exit_code, 0) << done->err;
      EXPECT_EQ(done->err.find("卸载保留了"), std::string::npos) << done->err;
    }
    EXPECT_FALSE(fs::exists(own));
    EXPECT_FALSE(fs::exists(share() / INSTALL_RECORD_FILE));
    EXPECT_FALSE(fs::exists(menu_entry()));
    expect_mine_intact(c.folder);
    if (c.folder != home()) {
      EXPECT_EQ(test::list_names(c.folder),
                (std::vector<std::string>{"ThirdPartyNotices.txt", "brindlewick",
                                          "brindlewick-uninstall"}));
    }
  }
}

// The homes below run in six parts, each a test of its own, so that one part stays well within
// a test's time on a busy machine.
class InstallerHomes : public InstallerE2E, public ::testing::WithParamInterface<size_t> {};
constexpr size_t HOME_PARTS = 6;

// A home as a hostile or unlucky user leaves it, met by the real installer and uninstaller: the
// user's entries (a file's bytes, a link's target, a folder) are as they were after every run, and
// what the install made is gone at the end.
TEST_P(InstallerHomes, TheUsersFilesStayWhateverTheHomeHolds) {
  const auto put = [](const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    test::write_file(p, bytes);
  };
  const auto state = [](const fs::path& p) -> std::optional<std::string> {
    const fs::file_status st = fs::symlink_status(p);
    if (fs::is_symlink(st)) return "a link to " + fs::read_symlink(p).string();
    if (fs::is_directory(st)) return "a folder";
    if (fs::is_regular_file(st)) return "a file of SHA-256 " + sha256_hex(test::read_file(p));
    return std::nullopt;
  };
  struct Step {
    // The installer's arguments, or with `program` another's; run in `cwd` when one is given.
    std::vector<std::string> args;
    fs::path program = SETUP;
    test::ProgramEnv extra = {};
    int exit_code = 0;
    fs::path cwd = {};
    // What the user does in place of a run.
    std::function<void()> user = nullptr;
  };
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::vector<fs::path> mine;
    std::vector<Step> steps;
    std::vector<fs::path> gone;
  };
  const fs::path h = home();
  const fs::path f = folder();
  const fs::path record = share() / INSTALL_RECORD_FILE;
  const fs::path icon = share() / "icons/hicolor/256x256/apps/brindlewick.png";
  const fs::path built(BW_BINARY_DIR);
  const std::string script = "#!/bin/sh\necho my own brindlewick\n";
  const std::string my_entry =
      "[Desktop Entry]\nType=Application\nName=My tool\nExec=" + (h / "bin/brindlewick").string() +
      "\n";
  const Step install{{"/VERYSILENT", "/NORELAUNCH"}};
  const Step uninstall{{"/UNINSTALL", "/VERYSILENT"}};
  const auto installed_uninstall = [&](const fs::path& in, std::vector<std::string> extra_args = {},
                                       test::ProgramEnv env = {}) {
    std::vector<std::string> args{"--uninstall", "/VERYSILENT"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    return Step{args, in / "brindlewick-uninstall", std::move(env)};
  };
  const auto with = [](Step step, std::vector<std::string> more, test::ProgramEnv env = {},
                       int code = 0) {
    step.args.insert(step.args.end(), more.begin(), more.end());
    step.extra = std::move(env);
    step.exit_code = code;
    return step;
  };
  const auto as_user = [](std::function<void()> act) {
    Step step;
    step.user = std::move(act);
    return step;
  };
  const auto write_record = [&](const fs::path& location, bool digests) {
    nlohmann::ordered_json values = {{"DisplayName", "Brindlewick"},
                                     {"InstallLocation", location.string()}};
    if (digests) {
      values["Files"] = {
          {"brindlewick", sha256_hex(test::read_file(built / "dist-stage" / "brindlewick"))},
          {"ThirdPartyNotices.txt",
           sha256_hex(test::read_file(built / "dist" / "ThirdPartyNotices.txt"))},
          {"brindlewick-uninstall",
           sha256_hex(test::read_file(built / "dist-stage" / "brindlewick-setup"))}};
    }
    put(record, values.dump());
  };
  const fs::path downloaded = h / "Downloads" / "brindlewick-setup";
  const fs::path outside = dir_.path() / "outside";
  // A record an install could not have written: `location` with the digest of the user's `file`
  // among the earlier ones of ours.
  const auto edit_record = [&](const fs::path& location, const fs::path& file) {
    put(file, script);
    nlohmann::ordered_json values = {{"DisplayName", "Brindlewick"},
                                     {"InstallLocation", location.string()},
                                     {"Files", nlohmann::ordered_json::object()},
                                     {"EarlierDigests", {sha256_hex(script)}}};
    put(record, values.dump());
  };
  // user-dirs.dirs as something the uninstall must not wait on or fill the memory with.
  const auto hostile_user_dirs = [&](test::Hostile kind) {
    return [&, kind] {
      ASSERT_TRUE(test::plant(kind, config() / "user-dirs.dirs", "/dev/zero"));
    };
  };
  const Case cases[] = {
      {"the record is a link to the user's JSON outside the home",
       [&] {
         put(outside / "mine.json", R"({"InstallLocation": "/elsewhere", "mine": true})");
         fs::create_directories(record.parent_path());
         fs::create_symlink(outside / "mine.json", record);
       },
       {outside / "mine.json"},
       {install, uninstall},
       {f, record}},
      {"user-dirs.dirs is a pipe",
       hostile_user_dirs(test::Hostile::Fifo),
       {},
       {install, installed_uninstall(f)},
       {f, record}},
      {"user-dirs.dirs is a link to /dev/zero",
       hostile_user_dirs(test::Hostile::DeviceLink),
       {config() / "user-dirs.dirs"},
       {install, installed_uninstall(f)},
       {f, record}},
      {"user-dirs.dirs is a 50 MB file",
       hostile_user_dirs(test::Hostile::Large),
       {config() / "user-dirs.dirs"},
       {install, installed_uninstall(f)},
       {f, record}},
      {"an edited record naming a folder outside the home",
       [&] { edit_record(outside, outside / "brindlewick"); },
       {outside, outside / "brindlewick", record},
       {uninstall},
       {}},
      {"an edited record naming ~/bin through ..",
       [&] { edit_record(share() / "Programs/../../../bin", h / "bin" / "brindlewick"); },
       {h / "bin", h / "bin" / "brindlewick", record},
       {uninstall},
       {}},
      {"no ~/.cache before the uninstall: the one its copy made goes too",
       nullptr,
       {},
       {install, as_user([&] { fs::remove_all(cache()); }), installed_uninstall(f)},
       {f, record, cache()}},
      {"a script of the user's in a folder named like an update's staging folder",
       nullptr,
       {f / ".bw-update-1", f / ".bw-update-1" / "brindlewick"},
       {install, as_user([&] { put(f / ".bw-update-1" / "brindlewick", script); }),
        installed_uninstall(f)},
       {f / "brindlewick", f / "brindlewick-uninstall", f / "ThirdPartyNotices.txt", record}},
      {"a record naming the home folder",
       [&] {
         put(h / "brindlewick", script);
         put(h / "brindlewick.old", script);
         put(h / "brindlewick-uninstall", script);
         put(h / "ThirdPartyNotices.txt", "my notices\n");
         put(h / ".bw-update-beef" / "notes.txt", "my notes\n");
         write_record(h, false);
       },
       {h / "brindlewick", h / "brindlewick.old", h / "brindlewick-uninstall",
        h / "ThirdPartyNotices.txt", h / ".bw-update-beef" / "notes.txt"},
       {uninstall, as_user([&] { write_record(h, false); }), install, uninstall},
       {h / "Brindlewick", record}},
      {"a record naming the root folder",
       [&] {
         put(h / "notes.txt", "my notes\n");
         write_record("/", true);
       },
       {h / "notes.txt"},
       {uninstall, as_user([&] { write_record("/", true); }), install, uninstall},
       {f, record}},
      {"a record naming a link to a folder of the user's",
       [&] {
         fs::create_directories(h / "real");
         fs::create_directory_symlink(h / "real", h / "apps");
       },
       {h / "apps", h / "real" / "notes.txt", h / "real" / "brindlewick.old"},
       {with(install, {"/DIR=" + (h / "apps").string()}), as_user([&] {
          put(h / "real" / "notes.txt", "my notes\n");
          put(h / "real" / "brindlewick.old", script);
        }),
        installed_uninstall(h / "apps")},
       {h / "real" / "brindlewick", h / "real" / "brindlewick-uninstall",
        h / "real" / "ThirdPartyNotices.txt", record}},
      {"the install's files replaced by links to the user's copies, and a hard link of theirs",
       nullptr,
       {h / "mine" / "program", h / "mine" / "notices", h / "mine" / "uninstaller",
        f / "brindlewick", f / "ThirdPartyNotices.txt"},
       {install, as_user([&] {
          fs::create_directories(h / "mine");
          for (const auto& [name, copy] : {std::pair{"brindlewick", "program"},
                                           std::pair{"ThirdPartyNotices.txt", "notices"}}) {
            fs::copy_file(f / name, h / "mine" / copy);
            fs::remove(f / name);
            fs::create_symlink(h / "mine" / copy, f / name);
          }
          fs::create_hard_link(f / "brindlewick-uninstall", h / "mine" / "uninstaller");
        }),
        uninstall, install, uninstall},
       {f / "brindlewick-uninstall", f / "Brindlewick", record}},
      {"a folder named brindlewick in a folder of the user's",
       [&] { put(h / "bin" / "brindlewick" / "notes.txt", "my notes\n"); },
       {h / "bin" / "brindlewick", h / "bin" / "brindlewick" / "notes.txt"},
       {with(install, {"/DIR=" + (h / "bin").string()}),
        with(uninstall, {"/DIR=" + (h / "bin").string()})},
       {h / "bin" / "Brindlewick", record}},
      {"/DIR= relative, then through a missing folder's .. with a trailing slash",
       [&] { put(h / "tools" / "brindlewick", script); },
       {h / "tools" / "brindlewick"},
       {Step{{"/VERYSILENT", "/NORELAUNCH", "/DIR=tools"}, SETUP, {}, 0, h},
        with(uninstall, {"/DIR=" + (h / "nothere").string() + "/../tools/"})},
       {h / "tools" / "Brindlewick", h / "nothere", record}},
      {"an uninstall run twice from a downloads folder",
       [&] {
         put(downloaded, test::read_file(SETUP));
         fs::permissions(downloaded, fs::perms::owner_all);
         put(h / "Downloads" / "brindlewick", script);
         put(h / "Downloads" / "notes.txt", "my notes\n");
       },
       {downloaded, h / "Downloads" / "brindlewick", h / "Downloads" / "notes.txt"},
       {Step{install.args, downloaded}, Step{uninstall.args, downloaded},
        Step{uninstall.args, downloaded}},
       {f, record}},
      {"files of the user's put into the install folder",
       nullptr,
       {f / "notes.txt", f / "sub", f / "sub" / "notes.txt"},
       {install, as_user([&] {
          put(f / "notes.txt", "my notes\n");
          put(f / "sub" / "notes.txt", "my notes\n");
        }),
        installed_uninstall(f)},
       {f / "brindlewick", f / "brindlewick-uninstall", f / "ThirdPartyNotices.txt", record}},
      {"a cache folder of the user's choice, which gets no copy",
       [&] { put(h / "mycache" / "notes.txt", "my notes\n"); },
       {h / "mycache", h / "mycache" / "notes.txt"},
       {install, installed_uninstall(f, {}, {{"BRINDLEWICK_CACHE_DIR", (h / "mycache").string()}})},
       {h / "mycache" / "tmp", f, cache() / "Brindlewick", record}},
      {"the data wiped while BRINDLEWICK_DATA_DIR names the home",
       [&] {
         put(h / "notes.txt", "my notes\n");
         put(h / "settings.json", ACCEPTED);
       },
       {h / "notes.txt", h / "settings.json"},
       {install, installed_uninstall(f, {"--wipe-data"}, {{"BRINDLEWICK_DATA_DIR", h.string()}})},
       {config() / "Brindlewick", f, record}},
      {"the data wiped while BRINDLEWICK_DATA_DIR names a folder holding other files",
       [&] {
         put(h / "Documents" / "letter.txt", "my letter\n");
         put(h / "Documents" / "settings.json", ACCEPTED);
       },
       {h / "Documents" / "letter.txt", h / "Documents" / "settings.json"},
       {install,
        with(uninstall, {"--wipe-data"}, {{"BRINDLEWICK_DATA_DIR", (h / "Documents").string()}})},
       {config() / "Brindlewick", f, record}},
      {"the program's folders are links to the home and to a folder of the user's",
       [&] {
         fs::remove_all(config() / "Brindlewick");
         fs::create_directory_symlink(h, config() / "Brindlewick");
         put(h / "other" / "notes.txt", "my notes\n");
         fs::create_directory_symlink(h / "other", cache() / "Brindlewick");
         put(h / "notes.txt", "my notes\n");
       },
       {h / "notes.txt", h / "other", h / "other" / "notes.txt"},
       {install, with(uninstall, {"--wipe-data"})},
       {f, record}},
      {"the user's own menu entry, desktop entry, launch-at-login entry and icon",
       [&] {
         for (const fs::path& entry :
              {menu_entry(), h / "Desktop" / "brindlewick.desktop", autostart_entry()}) {
           put(entry, my_entry);
         }
         put(icon, "PNG of mine");
       },
       {menu_entry(), h / "Desktop" / "brindlewick.desktop", autostart_entry(), icon},
       {install, uninstall},
       {f, record}},
      {"the menu entry and the icon are links to the user's files",
       [&] {
         put(h / "mine" / "entry", my_entry);
         put(h / "mine" / "icon", "PNG of mine");
         fs::create_directories(menu_entry().parent_path());
         fs::create_directories(icon.parent_path());
         fs::create_symlink(h / "mine" / "entry", menu_entry());
         fs::create_symlink(h / "mine" / "icon", icon);
       },
       {menu_entry(), icon, h / "mine" / "entry", h / "mine" / "icon"},
       {install, uninstall},
       {f, record}},
      {"/DIR= the program's cache folder, or a folder in its data folder",
       [&] { put(cache() / "fontconfig" / "cache", "fonts\n"); },
       {cache() / "fontconfig" / "cache", config() / "Brindlewick" / "settings.json"},
       {with(install, {"/DIR=" + cache().string()}, {}, 1),
        with(install, {"/DIR=" + (config() / "Brindlewick" / "bin").string()}, {}, 1)},
       {cache() / "Brindlewick", config() / "Brindlewick" / "bin", record}},
      {"a record naming the program's cache folder, where the user keeps files: nothing is ours",
       [&] {
         const fs::path in = cache() / "Brindlewick";
         fs::create_directories(in);
         fs::copy_file(built / "dist-stage" / "brindlewick", in / "brindlewick");
         fs::copy_file(built / "dist" / "ThirdPartyNotices.txt", in / "ThirdPartyNotices.txt");
         fs::copy_file(built / "dist-stage" / "brindlewick-setup", in / "brindlewick-uninstall");
         put(in / "notes.txt", "my notes\n");
         write_record(in, true);
       },
       {cache() / "Brindlewick" / "notes.txt", cache() / "Brindlewick" / "brindlewick",
        cache() / "Brindlewick" / "brindlewick-uninstall",
        cache() / "Brindlewick" / "ThirdPartyNotices.txt", record},
       {with(uninstall, {"--wipe-data"})},
       {}},
  };
  for (size_t k = GetParam(); k < std::size(cases); k += HOME_PARTS) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    fs::remove_all(h);
    fs::remove_all(outside);
    for (const fs::path& sub : {h, config(), cache(), share()}) fs::create_directories(sub);
    put(config() / "Brindlewick" / "settings.json", ACCEPTED);
    if (c.prepare) c.prepare();
    std::map<fs::path, std::optional<std::string>> before;
    for (const fs::path& p : c.mine) before[p] = state(p);
    for (const Step& step : c.steps) {
      if (step.user) {
        step.user();
        for (const fs::path& p : c.mine) before[p] = state(p);
        continue;
      }
      std::vector<std::string> argv{step.program.string()};
      if (!step.cwd.empty()) {
        argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", step.cwd.string(),
                step.program.string()};
      }
      argv.insert(argv.end(), step.args.begin(), step.args.end());
      SCOPED_TRACE(step.program.filename().string() + " " + step.args.back());
      test::Child run(argv, env(step.extra));
      const auto done = run.wait(60s);
      ASSERT_TRUE(done.has_value()) << "it did not end";
      EXPECT_EQ(done->exit_code, step.exit_code) << done->err;
      // An installed uninstaller's copy writes to the same output until it is done.
      ASSERT_TRUE(run.wait_for_output_end(60s)) << "the uninstall's copy did not end";
      // What is the user's by now: an entry the install made first becomes theirs only when they
      // replace it.
      for (const fs::path& p : c.mine) {
        if (before[p]) {
          EXPECT_EQ(state(p), before[p]) << p;
        }
      }
    }
    for (const fs::path& p : c.gone) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, InstallerHomes, ::testing::Range(size_t{0}, HOME_PARTS));

// An unreadable record: the uninstall still ends with 0 and removes what it judges on its own (the
// icon), leaves the program files, their menu entry and the record, and says on stderr and in the
// log what the user must do.
TEST_F(InstallerE2E, AnUnreadableRecordLeavesTheFilesAndSaysWhatToDo) {
  install();
  const fs::path record = share() / INSTALL_RECORD_FILE;
  test::write_file(record, "{\"InstallLocation\": ");
  test::Child run({SETUP.string(), "/UNINSTALL", "/VERYSILENT", "/LOG=" + log().string()}, env());
  const auto done = run.wait(60s);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 0) << done->err;
  // The uninstall's private copy does the work and writes to the same output until it is done.
  ASSERT_TRUE(run.wait_for_output_end(60s)) << "the uninstall's copy did not end";
  const std::string err = run.poll_err();
  EXPECT_NE(err.find(record.string()), std::string::npos) << err;
  EXPECT_NE(err.find("程序文件未删除"), std::string::npos) << err;
  EXPECT_NE(test::read_file(log()).find("程序文件未删除"), std::string::npos);
  EXPECT_TRUE(fs::exists(installed()));
  EXPECT_TRUE(fs::exists(uninstaller()));
  EXPECT_EQ(test::read_file(record), "{\"InstallLocation\": ");
  // The menu entry starts a program the uninstall cannot judge without the record: it stays.
  EXPECT_TRUE(fs::exists(menu_entry()));
  EXPECT_FALSE(fs::exists(share() / "icons/hicolor/256x256/apps/brindlewick.png"));
}

// /DIR= naming a link to a system folder is refused (the rule holds for the folder as it
// resolves), and nothing is written there.
TEST_F(InstallerE2E, AFolderLinkedToASystemFolderIsRefused) {
  char pattern[] = "/var/tmp/bw-system-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path system_folder(pattern);
  fs::create_directory_symlink(system_folder, home() / "Apps");
  auto setup = start_setup(SETUP, {"/VERYSILENT", "/NORELAUNCH", "/LOG=" + log().string(),
                                   "/DIR=" + (home() / "Apps").string()});
  const auto done = setup->wait(60s);
  const std::vector<std::string> left = test::list_names(system_folder);
  fs::remove_all(system_folder);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 1);
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(test::read_lines(log()),
            std::vector<std::string>{"静默安装失败：Unsafe install path (system folder)"});
  EXPECT_FALSE(fs::exists(share() / INSTALL_RECORD_FILE));
}

// Every component the program embeds has its licence, under its name, in the notices the
// installer carries and installs.
TEST(InstallerNotices, EveryEmbeddedComponentsLicenceIsThere) {
  const std::string list = test::read_file(fs::path(BW_SOURCE_DIR) / "cmake/parts/setup.cmake");
  const size_t start = list.find("set(BW_NOTICE_SOURCES");
  ASSERT_NE(start, std::string::npos);
  const std::string notices =
      test::read_file(fs::path(BW_BINARY_DIR) / "dist/ThirdPartyNotices.txt");
  std::istringstream items(list.substr(start, list.find(')', list.find("SPIRV", start)) - start));
  size_t count = 0;
  for (std::string line; std::getline(items, line);) {
    const size_t open = line.find('"'), bar = line.find('|'), close = line.rfind('"');
    if (open == std::string::npos || bar == std::string::npos || close <= bar) continue;
    const std::string name = line.substr(open + 1, bar - open - 1);
    std::string file = line.substr(bar + 1, close - bar - 1);
    const std::string source_dir = "${CMAKE_SOURCE_DIR}";
    if (file.starts_with(source_dir)) file = BW_SOURCE_DIR + file.substr(source_dir.size());
    SCOPED_TRACE(name);
    ++count;
    EXPECT_NE(notices.find("\n" + name + "\n"), std::string::npos) << "no heading";
    EXPECT_NE(notices.find(test::read_file(file)), std::string::npos) << "no licence text";
  }
  EXPECT_EQ(count, 8u);
}

TEST_F(InstallerE2E, ADamagedDownloadIsRefused) {
  const fs::path damaged = dir_.path() / "downloads" / "brindlewick-setup";
  fs::create_directories(damaged.parent_path());
  std::string bytes = test::read_file(SETUP);
  ASSERT_GT(bytes.size(), 56u);
  // One bit in the middle of the payload, which the trailer at the end locates.
  uint64_t offset = 0, length = 0;
  for (int i = 7; i >= 0; --i) {
    offset = offset << 8 | static_cast<unsigned char>(bytes[bytes.size() - 56 + i]);
    length = length << 8 | static_cast<unsigned char>(bytes[bytes.size() - 48 + i]);
  }
  ASSERT_LE(offset + length, bytes.size() - 56);
  bytes[offset + length / 2] ^= 0x10;
  test::write_file(damaged, bytes);
  fs::permissions(damaged, fs::perms::owner_all);

  auto setup = start_setup(damaged, {"/VERYSILENT", "/LOG=" + log().string()});
  const auto done = setup->wait(60s);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 1) << done->out << done->err;
  EXPECT_EQ(test::read_lines(log()),
            (std::vector<std::string>{
                START_LINE + folder().string(),
                "静默安装失败：安装包完整性校验失败（payload 整体 SHA-256 不匹配）"}));
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_FALSE(fs::exists(share() / INSTALL_RECORD_FILE));
}

TEST_F(InstallerE2E, ARunningProgramIsAskedToQuitFirst) {
  test::Child program({test::program_path(), "--mute"}, env());
  ASSERT_TRUE(program.wait_for_output(test::PROGRAM_STARTED, 60s)) << program.poll_err();

  auto setup = start_setup(SETUP, {"/VERYSILENT", "/NORELAUNCH", "/LOG=" + log().string()});
  const auto done = setup->wait(60s);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 0) << done->err;
  // The line comes only when the lock was found free within the 4 s wait.
  EXPECT_EQ(test::read_lines(log()),
            (std::vector<std::string>{START_LINE + folder().string(), QUIT_CONFIRMED, COMPLETE}));
  const auto ended = program.wait(test::WAIT_LIMIT);
  ASSERT_TRUE(ended.has_value()) << "the program still runs";
  EXPECT_EQ(ended->exit_code, 0) << ended->err;
  EXPECT_TRUE(processes_of(installed()).empty());
}

// The lock of the default instance, or of one started with a data folder of its own, held by a
// stand-in that ignores Quit: the installer waits its 4 s for either.
TEST_F(InstallerE2E, AProgramThatIgnoresQuitDelaysTheInstallFourSeconds) {
  for (const std::string& lock : {single_instance_name_for(nullptr),
                                  single_instance_name_for((dir_.path() / "other-data").c_str())}) {
    SCOPED_TRACE(lock);
    fs::remove(log());
    // A stand-in that holds the program's lock and owns a tray host window, and ignores Quit.
    test::Child stub({STUB.string()},
                     env({{"BW_STUB_LOCK", (run() / single_instance_file_name(lock)).string()},
                          {"BW_STUB_TRAY_WINDOW", "1"},
                          {"BW_STUB_SECONDS", "60"}}));
    ASSERT_TRUE(stub.wait_for_output("stub ready", test::WAIT_LIMIT)) << stub.poll_err();

    const auto began = std::chrono::steady_clock::now();
    auto setup = start_setup(SETUP, {"/VERYSILENT", "/NORELAUNCH", "/LOG=" + log().string()});
    const auto done = setup->wait(60s);
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->exit_code, 0) << done->err;
    EXPECT_GE(took, 4s);
    EXPECT_EQ(test::read_lines(log()),
              (std::vector<std::string>{START_LINE + folder().string(), COMPLETE}));
    EXPECT_TRUE(fs::exists(installed()));
    EXPECT_FALSE(stub.wait(0ms).has_value()) << "the stand-in was stopped";
  }
}

TEST_F(InstallerE2E, UninstallHandsOverToAPrivateCopyAndExitsAtOnce) {
  for (const bool wipe : {false, true}) {
    SCOPED_TRACE(wipe ? "--wipe-data" : "data kept");
    fs::create_directories(config() / "Brindlewick");
    test::write_file(config() / "Brindlewick" / "settings.json", ACCEPTED);
    install();
    // Holding the program's lock keeps the copy waiting for a running program to quit, long
    // enough to see it run; the first run must not wait for it.
    const int lock = ::open(lock_file().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    std::vector<std::string> args{"--uninstall", "/VERYSILENT"};
    if (wipe) args.emplace_back("--wipe-data");
    auto first = start_uninstaller(args);
    const Processes copies = wait_for_copies();
    ASSERT_EQ(copies.size(), 1u) << "no copy runs from " << base();
    const auto& [pid, argv] = copies[0];
    std::vector<std::string> expected{"--uninstall-worker", folder().string(), "/VERYSILENT"};
    if (wipe) expected.emplace_back("--wipe-data");
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(fs::path(argv[0]).parent_path(), base());
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()), expected);
    EXPECT_TRUE(fs::exists(installed())) << "something went before the program quit";
    ::close(lock);

    ASSERT_TRUE(test::wait_until([&, pid = pid] { return process_gone(pid); }));
    expect_uninstalled();
    EXPECT_FALSE(fs::exists(argv[0]));
    EXPECT_EQ(fs::exists(config() / "Brindlewick" / "settings.json"), !wipe);
  }
}

TEST_F(InstallerE2E, TheUninstallWorkerRemovesInPlace) {
  install();
  // A cache folder of the user's choice is left alone, and no copy goes into it.
  const fs::path chosen = dir_.path() / "chosen-cache";
  fs::create_directories(chosen);
  test::write_file(chosen / "keep.txt", "x");
  test::Child worker(
      {uninstaller().string(), "--uninstall-worker", folder().string() + "/", "/VERYSILENT"},
      env({{"BRINDLEWICK_CACHE_DIR", chosen.string()}}));
  const auto done = worker.wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 0) << done->err;
  expect_uninstalled();
  EXPECT_EQ(test::list_names(chosen), std::vector<std::string>{"keep.txt"});
  EXPECT_TRUE(fs::exists(config() / "Brindlewick" / "settings.json"));
}

TEST_F(InstallerE2E, ADownloadedSetupUninstallsInPlaceAndStays) {
  install();
  const fs::path downloaded = dir_.path() / "downloads" / "brindlewick-setup";
  fs::create_directories(downloaded.parent_path());
  fs::copy_file(SETUP, downloaded);
  auto setup = start_setup(downloaded, {"/UNINSTALL", "/VERYSILENT", "--wipe-data"});
  const auto done = setup->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 0) << done->err;
  expect_uninstalled();
  EXPECT_FALSE(fs::exists(config() / "Brindlewick"));
  EXPECT_EQ(test::read_file(downloaded), test::read_file(SETUP));
}

// A downloaded setup asked to uninstall where nothing is installed: the notices that came with it
// beside it are not an install's, and stay.
TEST_F(InstallerE2E, AnUninstallWithoutARecordLeavesTheFilesBesideTheSetup) {
  const fs::path downloaded = dir_.path() / "downloads" / "brindlewick-setup";
  fs::create_directories(downloaded.parent_path());
  fs::copy_file(SETUP, downloaded);
  const std::string notices = test::read_file(fs::path(SETUP).parent_path() / "ThirdPartyNotices.txt");
  ASSERT_FALSE(notices.empty());
  test::write_file(downloaded.parent_path() / "ThirdPartyNotices.txt", notices);
  auto setup = start_setup(downloaded, {"/UNINSTALL", "/VERYSILENT"});
  const auto done = setup->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 0) << done->err;
  // The uninstall's private copy does the work and writes to the same output until it is done.
  ASSERT_TRUE(setup->wait_for_output_end(60s)) << "the uninstall's copy did not end";
  EXPECT_EQ(test::list_names(downloaded.parent_path()),
            (std::vector<std::string>{"ThirdPartyNotices.txt", "brindlewick-setup"}));
  EXPECT_EQ(test::read_file(downloaded.parent_path() / "ThirdPartyNotices.txt"), notices);
  EXPECT_EQ(test::read_file(downloaded), test::read_file(SETUP));
}

// Without a silent switch the choice is the window's: where no window can open, the uninstaller
// says so with 1 at once, and nothing goes (a copy would fail unseen after a first run's 0).
TEST_F(InstallerE2E, AnUninstallThatCannotAskRemovesNothingAndFails) {
  install();
  auto run = start_setup(uninstaller(), {"--uninstall"}, {{"DISPLAY", std::nullopt}});
  const auto done = run->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 1) << done->err;
  EXPECT_TRUE(wait_for_copies(2000).empty()) << "a copy was started";
  EXPECT_EQ(
      test::list_names(folder()),
      (std::vector<std::string>{"ThirdPartyNotices.txt", "brindlewick", "brindlewick-uninstall"}));
  EXPECT_TRUE(fs::exists(share() / INSTALL_RECORD_FILE));
}

TEST_F(InstallerE2E, UninstallAsksARunningProgramToQuitBeforeItsFilesGo) {
  install();
  test::Child program({installed().string(), "--mute"}, env());
  ASSERT_TRUE(program.wait_for_output(test::PROGRAM_STARTED, 60s)) << program.poll_err();

  auto first = start_uninstaller({"--uninstall", "/VERYSILENT"});
  // The moment the program's file is seen gone, its lock must be free: it has quit by then.
  std::optional<bool> lock_free_when_gone;
  ASSERT_TRUE(test::wait_until([&] {
    if (fs::exists(installed())) return false;
    const int fd = ::open(lock_file().c_str(), O_RDWR | O_CLOEXEC);
    lock_free_when_gone = fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return true;
  }));
  EXPECT_EQ(lock_free_when_gone, true);
  const auto ended = program.wait(test::WAIT_LIMIT);
  ASSERT_TRUE(ended.has_value()) << "the program still runs";
  EXPECT_EQ(ended->exit_code, 0) << ended->err;
  ASSERT_TRUE(test::wait_until([&] { return processes_in(base(), COPY_PREFIX).empty(); }));
  expect_uninstalled();
}

// The installer's window on the display: found by its class, "Install Now" clicked, the install
// lands in the temporary home and the page turns to Finished (its lamp goes green); Esc closes it.
TEST_F(InstallerE2E, TheWindowInstallsWhenInstallNowIsClicked) {
  if (!test::on_path("xdotool") || !test::on_path("xwd")) GTEST_SKIP() << "needs xdotool and xwd";
  std::unique_ptr<test::Child> setup;
  auto opened = start_window(setup);
  ASSERT_TRUE(opened.has_value());
  const std::string id = opened->first;
  const CanvasPicture& welcome = opened->second;
  test::keep_screenshot("setup-window-welcome", welcome.picture);
  EXPECT_GT(welcome.lamp()[0], welcome.lamp()[1]) << "the lamp is rose";

  const std::optional<CanvasPicture> finished = install_now(id, welcome, *setup);
  ASSERT_TRUE(finished.has_value());
  test::keep_screenshot("setup-window-finished", finished->picture);
  EXPECT_EQ(
      test::list_names(folder()),
      (std::vector<std::string>{"ThirdPartyNotices.txt", "brindlewick", "brindlewick-uninstall"}));
  EXPECT_EQ(read_install_location(share() / INSTALL_RECORD_FILE), folder().string());
  EXPECT_TRUE(fs::exists(share() / "applications" / "brindlewick.desktop"));
  EXPECT_FALSE(fs::exists(home() / "Desktop" / "brindlewick.desktop"));

  // Typed at the focused window, as a user would.
  (void)test::run_program({"/usr/bin/xdotool", "windowactivate", "--sync", id, "key", "Escape"},
                          {{"DISPLAY", display_->name()}});
  const auto done = setup->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value()) << "the window did not close";
  EXPECT_EQ(done->exit_code, 0) << done->err;
  // No widget took the clicks' events before it was on the screen.
  EXPECT_EQ(done->err.find("CRITICAL"), std::string::npos) << done->err;
  for (const auto& [pid, argv] : processes_of(installed())) {
    ADD_FAILURE() << "launched: " << pid << " " << testing::PrintToString(argv);
  }
}

// Installed in German picked from the language pill, while the session speaks English: the
// program "Launch Brindlewick" starts speaks German (its tray icon's title), and keeps doing so,
// as its settings name the language.
TEST_F(InstallerE2E, TheLanguagePickedInTheWindowIsTheLaunchedProgramsLanguage) {
  if (!test::on_path("xdotool") || !test::on_path("xwd") || !test::on_path("trayer"))
    GTEST_SKIP() << "needs xdotool, xwd and trayer";
  test::ChildProcess trayer = test::start_tray(*display_);
  std::unique_ptr<test::Child> setup;
  auto opened = start_window(setup);
  ASSERT_TRUE(opened.has_value());
  const std::string id = opened->first;
  const CanvasPicture& welcome = opened->second;
  const auto window_name = [&] {
    std::string name = test::xdotool(*display_, "getwindowname " + id);
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
  };
  EXPECT_EQ(window_name(), "Brindlewick Setup");
  ASSERT_TRUE(pick_language(id, welcome, 6)) << "no language menu\n" << setup->poll_err();
  // The taskbar's name for the window changes with the language.
  EXPECT_TRUE(test::wait_until([&] { return window_name() == "Brindlewick-Einrichtung"; }))
      << window_name();

  const std::optional<CanvasPicture> finished = install_now(id, welcome, *setup);
  ASSERT_TRUE(finished.has_value());
  test::keep_screenshot("setup-window-finished-de", finished->picture);
  click_at(id, *finished, 600, 386);  // "Launch Brindlewick", in German
  const auto done = setup->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value()) << "the window did not close";
  EXPECT_EQ(done->exit_code, 0) << done->err;
  EXPECT_EQ(done->err.find("CRITICAL"), std::string::npos) << done->err;

  const AppSettings stored =
      parse_settings(test::read_file(config() / "Brindlewick" / "settings.json")).settings;
  EXPECT_EQ(stored.language, "de");
  EXPECT_TRUE(stored.onboarding_completed) << "the rest of the settings stays";

  Processes running;
  ASSERT_TRUE(test::wait_until([&] { return !(running = processes_of(installed())).empty(); }))
      << "the installed program is not running";
  const std::string effect(stored.random_enabled ? "Random Shuffle"
                                                 : catalog_effect(stored.effect).title);
  const std::string german = tray_tooltip_text(true, "de", translate("de", effect));
  ASSERT_NE(german, tray_tooltip_text(true, "en", effect)) << "no German text to tell apart";
  const std::string icon = test::wait_for_tray_icon(*display_);
  ASSERT_FALSE(icon.empty()) << "the icon never reached the tray";
  std::string title;
  EXPECT_TRUE(test::wait_until([&] {
    title = test::xdotool(*display_, "getwindowname " + icon);
    if (!title.empty() && title.back() == '\n') title.pop_back();
    return title == german;
  })) << "the icon's title reads \"" << title << "\"";
  ASSERT_TRUE(test::send_quit(*conn_));
  EXPECT_TRUE(test::wait_until([&] { return process_gone(running[0].first); }));
}

// The language menu opened from its pill and dismissed, then the window closed with Esc: the menu
// went with the window and is not destroyed a second time (GTK would complain on stderr).
TEST_F(InstallerE2E, TheWindowClosesCleanlyAfterItsLanguageMenuWasOpened) {
  if (!test::on_path("xdotool") || !test::on_path("xwd")) GTEST_SKIP() << "needs xdotool and xwd";
  std::unique_ptr<test::Child> setup;
  auto opened = start_window(setup);
  ASSERT_TRUE(opened.has_value());
  const std::string id = opened->first;
  const CanvasPicture& welcome = opened->second;
  // The menu is a window of its own on the screen while it is open.
  const auto shown_windows = [&] { return setup_class_windows().size(); };
  ASSERT_EQ(shown_windows(), 1u);
  click_at(id, welcome, 420, 38);  // the language pill
  ASSERT_TRUE(test::wait_until([&] { return shown_windows() == 2; })) << "no menu opened";
  (void)test::run_program({"/usr/bin/xdotool", "key", "Escape"}, {{"DISPLAY", display_->name()}});
  ASSERT_TRUE(test::wait_until([&] { return shown_windows() == 1; })) << "the menu stayed";

  (void)test::run_program({"/usr/bin/xdotool", "windowactivate", "--sync", id, "key", "Escape"},
                          {{"DISPLAY", display_->name()}});
  const auto done = setup->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value()) << "the window did not close";
  EXPECT_EQ(done->exit_code, 0) << done->err;
  EXPECT_EQ(done->err.find("CRITICAL"), std::string::npos) << done->err;
  EXPECT_EQ(done->err.find("WARNING"), std::string::npos) << done->err;
}

// The language menu reads in the window's language and opens under its pill: in Arabic its
// names are right-aligned, in English left-aligned, as each row's ink shows on the screen.
TEST_F(InstallerE2E, TheLanguageMenuOpensUnderItsPillInTheWindowsDirection) {
  if (!test::on_path("xdotool") || !test::on_path("xwd")) GTEST_SKIP() << "needs xdotool and xwd";
  for (const char* language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    std::unique_ptr<test::Child> setup;
    auto opened = start_window(setup, {{"BRINDLEWICK_LANG", language}});
    ASSERT_TRUE(opened.has_value());
    const std::string id = opened->first;
    const CanvasPicture& welcome = opened->second;
    click_at(id, welcome, 420, 38);  // the language pill
    std::string menu;
    ASSERT_TRUE(test::wait_until([&] {
      for (const std::string& w : setup_class_windows()) {
        if (w != id) menu = w;
      }
      return !menu.empty();
    })) << "no menu opened";
    std::map<std::string, int> window = geometry_of(id), at = geometry_of(menu);
    // The pill spans at least 382..446 x 29..48 of the canvas.
    const double scale = welcome.scale();
    EXPECT_GE(at["Y"], window["Y"] + int(46 * scale)) << "the menu covers its pill";
    EXPECT_LE(at["Y"], window["Y"] + int(60 * scale)) << "the menu opens away from its pill";
    EXPECT_LT(at["X"], window["X"] + int(446 * scale));
    EXPECT_GT(at["X"] + at["WIDTH"], window["X"] + int(382 * scale));

    // Each row's first and last dark column, once the menu is drawn.
    const fs::path shot = dir_.path() / "menu.xwd";
    std::vector<std::pair<int, int>> rows;
    ASSERT_TRUE(test::wait_until([&] {
      rows.clear();
      const auto r = test::run_program({"/usr/bin/xwd", "-silent", "-id", menu, "-out", shot.string()},
                                       {{"DISPLAY", display_->name()}});
      std::optional<BgraPicture> p = r.exit_code == 0 ? test::read_xwd(shot) : std::nullopt;
      if (!p) return false;
      const size_t n = std::size(SUPPORTED_LANGUAGES);
      const double item = double(p->height) / double(n);
      for (size_t i = 0; i < n; ++i) {
        int first = -1, last = -1;
        for (int y = int(item * (double(i) + 0.2)); y < int(item * (double(i) + 0.8)); ++y) {
          for (int x = 3; x + 3 < int(p->width); ++x) {
            const uint8_t* px = &p->pixels[(size_t(y) * p->width + size_t(x)) * 4];
            if (px[0] + px[1] + px[2] > 3 * 110) continue;
            if (first < 0 || x < first) first = x;
            last = std::max(last, x);
          }
        }
        if (first >= 0) rows.emplace_back(first, last);
      }
      if (rows.size() == n) test::keep_screenshot(std::string("setup-language-menu-") + language, *p);
      return rows.size() == n;
    })) << "the menu's rows are not all drawn: " << rows.size();
    // How many rows start (or end) within 4 pixels of the rows' middle start (or end).
    const auto aligned = [&](bool ends) {
      std::vector<int> edges;
      for (const auto& [first, last] : rows) edges.push_back(ends ? last : first);
      std::vector<int> sorted = edges;
      std::sort(sorted.begin(), sorted.end());
      const int middle = sorted[sorted.size() / 2];
      return std::count_if(edges.begin(), edges.end(), [&](int e) { return std::abs(e - middle) <= 4; });
    };
    const bool rtl = std::string(language) == "ar";
    EXPECT_GE(aligned(rtl), 13) << "the names are not aligned to the reading side";
    EXPECT_LE(aligned(!rtl), 8) << "the names are aligned to both sides";

    (void)test::run_program({"/usr/bin/xdotool", "key", "Escape"}, {{"DISPLAY", display_->name()}});
    ASSERT_TRUE(test::wait_until([&] { return setup_class_windows().size() == 1; }));
    (void)test::run_program({"/usr/bin/xdotool", "windowactivate", "--sync", id, "key", "Escape"},
                            {{"DISPLAY", display_->name()}});
    ASSERT_TRUE(setup->wait(test::WAIT_LIMIT).has_value()) << "the window did not close";
  }
}

// A window kept above the others over the whole screen, as the first-run guide's are, and then the
// uninstaller started from a file manager: its window comes on top, where it can be answered.
TEST_F(InstallerE2E, TheUninstallWindowOpensAboveWindowsKeptOnTop) {
  if (!test::on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  install();
  xcb_connection_t* c = conn_->xcb();
  const X11Atoms& atoms = conn_->atoms();
  const xcb_window_t cover = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, conn_->root(), 0, 0, 4000, 4000, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, cover, atoms._NET_WM_STATE, XCB_ATOM_ATOM, 32, 1,
                      &atoms._NET_WM_STATE_ABOVE);
  xcb_map_window(c, cover);
  xcb_flush(c);
  // Bottom to top, as the window manager stacks its windows.
  const auto stacking = [&] {
    return conn_->u32_list(conn_->root(), atoms._NET_CLIENT_LIST_STACKING);
  };
  const auto place = [&](uint32_t w) {
    const auto list = stacking();
    return size_t(std::find(list.begin(), list.end(), w) - list.begin());
  };
  ASSERT_TRUE(test::wait_until([&] { return place(cover) < stacking().size(); }))
      << "the covering window is not managed";

  auto first = start_uninstaller({"--uninstall"});
  const std::string id = wait_for_setup_window(*first);
  ASSERT_FALSE(id.empty()) << "no uninstall window";
  const uint32_t window = uint32_t(std::stoul(id));
  EXPECT_TRUE(test::wait_until([&] {
    const size_t at = place(window);
    return at < stacking().size() && at > place(cover);
  })) << "the uninstall window stays under the covering window";
  xcb_destroy_window(c, cover);
  xcb_flush(c);
}

// The uninstaller started without a silent switch, as from a file manager: the first run hands
// over to its private copy and returns, and the copy's window asks what to keep. The choice is
// clicked (Keep after a change of mind from Delete, or Delete), then "Uninstall Now": the install
// goes, the window closes itself, and the settings and history stay or go as chosen.
TEST_F(InstallerE2E, TheUninstallWindowKeepsOrWipesTheDataAsChosen) {
  if (!test::on_path("xdotool") || !test::on_path("xwd")) GTEST_SKIP() << "needs xdotool and xwd";
  // The radio mark of a choice card: lit in the card's colour (cyan, pink) when chosen, else a
  // dark ring on the dark card.
  const auto keep_lit = [](const CanvasPicture& p) { return p.at(71, 182)[2] > 120; };
  const auto wipe_lit = [](const CanvasPicture& p) { return p.at(71, 270)[0] > 120; };
  for (const bool wipe : {false, true}) {
    SCOPED_TRACE(wipe ? "Delete all settings and history too"
                      : "Keep my settings and close history");
    const fs::path data = config() / "Brindlewick";
    fs::create_directories(data);
    test::write_file(data / "settings.json", ACCEPTED);
    test::write_file(data / "history.jsonl", "");  // a history with no close yet
    install();

    auto first = start_uninstaller({"--uninstall"});
    ASSERT_EQ(wait_for_copies().size(), 1u) << "no copy runs from " << base();
    const std::string id = wait_for_setup_window(*first);
    ASSERT_FALSE(id.empty()) << "no uninstall window";

    std::optional<CanvasPicture> page;
    ASSERT_TRUE(test::wait_until([&] { return (page = look_at(id)) && page->lamp()[0] > 150; }))
        << "the uninstall page was not drawn";
    EXPECT_TRUE(keep_lit(*page) && !wipe_lit(*page)) << "keeping is the first choice";
    if (!wipe) test::keep_screenshot("uninstall-window-keep", page->picture);

    click_at(id, *page, 330, 285);  // "Delete all settings and history too"
    ASSERT_TRUE(test::wait_until([&] { return (page = look_at(id)) && wipe_lit(*page); }))
        << "the delete card was not chosen";
    EXPECT_FALSE(keep_lit(*page));
    if (wipe) test::keep_screenshot("uninstall-window-wipe", page->picture);
    if (!wipe) {
      click_at(id, *page, 330, 197);  // "Keep my settings and close history"
      ASSERT_TRUE(test::wait_until([&] { return (page = look_at(id)) && keep_lit(*page); }))
          << "the keep card was not chosen";
      EXPECT_FALSE(wipe_lit(*page));
    }
    EXPECT_TRUE(fs::exists(installed())) << "nothing goes before Uninstall Now";

    click_at(id, *page, 600, 386);  // "Uninstall Now"
    // Done, the page says so (its lamp turns green) and stays until it is closed.
    const auto done_lit = [](const CanvasPicture& p) {
      return p.lamp()[1] > 150 && p.lamp()[1] > p.lamp()[0] + 60;
    };
    ASSERT_TRUE(test::wait_until([&] { return (page = look_at(id)) && done_lit(*page); }))
        << "the uninstall window never said it was done";
    test::keep_screenshot(wipe ? "uninstall-window-done-wipe" : "uninstall-window-done",
                          page->picture);
    EXPECT_FALSE(processes_in(base(), COPY_PREFIX).empty()) << "the done page closed by itself";
    click_at(id, *page, 600, 386);  // "Done"
    ASSERT_TRUE(test::wait_until([&] { return processes_in(base(), COPY_PREFIX).empty(); }))
        << "the uninstall window did not close";
    expect_uninstalled();
    EXPECT_EQ(fs::exists(data), !wipe);
    for (const char* name : {"settings.json", "history.jsonl"}) {
      EXPECT_EQ(fs::exists(data / name), !wipe) << name;
    }
  }
}

}  // namespace
}  // namespace bw::installer_e2e_test
