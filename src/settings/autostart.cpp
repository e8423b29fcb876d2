#include "settings/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "base/file_change.h"

namespace bw {

namespace fs = std::filesystem;

fs::path autostart_dir_from(const EnvLookup& env) {
  // The XDG rule: an empty or relative value is ignored.
  auto absolute = [](const std::optional<std::string>& v) {
    return v && !v->empty() && v->front() == '/';
  };
  if (auto xdg = env("XDG_CONFIG_HOME"); absolute(xdg)) return fs::path(*xdg) / "autostart";
  if (auto home = env("HOME"); absolute(home)) return fs::path(*home) / ".config" / "autostart";
  return {};
}

fs::path autostart_entry_path_from(const EnvLookup& env) {
  fs::path dir = autostart_dir_from(env);
  return dir.empty() ? fs::path() : dir / "brindlewick.desktop";
}

fs::path autostart_entry_path() { return autostart_entry_path_from(process_env); }

Result<std::string> current_exe_path() {
  std::string buf(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return Err(os_error_text(errno));
  if (static_cast<size_t>(n) >= buf.size()) return Err(os_error_text(ENAMETOOLONG));
  buf.resize(static_cast<size_t>(n));
  // After an in-place update the old file is gone and the kernel marks the link; the program
  // at the same path is the new version, which is the one to start at login.
  constexpr std::string_view deleted = " (deleted)";
  if (buf.size() > deleted.size() && buf.ends_with(deleted)) {
    std::string stripped = buf.substr(0, buf.size() - deleted.size());
    struct stat st;
    if (::stat(stripped.c_str(), &st) == 0) return stripped;
  }
  return buf;
}

std::string escape_desktop_string(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string quote_desktop_exec_arg(std::string_view arg) {
  // The quoting rule first, then the string-value rule over the quoted text.
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return escape_desktop_string(quoted);
}

std::string autostart_entry_text(std::string_view exe_path) {
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name=Brindlewick\n"
      "Exec=";
  text += quote_desktop_exec_arg(exe_path);
  text +=
      "\n"
      "Terminal=false\n"
      "NoDisplay=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  return text;
}

Result<void> set_launch_at_login_with(bool enable, const fs::path& entry_path,
                                      const std::function<Result<std::string>()>& exe_path) {
  if (!enable) {
    if (entry_path.empty()) return {};
    // Unlike a missing entry, one that stays in place must not be reported as switched off.
    if (auto r = remove_file(in_its_folder(entry_path)); !r) {
      return wrap_err("删除开机启动项失败", r.error());
    }
    return {};
  }
  if (entry_path.empty()) return wrap_err("打开开机启动注册表失败", os_error_text(ENOENT));
  if (auto r = create_dir_all(entry_path.parent_path()); !r) {
    return wrap_err("打开开机启动注册表失败", r.error());
  }
  Result<std::string> exe = exe_path();
  if (!exe) return Err(exe.error());
  // The entry is the program's own: a link in its place is replaced, never written through.
  if (auto r = write_file_atomically(in_its_folder(entry_path), autostart_entry_text(*exe)); !r) {
    return wrap_err("写入开机启动项失败", r.error());
  }
  return {};
}

Result<void> set_launch_at_login(bool enable) {
  return set_launch_at_login_with(enable, autostart_entry_path(), current_exe_path);
}

bool launch_at_login_present() {
  fs::path entry = autostart_entry_path();
  struct stat st;
  return !entry.empty() && ::stat(entry.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace bw
