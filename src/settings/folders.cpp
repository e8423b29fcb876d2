#include "settings/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/text.h"

namespace bw {

namespace fs = std::filesystem;

std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// A value that is not valid UTF-8 counts as absent, so resolution goes on with the next source.
static std::optional<std::string> valid_env(const EnvLookup& env, const char* name) {
  std::optional<std::string> v = env(name);
  if (v && !is_valid_utf8(*v)) return std::nullopt;
  return v;
}

static std::optional<std::string> override_dir(const EnvLookup& env, const char* name) {
  std::optional<std::string> v = valid_env(env, name);
  if (!v || is_blank(*v)) return std::nullopt;
  return v;
}

// The XDG base-directory rule: an empty or relative value is ignored.
static bool usable_xdg(const std::optional<std::string>& v) {
  return v && !v->empty() && v->front() == '/';
}

// XDG_*_HOME, else HOME/<fallback>; nullopt when neither gives an absolute folder.
static std::optional<fs::path> xdg_dir(const EnvLookup& env, const char* xdg_name,
                                       const char* home_sub) {
  if (auto xdg = valid_env(env, xdg_name); usable_xdg(xdg)) return fs::path(*xdg) / "Brindlewick";
  if (auto home = valid_env(env, "HOME"); usable_xdg(home)) {
    return fs::path(*home) / home_sub / "Brindlewick";
  }
  return std::nullopt;
}

fs::path data_dir_from(const EnvLookup& env) {
  if (auto v = override_dir(env, "BRINDLEWICK_DATA_DIR")) return fs::path(*v);
  if (auto xdg = xdg_dir(env, "XDG_CONFIG_HOME", ".config")) return *xdg;
  // A HOME that is set but not an absolute folder: the older per-home folder beside it.
  if (auto home = valid_env(env, "HOME")) return fs::path(*home) / ".brindlewick-windows";
  return fs::path(".");
}

fs::path cache_dir_from(const EnvLookup& env) {
  if (auto v = override_dir(env, "BRINDLEWICK_CACHE_DIR")) return fs::path(*v);
  if (auto xdg = xdg_dir(env, "XDG_CACHE_HOME", ".cache")) return *xdg;
  return data_dir_from(env) / "cache";
}

std::optional<fs::path> xdg_data_home_from(const EnvLookup& env) {
  if (auto xdg = valid_env(env, "XDG_DATA_HOME"); usable_xdg(xdg)) return fs::path(*xdg);
  if (auto home = valid_env(env, "HOME"); usable_xdg(home)) {
    return fs::path(*home) / ".local" / "share";
  }
  return std::nullopt;
}

std::optional<fs::path> private_runtime_dir_from(const EnvLookup& env) {
  const std::optional<std::string> v = valid_env(env, "XDG_RUNTIME_DIR");
  if (!usable_xdg(v)) return std::nullopt;
  struct stat st;
  if (::stat(v->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::nullopt;
  return fs::path(*v);
}

fs::path data_dir() { return data_dir_from(process_env); }
fs::path cache_dir() { return cache_dir_from(process_env); }
std::optional<fs::path> private_runtime_dir() { return private_runtime_dir_from(process_env); }

}  // namespace bw
