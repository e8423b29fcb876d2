// Release step: appends the installer bundle to a copy of brindlewick-setup, giving the installer
// users download.
//
//   bw_make_bundle <setup> <program> <notices> <uninstaller> <version> <output>
//
// <setup> and <uninstaller> are usually the same file (the installer without a bundle is the
// uninstaller). Every entry must be at most 64 MiB inflated: strip the programs' debug
// information first. The output is written atomically with mode 0755.

#include <cstdio>
#include <string>

#include "base/file_read.h"
#include "setup/bundle_writer.h"
#include "setup/installer_bundle.h"

namespace {

// Each input is at most an installer's size: the bundle's own limits are checked when it is made.
bool read_input(const char* path, std::string& out) {
  bw::Result<std::string> read = bw::read_regular_file(path, bw::INSTALLER_IMAGE_MAX_BYTES);
  if (!read) {
    std::fprintf(stderr, "bw_make_bundle: cannot read %s: %s\n", path, read.error().c_str());
    return false;
  }
  out = std::move(*read);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fputs("usage: bw_make_bundle <setup> <program> <notices> <uninstaller> <version> <output>\n",
               stderr);
    return 2;
  }
  std::string setup;
  bw::BundleFiles files;
  files.version = argv[5];
  if (!read_input(argv[1], setup) || !read_input(argv[2], files.main_exe) ||
      !read_input(argv[3], files.notices) || !read_input(argv[4], files.uninstaller_exe)) {
    return 1;
  }
  bw::Result<std::string> bundled = bw::append_bundle(setup, files);
  if (!bundled) {
    std::fprintf(stderr, "bw_make_bundle: %s\n", bundled.error().c_str());
    return 1;
  }
  if (auto written = bw::write_file_atomically(bw::in_its_folder(argv[6]), *bundled,
                                               bw::OwnProof::chosen_by_user(), 0755);
      !written) {
    std::fprintf(stderr, "bw_make_bundle: cannot write %s: %s\n", argv[6], written.error().c_str());
    return 1;
  }
  return 0;
}
