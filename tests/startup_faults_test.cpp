// The real program started in a broken environment, and its X server taken away under it: every
// way out is an exit code with a line that says why, never a signal, and what was queued for the
// disk lands there.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/digest.h"
#include "base/file_change.h"
#include "settings/settings_load.h"
#include "shell/single_instance.h"
#include "support/program_session.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const ACCEPTED =
    R"({"privacy_notice_version": 9, "onboarding_completed": true, "enabled": false})";

// A folder whose writes fail as on a read-only or full file system. Root writes anywhere, so a
// root run mounts a small tmpfs; others take away the write bit. Unmounted on destruction.
class BrokenFolder {
 public:
  enum class Kind { ReadOnly, Full };
  BrokenFolder(const fs::path& path, Kind kind) : path_(path) {
    fs::create_directories(path);
    if (::geteuid() == 0) {
      const std::string options = kind == Kind::ReadOnly ? "ro,size=64k" : "size=64k";
      mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
      if (mounted_ && kind == Kind::Full) {
        std::ofstream fill(path / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (fill.write(block.data(), block.size())) {
        }
      }
      usable_ = mounted_;
    } else if (kind == Kind::ReadOnly) {
      fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec);
      usable_ = true;
    }
  }
  ~BrokenFolder() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, ec);
  }
  BrokenFolder(const BrokenFolder&) = delete;
  BrokenFolder& operator=(const BrokenFolder&) = delete;
  bool usable() const { return usable_; }

 private:
  fs::path path_;
  bool mounted_ = false;
  bool usable_ = false;
};

// The pid of this process's child with that command name (the private display's server).
pid_t own_child_named(const std::string& name) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid() && text.substr(open + 1, close - open - 1) == name) {
      return static_cast<pid_t>(std::atoi(text.c_str()));
    }
  }
  return 0;
}

class StartupFaults : public test::PrivateDisplayTest {
 protected:
  void SetUp() override {
    PrivateDisplayTest::SetUp();
    if (!display_ready()) return;
    session_ = std::make_unique<test::ProgramSession>(*display_);
    session_->write_settings(ACCEPTED);
  }
  fs::path dir() const { return session_->dir(); }
  std::string lock_name() const {
    return single_instance_file_name(single_instance_name_for((dir() / "data").c_str()));
  }
  // Started and then quit through the tray host window; the finished run.
  test::ChildResult start_then_quit(const test::ProgramEnv& extra = {}) {
    test::Child& program = session_->start({}, extra);
    if (!program.wait_for_output(test::PROGRAM_STARTED, 60s)) {
      ADD_FAILURE() << "no started line: " << program.poll_out() << program.poll_err();
      return {};
    }
    EXPECT_TRUE(test::send_quit(*conn_));
    return program.wait(test::WAIT_LIMIT).value_or(test::ChildResult{});
  }
  std::unique_ptr<test::ProgramSession> session_;
};

TEST_F(StartupFaults, EachFailureExitsWithItsCodeAndLine) {
  if (!display_ready()) return;
  const fs::path run = dir() / "run";
  struct Case {
    std::string name;
    std::function<void()> arrange;
    test::ProgramEnv env;
    int code;
    std::vector<std::string> err;  // each found on standard error; none: started and quit
  };
  const Case cases[] = {
      // No private runtime folder: the lock goes to the cache folder, which cannot be made.
      {"cache a file, no runtime folder",
       [&] { test::write_file(dir() / "cache-file", "x"); },
       {{"BRINDLEWICK_CACHE_DIR", (dir() / "cache-file").string()},
        {"XDG_RUNTIME_DIR", std::nullopt}},
       1,
       {"单实例检查失败：", "cache-file", "Not a directory"}},
      // A runtime folder others may write to is passed over like a missing one.
      {"runtime folder open to all, cache a file",
       [&] {
         test::write_file(dir() / "cache-file", "x");
         fs::permissions(run, fs::perms::all);
       },
       {{"BRINDLEWICK_CACHE_DIR", (dir() / "cache-file").string()}},
       1,
       {"单实例检查失败：", "cache-file"}},
      {"lock refused",
       [&] { fs::create_directories(run / lock_name()); },
       {},
       1,
       {"单实例检查失败：", lock_name()}},
      // The tray's picture has nowhere to go: the overlay thread is already up and is ended.
      {"tray refused",
       [&] {
         test::write_file(dir() / "cache-file", "x");
         test::write_file(run / "Brindlewick", "x");
       },
       {{"BRINDLEWICK_CACHE_DIR", (dir() / "cache-file").string()}},
       1,
       {"初始化系统托盘失败：写入托盘图标失败: 无法创建文件夹 ", "Not a directory"}},
      // The tray does not need the cache: its picture goes to the runtime folder.
      {"cache a file",
       [&] { test::write_file(dir() / "cache-file", "x"); },
       {{"BRINDLEWICK_CACHE_DIR", (dir() / "cache-file").string()}},
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir() / "cache-file");
    fs::remove_all(run);
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all);
    c.arrange();
    test::ChildResult r;
    if (c.code == 0) {
      r = start_then_quit(c.env);
    } else {
      r = test::run_program({test::program_path()}, session_->env(c.env), 60s);
    }
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    for (const std::string& part : c.err) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    if (c.code != 0) {
      EXPECT_EQ(r.out.find(test::PROGRAM_STARTED), std::string::npos);
    }
  }
}

TEST_F(StartupFaults, ReadOnlyOrFullCacheStillStarts) {
  if (!display_ready()) return;
  for (BrokenFolder::Kind kind : {BrokenFolder::Kind::ReadOnly, BrokenFolder::Kind::Full}) {
    const fs::path cache = dir() / (kind == BrokenFolder::Kind::Full ? "full" : "ro");
    BrokenFolder broken(cache, kind);
    if (!broken.usable()) continue;
    const test::ChildResult r = start_then_quit({{"BRINDLEWICK_CACHE_DIR", cache.string()}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir() / "run" / "Brindlewick" / "tray"));

    // Without a runtime folder: the lock cannot be made on a read-only cache, and on a full one
    // the tray's picture cannot be written. Either way a clear line and exit code 1.
    const test::ChildResult refused =
        test::run_program({test::program_path()},
                          session_->env({{"BRINDLEWICK_CACHE_DIR", cache.string()},
                                         {"XDG_RUNTIME_DIR", std::nullopt}}),
                          60s);
    EXPECT_EQ(refused.exit_code, 1) << refused.err;
    const std::string line = kind == BrokenFolder::Kind::ReadOnly
                                 ? "单实例检查失败：无法打开单实例锁文件 "
                                 : "初始化系统托盘失败：写入托盘图标失败: ";
    EXPECT_NE(refused.err.find(line), std::string::npos) << refused.err;
  }
}

TEST_F(StartupFaults, StaleTemporaryFilesGoAndALiveProcessesStay) {
  if (!display_ready()) return;
  const fs::path data = dir() / "data";
  // A leftover carries the digest of its content in its name. 4194305 is past the largest
  // process id Linux hands out.
  const std::string bytes = "{\"whole\": true}";
  const std::string digest = sha256_hex_of(bytes).substr(0, 32);
  const fs::path stale = data / ("settings.json.4194305-0." + digest + ".tmp");
  const fs::path live =
      data / ("settings.json." + std::to_string(::getpid()) + "-0." + digest + ".tmp");
  // Named as leftovers were before names carried digests: nothing shows it is the program's.
  const fs::path unproven = data / "settings.json.4194305-1.tmp";
  for (const fs::path& p : {stale, live}) test::write_file(p, bytes);
  test::write_file(unproven, "{\"half");
  const test::ChildResult r = start_then_quit();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_EQ(test::read_file(unproven), "{\"half");
}

TEST_F(StartupFaults, LinkedSettingsStayALinkAndTheirTargetIsWritten) {
  if (!display_ready()) return;
  const fs::path dotfiles = dir() / "dotfiles";
  fs::create_directories(dotfiles);
  test::write_file(dotfiles / "settings.json", ACCEPTED);
  const fs::path link = dir() / "data" / "settings.json";
  fs::remove(link);
  fs::create_symlink("../dotfiles/settings.json", link);

  const test::ChildResult r = start_then_quit();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(link));
  // The first start of a version notes it in the settings.
  const std::string written = test::read_file(dotfiles / "settings.json");
  EXPECT_NE(written.find("last_seen_app_version"), std::string::npos) << written;
  EXPECT_FALSE(parse_settings(written).settings.enabled);
}

TEST_F(StartupFaults, LosingTheXServerSavesAndExitsCleanly) {
  if (!display_ready()) return;
  test::Child& program = session_->start({});
  ASSERT_TRUE(program.wait_for_output(test::PROGRAM_STARTED, 60s)) << program.poll_err();
  // Right after the started line the version note is queued for the settings file.
  const pid_t server = own_child_named("Xvfb");
  ASSERT_GT(server, 0);
  // The started line comes just before the program selects the root window's events: the server
  // goes once it has, so the running loop meets the loss rather than the start.
  ASSERT_TRUE(test::wait_until([&] {
    xcb_get_window_attributes_reply_t* root = xcb_get_window_attributes_reply(
        conn_->xcb(), xcb_get_window_attributes(conn_->xcb(), conn_->root()), nullptr);
    const bool selected = root && (root->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY) != 0;
    free(root);
    return selected;
  })) << "the program never watched the desktop";
  std::this_thread::sleep_for(300ms);
  conn_.reset();
  // As at a logout: the server ends and every client loses its connection.
  ASSERT_EQ(::kill(server, SIGTERM), 0);

  const auto done = program.wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value()) << "still running after the X server went";
  EXPECT_EQ(done->exit_code, 0) << done->err;
  EXPECT_NE(done->err.find("与 X11 显示的连接已断开，程序退出。"), std::string::npos) << done->err;
  const std::string written = test::read_file(dir() / "data" / "settings.json");
  EXPECT_NE(written.find("last_seen_app_version"), std::string::npos) << written;
}

}  // namespace
}  // namespace bw
