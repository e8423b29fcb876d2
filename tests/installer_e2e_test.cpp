// The installer the release step makes (dist/brindlewick-setup), run silently in a temporary home
// on a private display: the files, the menu entry, the record and the log; the installed program
// started afterwards and usable; a damaged download refused; and a running program asked to quit
// before its file is replaced.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/version.h"
#include "persistence_support.h"
#include "settings/install_record.h"
#include "settings/instance_lock.h"
#include "support/program_pages.h"
#include "support/program_session.h"
#include "support/subprocess.h"
#include "support/x11_test_env.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path SETUP = fs::path(BW_BINARY_DIR) / "dist" / "brindlewick-setup";
const fs::path STUB = fs::path(BW_BINARY_DIR) / "bw_test_stub";
const char* const STARTED = "Brindlewick Windows 已启动";
const char* const ACCEPTED =
    R"({"privacy_notice_version": 9, "onboarding_completed": true, "sound_enabled": false})";
const std::string START_LINE = "开始校验并解压安装包至 ";
const std::string QUIT_CONFIRMED = "已确认运行中实例平滑退出。";
const std::string COMPLETE = "安装全部完成。";

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The processes running `exe`, with their argument vectors.
std::vector<std::pair<pid_t, std::vector<std::string>>> processes_of(const fs::path& exe) {
  std::vector<std::pair<pid_t, std::vector<std::string>>> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_ec;
    if (fs::read_symlink(entry.path() / "exe", link_ec) != exe) continue;
    std::vector<std::string> argv;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    for (std::string arg; std::getline(in, arg, '\0');) argv.push_back(arg);
    found.emplace_back(std::stoi(name), argv);
  }
  return found;
}

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

class InstallerE2E : public test::PrivateDisplayTest {
 protected:
  void SetUp() override {
    test::PrivateDisplayTest::SetUp();
    if (!display_ready()) return;
    wm_ = test::start_openbox(*display_, *conn_);
    for (const fs::path& sub : {home(), config(), cache(), share(), run()}) fs::create_directories(sub);
    fs::permissions(run(), fs::perms::owner_all);
    fs::create_directories(config() / "Brindlewick");
    test::write_file(config() / "Brindlewick" / "settings.json", ACCEPTED);
    fs::create_directories(shaders());
    if (auto shared = test::shared_shader_cache()) test::link_shader_files(*shared, shaders());
  }

  void TearDown() override {
    // What the installer started is not a child of this test: end it by its id.
    for (const auto& [pid, argv] : processes_of(installed())) ::kill(pid, SIGKILL);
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

  // The session of a signed-in user whose folders are the temporary home's: the program's
  // default data folder and lock, no session bus (the icon docks in an XEmbed tray).
  test::ProgramEnv env(const test::ProgramEnv& extra = {}) const {
    test::ProgramEnv e{{"DISPLAY", display_->name()},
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

  std::unique_ptr<test::Child> start_setup(const fs::path& setup, std::vector<std::string> args) {
    args.insert(args.begin(), setup.string());
    return std::make_unique<test::Child>(args, env());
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

  EXPECT_EQ(test::list_names(folder()),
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
  EXPECT_EQ(lines_of(log()),
            (std::vector<std::string>{START_LINE + folder().string(), QUIT_CONFIRMED, COMPLETE}));

  // The installed program, started with "--relaunch" and writing to the installer's output.
  std::vector<std::pair<pid_t, std::vector<std::string>>> running;
  ASSERT_TRUE(test::wait_until([&] { return !(running = processes_of(installed())).empty(); }, 10000))
      << "the installed program is not running";
  ASSERT_EQ(running.size(), 1u);
  const pid_t pid = running[0].first;
  EXPECT_EQ(running[0].second, (std::vector<std::string>{installed().string(), "--relaunch"}));
  ASSERT_TRUE(test::wait_until(
      [&] { return setup->poll_out().find(STARTED) != std::string::npos; }, 60000))
      << setup->poll_out() << setup->poll_err();

  const std::string icon = test::wait_for_tray_icon(*display_);
  ASSERT_FALSE(icon.empty()) << "the icon never reached the tray\n" << setup->poll_err();
  EXPECT_TRUE(test::click_icon_until_page(*display_, *conn_, icon, pid))
      << "no page after clicking the icon\n"
      << setup->poll_err();

  ASSERT_TRUE(test::send_quit(*conn_));
  EXPECT_TRUE(test::wait_until([&] { return process_gone(pid); }, 20000));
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
  EXPECT_EQ(lines_of(log()),
            (std::vector<std::string>{
                START_LINE + folder().string(),
                "静默安装失败：安装包完整性校验失败（payload 整体 SHA-256 不匹配）"}));
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_FALSE(fs::exists(share() / INSTALL_RECORD_FILE));
}

TEST_F(InstallerE2E, ARunningProgramIsAskedToQuitFirst) {
  test::Child program({test::program_path(), "--mute"}, env());
  ASSERT_TRUE(program.wait_for_output(STARTED, 60s)) << program.poll_err();

  auto setup = start_setup(SETUP, {"/VERYSILENT", "/NORELAUNCH", "/LOG=" + log().string()});
  const auto done = setup->wait(60s);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 0) << done->err;
  // The line comes only when the lock was found free within the 4 s wait.
  EXPECT_EQ(lines_of(log()),
            (std::vector<std::string>{START_LINE + folder().string(), QUIT_CONFIRMED, COMPLETE}));
  const auto ended = program.wait(5s);
  ASSERT_TRUE(ended.has_value()) << "the program still runs";
  EXPECT_EQ(ended->exit_code, 0) << ended->err;
  EXPECT_TRUE(processes_of(installed()).empty());
}

TEST_F(InstallerE2E, AProgramThatIgnoresQuitDelaysTheInstallFourSeconds) {
  // A stand-in that holds the program's lock and owns a tray host window, and ignores Quit.
  test::Child stub({STUB.string()},
                   env({{"BW_STUB_LOCK", (run() / single_instance_file_name(SINGLE_INSTANCE_NAME_BASE))
                                             .string()},
                        {"BW_STUB_TRAY_WINDOW", "1"},
                        {"BW_STUB_SECONDS", "60"}}));
  ASSERT_TRUE(stub.wait_for_output("stub ready", 10s)) << stub.poll_err();

  const auto began = std::chrono::steady_clock::now();
  auto setup = start_setup(SETUP, {"/VERYSILENT", "/NORELAUNCH", "/LOG=" + log().string()});
  const auto done = setup->wait(60s);
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 0) << done->err;
  EXPECT_GE(took, 4s);
  EXPECT_EQ(lines_of(log()),
            (std::vector<std::string>{START_LINE + folder().string(), COMPLETE}));
  EXPECT_TRUE(fs::exists(installed()));
  EXPECT_FALSE(stub.wait(0ms).has_value()) << "the stand-in was stopped";
}

}  // namespace
}  // namespace bw
