// The real program installs an offered update on a private desktop: a copy of the program as the
// release step makes it in a temporary install folder (with its install record, so it is the
// installed copy), the local HTTPS host in place of the download host, the test key signing the
// manifests. The About page's "Update" starts the install. The new program and the installer are
// the test stub, which records how it was started, except on the main road, where the installer the
// release step makes installs the real program and starts it.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "base/gzip.h"
#include "base/version.h"
#include "persistence_support.h"
#include "settings/instance_lock.h"
#include "support/processes.h"
#include "support/program_pages.h"
#include "support/program_session.h"
#include "support/update_e2e.h"
#include "support/x11_test_env.h"
#include "x11/x11_window_queries.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class UpdateInstallE2E : public test::UpdateE2ETest {
 protected:
  void SetUp() override {
    test::UpdateE2ETest::SetUp();
    if (!fixture_ready()) return;
    fs::create_directories(folder());
    fs::copy_file(installed_program(), exe());
    test::write_file(record(), json{{"DisplayName", "Brindlewick"},
                                    {"DisplayVersion", "1.7.1"},
                                    {"InstallLocation", folder().string()}}
                                   .dump());
  }
  void TearDown() override {
    // A program the hand-over started is not a child of this test: it is ended by its id.
    for (const auto& [pid, argv] : test::processes_of(exe())) ::kill(pid, SIGKILL);
    program_.reset();
    test::UpdateE2ETest::TearDown();
  }

  static fs::path home_folder() {
    const char* home = std::getenv("HOME");
    return home && *home ? fs::path(home) : fs::temp_directory_path();
  }
  fs::path folder() const { return install_.path() / "Brindlewick"; }
  fs::path exe() const { return folder() / "brindlewick"; }
  // The program as an install puts it in place: the release step's, without its debug
  // information.
  static fs::path installed_program() {
    return fs::path(BW_BINARY_DIR) / "dist-stage" / "brindlewick";
  }
  fs::path record() const { return session_->dir() / "share" / "brindlewick-install.json"; }
  fs::path stub() const { return fs::path(BW_BINARY_DIR) / "bw_test_stub"; }
  // Where the stub records how it was started: its arguments, then "cwd=", "session_leader=",
  // "fds=".
  fs::path started_with() const { return session_->dir() / "stub-record"; }

  void offer(UpdateRelease r) {
    r.build = 120;
    r.summary = {{"en", "A faster start"}};
    test::sign_release(r, key_->key, key_->kid);
    serve("win-latest.json", update_release_to_json(r).dump());
  }

  // Offers 1.8.0 as an installer-kind release whose setup is `setup`.
  void offer_setup(const std::string& setup) {
    serve("setup", setup);
    UpdateRelease r;
    r.version = "1.8.0";
    r.url = url("setup");
    r.sha256 = sha256_hex(setup);
    offer(r);
  }

  // Offers 1.8.0 as an in-place payload of `program` and starts the program with the settings
  // page open.
  void offer_in_place(const std::string& program, const std::string& payload,
                      const std::string& encoding) {
    serve("payload", payload);
    UpdateRelease r;
    r.version = "1.8.0";
    r.url = url("setup");
    r.sha256 = std::string(64, 'a');
    r.payload = UpdatePayload{url("payload"), encoding, std::nullopt, sha256_hex(payload),
                              sha256_hex(program)};
    offer(r);
    start({"--mute", "--restore-window", "settings"});
  }

  test::Child& start(const std::vector<std::string>& args, const test::ProgramEnv& extra = {}) {
    test::ProgramEnv env = session_->env(download_host_env());
    env["BW_STUB_RECORD"] = started_with().string();
    for (const auto& [k, v] : extra) env[k] = v;
    std::vector<std::string> argv{exe().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    program_ = std::make_unique<test::Child>(argv, env);
    EXPECT_TRUE(program_->wait_for_output(test::PROGRAM_STARTED, 60s)) << program_->poll_err();
    return *program_;
  }

  // Waits for the first check's offer, then presses About's "Update".
  void press_update() {
    std::optional<WindowHandle> settings;
    ASSERT_TRUE(test::wait_until([&] {
      for (WindowHandle w : test::program_page_windows(*conn_, program_->pid())) settings = w;
      return settings.has_value();
    })) << "the dashboard did not open\n"
        << program_->poll_err();
    ASSERT_TRUE(test::wait_until([&] { return !server_.request_paths().empty(); }));
    char window[32];
    std::snprintf(window, sizeof window, "%llu", static_cast<unsigned long long>(*settings));
    // A loaded machine may paint the offer late: the clicks are repeated until the download is
    // asked for (a second press while installing is dropped).
    bool asked = false;  // the server's lines are read once each
    auto downloading = [&] {
      for (const std::string& path : server_.request_paths()) {
        asked = asked || path == "/setup" || path == "/payload";
      }
      return asked;
    };
    for (int attempt = 0; attempt < 5 && !downloading(); ++attempt) {
      std::this_thread::sleep_for(3s);  // the offer's broadcast and the page's paint
      test::xdotool(*display_, std::string("mousemove --window ") + window + " 70 41 click 1");
      std::this_thread::sleep_for(2s);
      test::xdotool(*display_, std::string("mousemove --window ") + window + " 765 244 click 1");
      test::wait_until(downloading);
    }
    ASSERT_TRUE(downloading()) << "the Update button was not reached";
  }

  // In the home the program runs with: a record counts only for a folder an install may choose.
  test::TempDir install_{home_folder()};
  std::unique_ptr<test::Child> program_;
};

TEST_F(UpdateInstallE2E, InPlaceSwapRelaunchesTheNewFileAndTheNextStartRemovesTheOld) {
  const std::string program = test::read_file(stub());
  // The record as an install that wrote the program leaves it.
  const std::string installed = sha256_hex(test::read_file(exe()));
  test::write_file(record(), json{{"DisplayName", "Brindlewick"},
                                  {"DisplayVersion", "1.7.1"},
                                  {"InstallLocation", folder().string()},
                                  {"Files", {{"brindlewick", installed}}},
                                  {"EarlierDigests", json::array()}}
                                 .dump());
  offer_in_place(program, gzip_bytes(program), "gzip");
  ASSERT_NO_FATAL_FAILURE(press_update());
  ASSERT_TRUE(program_->wait(60s).has_value()) << "the old program did not quit\n"
                                               << program_->poll_err();
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(started_with()); })) << program_->poll_out();
  const auto lines = test::read_lines(started_with());
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{"arg=--relaunch", "arg=--from-update", "arg=1.7.1",
                                      "arg=--restore-window", "arg=settings"}));
  EXPECT_EQ(lines.back(), "fds=0,1,2");
  EXPECT_EQ(test::read_file(exe()), program);
  EXPECT_TRUE(fs::exists(exe().string() + ".old"));
  for (const auto& e : fs::directory_iterator(folder())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".bw-update-")) << e.path();
  }
  // The record knows the new program as the install's own, and the old one (its ".old") too.
  const json rewritten = json::parse(test::read_file(record()));
  EXPECT_EQ(rewritten["DisplayVersion"], "1.8.0");
  EXPECT_EQ(rewritten["Files"], (json{{"brindlewick", sha256_hex(program)}}));
  EXPECT_EQ(rewritten["EarlierDigests"], json::array({installed}));
  EXPECT_NE(program_->poll_out().find("原地热替换成功：1.7.1 -> 1.8.0，退出旧进程"),
            std::string::npos);

  // The real program again: its start removes the ".old" the swap left.
  fs::remove(exe());
  fs::copy_file(installed_program(), exe());
  serve("win-latest.json", "{}");
  start({"--mute"});
  EXPECT_TRUE(test::wait_until([&] { return !fs::exists(exe().string() + ".old"); }));
  ASSERT_TRUE(test::send_quit(*conn_));
  EXPECT_TRUE(program_->wait(test::WAIT_LIMIT).has_value());
}

// The installed program's start clears what earlier updates left beside it and in its private
// base, and nothing of the user's: the install folder may be a folder of theirs (an install into
// a folder that held none of the install's names goes straight into it). A previous program of
// the user's, their folders that happen to carry a staging name (one holding a program for this
// computer that is not the install's), stay as they were, whether the record lists digests or is
// an earlier version's. An update names its staged program only once it is whole and its digest
// recorded, so what it leaves is an empty staging folder, or the whole program.
TEST_F(UpdateInstallE2E, TheStartClearsOnlyTheInstallsOwnLeftovers) {
  const std::string program = test::read_file(exe());
  const std::string script = "#!/bin/sh\necho my own old brindlewick\n";
  const fs::path base = session_->dir() / "cache" / "tmp";
  const auto put = [](const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    test::write_file(p, bytes);
  };
  const std::vector<std::pair<fs::path, std::string>> mine = {
      {folder() / "brindlewick.old", script},
      {folder() / ".bw-update-beef" / "notes.txt", "my notes\n"},
      {folder() / ".bw-update-cafe" / "brindlewick", script},
      {folder() / ".bw-update-cafe" / "brindlewick.png", "my icon\n"},
      {base / "brindlewick-update-beef" / "brindlewick-setup", script},
      {base / "brindlewick-update-beef" / "notes.txt", "my notes\n"},
      {folder() / ".bw-update-d00d" / "brindlewick", test::read_file("/usr/bin/true")},
      {folder() / ".bw-update-d00e" / "brindlewick", program.substr(0, 4096)}};
  // What an interrupted update leaves, which goes: a staged installer only by the digest the
  // update recorded before staging it, which a record of an earlier version cannot hold.
  const std::vector<fs::path> ours = {folder() / ".bw-update-1f" / "brindlewick",
                                      base / "brindlewick-update-2a" / "brindlewick-setup"};
  const std::string staged = "#!/bin/sh\necho a staged setup\n";
  const fs::path whole = folder() / ".bw-update-2f" / "brindlewick";
  const json with_digests = {{"DisplayName", "Brindlewick"},
                             {"InstallLocation", folder().string()},
                             {"Files", {{"brindlewick", sha256_hex(program)}}},
                             {"EarlierDigests", json::array({sha256_hex(staged)})}};
  const json earlier_version = {{"DisplayName", "Brindlewick"},
                                {"InstallLocation", folder().string()}};
  serve("win-latest.json", "{}");
  for (const json& written : {with_digests, earlier_version}) {
    SCOPED_TRACE(written.dump());
    test::write_file(record(), written.dump());
    for (const auto& [path, bytes] : mine) put(path, bytes);
    fs::create_directories(ours[0].parent_path());
    const bool digests = written.contains("Files");
    if (digests) {
      put(ours[1], staged);
      put(whole, program);
    }
    start({"--mute"});
    // The private base is cleared last: once its leftover is gone, everything was judged.
    EXPECT_TRUE(test::wait_until([&] {
      return !fs::exists(ours[0].parent_path()) && !fs::exists(ours[1].parent_path());
    })) << "the start left what an update left";
    EXPECT_FALSE(digests && fs::exists(whole.parent_path())) << "a whole program of the install's";
    for (const auto& [path, bytes] : mine) {
      EXPECT_EQ(test::read_file(path), bytes) << path;
    }
    ASSERT_TRUE(test::send_quit(*conn_));
    EXPECT_TRUE(program_->wait(30s).has_value());
  }
}

TEST_F(UpdateInstallE2E, ANewFileThatCannotStartIsRolledBack) {
  // A program of this machine whose loader does not exist: it passes every check, and its start
  // fails.
  std::string program = test::read_file(stub());
  const std::string loader = "/lib64/ld-linux-x86-64.so.2";
  const size_t at = program.find(loader);
  if (at == std::string::npos) GTEST_SKIP() << "the stub names another loader";
  program[at + loader.size() - 1] = '9';
  offer_in_place(program, program, "none");
  ASSERT_NO_FATAL_FAILURE(press_update());
  const fs::path log = session_->dir() / "cache" / "logs" / "brindlewick.log";
  EXPECT_TRUE(test::wait_until([&] {
    return fs::exists(log) &&
           test::read_file(log).find("原地更新 CreateProcessW 拉起新版失败，已回滚旧版本") !=
               std::string::npos;
  }));
  // The old program is back in place and runs on, with its lock and its tray icon.
  EXPECT_EQ(test::read_file(exe()), test::read_file(installed_program()));
  EXPECT_FALSE(fs::exists(exe().string() + ".old"));
  EXPECT_FALSE(fs::exists(started_with()));
  // Without a status notifier host each tray icon the program makes says so once.
  EXPECT_EQ(test::occurrences(program_->poll_err(), "Unable to get the session bus"), 2u)
      << "the tray icon was made again";
  ASSERT_TRUE(test::send_quit(*conn_));
  EXPECT_TRUE(program_->wait(test::WAIT_LIMIT).has_value());
}

TEST_F(UpdateInstallE2E, InstallerRouteStartsTheSetupSilentlyAfterSaving) {
  const std::string setup = test::read_file(stub());
  offer_setup(setup);
  const std::string lock_name =
      single_instance_file_name(single_instance_name_for((session_->dir() / "data").c_str()));
  const fs::path snapshot = session_->dir() / "snapshot";
  start({"--mute", "--restore-window", "settings"},
        {{"BW_STUB_LOCK", (session_->dir() / "run" / lock_name).string()},
         {"BW_STUB_SNAPSHOT", (session_->dir() / "data").string() + "|" + snapshot.string()}});
  ASSERT_NO_FATAL_FAILURE(press_update());
  ASSERT_TRUE(program_->wait(60s).has_value()) << program_->poll_err();
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(snapshot / "settings.json"); }));
  const auto lines = test::read_lines(started_with());
  ASSERT_GE(lines.size(), 6u);
  const fs::path log = session_->dir() / "cache" / "logs" / "installer-update.log";
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
            (std::vector<std::string>{"arg=/VERYSILENT", "arg=/SUPPRESSMSGBOXES", "arg=/NORESTART",
                                      "arg=/CLOSEAPPLICATIONS", "arg=/NOCANCEL",
                                      "arg=/LOG=" + log.string()}));
  EXPECT_EQ(lines.back(), "fds=0,1,2");
  EXPECT_TRUE(fs::is_directory(log.parent_path()));
  // When the setup got the lock, every file of the data folder was as the program left it: all
  // its saves were done before the lock went.
  EXPECT_TRUE(json::accept(test::read_file(snapshot / "settings.json")));
  for (const auto& e : fs::directory_iterator(session_->dir() / "data")) {
    if (!e.is_regular_file()) continue;
    SCOPED_TRACE(e.path().filename().string());
    ASSERT_TRUE(fs::exists(snapshot / e.path().filename()));
    EXPECT_EQ(test::read_file(snapshot / e.path().filename()), test::read_file(e.path()));
  }
  EXPECT_EQ(test::read_file(exe()), test::read_file(installed_program())) << "nothing swapped";
}

// The main road: the host offers the installer the release step makes (dist/brindlewick-setup,
// its bundle appended by bw_make_bundle); the program downloads and verifies it, hands over and
// quits; the installer waits for the program's lock, installs silently over the running copy and
// starts the new program.
TEST_F(UpdateInstallE2E, InstallerRouteRunsTheRealSetupWhichInstallsAndStartsTheNewProgram) {
  const fs::path built(BW_BINARY_DIR);
  const std::string setup = test::read_file(built / "dist" / "brindlewick-setup");
  ASSERT_FALSE(setup.empty());
  offer_setup(setup);
  // The program's default data folder, whose lock the installer waits for.
  const fs::path data = session_->dir() / "config" / "Brindlewick";
  fs::create_directories(data);
  test::write_file(data / "settings.json", ACCEPTED_SETTINGS);
  start({"--mute", "--restore-window", "settings"}, {{"BRINDLEWICK_DATA_DIR", std::nullopt}});
  ASSERT_NO_FATAL_FAILURE(press_update());
  ASSERT_TRUE(program_->wait(60s).has_value()) << "the old program did not quit\n"
                                               << program_->poll_err();
  EXPECT_NE(program_->poll_out().find("已启动安装器，退出以便替换："), std::string::npos);

  const fs::path log = session_->dir() / "cache" / "logs" / "installer-update.log";
  const std::string complete = "安装全部完成。";
  ASSERT_TRUE(test::wait_until([&] {
    const std::string text = test::read_file(log);
    return text.find(complete) != std::string::npos ||
           text.find("静默安装失败") != std::string::npos;
  })) << test::read_file(log)
      << program_->poll_err();
  EXPECT_EQ(test::read_lines(log),
            (std::vector<std::string>{"开始校验并解压安装包至 " + folder().string(),
                                      "已确认运行中实例平滑退出。", complete}));
  EXPECT_EQ(
      test::list_names(folder()),
      (std::vector<std::string>{"ThirdPartyNotices.txt", "brindlewick", "brindlewick-uninstall"}));
  EXPECT_EQ(test::read_file(exe()), test::read_file(built / "dist-stage" / "brindlewick"));
  // The installer's own record of the install, in place of the one the test wrote.
  const json installed = json::parse(test::read_file(record()));
  EXPECT_EQ(installed["DisplayVersion"], APP_VERSION);
  EXPECT_EQ(installed["InstallLocation"], folder().string());
  EXPECT_EQ(
      installed["UninstallString"],
      (std::vector<std::string>{(folder() / "brindlewick-uninstall").string(), "--uninstall"}));
  EXPECT_TRUE(fs::exists(session_->dir() / "share" / "applications" / "brindlewick.desktop"));

  // The new program runs from the installed file, started as a relaunch and writing to none of
  // the installer's output (which the old program had handed it).
  test::Processes running;
  ASSERT_TRUE(test::wait_until([&] { return !(running = test::processes_of(exe())).empty(); }))
      << "the new program is not running\n"
      << program_->poll_err();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].second, (std::vector<std::string>{exe().string(), "--relaunch"}));
  const pid_t pid = running[0].first;
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/1", ec), "/dev/null");
  ASSERT_TRUE(test::wait_until([&] { return test::send_quit(*conn_); }))
      << program_->poll_out() << program_->poll_err();
  EXPECT_TRUE(test::wait_until([&] { return test::process_gone(pid); }));
}

}  // namespace
}  // namespace bw
