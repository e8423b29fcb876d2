#include "settings/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "base/file_change.h"
#include "settings/install_files.h"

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

bool is_own_autostart_entry(std::string_view text) {
  // The program's entry is its own template around one Exec value: text the program writes.
  const std::string empty = autostart_entry_text("");
  const size_t exec = empty.find("Exec=") + 5;
  const std::string_view head(empty.data(), exec);
  const std::string_view tail(empty.data() + exec + 2, empty.size() - exec - 2);  // after `""`
  if (!text.starts_with(head) || !text.ends_with(tail) || text.size() < head.size() + tail.size()) {
    return false;
  }
  const std::string_view value = text.substr(head.size(), text.size() - head.size() - tail.size());
  return value.size() >= 2 && value.front() == '"' && value.back() == '"' &&
         value.find('\n') == std::string_view::npos;
}

namespace {

// What shows the entry at the switch's name is the program's: its own template, or an entry an
// install wrote that starts the program in this program's folder.
OwnProof own_entry_proof(const fs::path& entry_path, const fs::path& program_folder) {
  return OwnProof::by_content(
      [entry_path, program_folder](std::string_view text) {
        if (is_own_autostart_entry(text)) return true;
        return !program_folder.empty() &&
               judge_desktop_entry(entry_path, {program_folder}, InstallOwnership{}) ==
                   EntryVerdict::Ours;
      },
      AUTOSTART_ENTRY_LIMIT);
}

fs::path program_folder_of(const std::function<Result<std::string>()>& exe_path) {
  const Result<std::string> exe = exe_path();
  return exe ? fs::path(*exe).parent_path() : fs::path();
}

}  // namespace

Result<void> set_launch_at_login_with(bool enable, const fs::path& entry_path,
                                      const std::function<Result<std::string>()>& exe_path) {
  if (!enable) {
    if (entry_path.empty()) return {};
    // Only the program's own entry goes; one of the user's of that name stays, and the switch
    // says so. Unlike a missing entry, one that stays must not be reported as switched off.
    const OwnProof own = own_entry_proof(entry_path, program_folder_of(exe_path));
    if (auto r = remove_own_file(in_its_folder(entry_path), own); !r) {
      if (r.error_code() == ErrCode::FileRefused) return Err(r.error(), ErrCode::FileRefused);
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
  // Only a missing entry or the program's own is written: a link in its place or an entry of the
  // user's of that name is left as it is.
  const OwnProof own = own_entry_proof(entry_path, fs::path(*exe).parent_path());
  if (auto r = replace_own_file(in_its_folder(entry_path), autostart_entry_text(*exe), 0600, own);
      !r) {
    if (r.error_code() == ErrCode::FileRefused) return Err(r.error(), ErrCode::FileRefused);
    return wrap_err("写入开机启动项失败", r.error());
  }
  return {};
}

Result<void> set_launch_at_login(bool enable) {
  return set_launch_at_login_with(enable, autostart_entry_path(), current_exe_path);
}

bool launch_at_login_present() {
  const fs::path entry = autostart_entry_path();
  if (entry.empty()) return false;
  const std::optional<std::string> text = read_install_file(entry);
  if (!text) return false;
  if (is_own_autostart_entry(*text)) return true;
  const Result<std::string> exe = current_exe_path();
  return exe && judge_desktop_entry(entry, {fs::path(*exe).parent_path()}, InstallOwnership{}) ==
                    EntryVerdict::Ours;
}

}  // namespace bw
