#pragma once
// Where the program keeps its files: the data folder (settings, history, statistics: what must
// survive) and the cache folder (log, shaders, browser profile: what can be rebuilt). Both are
// computed from the environment on every call and never created here; the code that writes a
// file creates its folder.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace bw {

// Reads one environment variable; nullopt when it is absent. Tests pass a table.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_env(const char* name);

// BRINDLEWICK_DATA_DIR when set and not blank (taken verbatim), else $XDG_CONFIG_HOME/Brindlewick,
// else ~/.config/Brindlewick, else HOME's ".brindlewick-windows", else ".".
std::filesystem::path data_dir();
std::filesystem::path data_dir_from(const EnvLookup& env);

// BRINDLEWICK_CACHE_DIR when set and not blank (verbatim), else $XDG_CACHE_HOME/Brindlewick,
// else ~/.cache/Brindlewick, else the data folder's "cache".
std::filesystem::path cache_dir();
std::filesystem::path cache_dir_from(const EnvLookup& env);

// The user's data base folder: $XDG_DATA_HOME when absolute, else ~/.local/share; none when
// neither is available. The install, its record and its menu entry live below it.
std::optional<std::filesystem::path> xdg_data_home_from(const EnvLookup& env);

// $XDG_RUNTIME_DIR when it is an absolute path to a folder owned by this user that nobody else
// may write to; none otherwise (unset, relative, missing, someone else's, or open to others),
// and the caller uses its private fallback.
std::optional<std::filesystem::path> private_runtime_dir();
std::optional<std::filesystem::path> private_runtime_dir_from(const EnvLookup& env);

}  // namespace bw
