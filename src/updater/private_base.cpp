#include "updater/private_base.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_change.h"

namespace bw {

namespace fs = std::filesystem;

fs::path private_base_path_from(const EnvLookup& env) {
  return cache_dir_from(env) / PRIVATE_BASE_NAME;
}

fs::path private_base_path() { return private_base_path_from(process_env); }

Result<fs::path> prepare_private_base(const fs::path& base) {
  if (!base.is_absolute()) return Err("私有临时目录不是绝对路径：" + base.string());
  // The cache folder as given, its "tmp" only as a folder of its own (never through a link).
  if (auto made = make_folders(in_its_folder(base)); !made) {
    return Err(base.string() + "：" + made.error());
  }
  struct stat st {};
  if (::lstat(base.c_str(), &st) != 0) return Err(base.string() + "：" + os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return Err("私有临时目录不是目录：" + base.string());
  if (st.st_uid != ::geteuid()) return Err("私有临时目录属于其他用户：" + base.string());
  if ((st.st_mode & 077) != 0) return Err("私有临时目录对其他用户开放：" + base.string());
  return base;
}

}  // namespace bw
