// Entry of brindlewick-setup, the installer and uninstaller: hands the command line to
// setup_run() and ends with its exit code.

#include <cstdio>
#include <string>
#include <vector>

#include "setup/setup_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const int code = bw::setup_run(args);
  std::fflush(stdout);
  std::fflush(stderr);
  return code;
}
