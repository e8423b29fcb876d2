// Entry of brindlewick-setup, the installer and uninstaller: hands the command line to
// setup_run() and ends with its exit code.

#include <cstdio>
#include <string>
#include <vector>

#include "setup/setup_run.h"
#include "setup/uninstall.h"
#include "shell/program_files.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The uninstall's wipe takes what the registry of the program's files shows is ours.
  bw::hand_program_files(bw::program_files());
  const int code = bw::setup_run(args);
  std::fflush(stdout);
  std::fflush(stderr);
  return code;
}
