#include "setup/setup_window.h"

#include <cstdio>

namespace bw {

int run_setup_window(std::string_view, const std::filesystem::path&, bool uninstall) {
  std::fputs(uninstall ? "卸载窗口尚不可用：请使用 --uninstall /VERYSILENT 静默卸载。\n"
                       : "安装窗口尚不可用：请使用 /VERYSILENT 静默安装。\n",
             stderr);
  return 1;
}

}  // namespace bw
