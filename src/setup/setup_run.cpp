#include "setup/setup_run.h"

#include <cstdio>

#include "base/file_read.h"
#include "base/process.h"
#include "settings/autostart.h"
#include "settings/install_files.h"
#include "settings/settings_load.h"
#include "setup/install_steps.h"
#include "setup/installer_bundle.h"
#include "setup/setup_log.h"
#include "setup/setup_window.h"
#include "setup/uninstall.h"

namespace bw {

namespace fs = std::filesystem;

namespace {

// A line for the log and for whoever started the installer in a terminal.
void report_failure(const SetupOptions& options, SetupLogLine head, std::string_view rest) {
  append_log_line(options.log_path, head, rest);
  const std::string line = setup_log_line(head, rest);
  std::fprintf(stderr, "brindlewick-setup: %s\n", line.c_str());
}

// Uninstalling is asked for by a switch or by the uninstaller's own name; a missing bundle alone
// means a damaged download, never an uninstall.
bool asked_to_uninstall(const SetupOptions& options, const fs::path& own_path) {
  return options.uninstall || own_path.filename() == UNINSTALLER_NAME;
}

}  // namespace

int run_silent_install(const SetupOptions& options, std::string_view image,
                       const fs::path& folder) {
  InstallForm form;
  form.silent = true;
  form.log_path = options.log_path;
  Result<fs::path> installed = run_install_sequence(image, folder, form);
  if (!installed) {
    report_failure(options, SetupLogLine::SilentInstallFailed, installed.error());
    return 1;
  }
  append_log_line(options.log_path, SetupLogLine::InstallDone);
  if (options.relaunch) {
    // The program outlives the installer: it gets no part of the installer's output.
    (void)launch_process(*installed, launched<MAIN_EXE_NAME>(), {"--relaunch"}, installed->parent_path(),
                         StartedOutput::Discarded);
  }
  return 0;
}

int setup_run_with(const SetupOptions& options, const fs::path& own_path, std::string_view image) {
  if (asked_to_uninstall(options, own_path)) return run_uninstall(options, own_path, image);
  const fs::path folder = options.install_dir ? *options.install_dir : default_install_dir();
  if (options.silent) return run_silent_install(options, image, folder);
  // The window would offer an install that cannot succeed: say so before it opens.
  const BundleRead<InstallerBundle> bundle = find_bundle(image);
  if (const BundleError* error = std::get_if<BundleError>(&bundle)) {
    report_failure(options, SetupLogLine::InstallFailed, bundle_error_message(*error));
    return 1;
  }
  const InstallerBundle& files = std::get<InstallerBundle>(bundle);
  const uint64_t required =
      files.main_exe.size() + files.notices.size() + files.uninstaller_exe.size();
  return run_setup_window(image, folder, false, required);
}

int setup_run(const std::vector<std::string>& args) {
  const SetupOptions options = parse_setup_options(args);
  const Result<std::string> own_path = current_exe_path();
  if (!own_path) return 1;
  const Result<std::string> image = read_regular_file("/proc/self/exe", INSTALLER_IMAGE_MAX_BYTES);
  if (!image) {
    std::fprintf(stderr, "无法读取安装程序自身 %s：%s\n", own_path->c_str(), image.error().c_str());
    return 1;
  }
  return setup_run_with(options, *own_path, *image);
}

}  // namespace bw
