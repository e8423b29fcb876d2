#include "settings/folders.h"

#include <gtest/gtest.h>

#include <map>

#include "persistence_support.h"

namespace bw {
namespace {

using Env = std::map<std::string, std::string>;

EnvLookup lookup(const Env& env) { return test::env_lookup(env); }

const std::string BAD_UTF8 = "/x\xFF\xFEy";

TEST(Folders, ResolveFromEnvironmentTable) {
  struct Case {
    const char* what;
    Env env;
    std::string data;
    std::string cache;
  };
  const Case cases[] = {
      {"nothing set", {}, ".", "./cache"},
      {"HOME only",
       {{"HOME", "/home/u"}},
       "/home/u/.config/Brindlewick",
       "/home/u/.cache/Brindlewick"},
      {"XDG set",
       {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_CACHE_HOME", "/cch/"}},
       "/cfg/Brindlewick",
       "/cch/Brindlewick"},
      {"XDG empty or relative is ignored",
       {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", ""}, {"XDG_CACHE_HOME", "rel"}},
       "/home/u/.config/Brindlewick",
       "/home/u/.cache/Brindlewick"},
      {"override verbatim, untrimmed",
       {{"HOME", "/home/u"}, {"BRINDLEWICK_DATA_DIR", " /d x "}},
       " /d x ",
       "/home/u/.cache/Brindlewick"},
      {"override blank (spaces, U+3000, tab)",
       {{"HOME", "/home/u"},
        {"BRINDLEWICK_DATA_DIR", " \t\xE3\x80\x80 "},
        {"BRINDLEWICK_CACHE_DIR", "\xC2\xA0"}},
       "/home/u/.config/Brindlewick",
       "/home/u/.cache/Brindlewick"},
      {"override not valid UTF-8 counts as unset",
       {{"HOME", "/home/u"},
        {"BRINDLEWICK_DATA_DIR", BAD_UTF8},
        {"BRINDLEWICK_CACHE_DIR", BAD_UTF8}},
       "/home/u/.config/Brindlewick",
       "/home/u/.cache/Brindlewick"},
      {"invalid XDG falls through to HOME",
       {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", BAD_UTF8}, {"XDG_CACHE_HOME", BAD_UTF8}},
       "/home/u/.config/Brindlewick",
       "/home/u/.cache/Brindlewick"},
      {"data override, no cache source: the data folder's cache",
       {{"BRINDLEWICK_DATA_DIR", "/d"}},
       "/d",
       "/d/cache"},
      {"both overrides",
       {{"BRINDLEWICK_DATA_DIR", "/d"}, {"BRINDLEWICK_CACHE_DIR", "/c"}},
       "/d",
       "/c"},
      {"HOME empty", {{"HOME", ""}}, ".brindlewick-windows", ".brindlewick-windows/cache"},
      {"HOME relative",
       {{"HOME", "rel"}},
       "rel/.brindlewick-windows",
       "rel/.brindlewick-windows/cache"},
      {"HOME not valid UTF-8", {{"HOME", BAD_UTF8}}, ".", "./cache"},
      {"XDG without HOME",
       {{"XDG_CONFIG_HOME", "/cfg"}},
       "/cfg/Brindlewick",
       "/cfg/Brindlewick/cache"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(data_dir_from(lookup(c.env)).string(), c.data) << c.what;
    EXPECT_EQ(cache_dir_from(lookup(c.env)).string(), c.cache) << c.what;
  }
}

TEST(Folders, ReadsTheProcessEnvironmentOnEveryCallAndCreatesNothing) {
  test::TempDir tmp;
  test::ScopedEnv env;
  env.unset("BRINDLEWICK_DATA_DIR");
  env.unset("BRINDLEWICK_CACHE_DIR");
  env.set("HOME", tmp.path().string());
  env.set("XDG_CONFIG_HOME", (tmp.path() / "cfg").string());
  env.unset("XDG_CACHE_HOME");
  EXPECT_EQ(data_dir(), tmp.path() / "cfg" / "Brindlewick");
  EXPECT_EQ(cache_dir(), tmp.path() / ".cache" / "Brindlewick");

  env.set("BRINDLEWICK_DATA_DIR", (tmp.path() / "data").string());
  env.set("BRINDLEWICK_CACHE_DIR", "   ");
  EXPECT_EQ(data_dir(), tmp.path() / "data");
  EXPECT_EQ(cache_dir(), tmp.path() / ".cache" / "Brindlewick");
  EXPECT_TRUE(test::list_names(tmp.path()).empty());
}

}  // namespace
}  // namespace bw
