// What "ours" means for one of the program's files is said once, in its row of the registry
// (settings/program_file.h, listed in src/shell/program_files.cpp): the sources are read, and a
// proof of a program file made anywhere else, or a row the registry does not list, fails.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_change.h"
#include "persistence_support.h"
#include "settings/program_file.h"
#include "shell/program_files.h"
#include "shell/startup.h"
#include "support/source_files.h"

namespace bw {
namespace {

namespace fs = std::filesystem;

// The files that make proofs from a reader: the file module, the row type, and the write queue's
// translation of a row's format.
const std::set<std::string> PROOF_MAKERS = {
    test::FILE_CHANGE_FOLDER,    "base/file_change.h",       "settings/program_file.cpp",
    "settings/program_file.h",   "settings/write_queue.cpp", "settings/write_queue.h"};

// Proofs by content of files outside the program's folders (the install's files, its record and
// entries, the uninstaller's own copy, records of unfinished writes): they belong to the
// installer's own tables and are judged there.
const std::set<std::string> INSTALL_SIDE = {"base/unseen_file.cpp", "settings/autostart.cpp",
                                            "settings/install_files.cpp",
                                            "settings/install_record.cpp", "setup/uninstall.cpp"};

const char* const REGISTRY = "shell/program_files.cpp";

std::string text_of(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each complaint about the sources under `root`: where a proof of a program file is made outside
// its row, and the rows the registry does not list.
std::vector<std::string> complaints(const fs::path& root) {
  static const std::regex BY_FORMAT(R"(OwnProof::by_format\s*\()");
  static const std::regex BY_CONTENT(R"(OwnProof::by_content\s*\()");
  static const std::regex FORMAT_MADE(R"(\bOwnFormat\s*(\w+\s*)?[({]\s*[^)}\s])");
  static const std::regex ROW(R"(constexpr\s+ProgramFile\s+([A-Z_]+)\s*\{)");
  std::vector<std::string> out;
  const std::string registry = text_of(root / REGISTRY);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    const std::string file = fs::relative(entry.path(), root).generic_string();
    const std::string text = text_of(entry.path());
    if (!test::is_listed(PROOF_MAKERS, file)) {
      if (std::regex_search(text, BY_FORMAT)) out.push_back(file + ": OwnProof::by_format");
      if (std::regex_search(text, FORMAT_MADE)) out.push_back(file + ": OwnFormat made");
      if (!INSTALL_SIDE.contains(file) && std::regex_search(text, BY_CONTENT)) {
        out.push_back(file + ": OwnProof::by_content");
      }
    }
    for (std::sregex_iterator it(text.begin(), text.end(), ROW), end; it != end; ++it) {
      const std::string name = (*it)[1];
      if (!std::regex_search(registry, std::regex("&" + name + "\\b"))) {
        out.push_back(file + ": row " + name + " is not in the registry");
      }
    }
  }
  return out;
}

TEST(ProgramFiles, NoProofOfAProgramFileIsMadeOutsideItsRow) {
  const std::vector<std::string> found = complaints(fs::path(BW_SOURCE_DIR) / "src");
  std::string text;
  for (const std::string& line : found) text += line + "\n";
  EXPECT_EQ(text, "");
}

// The check sees each form planted in a copy of the sources.
TEST(ProgramFiles, AStrayProofOrAnUnlistedRowIsNamed) {
  const fs::path src = fs::path(BW_SOURCE_DIR) / "src";
  struct Case {
    const char* file;
    const char* text;
    const char* complaint;
  };
  const Case cases[] = {
      {"render/stray.cpp", "auto p = OwnProof::by_format(reads, 10);",
       "render/stray.cpp: OwnProof::by_format"},
      {"sync/stray.cpp", "OwnFormat format{reads_as_ours, 64, {}};",
       "sync/stray.cpp: OwnFormat made"},
      {"render/stray.cpp", "return OwnFormat(reads, 1);", "render/stray.cpp: OwnFormat made"},
      {"ui/stray.cpp", "const OwnProof icon = OwnProof::by_content([](auto b) { return true; });",
       "ui/stray.cpp: OwnProof::by_content"},
      {"history/stray.cpp", "constexpr ProgramFile STRAY_ROW{.folder = ProgramFolder::Data};",
       "history/stray.cpp: row STRAY_ROW is not in the registry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test::TempDir dir;
    const fs::path copy = dir.path() / "src";
    fs::copy(src, copy, fs::copy_options::recursive);
    std::ofstream(copy / c.file) << c.text << "\n";
    const std::vector<std::string> found = complaints(copy);
    EXPECT_EQ(found, std::vector<std::string>{c.complaint});
  }
}

// Every row says what a start does with a stranger at its name, whether the start cleans beside
// it and whether the wipe takes it: a row that leaves one out does not compile, where it would
// read as the type's first value by accident.
template <typename Row>
constexpr bool row_says_all = requires {
  Row{.folder = ProgramFolder::Data, .place = "x", .reads_as_ours = nullptr, .limit = 0,
      .writer = "w", .cleaned_at_start = true, .wiped = true, .at_start = AtStart::Left};
};
template <typename Row>
constexpr bool row_without_at_start = requires {
  Row{.folder = ProgramFolder::Data, .place = "x", .reads_as_ours = nullptr, .limit = 0,
      .writer = "w", .cleaned_at_start = true, .wiped = true};
};
template <typename Row>
constexpr bool row_without_wiped = requires {
  Row{.folder = ProgramFolder::Data, .place = "x", .reads_as_ours = nullptr, .limit = 0,
      .writer = "w", .cleaned_at_start = true, .at_start = AtStart::Left};
};
template <typename Row>
constexpr bool row_without_cleaned = requires {
  Row{.folder = ProgramFolder::Data, .place = "x", .reads_as_ours = nullptr, .limit = 0,
      .writer = "w", .wiped = true, .at_start = AtStart::Left};
};
static_assert(row_says_all<ProgramFile>);
static_assert(!row_without_at_start<ProgramFile>, "a row could leave at_start unsaid");
static_assert(!row_without_wiped<ProgramFile>, "a row could leave wiped unsaid");
static_assert(!row_without_cleaned<ProgramFile>, "a row could leave cleaned_at_start unsaid");

// The start's clean-up takes the leftovers of killed writes wherever a row it cleans lies, and
// beside the file a user's dotfile link names: a whole write of a process that is gone, under the
// temporary name that carries its digest.
TEST(ProgramFiles, TheStartCleansWhereEveryRowItCleansIsWritten) {
  test::TempDir dir;
  const fs::path data = dir.path() / "data", cache = dir.path() / "cache";
  const fs::path dotfiles = dir.path() / "dotfiles";
  for (const fs::path& p : {data, cache / "tray", cache / "shader-cache", dotfiles}) {
    fs::create_directories(p);
  }
  fs::create_symlink(dotfiles / "bw-settings.json", data / "settings.json");
  std::vector<fs::path> leftovers;
  for (const fs::path& folder : {data, cache, cache / "tray", cache / "shader-cache", dotfiles}) {
    const std::string bytes = "a whole write";
    const fs::path left = folder / temp_file_name("x.json", 7, bytes);
    test::write_file(left, bytes);
    leftovers.push_back(left);
  }
  const auto gone = [](pid_t) { return false; };
  for (const InFolder& place : start_cleanup_folders(data, cache)) {
    (void)remove_stale_temp_files(place, gone);
  }
  for (const fs::path& left : leftovers) EXPECT_FALSE(fs::exists(left)) << left;
}

}  // namespace
}  // namespace bw
