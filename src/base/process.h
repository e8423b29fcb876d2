#pragma once
// Starting another program without waiting for it: the installer's start of the installed
// program and of its uninstall copy, and the updater's start of an installer or a new version.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bw {

// The name of a program started, written where it is started, as a template argument:
// `launched<"brindlewick-setup">()` or `launched<STAGED_SETUP_NAME>()`. The object that starts it
// then holds a symbol spelling the name (bw::Launched<...>::name), which the objects check
// (tests/built_objects_test.cpp) reads: a program that is not the program's own is named there.
// A file name only, never a path; a name ending in '-' is a prefix (the uninstall copy's name
// goes on with a process id and a time).
template <size_t N>
struct ProgramNameText {
  char text[N];
  consteval ProgramNameText(const char (&name)[N]) {  // NOLINT: implicit from a literal
    std::copy(name, name + N, text);
  }
};

class LaunchName {
 public:
  const char* text() const { return text_; }

 private:
  constexpr explicit LaunchName(const char* text) : text_(text) {}
  template <ProgramNameText NAME>
  friend LaunchName launched();
  const char* text_;
};

template <ProgramNameText NAME>
struct Launched {
  static constexpr auto name = NAME;
};

template <ProgramNameText NAME>
LaunchName launched() {
  static_assert(sizeof NAME.text > 1, "a program has a name");
  static_assert(std::find(NAME.text, NAME.text + sizeof NAME.text, '/') ==
                    NAME.text + sizeof NAME.text,
                "a program is named by its file name, never a path");
  return LaunchName(Launched<NAME>::name.text);
}

// Starts `program`, whose file name must be `name` (a program of any other name is refused and
// not started), with `args` after the program path, in `working_dir` (unchanged when empty),
// with the parent's environment, in a session of its own (it outlives a parent that quits), with
// default signal handling and no descriptor beyond 0, 1 and 2: an inherited lock file would hold
// the lock past its owner's exit, and with the realtime limit the user had
// (base/thread_priority.h). Never a shell. False when the program could not be started; the child
// is never waited for. With Discarded its standard output and error go to /dev/null instead of this
// process's: a program that outlives its starter would otherwise hold the starter's pipes open, and
// whoever reads them (`setup | tee log`, `$(setup)`) would wait for it to quit.
enum class StartedOutput : uint8_t { Shared, Discarded };
bool launch_process(const std::filesystem::path& program, LaunchName name,
                    const std::vector<std::string>& args,
                    const std::filesystem::path& working_dir,
                    StartedOutput output = StartedOutput::Shared);

}  // namespace bw
