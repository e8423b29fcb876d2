// Entry of the main program: reads the command line, answers --help itself, and hands
// everything else to run().

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "effects/frames.h"
#include "render/vulkan_device.h"
#include "settings/folders.h"
#include "shell/app_run.h"
#include "shell/launch_options.h"
#include "shell/test_webview.h"

int main(int argc, char** argv) {
  // A program that idles all day: two malloc arenas keep the memory freed by its dozen threads
  // reusable by the others instead of parked in an arena per thread.
  mallopt(M_ARENA_MAX, 2);
  bw::reserve_vulkan_driver_choice();
  // Mesa's shader cache (its "mesa_shader_cache" folder) goes into the program's own cache
  // folder, which the uninstall removes, unless the user chose a place for it.
  bw::place_driver_shader_cache(bw::cache_dir());
  // The offscreen frame renderer runs before any other start-up work.
  if (std::optional<int> code = bw::render_frames_from_command_line(argc, argv)) return *code;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    // A value that is not UTF-8 could never name an option; stop before any option counts
    // rather than carry broken text into the settings or the log.
    if (!bw::is_valid_utf8(argv[i])) {
      std::fputs("命令行参数不是有效的 UTF-8 文本，程序退出。\n", stderr);
      return 1;
    }
    args.emplace_back(argv[i]);
  }
  bw::LaunchOptions options = bw::parse_launch_options(args);
  if (options.help) {
    const std::string text = bw::help_text();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
  const int code = options.test_webview ? bw::run_test_webview_mode() : bw::run(std::move(options));
  // The audio, sound-render and shader threads run detached until the process ends; leaving
  // through exit() would run static destructors under their feet. Everything that must reach
  // disk was flushed by the shutdown sequence.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}
