// The one way the program changes files: whole-file writes that never show half a file, changes
// that never reach through a link below the folder they name (with openat2 and without it),
// the user's dotfile links as the one exception, appends, set-asides that never replace an
// earlier one, and the clean-up of what killed writes left.

#include "base/file_change.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/digest.h"
#include "persistence_support.h"
#include "support/hostile_files.h"
#include "support/killed_writer.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// For the cases about where a change lands, not what shows a file is ours: any regular file, and
// any name that holds no data of its own, may go.
OwnProof any_file() {
  return OwnProof::by_content([](std::string_view) { return true; }).with_bare_names();
}

// A write, an append and a set-aside's copy of `target`, each cut short by a file size limit
// of 4 bytes (which holds for root, unlike permissions); `limited` false when it could not be set.
struct CutShort {
  bool limited = false;
  Result<void> written = Err("not tried");
  Result<void> appended = Err("not tried");
  Result<fs::path> aside = Err("not tried");
};
CutShort cut_short_by_the_size_limit(const fs::path& target, std::string_view bytes) {
  struct rlimit saved;
  if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) return {};
  struct rlimit tiny = saved;
  tiny.rlim_cur = 4;
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);  // the write reports EFBIG instead
  if (::setrlimit(RLIMIT_FSIZE, &tiny) != 0) {
    ::signal(SIGXFSZ, old_handler);
    return {};
  }
  const std::string copy = "a copy that is too long";
  CutShort cut{true, write_file_atomically(in_its_folder(target), bytes, any_file()),
               append_to_file(in_its_folder(target), "a line that is too long\n"),
               set_file_aside(in_its_folder(target), &copy, system_clock::now())};
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  return cut;
}

mode_t mode_bits(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Everything below `dir` as it stands, links not followed: each path with its kind and content
// (a link's target), to tell that nothing in it changed.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path rel = fs::relative(it->path(), dir);
    const fs::file_status st = it->symlink_status();
    if (fs::is_symlink(st)) {
      out[rel.string()] = "link:" + fs::read_symlink(it->path()).string();
    } else if (fs::is_regular_file(st)) {
      out[rel.string()] = "file:" + test::read_file(it->path());
    } else {
      out[rel.string()] = "other";
    }
  }
  return out;
}

// Both ways a path is resolved beneath its folder.
struct Resolver {
  const char* name;
  bool without_openat2;
};
constexpr Resolver RESOLVERS[] = {{"openat2", false}, {"one component at a time", true}};

// Runs `check` once resolved each way, in a fresh temporary folder each time.
void with_each_resolver(const std::function<void(const fs::path& tmp)>& check) {
  for (const Resolver& r : RESOLVERS) {
    SCOPED_TRACE(r.name);
    resolve_without_openat2(r.without_openat2);
    test::TempDir tmp;
    check(tmp.path());
    resolve_without_openat2(false);
  }
}

TEST(FileChange, TemporaryNameIsFileNamePidCounterAndDigest) {
  const std::string pid = std::to_string(::getpid());
  // The first 32 digits of SHA-256("") and SHA-256("abc").
  const std::string empty = "e3b0c44298fc1c149afbf4c8996fb924";
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223";
  EXPECT_EQ(temp_file_name("/d/settings.json", 0, ""),
            "settings.json." + pid + "-0." + empty + ".tmp");
  EXPECT_EQ(temp_file_name("history.jsonl", 17, "abc"),
            "history.jsonl." + pid + "-17." + abc + ".tmp");
  EXPECT_EQ(temp_file_name("/d/a\xFF", 1, ""),
            "a\xEF\xBF\xBD." + pid + "-1." + empty + ".tmp");  // lossy UTF-8
}

// The folder and the folders below it are made (0700) for the program's own files, and each
// change is told to the observer the kill tests use.
TEST(FileChange, WritesReplaceWholeFilesInFoldersTheyMake) {
  with_each_resolver([](const fs::path& tmp) {
    const fs::path root = tmp / "data";
    std::vector<fs::path> seen;
    observe_file_changes([&](const fs::path& p) { seen.push_back(p); });
    ASSERT_TRUE(write_file_atomically({root, "a/b/settings.json"}, "first", any_file()).ok());
    observe_file_changes({});
    const fs::path target = root / "a" / "b" / "settings.json";
    EXPECT_EQ(test::read_file(target), "first");
    EXPECT_EQ(mode_bits(target), 0600u);
    for (const fs::path& made : {root, root / "a", root / "a" / "b"}) {
      EXPECT_EQ(mode_bits(made), 0700u) << made;
    }
    ASSERT_GE(seen.size(), 5u);  // three folders, the temporary file, the rename
    EXPECT_EQ(seen.back(), target);

    ASSERT_TRUE(write_file_atomically({root, "a/b/settings.json"}, "", any_file(), 0644).ok());
    EXPECT_EQ(test::read_file(target), "");
    EXPECT_EQ(mode_bits(target), 0644u) << "exactly the mode asked for, whatever the umask";
    ASSERT_TRUE(
        write_file_atomically(in_its_folder(target), std::string(100000, 'x'), any_file()).ok());
    EXPECT_EQ(test::read_file(target).size(), 100000u);
    EXPECT_EQ(test::list_names(target.parent_path()), std::vector<std::string>{"settings.json"});

    // A place the user chose gets no folder.
    const auto chosen =
        write_file_atomically({tmp / "gone", "x.png"}, "x", any_file(), 0644, MissingFolders::Fail);
    EXPECT_FALSE(chosen.ok());
    EXPECT_FALSE(fs::exists(tmp / "gone"));
  });
}

TEST(FileChange, NeverWritesThroughAPlantedTemporaryName) {
  test::TempDir tmp;
  const fs::path target = tmp.path() / "settings.json";
  const fs::path victim = tmp.path() / "victim";
  test::write_file(victim, "keep");
  // A link under the next temporary name and a file under the one after it.
  const uint64_t n = TEMP_FILE_COUNTER.load();
  fs::create_symlink(victim, tmp.path() / temp_file_name(target, n, "new"));
  test::write_file(tmp.path() / temp_file_name(target, n + 1, "new"), "planted");

  ASSERT_TRUE(write_file_atomically(in_its_folder(target), "new", any_file()).ok());
  EXPECT_EQ(test::read_file(target), "new");
  EXPECT_EQ(test::read_file(victim), "keep");
  EXPECT_EQ(test::read_file(tmp.path() / temp_file_name(target, n + 1, "new")), "planted");
}

// A link anywhere below the folder a change names (here in place of the "shader-cache" folder,
// and of a folder deeper down) leads nowhere: every kind of change fails there, and what the
// link points to keeps every byte. "..", "." and absolute paths are refused the same way.
TEST(FileChange, NoChangeReachesThroughALinkBelowItsFolder) {
  with_each_resolver([](const fs::path& tmp) {
    const fs::path cache = tmp / "cache";
    const fs::path docs = tmp / "Docs";
    fs::create_directories(cache / "real");
    fs::create_directories(docs / "sub");
    test::write_file(docs / "notes.txt", "the user's notes");
    test::write_file(docs / "pipelines.vkpc", "the user's file of that name");
    test::write_file(docs / "sub" / "thesis.odt", "the thesis");
    fs::create_directory_symlink(docs, cache / "shader-cache");
    fs::create_directory_symlink(docs / "sub", cache / "real" / "deeper");
    const auto before = snapshot(docs);

    using Change = std::function<bool(const fs::path& below)>;
    const std::pair<const char*, Change> changes[] = {
        {"write",
         [&](const fs::path& b) {
           return write_file_atomically({cache, b / "pipelines.vkpc"}, "blob", any_file()).ok();
         }},
        {"write through a fixed name",
         [&](const fs::path& b) {
           const OwnProof none = OwnProof::by_content([](std::string_view) { return false; });
           return !replace_file_through({cache, b / "notes.txt"}, "notes.bw-tmp", "x", 0600,
                                        any_file(), none);
         }},
        {"append",
         [&](const fs::path& b) {
           return append_to_file({cache, b / "notes.txt"}, "x", MissingFolders::Create).ok();
         }},
        {"create",
         [&](const fs::path& b) {
           return create_new_file({cache, b / "new.txt"}, 0600).ok();
         }},
        {"unnamed file",
         [&](const fs::path& b) {
           return create_unnamed_file({cache, b}, 0600).ok();
         }},
        {"lock file",
         [&](const fs::path& b) {
           return open_lock_file({cache, b / "x.lock"}).ok();
         }},
        {"folders",
         [&](const fs::path& b) {
           return make_folders({cache, b / "made"}).ok();
         }},
        {"remove",
         [&](const fs::path& b) {
           return remove_own_file({cache, b / "notes.txt"}, any_file()).ok() &&
                  !fs::exists(docs / "notes.txt");
         }},
        {"remove a tree",
         [&](const fs::path& b) {
           return remove_own_tree({cache, b / "sub"}, any_file()).ok() && !fs::exists(docs / "sub");
         }},
        {"remove a folder",
         [&](const fs::path& b) {
           return remove_empty_folder({cache, b / "sub"}).ok() && !fs::exists(docs / "sub");
         }},
        {"rename",
         [&](const fs::path& b) {
           return rename_file({cache, b / "notes.txt"}, "stolen.txt").ok();
         }},
        {"rename into it",
         [&](const fs::path& b) {
           test::write_file(cache / "mine", "ours");
           return rename_file({cache, "mine"}, b / "notes.txt").ok();
         }},
        {"link",
         [&](const fs::path& b) {
           return link_file({cache, b / "notes.txt"}, "linked.txt").ok();
         }},
        {"set aside",
         [&](const fs::path& b) {
           return set_file_aside({cache, b / "notes.txt"}, nullptr, system_clock::now()).ok();
         }},
    };
    for (const fs::path& below :
         {fs::path("shader-cache"), fs::path("real/deeper"), fs::path("real/../shader-cache"),
          fs::path("./shader-cache"), docs}) {
      for (const auto& [name, change] : changes) {
        SCOPED_TRACE(std::string(name) + " at " + below.string());
        EXPECT_FALSE(change(below));
        EXPECT_EQ(snapshot(docs), before);
      }
    }
    EXPECT_TRUE(fs::is_symlink(cache / "shader-cache"));
  });
}

// A link at the name itself is replaced or removed, never written through; what it pointed to
// keeps every byte.
TEST(FileChange, ALinkAtTheNameIsReplacedOrRemovedItself) {
  test::TempDir tmp;
  const fs::path dir = tmp.path() / "cache";
  fs::create_directories(dir);
  const fs::path victim = tmp.path() / "notes.txt";
  test::write_file(victim, "the user's notes");

  fs::create_symlink(victim, dir / "pipelines.vkpc");
  ASSERT_TRUE(write_file_atomically({dir, "pipelines.vkpc"}, "blob", any_file()).ok());
  EXPECT_FALSE(fs::is_symlink(dir / "pipelines.vkpc"));
  EXPECT_EQ(test::read_file(dir / "pipelines.vkpc"), "blob");

  fs::create_symlink(victim, dir / "tray.png");
  ASSERT_TRUE(remove_own_file({dir, "tray.png"}, any_file()).ok());
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tray.png")));

  fs::create_directory_symlink(tmp.path(), dir / "tmp");
  ASSERT_TRUE(remove_own_tree({dir, "tmp"}, any_file()).ok());
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tmp")));
  EXPECT_FALSE(remove_empty_folder({tmp.path(), "notes.txt"}).ok()) << "a file is no folder";

  fs::create_symlink(victim, dir / "x.lock");
  EXPECT_FALSE(open_lock_file({dir, "x.lock"}).ok());
  EXPECT_FALSE(create_new_file({dir, "x.lock"}, 0600).ok());
  EXPECT_EQ(create_new_file({dir, "x.lock"}, 0600).error_code(), ErrCode::FileExists);
  EXPECT_EQ(test::read_file(victim), "the user's notes");
}

// settings.json and history.jsonl may be the user's dotfile links: a write of those names
// follows the link to its final target (each relative link read against its own folder), and
// the link stays. A link at any other name, or one to no regular file, is replaced.
TEST(FileChange, TheUsersDotfileLinksAreTheOnlyLinksFollowed) {
  test::TempDir tmp;
  const fs::path dotfiles = tmp.path() / "dotfiles";
  const fs::path data = tmp.path() / "data";
  fs::create_directories(dotfiles);
  fs::create_directories(data);
  test::write_file(dotfiles / "settings.json", "old");
  test::write_file(dotfiles / "stats.json", "the user's stats");
  fs::create_symlink("settings.json", dotfiles / "current.json");
  fs::create_symlink("../dotfiles/current.json", data / "settings.json");
  // A dangling link into a folder that is there gets its target created.
  fs::create_directories(dotfiles / "kept");
  fs::create_symlink(dotfiles / "kept" / "history.jsonl", data / "history.jsonl");
  // The file the link names keeps the mode the user gave it.
  fs::permissions(dotfiles / "settings.json", fs::perms(0644));
  fs::create_symlink(dotfiles / "stats.json", data / "theater-stats.json");

  ASSERT_TRUE(write_file_atomically({data, "settings.json"}, "new", any_file()).ok());
  ASSERT_TRUE(write_file_atomically({data, "history.jsonl"}, "a\n", any_file()).ok());
  ASSERT_TRUE(append_to_file({data, "history.jsonl"}, "b\n").ok());
  ASSERT_TRUE(write_file_atomically({data, "theater-stats.json"}, "{}", any_file()).ok());

  EXPECT_TRUE(fs::is_symlink(data / "settings.json"));
  EXPECT_TRUE(fs::is_symlink(dotfiles / "current.json"));
  EXPECT_TRUE(fs::is_symlink(data / "history.jsonl"));
  EXPECT_EQ(test::read_file(dotfiles / "settings.json"), "new");
  EXPECT_EQ(test::read_file(dotfiles / "kept" / "history.jsonl"), "a\nb\n");
  EXPECT_FALSE(fs::is_symlink(data / "theater-stats.json"));
  EXPECT_EQ(test::read_file(dotfiles / "stats.json"), "the user's stats");
  EXPECT_EQ(test::list_names(data),
            (std::vector<std::string>{"history.jsonl", "settings.json", "theater-stats.json"}));
  EXPECT_EQ(mode_bits(dotfiles / "settings.json"), 0644u);
  EXPECT_EQ(test::list_names(dotfiles),
            (std::vector<std::string>{"current.json", "kept", "settings.json", "stats.json"}));

  // What the link names is set aside beside it, and the link stays for the rewrite to go through.
  const auto aside = set_file_aside({data, "settings.json"}, nullptr, system_clock::now());
  ASSERT_TRUE(aside.ok()) << aside.error();
  EXPECT_TRUE(fs::equivalent(aside->parent_path(), dotfiles)) << *aside;
  EXPECT_EQ(test::read_file(*aside), "new");
  EXPECT_TRUE(fs::is_symlink(data / "settings.json"));
  ASSERT_TRUE(write_file_atomically({data, "settings.json"}, "rewritten", any_file()).ok());
  EXPECT_EQ(test::read_file(dotfiles / "settings.json"), "rewritten");

  // A dangling link into a folder that is not there: the user's folders are theirs to make.
  fs::remove(data / "settings.json");
  fs::create_symlink(tmp.path() / "gone" / "deeper" / "settings.json", data / "settings.json");
  EXPECT_FALSE(write_file_atomically({data, "settings.json"}, "x", any_file()).ok());
  EXPECT_FALSE(fs::exists(tmp.path() / "gone"));
  EXPECT_TRUE(fs::is_symlink(data / "settings.json"));

  // A loop of links, or a link to a FIFO, is replaced like any file.
  fs::remove(data / "settings.json");
  fs::create_symlink("settings.json", data / "settings.json");
  ASSERT_TRUE(write_file_atomically({data, "settings.json"}, "flat", any_file()).ok());
  EXPECT_EQ(test::read_file(data / "settings.json"), "flat");
  const fs::path fifo = tmp.path() / "fifo";
  ASSERT_TRUE(test::make_fifo(fifo));
  fs::remove(data / "history.jsonl");
  fs::create_symlink(fifo, data / "history.jsonl");
  EXPECT_FALSE(append_to_file({data, "history.jsonl"}, "c\n").ok());
  EXPECT_TRUE(fs::is_symlink(data / "history.jsonl"));
}

// A file the program does not take for its own behind the user's dotfile link (a newer
// version's settings) is set aside beside itself, and the file written through the link in its
// place has the mode the user gave theirs; in the data folder a new file is the program's own.
TEST(FileChange, ASaveThroughTheUsersLinkKeepsTheModeOfTheFileSetAside) {
  for (const mode_t mode : {mode_t(0644), mode_t(0640), mode_t(0600)}) {
    SCOPED_TRACE(mode);
    test::TempDir tmp;
    const fs::path dotfiles = tmp.path() / "dotfiles";
    const fs::path data = tmp.path() / "data";
    fs::create_directories(dotfiles);
    fs::create_directories(data);
    test::write_file(dotfiles / "bw-settings.json", R"({"version": 99})");
    ASSERT_EQ(::chmod((dotfiles / "bw-settings.json").c_str(), mode), 0);
    fs::create_symlink(dotfiles / "bw-settings.json", data / "settings.json");
    const auto written = write_file_setting_aside({data, "settings.json"}, "{}", OwnProof::nothing(),
                                                  system_clock::now());
    ASSERT_TRUE(written.ok()) << written.error();
    ASSERT_TRUE(written->has_value());
    EXPECT_EQ(test::read_file(**written), R"({"version": 99})");
    EXPECT_EQ(test::read_file(dotfiles / "bw-settings.json"), "{}");
    EXPECT_EQ(mode_bits(dotfiles / "bw-settings.json"), mode);
    EXPECT_TRUE(fs::is_symlink(data / "settings.json"));
  }
  test::TempDir tmp;
  test::write_file(tmp.path() / "settings.json", "a file of the user's");
  ASSERT_EQ(::chmod((tmp.path() / "settings.json").c_str(), 0644), 0);
  ASSERT_TRUE(write_file_setting_aside({tmp.path(), "settings.json"}, "{}", OwnProof::nothing(),
                                       system_clock::now()));
  EXPECT_EQ(mode_bits(tmp.path() / "settings.json"), 0600u);
}

// Two copies of the program sharing a cache folder write the same icon at once: the other one's
// icon, come to the name between this write's look at it and its rename (where the name was
// free, or held an older icon), is the program's own, and is replaced like any icon of the
// program's, not set aside as a stranger's. A stranger's file come there is set aside.
TEST(FileChange, AFileOfOursThatAppearsDuringAWriteIsReplacedNotSetAside) {
  test::TempDir tmp;
  const fs::path dir = tmp.path() / "icons";
  const OwnProof ours =
      OwnProof::by_format([](std::string_view c) { return c.starts_with("ours"); }, 64);
  struct Case {
    const char* what;
    const char* before;  // at the name when the write looks; none: free
    const char* appears;
    bool set_aside;
  };
  for (const Case& c : {Case{"the other copy's file where none was", nullptr, "ours: theirs", false},
                        Case{"the other copy's file over an older one", "ours: old", "ours: theirs",
                             false},
                        Case{"a stranger's file where none was", nullptr, "the user's", true},
                        Case{"a stranger's file over an older one", "ours: old", "the user's",
                             true}}) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (c.before) test::write_file(dir / "i.png", c.before);
    bool slipped = false;
    // Once this write's file stands under its temporary name, the other writer's lands, renamed
    // over the name as every write of the program's is.
    observe_before_name_changes([&](const fs::path& name) {
      if (slipped || name != "i.png") return;
      slipped = true;
      test::write_file(tmp.path() / "other", c.appears);
      fs::rename(tmp.path() / "other", dir / "i.png");
    });
    const auto written =
        write_file_setting_aside({dir, "i.png"}, "ours: mine", ours, system_clock::now(), 0644);
    observe_before_name_changes({});
    ASSERT_TRUE(slipped);
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(test::read_file(dir / "i.png"), "ours: mine");
    EXPECT_EQ(written->has_value(), c.set_aside);
    if (written->has_value()) {
      EXPECT_EQ(test::read_file(**written), c.appears);
    }
    std::vector<std::string> left;
    for (const std::string& name : test::list_names(dir)) {
      if (name != ".set-asides") left.push_back(name);
    }
    EXPECT_EQ(left.size(), c.set_aside ? 2u : 1u) << testing::PrintToString(left);
  }
}

// Every failed change says which file it was about: a folder at the name, a file where a folder
// should be, a dangling link of the user's into a folder that is not there, a write or append cut
// short, a set-aside that could not be written and, for an ordinary user, a folder they may not
// write to.
TEST(FileChange, AFailedChangeNamesItsPath) {
  test::TempDir tmp;
  const fs::path dir = tmp.path();
  fs::create_directories(dir / "busy" / "inside");
  test::write_file(dir / "plain", "p");
  fs::create_symlink(dir / "gone" / "deeper" / "bw.json", dir / "settings.json");
  fs::create_directories(dir / "locked");
  fs::permissions(dir / "locked", fs::perms(0500));
  struct Case {
    const char* what;
    fs::path named;
    std::function<std::string()> fail;
  };
  const auto write = [&](const fs::path& below) {
    return [&dir, below] {
      const Result<void> r = write_file_atomically({dir, below}, "bytes", any_file());
      return r ? std::string("written") : r.error();
    };
  };
  std::vector<Case> cases = {
      {"a folder at the name", dir / "busy", write("busy")},
      {"a file where a folder should be", dir / "plain" / "x.json", write("plain/x.json")},
      {"the user's link into a folder that is not there", dir / "gone" / "deeper" / "bw.json",
       write("settings.json")},
      {"a set-aside of a folder", dir / "busy",
       [&] {
         const auto r = set_file_aside({dir, "busy"}, nullptr, system_clock::now());
         return r ? std::string("set aside") : r.error();
       }},
      {"an append into a folder", dir / "busy",
       [&] {
         const auto r = append_to_file({dir, "busy/inside"}, "line\n");
         return r ? std::string("appended") : r.error();
       }},
  };
  if (::geteuid() != 0) {
    cases.push_back({"a folder the user may not write to", dir / "locked" / "x.json",
                     write("locked/x.json")});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string said = c.fail();
    EXPECT_NE(said.find(c.named.string()), std::string::npos) << said;
  }

  // A write, an append and a set-aside's copy cut short by the file size limit.
  const fs::path target = dir / "history.jsonl";
  test::write_file(target, "old content");
  const CutShort cut = cut_short_by_the_size_limit(target, "too long for it");
  ASSERT_TRUE(cut.limited);
  const auto& written = cut.written;
  const auto& appended = cut.appended;
  const auto& aside = cut.aside;
  ASSERT_FALSE(written.ok());
  ASSERT_FALSE(appended.ok());
  ASSERT_FALSE(aside.ok());
  for (const std::string& said : {written.error(), appended.error(), aside.error()}) {
    EXPECT_NE(said.find(target.string()), std::string::npos) << said;
  }
  fs::permissions(dir / "locked", fs::perms(0700));
}

// A file of another user in the program's folder (root's history, readable by everyone, in the
// data folder of an ordinary user) is neither replaced, set aside nor removed: a replacement
// would hand it to this user, and a rename cannot give it back. The refusal names it. Only root
// can give a file away, so the ordinary user's run has nothing to plant.
TEST(FileChange, AFileOfAnotherUserIsNeitherReplacedNorSetAsideNorRemoved) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  test::TempDir tmp;
  const fs::path dir = tmp.path();
  const uid_t other = 65534;
  const fs::path file = dir / "history.jsonl";
  const auto plant = [&] {
    fs::remove(file);
    test::write_file(file, "{\"t\": 1}\n");
    ASSERT_EQ(::chown(file.c_str(), other, other), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  };
  const auto kept = [&] {
    struct stat st {};
    EXPECT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, other);
    EXPECT_EQ(test::read_file(file), "{\"t\": 1}\n");
    EXPECT_TRUE(test::set_asides(dir, "history.jsonl").empty());
  };
  const auto named = [&](const std::string& said) {
    EXPECT_NE(said.find(file.string()), std::string::npos) << said;
  };
  plant();
  const Result<void> written = write_file_atomically({dir, "history.jsonl"}, "{}\n", any_file());
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error_code(), ErrCode::FileRefused);
  named(written.error());
  kept();
  const auto replaced = write_file_setting_aside({dir, "history.jsonl"}, "{}\n", OwnProof::nothing(),
                                                 system_clock::now());
  ASSERT_FALSE(replaced.ok());
  named(replaced.error());
  kept();
  const auto aside = set_file_aside({dir, "history.jsonl"}, nullptr, system_clock::now());
  ASSERT_FALSE(aside.ok());
  named(aside.error());
  kept();
  const Result<void> removed = remove_own_file({dir, "history.jsonl"}, any_file());
  ASSERT_FALSE(removed.ok());
  named(removed.error());
  kept();
}

// What stands at the name otherwise (a FIFO, or a link to a device, a FIFO or a folder) is
// replaced by the new file, and nothing is written into it.
TEST(FileChange, ReplacesWhatIsNoRegularFileWithoutWritingIntoIt) {
  test::TempDir tmp;
  const fs::path dir = tmp.path();
  const fs::path device = test::zero_device(dir);
  const fs::path fifo = dir / "fifo";
  ASSERT_TRUE(test::make_fifo(fifo));
  fs::create_directory(dir / "folder");
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> arrange;
  };
  const Case cases[] = {
      {"link to a device", [&](const fs::path& p) { fs::create_symlink(device, p); }},
      {"link to a FIFO", [&](const fs::path& p) { fs::create_symlink(fifo, p); }},
      {"link to a folder", [&](const fs::path& p) { fs::create_symlink(dir / "folder", p); }},
      {"FIFO", [](const fs::path& p) { ASSERT_TRUE(test::make_fifo(p)); }},
  };
  for (const std::string& name : {std::string("settings.json"), std::string("usage-queue.json")}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(name + ", " + c.name);
      const fs::path path = dir / name;
      c.arrange(path);
      Result<void> written = Err("not run");
      EXPECT_TRUE(test::finishes_without_blocking({path, fifo}, [&] {
        written = write_file_atomically({dir, name}, "new", any_file());
      }));
      ASSERT_TRUE(written.ok()) << written.error();
      EXPECT_FALSE(fs::is_symlink(path));
      EXPECT_EQ(test::read_file(path), "new");
      fs::remove(path);
    }
  }
  EXPECT_TRUE(test::is_char_device(device));
  EXPECT_TRUE(test::is_fifo(fifo));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST(FileChange, FailedStepsLeaveTheTargetAndNoTemporaryFile) {
  test::TempDir tmp;
  // A folder at the target is never replaced.
  fs::create_directories(tmp.path() / "busy" / "inside");
  Result<void> r = write_file_atomically({tmp.path(), "busy"}, "bytes", any_file());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_code(), ErrCode::FileRefused) << r.error();
  EXPECT_TRUE(fs::is_directory(tmp.path() / "busy" / "inside"));

  // The parent "folder" is a file.
  test::write_file(tmp.path() / "plain", "p");
  EXPECT_FALSE(write_file_atomically({tmp.path(), "plain/x.json"}, "bytes", any_file()).ok());
  EXPECT_EQ(test::read_file(tmp.path() / "plain"), "p");

  // A write that fails half way (file size limit; works for root, unlike permissions).
  const fs::path target = tmp.path() / "settings.json";
  test::write_file(target, "old content");
  CutShort cut = cut_short_by_the_size_limit(target, "new content that is too long");
  ASSERT_TRUE(cut.limited);
  r = std::move(cut.written);
  const auto& appended = cut.appended;
  const auto& aside = cut.aside;
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(appended.ok());
  EXPECT_FALSE(aside.ok());
  EXPECT_EQ(test::read_file(target), "old content") << "a failed append is cut off again";

  EXPECT_EQ(test::list_names(tmp.path()),
            (std::vector<std::string>{"busy", "plain", "settings.json"}));
}

TEST(FileChange, AppendsOnlyToARegularFile) {
  test::TempDir tmp;
  const fs::path log = tmp.path() / "logs" / "h.jsonl";
  EXPECT_FALSE(append_to_file(in_its_folder(log), "a").ok()) << "no folder made unasked";
  ASSERT_TRUE(append_to_file(in_its_folder(log), "a\n", MissingFolders::Create).ok());
  ASSERT_TRUE(append_to_file(in_its_folder(log), "b\n").ok());
  EXPECT_EQ(test::read_file(log), "a\nb\n");
  EXPECT_EQ(mode_bits(log), 0600u);

  // A FIFO waiting for its reader does not hold it up.
  const fs::path dir = log.parent_path();
  const fs::path fifo = dir / "fifo";
  ASSERT_TRUE(test::make_fifo(fifo));
  const fs::path device = test::zero_device(dir);
  fs::create_symlink(log, dir / "link");
  for (const fs::path& p : {fifo, device, dir / "link"}) {
    SCOPED_TRACE(p);
    Result<void> appended;
    EXPECT_TRUE(test::finishes_without_blocking(
        {fifo}, [&] { appended = append_to_file(in_its_folder(p), "c\n"); }));
    EXPECT_FALSE(appended.ok());
    EXPECT_EQ(appended.error_code(), ErrCode::FileRefused);
  }
  EXPECT_TRUE(test::is_fifo(fifo));
  EXPECT_EQ(test::read_file(log), "a\nb\n");
}

TEST(FileChange, FoldersAreMadeAsGivenThenBeneath) {
  test::TempDir tmp;
  const fs::path home = tmp.path() / "home";
  auto made = make_folders({home / ".local" / "share", "Programs/Brindlewick"});
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(*made, (std::vector<fs::path>{home, home / ".local", home / ".local" / "share",
                                          home / ".local" / "share" / "Programs",
                                          home / ".local" / "share" / "Programs" / "Brindlewick"}));
  made = make_folders({home / ".local" / "share", "Programs/Brindlewick"});
  ASSERT_TRUE(made.ok());
  EXPECT_TRUE(made->empty()) << "nothing made twice";

  test::write_file(home / "plain", "p");
  EXPECT_FALSE(make_folders({home, "plain"}).ok());
  EXPECT_FALSE(create_dir_all(home / "plain" / "sub").ok());
  EXPECT_TRUE(create_dir_all(home / "x" / "y").ok());

  // A folder given through a link is the user's way to it; below it, no link is taken.
  fs::create_directory_symlink(home / "x", tmp.path() / "linked");
  EXPECT_TRUE(make_folders({tmp.path() / "linked", "z"}).ok());
  EXPECT_TRUE(fs::is_directory(home / "x" / "z"));
  EXPECT_TRUE(remove_empty_folder({tmp.path() / "linked", "z"}).ok());
  EXPECT_FALSE(fs::exists(home / "x" / "z"));
  EXPECT_FALSE(remove_empty_folder({home, "x"}).ok()) << "a folder with something in it stays";
  EXPECT_TRUE(remove_empty_folder({home, "gone"}).ok());
}

TEST(FileChange, RenamesAndLinksStayInTheirFolder) {
  test::TempDir tmp;
  const fs::path dir = tmp.path();
  test::write_file(dir / "brindlewick", "program");
  test::write_file(dir / "new", "update");
  ASSERT_TRUE(link_file({dir, "brindlewick"}, "brindlewick.old").ok());
  EXPECT_EQ(link_file({dir, "brindlewick"}, "brindlewick.old").error_code(), ErrCode::FileExists);
  const auto program = OwnProof::by_content([](std::string_view c) { return c == "program"; });
  ASSERT_TRUE(rename_file_over({dir, "new"}, "brindlewick", program).ok());
  EXPECT_EQ(test::read_file(dir / "brindlewick"), "update");
  EXPECT_EQ(test::read_file(dir / "brindlewick.old"), "program");

  test::write_file(dir / "other", "x");
  const auto kept = rename_file({dir, "other"}, "brindlewick");
  EXPECT_EQ(kept.error_code(), ErrCode::FileExists);
  EXPECT_EQ(rename_file_over({dir, "other"}, "brindlewick", program).error_code(),
            ErrCode::FileRefused);
  EXPECT_EQ(test::read_file(dir / "brindlewick"), "update");
  EXPECT_EQ(test::read_file(dir / "other"), "x");
}

TEST(FileChange, RemovesATreeWithoutFollowingALink) {
  test::TempDir tmp;
  const fs::path outside = tmp.path() / "outside";
  fs::create_directories(outside / "deep");
  test::write_file(outside / "deep" / "keep", "keep");
  const fs::path tree = tmp.path() / "cache" / "Brindlewick";
  fs::create_directories(tree / "a" / "b");
  test::write_file(tree / "a" / "b" / "f", "x");
  fs::create_directory_symlink(outside, tree / "a" / "link");
  fs::create_symlink(outside / "deep" / "keep", tree / "file-link");
  ASSERT_TRUE(remove_own_tree({tmp.path() / "cache", "Brindlewick"}, any_file()).ok());
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_EQ(test::read_file(outside / "deep" / "keep"), "keep");
  EXPECT_TRUE(remove_own_tree({tmp.path() / "cache", "Brindlewick"}, any_file()).ok())
      << "missing is success";
}

// A leftover goes only when its content has the digest its name carries, which the write put
// there: a name alone, a file of the user's of that shape, or a write cut short proves nothing.
TEST(FileChange, StaleTemporaryFilesOfEndedProcessesAreRemoved) {
  test::TempDir tmp;
  const fs::path dir = tmp.path();
  const fs::path outside = tmp.path() / "sub";
  fs::create_directories(outside);
  test::write_file(outside / "keep", "x");
  const auto ours = [](const std::string& name, const std::string& pid_n,
                       const std::string& content) {
    const std::string made = temp_file_name(name, 0, content);
    const std::string digest = made.substr(made.size() - 36, 32);
    return name + "." + pid_n + "." + digest + ".tmp";
  };
  struct Entry {
    std::string name;
    std::string content;
    bool removed;
  };
  const Entry entries[] = {
      {ours("settings.json", "4000001-0", "whole"), "whole", true},
      {ours("history.jsonl", "4000001-17", ""), "", true},
      {ours("settings.json", "4000002-3", "whole"), "whole", false},  // its process still runs
      {ours("settings.json", "4000001-4", "whole"), "who", false},    // not the content named
      {"settings.json.4000001-0.tmp", "partial", false},  // an earlier version's name: no proof
      {"budget.2023-12.tmp", "a user's file", false},
      {"settings.json.4000001.tmp", "partial", false},
      {".4000001-2.tmp", "partial", false},
      {"settings.json", "partial", false},
      {"notes.tmp", "partial", false},
  };
  for (const Entry& e : entries) test::write_file(dir / e.name, e.content);
  // A link named like a stale file is neither followed nor removed; nor is a folder.
  const std::string linked = ours("settings.json", "4000001-9", "x");
  fs::create_symlink(outside / "keep", dir / linked);
  const std::string folder = ours("cache", "4000001-1", "");
  fs::create_directories(dir / folder);

  const auto alive = [](pid_t pid) { return pid == 4000002; };
  const std::vector<fs::path> removed = remove_stale_temp_files({dir, {}}, alive);
  EXPECT_EQ(removed.size(), 2u);
  for (const Entry& e : entries) {
    EXPECT_EQ(fs::exists(dir / e.name), !e.removed) << e.name;
    if (!e.removed) {
      EXPECT_EQ(test::read_file(dir / e.name), e.content) << e.name;
    }
  }
  EXPECT_TRUE(fs::is_symlink(dir / linked));
  EXPECT_TRUE(fs::is_directory(dir / folder));
  EXPECT_EQ(test::read_file(outside / "keep"), "x");

  EXPECT_TRUE(process_alive(::getpid()));
  EXPECT_FALSE(process_alive(4194305));  // past the kernel's limit
  EXPECT_TRUE(remove_stale_temp_files({tmp.path(), "missing"}).empty());
  // A link in place of the folder is not followed.
  fs::create_directory_symlink(dir, tmp.path() / "linked");
  const std::string stale = ours("settings.json", "4000001-5", "whole");
  test::write_file(dir / stale, "whole");
  EXPECT_TRUE(remove_stale_temp_files({tmp.path(), "linked"}, alive).empty());
  EXPECT_TRUE(fs::exists(dir / stale));
}

// A replacement puts the old file under the temporary file's name and a removal first moves the
// file to a private name, each deleting it there: a kill in between leaves it under that name,
// where its content matches no name. The note made before the move lets the next start remove
// that very file, and only it: a copy of its bytes put there since stays.
TEST(FileChange, AChangeKilledBeforeTheMovedFileWasDeletedIsFinishedByItsNote) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& dir)> change;
    std::string left_at_f;  // what "f" holds after the kill; empty: nothing
  };
  const std::vector<Case> cases = {
      {"write", [](const fs::path& d) { (void)write_file_atomically({d, "f"}, "new", any_file()); },
       "new"},
      {"write through a fixed name",
       [](const fs::path& d) {
         (void)replace_file_through({d, "f"}, "f.bw-tmp", "new", 0600, any_file(),
                                    OwnProof::nothing());
       },
       "new"},
      {"rename over",
       [](const fs::path& d) {
         test::write_file(d / "next", "new");
         (void)rename_file_over({d, "next"}, "f", any_file());
       },
       "new"},
      {"remove", [](const fs::path& d) { (void)remove_own_file({d, "f"}, any_file()); }, ""},
  };
  for (const Case& c : cases) {
    for (const bool copied_since : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (copied_since ? ", its bytes copied there since" : ""));
      test::TempDir tmp;
      const fs::path dir = tmp.path() / "data";
      const fs::path records = tmp.path() / "records";
      fs::create_directories(dir);
      test::write_file(dir / "f", std::string(3000, 'o'));
      const int status = test::kill_writer_part_way([&](const test::UnderWay& under_way) {
        keep_change_records_in({records, {}});
        // First the judged name changes, then the file moved out is deleted.
        int calls = 0;
        observe_before_name_changes([&](const fs::path&) {
          if (++calls == 2) under_way();
        });
        c.change(dir);
      });
      ASSERT_TRUE(test::killed_by(status, SIGKILL)) << status;
      std::vector<std::string> names = test::list_names(dir);
      std::erase(names, "f");
      ASSERT_EQ(names.size(), 1u) << "the old file is under a name of the change's";
      const fs::path left = dir / names.front();
      EXPECT_EQ(test::read_file(left), std::string(3000, 'o'));
      if (copied_since) {
        test::write_file(tmp.path() / "copy", std::string(3000, 'o'));
        fs::rename(tmp.path() / "copy", left);
      }

      const InterruptedChanges finished = finish_interrupted_changes({records, {}});
      if (copied_since) {
        EXPECT_EQ(finished.kept, std::vector<fs::path>{fs::absolute(left)});
        EXPECT_EQ(test::read_file(left), std::string(3000, 'o'));
      } else {
        EXPECT_EQ(finished.removed, std::vector<fs::path>{fs::absolute(left)});
        EXPECT_FALSE(fs::exists(fs::symlink_status(left)));
      }
      EXPECT_EQ(fs::exists(dir / "f"), !c.left_at_f.empty());
      if (!c.left_at_f.empty()) {
        EXPECT_EQ(test::read_file(dir / "f"), c.left_at_f);
      }
      EXPECT_TRUE(test::list_names(records).empty());
    }
  }
}

// A change that runs to its end leaves no note behind, and a note names nothing a start would
// remove unless it still is the file noted; what does not read as a note stays.
TEST(FileChange, NotesOfChangesGoWithTheirChanges) {
  test::TempDir tmp;
  const fs::path dir = tmp.path() / "data";
  const fs::path records = tmp.path() / "records";
  fs::create_directories(dir);
  keep_change_records_in({records, {}});
  test::write_file(dir / "f", "old");
  EXPECT_TRUE(write_file_atomically({dir, "f"}, "new", any_file()));
  EXPECT_TRUE(remove_own_file({dir, "f"}, any_file()));
  keep_change_records_in({});
  EXPECT_TRUE(test::list_names(records).empty());
  EXPECT_TRUE(test::list_names(dir).empty());

  test::write_file(records / "change-4000001-0", "a file of the user's\n");
  test::write_file(records / "notes.txt", "brindlewick change under way\n");
  const InterruptedChanges finished = finish_interrupted_changes({records, {}});
  EXPECT_TRUE(finished.removed.empty());
  EXPECT_EQ(test::list_names(records), (std::vector<std::string>{"change-4000001-0", "notes.txt"}));
}

// Each set-aside gets a dated name of its own, never an existing one: a second unreadable file
// the same second keeps the first. Of one name's set-asides the newest five stay; an earlier
// version's plain ".bak", and what is no regular file, are never removed.
TEST(FileChange, SetAsidesNeverReplaceAnEarlierOneAndKeepTheNewestFew) {
  test::TempDir tmp;
  const fs::path dir = tmp.path();
  test::write_file(dir / "history.jsonl.bak", "an earlier version's set-aside");
  fs::create_directories(dir / "history.jsonl.2001-01-01_000000.bak");
  const fs::path fifo = dir / "fifo";
  ASSERT_TRUE(test::make_fifo(fifo));
  const system_clock::time_point start = system_clock::now();
  std::vector<fs::path> asides;
  for (int i = 0; i < 8; ++i) {
    const std::string content = "history " + std::to_string(i);
    const auto at = start + std::chrono::hours(i / 2);  // two at each second
    Result<fs::path> aside = Err("");
    if (i % 2 == 0) {
      aside = set_file_aside({dir, "history.jsonl"}, &content, at);
    } else {
      test::write_file(dir / "history.jsonl", content);
      aside = set_file_aside({dir, "history.jsonl"}, nullptr, at);  // renamed unread
      EXPECT_FALSE(fs::exists(dir / "history.jsonl"));
    }
    ASSERT_TRUE(aside.ok()) << aside.error();
    EXPECT_EQ(aside->parent_path(), dir);
    EXPECT_TRUE(aside->filename().string().starts_with("history.jsonl.20")) << *aside;
    EXPECT_TRUE(aside->filename().string().ends_with(".bak")) << *aside;
    asides.push_back(*aside);
  }
  for (size_t i = 0; i < asides.size(); ++i) {
    SCOPED_TRACE(asides[i]);
    EXPECT_EQ(fs::exists(asides[i]), i >= asides.size() - SET_ASIDE_KEEP);
    if (fs::exists(asides[i])) {
      EXPECT_EQ(test::read_file(asides[i]), "history " + std::to_string(i));
    }
  }
  EXPECT_NE(asides[0], asides[1]);
  EXPECT_EQ(test::read_file(dir / "history.jsonl.bak"), "an earlier version's set-aside");
  EXPECT_TRUE(fs::is_directory(dir / "history.jsonl.2001-01-01_000000.bak"));

  // What cannot be read is moved as it stands: a FIFO stays a FIFO, a link a link.
  fs::rename(fifo, dir / "settings.json");
  auto moved = set_file_aside({dir, "settings.json"}, nullptr, start);
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_TRUE(test::is_fifo(*moved));
  fs::create_symlink("/dev/zero", dir / "settings.json");
  moved = set_file_aside({dir, "settings.json"}, nullptr, start);
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_TRUE(fs::is_symlink(*moved));
  // A folder stays where it is, and the refusal names it.
  fs::create_directories(dir / "theater-stats.json" / "mine");
  moved = set_file_aside({dir, "theater-stats.json"}, nullptr, start);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error_code(), ErrCode::FileRefused);
  EXPECT_NE(moved.error().find((dir / "theater-stats.json").string()), std::string::npos);
  EXPECT_TRUE(fs::is_directory(dir / "theater-stats.json" / "mine"));
  EXPECT_TRUE(test::set_asides(dir, "theater-stats.json").empty());
}

// Older set-asides go once together with the newer ones they pass the size limit; the newest
// stays whatever its size.
TEST(FileChange, SetAsidesStayWithinTheirSize) {
  test::TempDir tmp;
  const fs::path dir = tmp.path();
  const std::string big(SET_ASIDE_MAX_BYTES / 2 - 4096, 'x');
  const system_clock::time_point start = system_clock::now();
  std::vector<fs::path> asides;
  for (int i = 0; i < 3; ++i) {
    auto aside = set_file_aside({dir, "theater-stats.json"}, &big, start + std::chrono::hours(i));
    ASSERT_TRUE(aside.ok()) << aside.error();
    asides.push_back(*aside);
  }
  EXPECT_FALSE(fs::exists(asides[0]));
  EXPECT_TRUE(fs::exists(asides[1]));
  EXPECT_TRUE(fs::exists(asides[2]));
}

// Set-asides are pruned by the order the program made them in, never by their names' clock text:
// a later one stamped earlier (the time zone changed) stays, and the oldest made go. Files named
// like set-asides that the program did not make (a user's, one changed since) are never removed
// nor counted, and take no place of the program's.
TEST(FileChange, SetAsidesArePrunedInTheOrderMadeAndOnlyWhenOurs) {
  test::TempDir tmp;
  const fs::path dir = tmp.path();
  const system_clock::time_point start = system_clock::now();
  std::vector<fs::path> asides;
  const auto aside_at = [&](const char* zone, int i) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    const std::string content = "settings " + std::to_string(i);
    auto aside = set_file_aside({dir, "settings.json"}, &content, start + std::chrono::seconds(i));
    EXPECT_TRUE(aside.ok()) << aside.error();
    asides.push_back(aside.ok() ? *aside : fs::path());
  };
  const char* old_tz = ::getenv("TZ");
  const std::string saved_tz = old_tz ? old_tz : "";
  for (int i = 0; i < 5; ++i) aside_at("Asia/Tokyo", i);
  aside_at("America/Los_Angeles", 5);
  for (size_t i = 0; i < asides.size(); ++i) {
    SCOPED_TRACE(asides[i]);
    EXPECT_EQ(fs::exists(asides[i]), i >= 1) << "the oldest made goes, the one just made stays";
  }
  EXPECT_EQ(test::read_file(asides[5]), "settings 5");

  // Users' files named like set-asides, dated later than any, and one of ours changed since.
  std::vector<fs::path> users;
  for (int month = 1; month <= 5; ++month) {
    users.push_back(dir / ("settings.json.2099-0" + std::to_string(month) + "-01_000000.bak"));
    test::write_file(users.back(), "the user's " + std::to_string(month));
  }
  test::write_file(asides[1], "edited by the user");
  aside_at("America/Los_Angeles", 6);
  EXPECT_TRUE(fs::exists(asides[6])) << "the one just made stays";
  EXPECT_EQ(test::read_file(asides[6]), "settings 6");
  for (const fs::path& user : users) EXPECT_TRUE(fs::exists(user)) << user;
  EXPECT_EQ(test::read_file(asides[1]), "edited by the user") << "changed since: no longer ours";
  for (size_t i = 2; i <= 6; ++i) EXPECT_TRUE(fs::exists(asides[i])) << asides[i];
  aside_at("UTC", 7);
  EXPECT_FALSE(fs::exists(asides[2])) << "the oldest of ours goes once five newer are kept";
  for (size_t i = 3; i <= 7; ++i) EXPECT_TRUE(fs::exists(asides[i])) << asides[i];
  for (const fs::path& user : users) EXPECT_TRUE(fs::exists(user)) << user;
  if (saved_tz.empty()) {
    ::unsetenv("TZ");
  } else {
    ::setenv("TZ", saved_tz.c_str(), 1);
  }
  ::tzset();
}

// What stands where the program would remove or replace a file stays, whole and the same file,
// unless the proof the change takes shows it is ours; what it shows goes. Each kind of proof
// meets a file of the user's, a link to one, a folder and (as root) a file of another user, at
// each kind of change.
TEST(FileChange, EveryRemovalAndReplacementGoesOnlyWhereItsProofHolds) {
  test::TempDir tmp;
  const fs::path dir = tmp.path() / "data";
  const fs::path victim = tmp.path() / "victim.txt";
  fs::create_directories(dir);
  test::write_file(victim, "the user's notes");
  const bool root = ::geteuid() == 0;

  enum Occupant { Ours, UsersFile, Link, Folder, OtherUsersFile };
  const auto plant = [&](Occupant o, const fs::path& path) {
    switch (o) {
      case Ours:
        test::write_file(path, "ours");
        break;
      case UsersFile:
        test::write_file(path, "the user's");
        break;
      case Link:
        fs::create_symlink(victim, path);
        break;
      case Folder:
        fs::create_directories(path);
        test::write_file(path / "inside", "the user's");
        break;
      case OtherUsersFile:
        test::write_file(path, "the user's");
        EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        break;
    }
  };
  const auto identity = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return OwnProof::by_identity(st);
  };
  // The proofs, made for each file planted: by identity, of the file itself when it is ours,
  // else of another file (the one the caller made, which something else has since replaced).
  using MakeProof = std::function<OwnProof(const fs::path& planted, bool ours)>;
  struct Kind {
    const char* name;
    MakeProof proof;
    std::vector<Occupant> goes;  // the rest stay
  };
  const Kind kinds[] = {
      {"by content",
       [](const fs::path&, bool) {
         return OwnProof::by_content([](std::string_view c) { return c == "ours"; });
       },
       {Ours}},
      {"by digest",
       [](const fs::path&, bool) { return OwnProof::by_digest({sha256_hex_of("ours")}); },
       {Ours}},
      {"by identity",
       [&](const fs::path& planted, bool ours) { return identity(ours ? planted : victim); },
       {Ours}},
      {"by format, with bare names",
       [](const fs::path&, bool) {
         return OwnProof::by_format([](std::string_view c) { return c == "ours"; })
             .with_bare_names();
       },
       {Ours, Link}},
      {"chosen by the user",
       [](const fs::path&, bool) { return OwnProof::chosen_by_user(); },
       {Ours, UsersFile, Link, OtherUsersFile}},
      {"nothing", [](const fs::path&, bool) { return OwnProof::nothing(); }, {}},
  };
  using Change = std::function<bool(const std::string& name, const OwnProof& proof)>;
  const std::pair<const char*, Change> changes[] = {
      {"remove",
       [&](const std::string& name, const OwnProof& proof) {
         return remove_own_file({dir, name}, proof).ok();
       }},
      {"remove a tree",
       [&](const std::string& name, const OwnProof& proof) {
         return remove_own_tree({dir, name}, proof).ok();
       }},
      {"write",
       [&](const std::string& name, const OwnProof& proof) {
         return write_file_atomically({dir, name}, "new", proof).ok();
       }},
      {"replace",
       [&](const std::string& name, const OwnProof& proof) {
         return replace_own_file({dir, name}, "new", 0600, proof).ok();
       }},
      {"write through a fixed name",
       [&](const std::string& name, const OwnProof& proof) {
         return !replace_file_through({dir, name}, name + ".bw-tmp", "new", 0600, proof,
                                      OwnProof::nothing());
       }},
      {"rename over",
       [&](const std::string& name, const OwnProof& proof) {
         test::write_file(dir / "incoming", "new");
         return rename_file_over({dir, "incoming"}, name, proof).ok();
       }},
  };
  for (const Kind& kind : kinds) {
    for (const Occupant o : {Ours, UsersFile, Link, Folder, OtherUsersFile}) {
      if (o == OtherUsersFile && !root) continue;
      const auto takes = [&](Occupant x) {
        return std::find(kind.goes.begin(), kind.goes.end(), x) != kind.goes.end();
      };
      for (const auto& [change_name, change] : changes) {
        SCOPED_TRACE(std::string(kind.name) + ", " + change_name + ", occupant " +
                     std::to_string(int(o)));
        // A tree goes with its folders when the proof takes what is in them.
        const bool tree = std::string_view(change_name) == "remove a tree";
        const bool goes = o == Folder && tree ? takes(UsersFile) : takes(o);
        const std::string name = "file.json";
        const fs::path path = dir / name;
        plant(o, path);
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        const OwnProof proof = kind.proof(path, o == Ours);
        const bool done = change(name, proof);
        const bool removal = std::string_view(change_name).starts_with("remove");
        struct stat after {};
        const bool there = ::lstat(path.c_str(), &after) == 0;
        if (goes) {
          EXPECT_TRUE(done);
          if (removal) {
            EXPECT_FALSE(there);
          } else {
            EXPECT_EQ(test::read_file(path), "new");
          }
        } else {
          EXPECT_FALSE(done);
          ASSERT_TRUE(there);
          EXPECT_EQ(after.st_ino, before.st_ino) << "the very same file";
          if (o == Folder) {
            EXPECT_EQ(test::read_file(path / "inside"), "the user's");
          } else if (o != Link) {
            EXPECT_EQ(test::read_file(path), o == Ours ? "ours" : "the user's");
          }
        }
        EXPECT_EQ(test::read_file(victim), "the user's notes") << "never written through";
        fs::remove_all(path);
        fs::remove(dir / "incoming");
        EXPECT_TRUE(fs::is_empty(dir)) << "no temporary file left";
      }
    }
  }
  // A missing name is free for every kind; the same file grown since its identity was taken is
  // no longer the one made.
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    EXPECT_TRUE(write_file_atomically({dir, "free.json"}, "new", kind.proof(victim, false)).ok());
    fs::remove(dir / "free.json");
  }
  test::write_file(dir / "made", "ours");
  const OwnProof made = identity(dir / "made");
  ASSERT_TRUE(append_to_file({dir, "made"}, " and more").ok());
  EXPECT_EQ(remove_own_file({dir, "made"}, made).error_code(), ErrCode::FileRefused);
  EXPECT_EQ(test::read_file(dir / "made"), "ours and more");
}

// A file of the user's put at the name after the module's last look at it, right before the
// name changes, is not what was judged: it stays, the very same file with its bytes, and the
// change is refused, for each kind of change.
TEST(FileChange, AFileSlippedInJustBeforeTheNameChangesStays) {
  test::TempDir tmp;
  const fs::path dir = tmp.path() / "data";
  fs::create_directories(dir);
  const OwnProof ours = OwnProof::by_content([](std::string_view c) { return c == "ours"; });
  const std::pair<const char*, std::function<bool()>> changes[] = {
      {"write",
       [&] {
         return write_file_atomically({dir, "f"}, "new", ours).ok();
       }},
      {"write through a fixed name",
       [&] {
         return !replace_file_through({dir, "f"}, "f.bw-tmp", "new", 0600, ours,
                                      OwnProof::nothing());
       }},
      {"rename over",
       [&] {
         test::write_file(dir / "next", "next");
         return rename_file_over({dir, "next"}, "f", ours).ok();
       }},
      {"remove",
       [&] {
         return remove_own_file({dir, "f"}, ours).ok();
       }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    test::write_file(dir / "f", "ours");
    ino_t slipped = 0;
    observe_before_name_changes([&](const fs::path& name) {
      if (name != "f" || slipped != 0) return;
      test::write_file(tmp.path() / "users", "the user's");
      struct stat st {};
      ::lstat((tmp.path() / "users").c_str(), &st);
      slipped = st.st_ino;
      fs::rename(tmp.path() / "users", dir / "f");
    });
    EXPECT_FALSE(change());
    observe_before_name_changes({});
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "f").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, slipped);
    EXPECT_EQ(test::read_file(dir / "f"), "the user's");
    for (const std::string& name : test::list_names(dir)) {
      EXPECT_TRUE(name == "f" || name == "next") << "left behind: " << name;
    }
  }
}

// The program's own folder goes whole, but what it holds of another user stays with the folders
// on its way; a link in it goes itself and its target keeps every byte.
TEST(FileChange, AWipedFolderKeepsWhatIsNotShownToBeOurs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
  test::TempDir tmp;
  const fs::path tree = tmp.path() / "cache" / "Brindlewick";
  fs::create_directories(tree / "a" / "b");
  fs::create_directories(tree / "c");
  test::write_file(tree / "a" / "b" / "theirs", "another user's");
  ASSERT_EQ(::chown((tree / "a" / "b" / "theirs").c_str(), 65534, 65534), 0);
  test::write_file(tree / "c" / "ours", "x");
  test::write_file(tmp.path() / "victim", "keep");
  fs::create_symlink(tmp.path() / "victim", tree / "link");
  const OwnProof ours =
      OwnProof::by_content([](std::string_view c) { return c == "x"; }).with_bare_names();
  EXPECT_FALSE(remove_own_tree({tmp.path() / "cache", "Brindlewick"}, ours).ok());
  EXPECT_EQ(test::read_file(tree / "a" / "b" / "theirs"), "another user's");
  EXPECT_FALSE(fs::exists(tree / "c"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree / "link")));
  EXPECT_EQ(test::read_file(tmp.path() / "victim"), "keep");
}

// The program's folder is taken as given, also when the user made it a link to a folder of
// theirs (~/.cache/Brindlewick to a larger disk): what the program put there through the link is
// wiped with it, the user's files and their folder stay, and the link goes.
TEST(FileChange, AWipeThroughTheUsersLinkAtTheFolderTakesWhatTheProgramPutThere) {
  test::TempDir tmp;
  const fs::path theirs = tmp.path() / "disk" / "bw-cache";
  fs::create_directories(theirs / "shader-cache");
  test::write_file(theirs / "shader-cache" / "a.spv", "ours");
  test::write_file(theirs / "notes.txt", "the user's");
  fs::create_directories(tmp.path() / "cache");
  fs::create_symlink(theirs, tmp.path() / "cache" / "Brindlewick");
  const auto proof_for = [](const fs::path& below) -> std::optional<OwnProof> {
    if (below != fs::path("shader-cache") / "a.spv") return std::nullopt;
    return OwnProof::by_content([](std::string_view c) { return c == "ours"; });
  };
  (void)wipe_own_tree({tmp.path() / "cache", "Brindlewick"}, proof_for);
  EXPECT_FALSE(fs::exists(theirs / "shader-cache"));
  EXPECT_EQ(test::read_file(theirs / "notes.txt"), "the user's");
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path() / "cache" / "Brindlewick")));

  // Emptied, the user's folder stays: they made it.
  fs::remove(theirs / "notes.txt");
  fs::create_directories(theirs / "shader-cache");
  test::write_file(theirs / "shader-cache" / "a.spv", "ours");
  fs::create_symlink(theirs, tmp.path() / "cache" / "Brindlewick");
  EXPECT_TRUE(wipe_own_tree({tmp.path() / "cache", "Brindlewick"}, proof_for).ok());
  EXPECT_TRUE(fs::is_directory(theirs));
  EXPECT_TRUE(fs::is_empty(theirs));
}

// The record of set-asides lies beside the file a dotfile link names, among the user's files: a
// file of theirs of that name is never replaced by it.
TEST(FileChange, AFileOfTheUsersAtTheSetAsideRecordsNameStays) {
  test::TempDir tmp;
  const fs::path dir = tmp.path();
  test::write_file(dir / ".set-asides", "my own list\n");
  struct stat before {};
  ASSERT_EQ(::stat((dir / ".set-asides").c_str(), &before), 0);
  const std::string content = "damaged settings";
  const auto aside = set_file_aside({dir, "settings.json"}, &content, system_clock::now());
  ASSERT_TRUE(aside.ok()) << aside.error();
  EXPECT_EQ(test::read_file(*aside), content);
  struct stat after {};
  ASSERT_EQ(::stat((dir / ".set-asides").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(test::read_file(dir / ".set-asides"), "my own list\n");
}

// A file too large to hold at one of the program's names, there itself or behind the user's
// dotfile link, is set aside by a rename and never read: its digest is not taken, so it is not
// noted, and neither a later set-aside nor a wipe of the folder removes it. A set-aside within
// the limit is noted as before, so the wipe takes it.
TEST(FileChange, AHugeFileIsSetAsideUnreadAndKeptAsTheUsers) {
  test::TempDir tmp;
  const fs::path data = tmp.path() / "data";
  const fs::path mine = tmp.path() / "mine";
  fs::create_directories(data);
  fs::create_directories(mine);
  ASSERT_TRUE(test::make_large_file(data / "theater-stats.json", test::HUNDRED_GB));
  ASSERT_TRUE(test::make_large_file(mine / "big.bin", test::HUNDRED_GB));
  fs::create_symlink(mine / "big.bin", data / "history.jsonl");
  for (const auto& [name, beside] : {std::pair{"theater-stats.json", "theater-stats.json"},
                                     std::pair{"history.jsonl", "big.bin"}}) {
    SCOPED_TRACE(name);
    Result<fs::path> aside = Err("not set aside");
    try {
      aside = set_file_aside({data, name}, nullptr, system_clock::now());
    } catch (const std::exception& e) {
      FAIL() << "the set-aside read the file: " << e.what();
    }
    ASSERT_TRUE(aside.ok()) << aside.error();
    EXPECT_TRUE(aside->filename().string().starts_with(std::string(beside) + ".20")) << *aside;
    EXPECT_TRUE(test::still_planted(test::Hostile::Huge, *aside, {})) << *aside;
  }
  EXPECT_TRUE(fs::is_symlink(data / "history.jsonl"));
  const std::string small = "damaged";
  const auto noted = set_file_aside({data, "theater-stats.json"}, &small,
                                    system_clock::now() + std::chrono::hours(1));
  ASSERT_TRUE(noted.ok()) << noted.error();
  const std::vector<fs::path> huge = test::set_asides(data, "theater-stats.json");
  ASSERT_EQ(huge.size(), 2u);
  const auto nothing_else = [](const fs::path&) { return std::optional<OwnProof>(); };
  EXPECT_FALSE(wipe_own_tree({tmp.path(), "data"}, nothing_else).ok()) << "the huge one stays";
  EXPECT_FALSE(fs::exists(*noted)) << "noted, hence the program's";
  EXPECT_EQ(test::set_asides(data, "theater-stats.json").size(), 1u);
  EXPECT_EQ(test::set_asides(mine, "big.bin").size(), 1u);
}

}  // namespace
}  // namespace bw
