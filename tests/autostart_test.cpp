#include "settings/autostart.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <map>

#include "persistence_support.h"

namespace bw {
namespace {

namespace fs = std::filesystem;

// Reads the entry's Exec line the way a desktop launcher does: string-value unescaping, field
// code expansion ("%%" is "%"), then argument splitting with the quoting rules.
std::vector<std::string> launcher_argv(const fs::path& entry) {
  GKeyFile* kf = g_key_file_new();
  std::vector<std::string> argv;
  if (g_key_file_load_from_file(kf, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
    std::string expanded;
    for (const char* p = exec; p && *p; ++p) {
      if (p[0] == '%' && p[1] == '%') ++p;
      expanded += *p;
    }
    gchar** args = nullptr;
    if (g_shell_parse_argv(expanded.c_str(), nullptr, &args, nullptr)) {
      for (gchar** a = args; *a; ++a) argv.emplace_back(*a);
      g_strfreev(args);
    }
    g_free(exec);
  }
  g_key_file_free(kf);
  return argv;
}

std::function<Result<std::string>()> exe(std::string path) {
  return [path] { return Result<std::string>(path); };
}

TEST(Autostart, ExecLineStartsExactlyTheProgramWithNoOptions) {
  const std::string paths[] = {
      "/opt/Brindlewick/brindlewick",  "/home/u/My Apps/brindle wick",
      "/home/u/100% sure/brindlewick", "/p/a\"b`c$d\\e'f;g&h/brindlewick",
      "/p/new\nline\ttab/brindlewick", "/home/用户/程序/brindlewick",
  };
  test::TempDir tmp;
  const fs::path entry = tmp.path() / "autostart" / "brindlewick.desktop";
  for (const std::string& path : paths) {
    ASSERT_TRUE(set_launch_at_login_with(true, entry, exe(path)).ok()) << path;
    EXPECT_EQ(launcher_argv(entry), std::vector<std::string>{path}) << path;
  }
  EXPECT_EQ(quote_desktop_exec_arg("/home/u/My Apps/100%/b"), "\"/home/u/My Apps/100%%/b\"");
  EXPECT_EQ(quote_desktop_exec_arg("/a$b\\c"), "\"/a\\\\$b\\\\\\\\c\"");
  EXPECT_EQ(test::list_names(entry.parent_path()), std::vector<std::string>{"brindlewick.desktop"});
}

TEST(Autostart, EntryKeys) {
  test::TempDir tmp;
  const fs::path entry = tmp.path() / "brindlewick.desktop";
  ASSERT_TRUE(set_launch_at_login_with(true, entry, exe("/usr/bin/brindlewick")).ok());
  GKeyFile* kf = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(kf, entry.c_str(), G_KEY_FILE_NONE, nullptr));
  const std::map<std::string, std::string> expected = {
      {"Type", "Application"},
      {"Name", "Brindlewick"},
      {"Exec", "\"/usr/bin/brindlewick\""},
      {"X-GNOME-Autostart-enabled", "true"},
  };
  for (const auto& [key, value] : expected) {
    gchar* v = g_key_file_get_string(kf, "Desktop Entry", key.c_str(), nullptr);
    EXPECT_EQ(v ? std::string(v) : "<missing>", value) << key;
    g_free(v);
  }
  g_key_file_free(kf);
}

TEST(Autostart, EnableDisableAndFailures) {
  test::TempDir tmp;
  const fs::path dir = tmp.path() / "config" / "autostart";
  const fs::path entry = dir / "brindlewick.desktop";

  // Off when it was never on: success, and no folder appears.
  Result<void> r = set_launch_at_login_with(false, entry, exe("/x"));
  EXPECT_TRUE(r.ok());
  EXPECT_FALSE(fs::exists(tmp.path() / "config"));

  ASSERT_TRUE(set_launch_at_login_with(true, entry, exe("/old/brindlewick")).ok());
  ASSERT_TRUE(set_launch_at_login_with(true, entry, exe("/old/brindlewick")).ok());
  EXPECT_EQ(test::read_file(entry), autostart_entry_text("/old/brindlewick"));
  // Moved since: turning it on again writes the new place.
  ASSERT_TRUE(set_launch_at_login_with(true, entry, exe("/new/brindlewick")).ok());
  EXPECT_EQ(launcher_argv(entry), std::vector<std::string>{"/new/brindlewick"});
  ASSERT_TRUE(set_launch_at_login_with(false, entry, exe("/x")).ok());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(set_launch_at_login_with(false, entry, exe("/x")).ok());

  // An entry of the user's of that name, or a link of theirs in its place, is neither removed
  // nor replaced nor written through: the switch refuses and says so, and every byte stays.
  const fs::path users = tmp.path() / "mine.desktop";
  const std::string theirs = "[Desktop Entry]\nName=mine\nExec=/usr/bin/mine\n";
  test::write_file(users, theirs);
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "a link" : "a file");
    if (linked) {
      fs::create_symlink(users, entry);
    } else {
      fs::copy_file(users, entry);
    }
    for (const bool on : {true, false, true}) {
      r = set_launch_at_login_with(on, entry, exe("/new/brindlewick"));
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error_code(), ErrCode::FileRefused) << r.error();
    }
    EXPECT_EQ(fs::is_symlink(entry), linked);
    EXPECT_EQ(test::read_file(entry), theirs);
    EXPECT_EQ(test::read_file(users), theirs);
    fs::remove(entry);
  }

  // The program's path is unknown: its error alone, nothing written.
  r = set_launch_at_login_with(true, entry, [] {
    return Result<std::string>(Err("No such file or directory (os error 2)"));
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(entry));

  // The autostart folder cannot be made.
  test::write_file(tmp.path() / "file", "f");
  r = set_launch_at_login_with(true, tmp.path() / "file" / "autostart" / "brindlewick.desktop",
                               exe("/x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("打开开机启动注册表失败: ", 0), 0u) << r.error();

  // A folder holds the entry's place: never success, and it stays.
  fs::create_directories(entry / "sub");
  r = set_launch_at_login_with(true, entry, exe("/x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_code(), ErrCode::FileRefused) << r.error();
  r = set_launch_at_login_with(false, entry, exe("/x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_code(), ErrCode::FileRefused) << r.error();
  EXPECT_TRUE(fs::is_directory(entry / "sub"));
  EXPECT_EQ(test::list_names(dir), std::vector<std::string>{"brindlewick.desktop"});
}

TEST(Autostart, FolderFromEnvironmentAndTheRunningProgram) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::string dir;
  };
  const Case cases[] = {
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}}, "/cfg/autostart"},
      {{{"HOME", "/home/u"}}, "/home/u/.config/autostart"},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "relative"}}, "/home/u/.config/autostart"},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", ""}}, "/home/u/.config/autostart"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    EnvLookup lookup = [&c](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(autostart_dir_from(lookup).string(), c.dir);
  }

  Result<std::string> self = current_exe_path();
  ASSERT_TRUE(self.ok()) << self.error();
  EXPECT_TRUE(fs::path(*self).is_absolute());
  EXPECT_EQ(fs::path(*self), fs::read_symlink("/proc/self/exe"));

  test::TempDir tmp;
  test::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", tmp.path().string());
  EXPECT_FALSE(launch_at_login_present());
  ASSERT_TRUE(set_launch_at_login(true).ok());
  EXPECT_TRUE(launch_at_login_present());
  EXPECT_EQ(launcher_argv(tmp.path() / "autostart" / "brindlewick.desktop"),
            std::vector<std::string>{*self});
  ASSERT_TRUE(set_launch_at_login(false).ok());
  EXPECT_FALSE(launch_at_login_present());

  env.unset("XDG_CONFIG_HOME");
  env.unset("HOME");
  EXPECT_FALSE(set_launch_at_login(true).ok());
  EXPECT_TRUE(set_launch_at_login(false).ok());
}

}  // namespace
}  // namespace bw
