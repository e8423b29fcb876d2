// Programs started at once as an ordinary user (a login starts many): RealtimeKit gives a user 25
// raised threads and 25 requests in 20 s for all their programs. Runs alone: other tests' programs
// would spend the same user's share meanwhile.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/program_session.h"
#include "support/subprocess.h"
#include "support/user_scheduling.h"
#include "support/wait.h"
#include "support/x11_test_env.h"

namespace bw::realtime_share_e2e_test {
namespace {

const char* const ACCEPTED =
    R"({"privacy_notice_version": 9, "onboarding_completed": true, "sound_enabled": false})";

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

bool holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

class RealtimeShareE2E : public test::PrivateDisplayTest {};

// Three starts at once each get their sound thread's real-time and leave most of the user's share
// to the desktop's other programs (a sound server, a browser): the threads they hold raised
// (each one a request granted) stay within half of it, and none of them says it went without.
TEST_F(RealtimeShareE2E, ProgramsStartedAtOnceEachGetRealtimeSoundWithinTheUsersShare) {
  if (!display_ready()) return;
  const bool through_broker = !test::may_raise_own_threads();
  if (through_broker && !test::realtime_kit_on_system_bus())
    GTEST_SKIP() << "real-time is granted here neither by CAP_SYS_NICE nor by a RealtimeKit";
  constexpr size_t PROGRAMS = 3;
  constexpr size_t USER_THREADS = 25;
  std::vector<std::unique_ptr<test::ProgramSession>> sessions;
  std::vector<test::Child*> programs;
  for (size_t i = 0; i < PROGRAMS; ++i) {
    sessions.push_back(std::make_unique<test::ProgramSession>(*display_));
    sessions.back()->write_settings(ACCEPTED);
  }
  for (auto& session : sessions)
    programs.push_back(&session->start({"--mute"}, {{"BRINDLEWICK_LANG", "en"}}));
  auto said = [&] {
    std::string text;
    for (test::Child* p : programs) text += p->poll_out() + p->poll_err();
    return text;
  };
  for (test::Child* program : programs)
    ASSERT_TRUE(program->wait_for_output(test::PROGRAM_STARTED, test::WAIT_LIMIT)) << said();
  // The sound thread, and the overlay thread (the last of a start's threads that asks).
  for (test::Child* program : programs) {
    const pid_t pid = program->pid();
    EXPECT_TRUE(test::wait_until([&] {
      return holds(test::threads_where(pid, test::is_realtime), "bw-audio") &&
             holds(test::threads_where(pid, test::is_raised), "bw-overlay");
    })) << pid << " holds " << joined(test::threads_where(pid, test::is_raised)) << "\n"
        << said();
  }
  size_t held = 0;
  std::string all;
  for (test::Child* program : programs) {
    const std::vector<std::string> raised = test::threads_where(program->pid(), test::is_raised);
    held += raised.size();
    all += std::to_string(program->pid()) + ": " + joined(raised) + "\n";
    EXPECT_TRUE(program->running());
  }
  if (through_broker) {
    EXPECT_LE(held, USER_THREADS / 2) << all;
  }
  EXPECT_EQ(said().find("无法提高优先级"), std::string::npos) << said();
}

}  // namespace
}  // namespace bw::realtime_share_e2e_test
