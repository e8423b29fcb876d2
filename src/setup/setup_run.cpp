#include "setup/setup_run.h"

#include <cstdio>

#include "base/process.h"
#include "settings/autostart.h"
#include "settings/settings_load.h"
#include "setup/install_steps.h"
#include "setup/installer_bundle.h"
#include "setup/setup_log.h"
#include "setup/setup_window.h"

namespace bw {

namespace fs = std::filesystem;

namespace {

// Removing an install is not built yet: say so rather than pretend.
int run_uninstall_branch(const SetupOptions&, const fs::path&) {
  std::fputs("卸载尚不可用。\n", stderr);
  return 1;
}

}  // namespace

int run_silent_install(const SetupOptions& options, std::string_view image, const fs::path& folder) {
  InstallForm form;
  form.silent = true;
  form.log_path = options.log_path;
  Result<fs::path> installed = run_install_sequence(image, folder, form);
  if (!installed) {
    append_log_line(options.log_path, "静默安装失败：" + installed.error());
    return 1;
  }
  append_log_line(options.log_path, "安装全部完成。");
  if (options.relaunch) {
    (void)launch_process(*installed, {"--relaunch"}, installed->parent_path());
  }
  return 0;
}

int setup_run_with(const SetupOptions& options, const fs::path& own_path, std::string_view image) {
  if (!has_bundle_magic(image) || options.uninstall) return run_uninstall_branch(options, own_path);
  const fs::path folder = options.install_dir ? *options.install_dir : default_install_dir();
  if (!options.silent) return run_setup_window(image, folder, false);
  return run_silent_install(options, image, folder);
}

int setup_run(const std::vector<std::string>& args) {
  const SetupOptions options = parse_setup_options(args);
  const Result<std::string> own_path = current_exe_path();
  if (!own_path) return 1;
  const FileRead image = read_file_bytes("/proc/self/exe");
  if (image.error != 0) return 1;
  return setup_run_with(options, *own_path, image.bytes);
}

}  // namespace bw
