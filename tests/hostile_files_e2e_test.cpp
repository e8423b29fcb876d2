// The real program in a private home where something other than the program's own file stands at
// the name of a file it reads: a FIFO, a link to a device, a 50 MB file, a 100 GB file (sparse).
// The program starts all the same, writes nothing into what stands there, puts its own file in
// its place or leaves it as the file's rules say, and names what it set aside on standard error
// and in its log; and a quit signal ends it at any point of its start, also while a file is slow
// to open (as on a hung network folder).

#include <gtest/gtest.h>
#include <linux/kcmp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/digest.h"
#include "base/file_change.h"
#include "persistence_support.h"
#include "settings/instance_lock.h"
#include "settings/settings_load.h"
#include "shell/program_files.h"
#include "support/hostile_files.h"
#include "support/program_file_samples.h"
#include "support/processes.h"
#include "support/program_session.h"
#include "support/subprocess.h"
#include "support/x11_test_env.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const WARMED = "着色器预热完成";
const char* const STALLED = "stalled opening ";
// Far above what a run takes (about 150 MiB), far below what reading the 100 GB file whole would
// take before it failed: the figure each run printed says how near.
constexpr uintmax_t PEAK_RSS_LIMIT = uintmax_t(512) << 20;
const char* const ACCEPTED =
    R"({"privacy_notice_version": 9, "onboarding_completed": true, "enabled": false})";
// Salvaged member by member, so the first save sets the original aside.
const char* const DAMAGED = R"({"privacy_notice_version": 9, "onboarding_completed": true,
  "enabled": false, "volume": "loud"})";

// What becomes of the thing planted at the file's name by the end of a run.
enum class After {
  Kept,        // left as it stood
  MovedAside,  // renamed unread to a set-aside of `aside` (test::set_asides), and named
  Remade,      // a cache: left, or set aside and named, or (a FIFO, a link) gone as a name
};

After after_start(AtStart at_start) {
  switch (at_start) {
    case AtStart::NotOpened:
    case AtStart::Left:
      return After::Kept;
    case AtStart::SetAside:
      return After::MovedAside;
    case AtStart::Remade:
      return After::Remade;
  }
  return After::Kept;
}

// One file tried: a row of the registry (its folder, its sample name and what a start does with
// it come from the row), or a file of the program's that is no row.
struct DataFile {
  std::string test_name;
  const ProgramFile* row = nullptr;
  // A file that is no row: its path under the private home and what the start does with it.
  const char* path = nullptr;
  After after = After::Kept;
  const char* aside = nullptr;  // the name it is moved aside as
  // The program's own files beside it that make the run touch it.
  std::function<void(const fs::path& home)> arrange = nullptr;
  std::vector<std::string> args = {};
  // Opened before start-up ends, so a slow open of it holds the start.
  bool opened_at_start = true;
};

void PrintTo(const DataFile& file, std::ostream* out) { *out << file.test_name; }

// What a run needs of a row that is more than the row says: the arguments that make the start
// write the file.
std::vector<std::string> args_for(const ProgramFile* row) {
  // Written at start-up after an update in place; a log past its size is rotated.
  if (row == &LOG_ROW) return {"--relaunch", "--from-update", "0.0.1"};
  return {};
}

// "tray/*.png" -> "TrayPng": a test name from a row's place.
std::string name_of_place(std::string_view place) {
  std::string out;
  bool upper = true;
  for (const char c : place) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    } else {
      upper = true;
    }
  }
  return out;
}

// Every row of the registry, then the program's files that are no rows: a new row is tried here
// as soon as it is listed (and fails until it has a sample in test::row_samples).
std::vector<DataFile> data_files() {
  std::vector<DataFile> out;
  for (const ProgramFile* row : program_files()) {
    out.push_back({.test_name = name_of_place(row->place), .row = row, .args = args_for(row)});
  }
  const DataFile extra[] = {
      // An earlier version's set-aside: a new one never replaces it.
      {.test_name = "SettingsBackup",
       .path = "data/settings.json.bak",
       .arrange =
           [](const fs::path& home) { test::write_file(home / "data/settings.json", DAMAGED); },
       .opened_at_start = false},
      {.test_name = "TheaterStatsBackup",
       .path = "data/theater-stats.json.bak",
       .arrange =
           [](const fs::path& home) { test::write_file(home / "data/theater-stats.json", "[]"); },
       .opened_at_start = false},
      {.test_name = "InstallRecord", .path = "share/brindlewick-install.json"},
      // Read whenever a page asks for the state: the settings page opens at once.
      {.test_name = "AutostartEntry",
       .path = "config/autostart/brindlewick.desktop",
       .args = {"--dashboard"},
       .opened_at_start = false},
  };
  out.insert(out.end(), std::begin(extra), std::end(extra));
  return out;
}

// One file as a run tries it: its path under the private home, what becomes of a thing planted
// there, the name a set-aside of it carries, the program's own bytes at the name, and whether the
// start opens it.
struct Tried {
  fs::path path;
  After after;
  std::string aside;
  std::string own;
  bool opened_at_start;
};

Tried tried(const DataFile& file, const fs::path& scratch) {
  if (!file.row) {
    return {file.path, file.after, file.aside ? file.aside : "", "", file.opened_at_start};
  }
  const ProgramFile& row = *file.row;
  const auto samples = test::row_samples();
  const auto sample = samples.find(&row);
  if (sample == samples.end()) {
    ADD_FAILURE() << "no sample of " << row.place << " in test::row_samples";
    return {};
  }
  const fs::path path =
      fs::path(row.folder == ProgramFolder::Data ? "data" : "cache") / sample->second.below;
  // A made-up name of a row with "*" is none the start opens.
  const bool opened =
      row.at_start != AtStart::NotOpened && row.place.find('*') == std::string_view::npos;
  return {path, after_start(row.at_start), path.filename().string(),
          test::row_sample_bytes(row, sample->second, scratch), opened};
}

// The program's peak resident memory, from /proc (0 when it cannot be read).
uintmax_t peak_rss_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// The real program in a private home of its own, with accepted settings.
class ProgramHome : public test::PrivateDisplayTest {
 protected:
  void SetUp() override {
    PrivateDisplayTest::SetUp();
    if (!display_ready()) return;
    session_ = std::make_unique<test::ProgramSession>(*display_);
    session_->write_settings(ACCEPTED);
  }
  fs::path home() const { return session_->dir(); }
  std::string log_text() const {
    const fs::path log = home() / "cache" / "logs" / "brindlewick.log";
    return fs::exists(log) ? test::read_file(log) : std::string();
  }

  // The set-aside `aside` is named on standard error and in the log.
  void expect_named(const fs::path& aside) {
    const std::string name = aside.filename().string();
    EXPECT_NE(session_->program().poll_err().find(name), std::string::npos)
        << name << " not on standard error: " << session_->program().poll_err();
    EXPECT_NE(log_text().find(name), std::string::npos) << name << " not in the log: " << log_text();
  }

  // Started, then quit from the tray once `line` is out; the exit code (-1: it did not end as
  // it should).
  int start_then_quit(const std::vector<std::string>& args = {}, std::chrono::seconds limit = 60s,
                      const char* line = test::PROGRAM_STARTED) {
    test::Child& program = session_->start(args);
    if (!program.wait_for_output(line, limit)) {
      ADD_FAILURE() << "no " << line << ": " << program.poll_out() << program.poll_err();
      return -1;
    }
    peak_rss_ = peak_rss_bytes(program.pid());
    EXPECT_TRUE(test::wait_until([&] { return test::send_quit(*conn_); }));
    const auto done = program.wait(30s);
    if (!done) ADD_FAILURE() << "no quit: " << program.poll_err();
    return done ? done->exit_code : -1;
  }

  // Nothing in the home holds 50 MB or more but what the test put there (`planted`, or where it
  // was moved: a file whose inode is one of `moved`): no file was written back whole.
  void expect_nothing_written_back_whole(const std::vector<fs::path>& planted,
                                         const std::set<ino_t>& moved = {}) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(home(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
      if (fs::file_size(it->path(), ec) < test::FIFTY_MB) continue;
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) == 0 && moved.contains(st.st_ino)) continue;
      EXPECT_NE(std::find(planted.begin(), planted.end(), it->path()), planted.end()) << it->path();
    }
  }

  std::unique_ptr<test::ProgramSession> session_;
  // The last run's peak resident memory when it was told to quit.
  uintmax_t peak_rss_ = 0;
};

class HostileFiles : public ProgramHome, public ::testing::WithParamInterface<DataFile> {
 protected:
  // A fresh home's own files, with `file` arranged as the row says.
  void reset_home(const DataFile& file, const fs::path& path) {
    for (const char* sub : {"data", "share"}) {
      fs::remove_all(home() / sub);
      fs::create_directories(home() / sub);
    }
    for (const char* name :
         {"changelog-cache.json", "logs", "shader-cache/pipelines.vkpc", "tray", "tmp"}) {
      fs::remove_all(home() / "cache" / name);
    }
    // A set-aside of the kind planted before is no file of this one's (an earlier kind's file
    // the program took and set aside may be as large as this one's).
    std::error_code ec;
    const fs::path at = home() / path;
    const std::string prefix = at.filename().string() + ".";
    for (const auto& e : fs::directory_iterator(at.parent_path(), ec)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with(prefix) && name.ends_with(".bak")) fs::remove_all(e.path(), ec);
    }
    session_->write_settings(ACCEPTED);
    if (file.arrange) file.arrange(home());
    fs::create_directories(at.parent_path());
    fs::remove_all(at);
  }
};

// Each hostile thing in turn at the file's name (test::HOSTILE_KINDS): the program starts, runs
// and quits cleanly within its memory, writes nothing into it, and leaves it byte for byte where
// it was, or sets it aside and names the set-aside on standard error and in its log.
TEST_P(HostileFiles, TheProgramStartsAndWritesNothingIntoIt) {
  if (!display_ready()) return;
  const DataFile& file = GetParam();
  const test::TempDir scratch;
  const Tried t = tried(file, scratch.path());
  ASSERT_FALSE(t.path.empty());
  const fs::path path = home() / t.path;
  const fs::path device = test::zero_device(home());
  for (const auto& [kind, name] : test::HOSTILE_KINDS) {
    SCOPED_TRACE(name);
    if (!test::can_plant(kind, t.own)) {
      std::cout << "not tried: " << name << " (" << (kind == test::Hostile::OthersFile
                                                         ? "not root"
                                                         : "the program's file is empty")
                << ")\n";
      continue;
    }
    reset_home(file, t.path);
    ASSERT_TRUE(test::plant(kind, path, device, t.own));
    // The planted file itself, wherever a set-aside renames it, is no file written back.
    std::set<ino_t> planted_file;
    if (struct stat st {}; ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      planted_file.insert(st.st_ino);
    }
    EXPECT_EQ(start_then_quit(file.args), 0) << session_->program().poll_err();
    std::cout << "peak resident memory with " << name << " at " << t.path.string() << ": "
              << (peak_rss_ >> 20) << " MiB\n";
    EXPECT_LT(peak_rss_, PEAK_RSS_LIMIT) << "the run read what stood there";
    EXPECT_TRUE(test::is_char_device(device));
    const std::vector<fs::path> asides =
        t.aside.empty() ? std::vector<fs::path>{} : test::set_asides(path.parent_path(), t.aside);
    const fs::path aside = asides.size() == 1 ? asides[0] : path.parent_path() / "(no set-aside)";
    // Where it was, and nothing set aside; or set aside whole, and named.
    const bool kept = test::still_planted(kind, path, device, t.own) && asides.empty();
    const bool moved = test::still_planted(kind, aside, device, t.own);
    if (moved) expect_named(aside);
    // A folder, and a file of another user's, stay where they are whatever the program makes of
    // the name; what no reader takes goes aside where the start writes the name; what a reader
    // reads but does not take as the file may stay until a save needs the name.
    const bool stays = kind == test::Hostile::Folder || kind == test::Hostile::OthersFile;
    const bool unreadable = std::any_of(
        std::begin(test::UNREADABLE_KINDS), std::end(test::UNREADABLE_KINDS),
        [&](const auto& unreadable_kind) { return unreadable_kind.first == kind; });
    switch (t.after) {
      case After::Kept:
        EXPECT_TRUE(kept) << path;
        break;
      case After::MovedAside: {
        if (stays) {
          EXPECT_TRUE(test::still_planted(kind, path, device, t.own)) << path;
        } else if (unreadable) {
          EXPECT_TRUE(moved) << aside;
        } else {
          EXPECT_TRUE(kept || moved) << path;
        }
        const fs::file_status now = fs::symlink_status(path);
        EXPECT_TRUE(stays || !fs::exists(now) || fs::is_regular_file(now)) << path;
        break;
      }
      case After::Remade: {
        // A FIFO or a link may also go as a name.
        const bool a_name = kind == test::Hostile::Fifo || kind == test::Hostile::DeviceLink;
        if (stays) {
          EXPECT_TRUE(test::still_planted(kind, path, device, t.own)) << path;
        } else {
          EXPECT_TRUE(kept || moved || (a_name && asides.empty())) << path;
        }
        break;
      }
    }
    expect_nothing_written_back_whole({path, aside}, planted_file);
  }
}

// The user keeps settings and history among their files through a link, and the file it names
// is 100 GB: the program starts and quits all the same, the link stays, and the user's file is
// either left as it was or set aside beside itself, unread, and named on standard error and in
// the log.
TEST_F(ProgramHome, AHugeFileBehindTheUsersLinkIsSetAsideUnreadAndNamed) {
  if (!display_ready()) return;
  for (const char* name : USER_LINKED_FILES) {
    SCOPED_TRACE(name);
    const fs::path mine = home() / "mine";
    fs::remove_all(mine);
    fs::create_directories(mine);
    fs::remove_all(home() / "cache" / "logs");
    session_->write_settings(ACCEPTED);
    const fs::path big = mine / "big.bin";
    ASSERT_TRUE(test::make_large_file(big, test::HUNDRED_GB));
    const fs::path link = home() / "data" / name;
    fs::remove(link);
    fs::create_symlink(big, link);
    EXPECT_EQ(start_then_quit(), 0) << session_->program().poll_err();
    EXPECT_TRUE(fs::is_symlink(link)) << link;
    const std::vector<fs::path> asides = test::set_asides(mine, "big.bin");
    if (asides.empty()) {
      EXPECT_TRUE(test::still_planted(test::Hostile::Huge, big, {})) << big;
    } else {
      ASSERT_EQ(asides.size(), 1u);
      EXPECT_TRUE(test::still_planted(test::Hostile::Huge, asides[0], {})) << asides[0];
      expect_named(asides[0]);
    }
    fs::remove(link);
    fs::remove_all(mine);
  }
}

// The file opens slowly (the open never returns): a quit signal ends the start all the same, and
// leaves the settings whole.
TEST_P(HostileFiles, ASignalEndsAStartHeldUpOpeningIt) {
  if (!display_ready()) return;
  const DataFile& file = GetParam();
  const test::TempDir scratch;
  const Tried t = tried(file, scratch.path());
  if (!t.opened_at_start) GTEST_SKIP() << "not opened at start-up";
  reset_home(file, t.path);
  session_->write_settings(ACCEPTED);
  const fs::path path = home() / t.path;
  if (!fs::exists(path)) test::write_file(path, "{}");
  test::Child& program =
      session_->start(file.args, {{"LD_PRELOAD", BW_STALL_OPEN_MODULE},
                                  {"BW_STALL_OPEN", t.path.filename().string()}});
  ASSERT_TRUE(test::wait_until(
      [&] { return program.poll_err().find(STALLED) != std::string::npos || !program.running(); },
      60000))
      << program.poll_err();
  // An open relative to its folder is named by the file's name alone.
  const std::string err = program.poll_err();
  ASSERT_TRUE(err.find(STALLED + path.string()) != std::string::npos ||
              err.find(STALLED + path.filename().string() + "\n") != std::string::npos)
      << err;
  ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
  const auto done = program.wait(10s);
  ASSERT_TRUE(done.has_value()) << "still running after SIGTERM: " << program.poll_err();
  const LoadedSettings settings =
      parse_settings(test::read_file(home() / "data" / "settings.json"));
  EXPECT_FALSE(settings.needs_backup);
  EXPECT_TRUE(settings.settings.onboarding_completed);
}

// Files of the user's in the data folder named like what the program makes there: temporary files
// a write left, set-asides dated later than any the program makes. A start with damaged settings
// in a time zone behind the one of the earlier set-asides keeps every one of them byte for byte,
// and the set-aside the log names is there with the damaged settings.
TEST_F(ProgramHome, FilesNamedLikeTheProgramsLeftoversAreNeverRemovedByTheirNames) {
  if (!display_ready()) return;
  const fs::path data = home() / "data";
  std::vector<std::pair<std::string, std::string>> users = {
      {"budget.2023-12.tmp", "the budget"},
      {"notes.4194303-1.tmp", "notes"},
      {"settings.json.4194303-7.tmp", "a draft of mine"},
  };
  for (int month = 1; month <= 5; ++month) {
    users.emplace_back("settings.json.2099-0" + std::to_string(month) + "-01_000000.bak",
                       "mine " + std::to_string(month));
  }
  for (const auto& [name, bytes] : users) test::write_file(data / name, bytes);
  session_->write_settings(DAMAGED);
  test::Child& program = session_->start({}, {{"TZ", "America/Los_Angeles"}});
  ASSERT_TRUE(program.wait_for_output(test::PROGRAM_STARTED, 60s))
      << program.poll_out() << program.poll_err();
  EXPECT_TRUE(test::wait_until([&] { return test::send_quit(*conn_); }));
  const auto done = program.wait(30s);
  ASSERT_TRUE(done) << program.poll_err();
  EXPECT_EQ(done->exit_code, 0);
  for (const auto& [name, bytes] : users) {
    EXPECT_TRUE(fs::exists(data / name)) << name;
    if (fs::exists(data / name)) {
      EXPECT_EQ(test::read_file(data / name), bytes) << name;
    }
  }
  std::vector<fs::path> made;
  for (const fs::path& aside : test::set_asides(data, "settings.json")) {
    if (!aside.filename().string().starts_with("settings.json.2099")) made.push_back(aside);
  }
  ASSERT_EQ(made.size(), 1u) << "the set-aside just made: " << program.poll_err();
  EXPECT_EQ(test::read_file(made[0]), DAMAGED);
  EXPECT_NE(program.poll_err().find(made[0].filename().string()), std::string::npos)
      << program.poll_err();
}

// Settings kept among the user's dotfiles through a link: what a save killed part way left beside
// the file the link names (its temporary file, whole, with the digest its name carries) goes at
// the next start; a file of the user's there named like one stays.
TEST_F(ProgramHome, TheStartClearsAKilledSavesLeftoverBesideTheDotfile) {
  if (!display_ready()) return;
  const fs::path dotfiles = home() / "dotfiles";
  fs::create_directories(dotfiles);
  fs::rename(home() / "data" / "settings.json", dotfiles / "bw-settings.json");
  fs::create_symlink(dotfiles / "bw-settings.json", home() / "data" / "settings.json");
  std::string digest;
  for (const uint8_t byte : sha256_of(ACCEPTED)) {
    digest += "0123456789abcdef"[byte >> 4];
    digest += "0123456789abcdef"[byte & 0xF];
  }
  digest.resize(32);
  const std::string leftover = "bw-settings.json.4194303-3." + digest + ".tmp";
  test::write_file(dotfiles / leftover, ACCEPTED);
  const std::vector<std::pair<std::string, std::string>> users = {
      {"bw-settings.json.4194303-4.tmp", "a draft of mine"},
      {"bw-settings.json.4194303-5." + digest + ".tmp", "not what the name says"},
  };
  for (const auto& [name, bytes] : users) test::write_file(dotfiles / name, bytes);
  EXPECT_EQ(start_then_quit(), 0) << session_->program().poll_err();
  EXPECT_FALSE(fs::exists(dotfiles / leftover));
  for (const auto& [name, bytes] : users) {
    ASSERT_TRUE(fs::exists(dotfiles / name)) << name;
    EXPECT_EQ(test::read_file(dotfiles / name), bytes) << name;
  }
  EXPECT_TRUE(fs::is_symlink(home() / "data" / "settings.json"));
}

// The autostart entry is read on the main thread whenever a page asks for the state. With a FIFO,
// a link to a device or a huge file there, a quit signal ends the program at each point of its
// start: at the started line, and when the settings page asks for the state.
TEST_F(ProgramHome, ASignalEndsTheStartAtEachPointWithABadAutostartEntry) {
  if (!display_ready()) return;
  const fs::path entry = home() / "config/autostart/brindlewick.desktop";
  fs::create_directories(entry.parent_path());
  const fs::path device = test::zero_device(home());
  struct Point {
    const char* name;
    const char* line;
    bool on_stdout;
  };
  const Point points[] = {{"started", test::PROGRAM_STARTED, true},
                          {"the page asks for the state", "消息 ready", false}};
  for (const auto& [kind, kind_name] : test::UNREADABLE_KINDS) {
    SCOPED_TRACE(kind_name);
    fs::remove(entry);
    ASSERT_TRUE(test::plant(kind, entry, device));
    for (const Point& point : points) {
      SCOPED_TRACE(point.name);
      test::Child& program = session_->start({"--dashboard"}, {{"BW_PAGE_TIMES", "1"}});
      const bool reached =
          point.on_stdout ? program.wait_for_output(point.line, 60s) : test::wait_until([&] {
            return program.poll_err().find(point.line) != std::string::npos || !program.running();
          }, 60000);
      ASSERT_TRUE(reached && program.running()) << program.poll_out() << program.poll_err();
      ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
      // Generous: a loaded machine may take its time over the orderly quit's saves.
      const auto done = program.wait(60s);
      ASSERT_TRUE(done.has_value()) << "still running after SIGTERM: " << program.poll_err();
      EXPECT_EQ(done->exit_code, 0) << done->err;
      EXPECT_TRUE(test::still_planted(kind, entry, device));
    }
  }
}

// Whether descriptor `fd` of `a` and `other` of `b` are one open file (one was inherited from
// the other); none when the kernel does not say.
std::optional<bool> same_open_file(pid_t a, int fd, pid_t b, int other) {
  const long r = ::syscall(SYS_kcmp, a, b, KCMP_FILE, fd, other);
  if (r < 0) return std::nullopt;
  return r == 0;
}

// The web engine's processes, started by the program for its pages, hold no file the program has
// open: the engine's own /dev/urandom, /proc/meminfo, /proc/zoneinfo and cgroup files among them,
// which its threads open while its first processes start. Every one of its processes is looked at,
// the network process and the page's web process among them (test::web_processes_of).
TEST_F(ProgramHome, TheWebProcessesInheritNoFileOfTheProgram) {
  if (!display_ready()) return;
  test::Child& program = session_->start({"--dashboard"}, {{"BW_PAGE_TIMES", "1"}});
  // The page's first message: both of the engine's processes run by then. A loaded machine takes
  // its time over the first page.
  ASSERT_TRUE(test::wait_until([&] {
    return program.poll_err().find("消息 ready") != std::string::npos || !program.running();
  }, 180000)) << program.poll_err();
  ASSERT_TRUE(program.running()) << program.poll_err();
  const pid_t pid = program.pid();
  std::vector<pid_t> web;
  ASSERT_TRUE(test::wait_until([&] {
    web = test::web_processes_of(pid);
    return !web.empty();
  })) << "no web processes\n" << program.poll_err();

  namespace fs = std::filesystem;
  auto descriptors = [](pid_t of) {
    std::vector<std::pair<int, std::string>> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(of) + "/fd", ec)) {
      const int fd = std::stoi(entry.path().filename().string());
      std::error_code link_ec;
      const fs::path target = fs::read_symlink(entry.path(), link_ec);
      // Files by name: sockets, pipes and the memory the engine hands its processes on purpose
      // are not files of the program's.
      if (fd > 2 && !link_ec && target.string().starts_with("/") &&
          !target.string().starts_with("/memfd:") && !target.string().starts_with("/dev/shm/")) {
        out.emplace_back(fd, target.string());
      }
    }
    return out;
  };
  const auto own = descriptors(pid);
  ASSERT_FALSE(own.empty());
  size_t looked_at = 0;
  const std::string program_proc = "/proc/" + std::to_string(pid) + "/";
  for (pid_t child : web) {
    for (const auto& [fd, target] : descriptors(child)) {
      // Also what the program opened and has closed since: a file of its own /proc folder.
      EXPECT_FALSE(target.starts_with(program_proc))
          << test::process_name(child) << " " << child << " holds " << target << " (its " << fd
          << ")";
      for (const auto& [own_fd, own_target] : own) {
        const std::optional<bool> same = same_open_file(child, fd, pid, own_fd);
        if (!same) GTEST_SKIP() << "the kernel does not compare descriptors here";
        ++looked_at;
        EXPECT_FALSE(*same) << test::process_name(child) << " " << child << " holds the program's "
                            << target << " (its " << fd << ", the program's " << own_fd << ")";
      }
    }
  }
  EXPECT_GT(looked_at, 0u);
  ASSERT_TRUE(test::send_quit(*conn_));
  EXPECT_TRUE(program.wait(30s).has_value());
}

INSTANTIATE_TEST_SUITE_P(EachDataFile, HostileFiles, ::testing::ValuesIn(data_files()),
                         [](const auto& row) { return std::string(row.param.test_name); });

// Every compiled shader the program keeps, replaced in turn by a FIFO, a link to a device and a
// 50 MB file: the program starts, its warm-up compiles them again, and nothing is written into
// what stood there.
TEST_F(ProgramHome, ShaderFilesThatAreNoFilesOfOursAreCompiledAgain) {
  if (!display_ready()) return;
  // A first run leaves every shader of the program in the cache; a loaded machine takes its time
  // over compiling them.
  ASSERT_EQ(start_then_quit({}, 150s, WARMED), 0);
  const fs::path shaders = home() / "cache" / "shader-cache";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(shaders)) {
    if (entry.path().extension() == ".spv") files.push_back(entry.path());
  }
  ASSERT_GE(files.size(), std::size(test::UNREADABLE_KINDS));
  const fs::path device = test::zero_device(home());
  std::set<ino_t> planted;
  for (size_t i = 0; i < files.size(); ++i) {
    // The files may be links to the test run's shared ones: only the name is replaced.
    fs::remove(files[i]);
    const test::Hostile kind = test::UNREADABLE_KINDS[i % std::size(test::UNREADABLE_KINDS)].first;
    ASSERT_TRUE(test::plant(kind, files[i], device)) << files[i];
    // A file that is not the program's may be set aside under a name of its own, never copied.
    struct stat st {};
    if (::lstat(files[i].c_str(), &st) == 0 && S_ISREG(st.st_mode)) planted.insert(st.st_ino);
  }
  // The warm-up reads each file before it compiles.
  EXPECT_EQ(start_then_quit({}, 150s, WARMED), 0) << session_->program().poll_err();
  EXPECT_TRUE(test::is_char_device(device));
  expect_nothing_written_back_whole(files, planted);
  for (const fs::path& f : files) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f))) << f;
    EXPECT_LT(fs::file_size(f), test::FIFTY_MB) << f;
  }
}

// Ctrl+C and SIGTERM end a --relaunch start that waits for another instance to let go, at once
// rather than when the wait gives up.
TEST_F(ProgramHome, CtrlCOrSigtermEndTheWaitForTheSingleInstance) {
  if (!display_ready()) return;
  const std::string lock_name =
      single_instance_file_name(single_instance_name_for((session_->dir() / "data").c_str()));
  const fs::path lock_path = session_->dir() / "run" / lock_name;
  Result<InstanceLock> held = try_lock_instance(lock_path);
  ASSERT_TRUE(held.ok()) << held.error();
  ASSERT_TRUE(held->held());
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    test::Child& program = session_->start(
        {"--relaunch"}, {{"LD_PRELOAD", BW_STALL_OPEN_MODULE}, {"BW_NOTE_OPEN", lock_name}});
    // The first try at the lock: the program waits from here on, for up to 15 s.
    ASSERT_TRUE(test::wait_until(
        [&] { return program.poll_err().find("opened ") != std::string::npos; }, 60000))
        << program.poll_err();
    ASSERT_EQ(::kill(program.pid(), sig), 0);
    const auto done = program.wait(10s);
    ASSERT_TRUE(done.has_value()) << "still waiting after the signal";
    EXPECT_EQ(done->out.find("已在后台运行"), std::string::npos) << "the wait ran out instead";
  }
}

}  // namespace
}  // namespace bw
