// The real program where a desktop grants real-time priority: a thread of its own or of one of
// WebKit's processes that overruns the realtime budget is demoted and every process lives on; and
// a system bus that accepts and never answers does not hold its start.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_pages.h"
#include "support/program_session.h"
#include "support/subprocess.h"
#include "support/user_scheduling.h"
#include "support/wait.h"
#include "support/x11_test_env.h"

namespace bw::realtime_e2e_test {
namespace {

namespace fs = std::filesystem;

const char* const ACCEPTED =
    R"({"privacy_notice_version": 9, "onboarding_completed": true, "sound_enabled": false})";
// The line the program writes when it demoted a thread.
const char* const DEMOTED = "已改为普通调度";

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A process that exists and has not ended (a zombie has).
bool alive(pid_t pid) {
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

// The processes `parent` started whose name begins with `prefix`.
std::vector<pid_t> children_named(pid_t parent, const std::string& prefix) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_text(entry.path() / "stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream rest(stat.substr(end + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    const size_t open = stat.find('(');
    const std::string comm = stat.substr(open + 1, end - open - 1);
    if (ppid == parent && comm.starts_with(prefix)) found.push_back(pid_t(std::stoi(name)));
  }
  return found;
}

// The names of `pid`'s threads at SCHED_RR or SCHED_FIFO.
std::vector<std::string> realtime_threads(pid_t pid) {
  return test::threads_where(pid, test::is_realtime);
}

struct RealtimeLimit {
  std::string soft, hard;
  bool found = false;
};

// RLIMIT_RTTIME of `pid` as /proc shows it.
RealtimeLimit realtime_limit(pid_t pid) {
  std::istringstream lines(read_text("/proc/" + std::to_string(pid) + "/limits"));
  RealtimeLimit limit;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("Max realtime timeout")) continue;
    std::istringstream fields(line.substr(std::strlen("Max realtime timeout")));
    fields >> limit.soft >> limit.hard;
    limit.found = true;
  }
  return limit;
}

// Soft below hard: the kernel sends SIGXCPU at the soft limit, long before its SIGKILL.
bool soft_below_hard(const RealtimeLimit& l) {
  if (!l.found || l.soft == "unlimited") return false;
  return l.hard == "unlimited" || std::stoull(l.soft) < std::stoull(l.hard);
}

std::string describe(const RealtimeLimit& l) { return "soft " + l.soft + ", hard " + l.hard; }

class RealtimeE2E : public test::PrivateDisplayTest {
 protected:
  void SetUp() override {
    test::PrivateDisplayTest::SetUp();
    if (!display_ready()) return;
    session_ = std::make_unique<test::ProgramSession>(*display_);
    session_->write_settings(ACCEPTED);
  }
  void TearDown() override { session_.reset(); }

  std::string output() { return session_->program().poll_out() + session_->program().poll_err(); }

  std::unique_ptr<test::ProgramSession> session_;
};

// A bus that takes the connection and never says a word: the program's request for a raised
// watcher (it may not raise it itself) gives up on it and the program starts.
TEST_F(RealtimeE2E, ASilentSystemBusDoesNotHoldTheStart) {
  const fs::path socket_path = session_->dir() / "silent-bus";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The kernel completes the connections in the backlog; nothing reads them.
  ASSERT_EQ(listen(listener, 16), 0);

  // Without the right to raise its own threads, as a user runs it.
  std::vector<std::string> argv;
  if (geteuid() == 0 && test::on_path("setpriv"))
    argv = {"/usr/bin/setpriv", "--bounding-set=-sys_nice", "--inh-caps=-sys_nice", "--"};
  argv.push_back(test::program_path());
  argv.push_back("--mute");
  test::Child program(
      argv, session_->env({{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + socket_path.string()},
                           {"BRINDLEWICK_LANG", "en"}}));
  EXPECT_TRUE(program.wait_for_output(test::PROGRAM_STARTED, test::WAIT_LIMIT))
      << program.poll_out() << program.poll_err();
  EXPECT_TRUE(program.running());
  close(listener);
}

// With real-time granted, the program's and WebKit's threads run at SCHED_RR in each process
// under a soft limit below the hard one; the SIGXCPU the kernel sends at the soft limit (sent here
// by hand: which thread runs on too long is not up to a test) demotes them and nothing ends. The
// program's own handler is the one in place after WebKit installed its, and says so once. The
// soft limit the kernel raises in a web process at its overrun goes back to the budget.
// For an ordinary user the desktop's RealtimeKit grants it, and every process lives under its hard
// limit.
TEST_F(RealtimeE2E, AnOverrunInTheProgramOrAWebProcessDemotesAndEndsNothing) {
  const bool through_broker = !test::may_raise_own_threads();
  if (through_broker && !test::realtime_kit_on_system_bus())
    GTEST_SKIP() << "real-time is granted here neither by CAP_SYS_NICE nor by a RealtimeKit";
  if (!test::on_path("trayer") || !test::on_path("xdotool"))
    GTEST_SKIP() << "needs trayer and xdotool";
  test::ChildProcess wm = test::start_openbox(*display_, *conn_);
  test::ChildProcess tray = test::start_tray(*display_);
  test::Child& program = session_->start(
      {"--mute"},
      {{"BRINDLEWICK_LANG", "en"},
       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (session_->dir() / "no-bus").string()}});
  ASSERT_TRUE(program.wait_for_output(test::PROGRAM_STARTED, test::WAIT_LIMIT)) << output();
  const std::string icon = test::wait_for_tray_icon(*display_);
  ASSERT_FALSE(icon.empty()) << output();
  ASSERT_TRUE(test::click_icon_until_page(*display_, *conn_, icon, program.pid())) << output();

  // WebKit asks for its threads' real-time itself, once, and not in every web process: one that
  // has it stands for them.
  std::vector<pid_t> web;
  bool program_realtime = false;
  ASSERT_TRUE(test::wait_until([&] {
    program_realtime = !realtime_threads(program.pid()).empty();
    web.clear();
    for (pid_t pid : children_named(program.pid(), "WebKitWebProces")) {
      if (!realtime_threads(pid).empty()) web.push_back(pid);
    }
    return program_realtime && !web.empty();
  })) << (program_realtime ? "no web process" : "the program has no") << " realtime thread: "
      << output();
  const std::vector<pid_t> network = children_named(program.pid(), "WebKitNetworkPr");

  std::vector<pid_t> ours = {program.pid(), web[0]};
  ours.insert(ours.end(), network.begin(), network.end());
  for (pid_t pid : ours) {
    const RealtimeLimit limit = realtime_limit(pid);
    EXPECT_TRUE(soft_below_hard(limit)) << pid << ": " << describe(limit);
    if (through_broker) {
      EXPECT_TRUE(limit.found && limit.hard != "unlimited" &&
                  std::stoull(limit.hard) <= uint64_t(REALTIME_CPU_LIMIT_US))
          << pid << ": " << describe(limit) << ", where the broker grants under 200 ms";
    }
  }

  ASSERT_EQ(kill(program.pid(), SIGXCPU), 0);
  EXPECT_TRUE(test::wait_until([&] { return output().find(DEMOTED) != std::string::npos; }))
      << output();
  EXPECT_TRUE(test::wait_until([&] { return realtime_threads(program.pid()).empty(); }));

  // As the kernel does at an overrun in the web process: the soft limit a second up (to the hard
  // one at most), then the signal. WebKit's handler there demotes and leaves the limit; the
  // program puts it back and names the process once, however often it drifts. The first comes
  // while the page opens; the second long after, once the page has been left alone, as the
  // user's pointer comes over it and sets the web process to work again.
  const RealtimeLimit before = realtime_limit(web[0]);
  const std::string web_line = "网页进程 " + std::to_string(web[0]) + " 中的实时线程";
  for (int overrun = 0; overrun < 2; ++overrun) {
    if (overrun == 1) {
      // The panel as the user sees it (the icon docks a moment after it is found: a click may
      // have gone before), then left alone.
      std::vector<WindowHandle> shown;
      for (int attempt = 0; attempt < 3 && shown.empty(); ++attempt) {
        if (attempt > 0) test::xdotool(*display_, "mousemove --window " + icon + " 8 8 click 1");
        test::wait_until(
            [&] { return !(shown = test::program_page_windows(*conn_, program.pid())).empty(); });
      }
      ASSERT_FALSE(shown.empty()) << "no panel shown after clicking the icon\n" << output();
      std::this_thread::sleep_for(
          std::chrono::milliseconds(CHILDREN_WORK_TAIL_MS + 2 * CHILDREN_CHECK_MS));
      test::xdotool(*display_, "mousemove --window " + std::to_string(shown[0]) + " 40 40");
    }
    ASSERT_TRUE(test::drift_like_an_overrun(web[0]));
    ASSERT_EQ(kill(web[0], SIGXCPU), 0);
    EXPECT_TRUE(test::wait_until([&] { return realtime_limit(web[0]).soft == before.soft; }))
        << describe(realtime_limit(web[0])) << ", was " << describe(before);
    EXPECT_TRUE(test::wait_until([&] { return output().find(web_line) != std::string::npos; }))
        << output();
  }
  EXPECT_TRUE(test::wait_until([&] { return realtime_threads(web[0]).empty(); }));
  EXPECT_EQ(realtime_limit(web[0]).hard, before.hard);
  EXPECT_TRUE(alive(web[0]));
  EXPECT_TRUE(alive(program.pid()));
  EXPECT_TRUE(program.running());
  const std::string said = output();
  EXPECT_EQ(test::occurrences(said, web_line), 1u) << said;
  // The program's own line and the web process's.
  EXPECT_EQ(test::occurrences(said, DEMOTED), 2u) << said;
}

}  // namespace
}  // namespace bw::realtime_e2e_test
