#pragma once
// Launch at login: an XDG autostart entry, brindlewick.desktop in the user's autostart folder,
// whose Exec line starts this program with no options.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "settings/folders.h"

namespace bw {

// $XDG_CONFIG_HOME/autostart, else ~/.config/autostart; empty when neither is available.
std::filesystem::path autostart_dir_from(const EnvLookup& env);
// The entry brindlewick.desktop in that folder; empty when there is none.
std::filesystem::path autostart_entry_path_from(const EnvLookup& env);
std::filesystem::path autostart_entry_path();

// The running program's full path, from /proc/self/exe.
Result<std::string> current_exe_path();

// One Exec argument quoted by the Desktop Entry rules: inside double quotes, `"`, `` ` ``, `$`
// and `\` get a backslash; then the string-value escapes apply (`\` doubled, control
// characters as \n, \t, \r), and `%` becomes `%%` so it is not read as a field code.
std::string quote_desktop_exec_arg(std::string_view arg);

// A value of the Desktop Entry string type: `\` doubled, control characters as \n, \t, \r.
std::string escape_desktop_string(std::string_view value);

// The whole entry for an executable path.
std::string autostart_entry_text(std::string_view exe_path);

// Whether `text` is the entry this program writes (autostart_entry_text of a program path).
bool is_own_autostart_entry(std::string_view text);

// The largest entry read, for the switch and for the pages' answer alike: the program writes a
// few hundred bytes, a user's own edits stay far below this.
inline constexpr uint64_t AUTOSTART_ENTRY_LIMIT = 64 * 1024;

// Writes (atomically) or deletes the entry, only when it is missing or the program's own (its
// own template, or one an install wrote for the program in its folder): an entry of the user's
// of that name, a link or anything else there is left as it is (ErrCode::FileRefused). Deleting
// an entry that is not there is success.
Result<void> set_launch_at_login(bool enable);
Result<void> set_launch_at_login_with(bool enable, const std::filesystem::path& entry_path,
                                      const std::function<Result<std::string>()>& exe_path);

// Whether the program's own entry is present (what the settings pages show).
bool launch_at_login_present();

}  // namespace bw
