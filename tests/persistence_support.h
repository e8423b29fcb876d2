#pragma once
// Test helpers: a private temporary folder and environment changes that are undone afterwards.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace bw::test {

// Sets or unsets variables for the lifetime of the object, then restores the old values.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  void set(const std::string& name, const std::string& value) {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    save(name);
    ::unsetenv(name.c_str());
  }

 private:
  void save(const std::string& name) {
    const char* old = ::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Points the program's data and cache folders at "data" and "cache" inside `dir`, and, with
// `english`, its texts at English, for the lifetime of `env`.
inline void use_private_folders(ScopedEnv& env, const std::filesystem::path& dir,
                                bool english = true) {
  env.set("BRINDLEWICK_DATA_DIR", (dir / "data").string());
  env.set("BRINDLEWICK_CACHE_DIR", (dir / "cache").string());
  if (english) env.set("BRINDLEWICK_LANG", "en");
}

// A fixed environment for the functions that take an EnvLookup; `env` must outlive it.
inline auto env_lookup(const std::map<std::string, std::string>& env) {
  return [&env](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

class TempDir {
 public:
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  explicit TempDir(const std::filesystem::path& parent) {
    std::string tmpl = (parent / "bw-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The file's lines without their line ends; none when it cannot be read.
inline std::vector<std::string> read_lines(const std::filesystem::path& p) {
  std::vector<std::string> lines;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// How often `needle` stands in `text`.
inline size_t occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

inline std::vector<std::string> list_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The set-asides of `name` in `dir`, each under its own dated name ("<name>.<time>.bak"), in the
// order of their names.
inline std::vector<std::filesystem::path> set_asides(const std::filesystem::path& dir,
                                                     const std::string& name) {
  std::vector<std::filesystem::path> out;
  for (const std::string& entry : list_names(dir)) {
    if (entry.starts_with(name + ".20") && entry.ends_with(".bak")) out.push_back(dir / entry);
  }
  return out;
}

// The one set-aside of `name` in `dir`; a path where nothing is when there is none, or more.
inline std::filesystem::path only_set_aside(const std::filesystem::path& dir,
                                            const std::string& name) {
  const std::vector<std::filesystem::path> all = set_asides(dir, name);
  return all.size() == 1 ? all[0] : dir / (name + ".(not exactly one set-aside)");
}

}  // namespace bw::test
