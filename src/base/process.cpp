#include "base/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <string_view>

#include "base/thread_priority.h"

extern char** environ;

namespace bw {

namespace {

// Whether a file `file_name` is the program `name` names: the same name, or for a name ending in
// '-', a longer name that begins with it.
bool is_launched_name(const std::string& file_name, const LaunchName& name) {
  const std::string_view want = name.text();
  if (want.ends_with('-')) return file_name.size() > want.size() && file_name.starts_with(want);
  return file_name == want;
}

}  // namespace

bool launch_process(const std::filesystem::path& program, LaunchName name,
                    const std::vector<std::string>& args, const std::filesystem::path& working_dir,
                    StartedOutput output) {
  if (!is_launched_name(program.filename().string(), name)) return false;
  std::vector<std::string> items{program.string()};
  items.insert(items.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& item : items) argv.push_back(item.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  bool ready = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  if (output == StartedOutput::Discarded) {
    ready = ready && posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
            posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0;
  }
  if (!working_dir.empty()) {
    ready = ready && posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str()) == 0;
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ready = ready && posix_spawnattr_setsigmask(&attr, &none) == 0 &&
          posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
          posix_spawnattr_setflags(
              &attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  pid_t pid = -1;
  const bool started =
      ready && posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ) == 0;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (started) give_user_realtime_limit(pid);
  return started;
}

}  // namespace bw
