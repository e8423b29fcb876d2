// Every change of a file or folder goes through src/base/file_change: this reads src/ and names
// each call elsewhere that creates, writes, renames, links or deletes one (by the C library, the
// system calls, std::filesystem, the streams or the libraries the program links), with its file
// and line. What changes no file stays where it is: pipes, eventfd, memfd, sockets, shared
// memory, descriptors written or truncated (they come from the module or from one of those), and
// reads of /proc and /dev. built_objects_test.cpp reads what the compiler made of the same
// sources, which no spelling goes around; this one names the line.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/source_files.h"

namespace bw {
namespace {

namespace fs = std::filesystem;

// The module itself, relative to src/.
const std::set<std::string>& MODULE = test::FILE_CHANGE_MODULE;
// The reading module opens with flags its callers choose; it refuses any but reading ones itself,
// and what it writes down is still read here.
const std::set<std::string> READER = {"base/file_read.cpp"};

// Calls that change a file whatever their arguments.
const std::set<std::string> CHANGING_CALLS = {
    "unlink",
    "unlinkat",
    "rename",
    "renameat",
    "renameat2",
    "rmdir",
    "mkdir",
    "mkdirat",
    "link",
    "linkat",
    "symlink",
    "symlinkat",
    "creat",
    "creat64",
    "truncate",
    "truncate64",
    "mkfifo",
    "mkfifoat",
    "mknod",
    "mknodat",
    "mkstemp",
    "mkostemp",
    "mkstemps",
    "mkostemps",
    "mkdtemp",
    "tmpfile",
    "tmpnam",
    "chmod",
    "fchmodat",
    "chown",
    "lchown",
    "fchownat",
    "utime",
    "utimes",
    "utimensat",
    "futimesat",
    "lutimes",
    "openat2",
    "remove_all",
    // Libraries that write a file by its name.
    "cairo_surface_write_to_png",
    "g_file_set_contents",
    "g_file_set_contents_full",
    "g_mkdir",
    "g_mkdir_with_parents",
    "g_unlink",
    "g_rename",
    "g_remove",
    "g_rmdir",
    "g_creat",
    "g_mkstemp",
    "g_mkdtemp",
    "g_file_replace",
    "g_file_replace_contents",
    "g_file_create",
    "g_file_delete",
    "g_file_trash",
    "g_file_make_directory",
    "g_file_make_directory_with_parents",
    "g_file_move",
    "g_file_copy",
    "g_key_file_save_to_file",
    "gdk_pixbuf_save",
    "gdk_pixbuf_savev",
    "avio_open",
    "avio_open2",
    "png_image_write_to_file",
    "xmlSaveFile",
};

// std::filesystem's changes, called through its namespace (whatever alias names it).
const std::set<std::string> FILESYSTEM_CHANGES = {
    "remove",
    "remove_all",
    "rename",
    "copy",
    "copy_file",
    "copy_symlink",
    "create_directory",
    "create_directories",
    "create_directory_symlink",
    "create_symlink",
    "create_hard_link",
    "resize_file",
    "permissions",
    "last_write_time",
};

// Words that name a writing stream or a file-making flag wherever they stand.
const std::set<std::string> CHANGING_WORDS = {"ofstream",      "fstream", "basic_ofstream",
                                              "basic_fstream", "filebuf", "basic_filebuf",
                                              "O_TMPFILE"};

const std::set<std::string> WRITING_FLAGS = {"O_WRONLY", "O_RDWR",   "O_CREAT",
                                             "O_TRUNC",  "O_APPEND", "O_TMPFILE"};

// The system calls by number that change a file.
const std::regex CHANGING_SYSCALL(
    R"(\bSYS_(unlink|unlinkat|rename|renameat|renameat2|rmdir|mkdir|mkdirat|link|linkat|symlink|)"
    R"(symlinkat|creat|truncate|open|openat|openat2|mknod|mknodat|chmod|fchmodat|chown|lchown|)"
    R"(fchownat|utime|utimes|utimensat)\b)");

struct Finding {
  size_t line;
  std::string text;
};

// The source with comments and the insides of string and character literals turned to spaces
// (line breaks kept), so a word in either is never taken for a call.
std::string code_only(const std::string& s) {
  std::string out = s;
  size_t i = 0;
  const auto blank = [&](size_t from, size_t to) {
    for (size_t k = from; k < to && k < out.size(); ++k) {
      if (out[k] != '\n') out[k] = ' ';
    }
  };
  while (i < s.size()) {
    if (s.compare(i, 2, "//") == 0) {
      const size_t end = s.find('\n', i);
      blank(i, end == std::string::npos ? s.size() : end);
      i = end == std::string::npos ? s.size() : end;
    } else if (s.compare(i, 2, "/*") == 0) {
      const size_t end = s.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? s.size() : end + 2;
      blank(i, stop);
      i = stop;
    } else if (s[i] == 'R' && i + 1 < s.size() && s[i + 1] == '"' &&
               (i == 0 || !(std::isalnum(uint8_t(s[i - 1])) || s[i - 1] == '_'))) {
      const size_t open = s.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string close = ")" + s.substr(i + 2, open - i - 2) + "\"";
      const size_t end = s.find(close, open);
      const size_t stop = end == std::string::npos ? s.size() : end;
      blank(open + 1, stop);
      i = stop + close.size();
    } else if (s[i] == '"' || s[i] == '\'') {
      const char quote = s[i];
      size_t k = i + 1;
      while (k < s.size() && s[k] != quote && s[k] != '\n') k += s[k] == '\\' ? 2 : 1;
      blank(i + 1, k);
      i = k + 1;
    } else {
      ++i;
    }
  }
  return out;
}

// The top-level arguments of the call whose "(" is at `open` in `code`, as spans; none when the
// parenthesis does not close.
std::optional<std::vector<std::pair<size_t, size_t>>> arguments(const std::string& code,
                                                                size_t open) {
  std::vector<std::pair<size_t, size_t>> args;
  int depth = 0;
  size_t start = open + 1;
  for (size_t i = open; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') {
      if (--depth == 0) {
        if (code.find_first_not_of(" \t\n", start) < i) args.emplace_back(start, i);
        return args;
      }
    }
    if (c == ',' && depth == 1) {
      args.emplace_back(start, i);
      start = i + 1;
    }
  }
  return std::nullopt;
}

std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\n");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t\n");
  return s.substr(a, b - a + 1);
}

// What the flags expression `expr` comes to: its words, with each identifier that is not an
// O_ constant replaced by what it is set to in the same file (`name = ...;` or `name{...}`).
// Unreadable when an identifier is set nowhere there.
struct Flags {
  std::set<std::string> constants;
  bool unreadable = false;
  bool declaration = false;  // "int flags": a function declared, not called
  bool not_flags = false;    // true, false or a character: another function's arguments
};

Flags read_flags(const std::string& expr, const std::string& code, int depth = 0) {
  Flags out;
  const std::string e = trimmed(expr);
  if (e == "true" || e == "false" || (e.size() >= 2 && e.front() == '\'')) {
    out.not_flags = true;
    return out;
  }
  static const std::regex TWO_WORDS(R"(^[A-Za-z_][\w:<>*&\s]*\s[*&]*[A-Za-z_]\w*(\s*=.*)?$)");
  static const std::regex WORD(R"([A-Za-z_]\w*)");
  // The condition of "c ? a : b" chooses between flags; it is none itself.
  static const std::regex CONDITION(R"([A-Za-z_][\w:.]*(\s*[=!]=\s*[\w:.]+)?\s*\?)");
  static const std::regex NUMBER(R"(^0[xX]?[0-9a-fA-F]*$|^[1-9][0-9]*$)");
  if (std::regex_match(e, TWO_WORDS) && e.find('|') == std::string::npos &&
      e.find('?') == std::string::npos) {
    out.declaration = true;
    return out;
  }
  if (std::regex_match(e, NUMBER)) {
    if (std::stoll(e, nullptr, 0) != 0) out.constants.insert("O_WRONLY");
    return out;
  }
  const std::string choices = std::regex_replace(e, CONDITION, "?");
  for (std::sregex_iterator it(choices.begin(), choices.end(), WORD), end; it != end; ++it) {
    const std::string w = it->str();
    if (w.starts_with("O_")) {
      out.constants.insert(w);
      continue;
    }
    if (depth > 4) {
      out.unreadable = true;
      continue;
    }
    // The identifier's value in this file: its initialiser or an assignment.
    const std::regex set_to("\\b" + w + R"(\s*(?:=|\{)([^;{}]*)[;}])");
    std::smatch m;
    std::string::const_iterator from = code.cbegin();
    bool found = false;
    while (std::regex_search(from, code.cend(), m, set_to)) {
      if (m[1].str().find("==") == std::string::npos) {
        const Flags inner = read_flags(m[1].str(), code, depth + 1);
        out.constants.insert(inner.constants.begin(), inner.constants.end());
        out.unreadable = out.unreadable || inner.unreadable;
        found = true;
      }
      from = m[0].second;
    }
    // A name that is never set here is a parameter or a member: its value cannot be read.
    if (!found) out.unreadable = true;
  }
  return out;
}

bool is_literal_in(const std::string& original, std::pair<size_t, size_t> arg,
                   std::string_view prefix) {
  const std::string text = trimmed(original.substr(arg.first, arg.second - arg.first));
  return text.size() >= prefix.size() + 1 && text.front() == '"' &&
         std::string_view(text).substr(1).starts_with(prefix);
}

// Whether the name starting at `at` is declared there: a type stands before it (a word that is no
// keyword, or the end of a template, a pointer or a reference), as a call never has.
bool declared_here(const std::string& code, size_t at) {
  size_t i = at;
  while (i > 0 && std::isspace(uint8_t(code[i - 1]))) --i;
  while (i > 0 && (code[i - 1] == '*' || code[i - 1] == '&')) {
    --i;
    while (i > 0 && std::isspace(uint8_t(code[i - 1]))) --i;
  }
  if (i == 0) return false;
  if (code[i - 1] == '>') return i < 2 || code[i - 2] != '-';
  size_t start = i;
  while (start > 0 && (std::isalnum(uint8_t(code[start - 1])) || code[start - 1] == '_')) --start;
  if (start == i) return false;
  static const std::set<std::string> KEYWORDS = {
      "return", "else",   "throw",    "case",   "co_return", "co_yield", "co_await", "new",
      "delete", "sizeof", "decltype", "typeid", "and",       "or",       "not",      "do"};
  return !KEYWORDS.contains(code.substr(start, i - start));
}

// The file-changing calls in one source file, each with its line.
std::vector<Finding> file_changes_in(const std::string& original) {
  const std::string code = code_only(original);
  std::vector<Finding> out;
  const auto line_of = [&](size_t at) {
    return size_t(std::count(code.begin(), code.begin() + std::ptrdiff_t(at), '\n')) + 1;
  };
  const auto add = [&](size_t at, std::string text) {
    out.push_back({line_of(at), std::move(text)});
  };

  // Names this file gives std::filesystem.
  std::set<std::string> fs_names = {"std::filesystem::", "filesystem::"};
  static const std::regex ALIAS(R"(namespace\s+(\w+)\s*=\s*std::filesystem\s*;)");
  for (std::sregex_iterator it(code.begin(), code.end(), ALIAS), end; it != end; ++it) {
    fs_names.insert((*it)[1].str() + "::");
  }

  // A scope is written without spaces ("std::filesystem::"), so "return ::unlink(" is no scope.
  static const std::regex CALL(R"(((?:[A-Za-z_]\w*::)*)(::)?\b([A-Za-z_]\w*)\s*\()");
  // A function the file declares or defines itself ("void remove_all(...)", "static WriteJob
  // remove(...)"): its unqualified calls are to it, not to the library's of that name.
  std::set<std::string> own_functions;
  for (std::sregex_iterator it(code.begin(), code.end(), CALL), end; it != end; ++it) {
    if ((*it)[1].length() == 0 && (*it)[2].length() == 0 &&
        declared_here(code, size_t(it->position(0)))) {
      own_functions.insert((*it)[3].str());
    }
  }
  for (std::sregex_iterator it(code.begin(), code.end(), CALL), end; it != end; ++it) {
    const std::smatch& m = *it;
    const size_t at = size_t(m.position(0));
    const std::string name = m[3].str();
    std::string scope = m[1].str();
    scope.erase(std::remove_if(scope.begin(), scope.end(), ::isspace), scope.end());
    // A member's call: x.open(...), p->remove(...).
    size_t before = at;
    while (before > 0 && std::isspace(uint8_t(code[before - 1]))) --before;
    const bool member =
        before > 0 && (code[before - 1] == '.' ||
                       (before > 1 && code[before - 1] == '>' && code[before - 2] == '-'));
    if (member) continue;
    const bool in_filesystem = fs_names.contains(scope);
    const bool plain = scope.empty() || scope == "std::";
    const size_t open = size_t(m.position(0) + m.length(0)) - 1;
    const auto args = arguments(code, open);
    const size_t count = args ? args->size() : 0;
    const auto arg = [&](size_t i) {
      return code.substr((*args)[i].first, (*args)[i].second - (*args)[i].first);
    };

    if (in_filesystem && FILESYSTEM_CHANGES.contains(name)) {
      // last_write_time(p) and last_write_time(p, ec) read the time, and their value is used;
      // last_write_time(p, t[, ec]), whose value is nothing, sets it.
      const size_t stmt = code.find_last_not_of(" \t\n", at == 0 ? 0 : at - 1);
      const bool statement = at == 0 || stmt == std::string::npos ||
                             std::string_view(";{}").find(code[stmt]) != std::string_view::npos;
      if (name != "last_write_time" || count == 3 || (count == 2 && statement)) {
        add(at, "std::filesystem::" + name);
      }
      continue;
    }
    if (!plain || (m[2].length() == 0 && own_functions.contains(name))) continue;
    if (name == "remove") {
      // std::remove(first, last, value) is the algorithm; remove(path) deletes a file.
      if (count == 1) add(at, "remove");
      continue;
    }
    if (CHANGING_CALLS.contains(name)) {
      add(at, name);
      continue;
    }
    if (name == "fopen" || name == "fopen64" || name == "freopen") {
      if (count < 2) continue;
      const std::string mode =
          trimmed(original.substr((*args)[1].first, (*args)[1].second - (*args)[1].first));
      if (mode.size() < 2 || mode.front() != '"') {
        add(at, name + " with a mode that cannot be read");
      } else if (mode.find_first_of("wa+") != std::string::npos) {
        add(at, name + " for writing");
      }
      continue;
    }
    // open(path, flags[, mode]), openat(dir, path, flags[, mode]), and the spawn's open of a
    // descriptor for the child.
    size_t path_arg = 0, flags_arg = 0;
    if (name == "open" || name == "open64") {
      path_arg = 0, flags_arg = 1;
    } else if (name == "openat" || name == "openat64") {
      path_arg = 1, flags_arg = 2;
    } else if (name == "posix_spawn_file_actions_addopen") {
      path_arg = 2, flags_arg = 3;
    } else {
      continue;
    }
    if (count <= flags_arg) continue;
    const Flags flags = read_flags(arg(flags_arg), code);
    if (flags.declaration || flags.not_flags) continue;
    // A device (/dev/null for a child's output) is no file of anyone's.
    if (is_literal_in(original, (*args)[path_arg], "/dev/") ||
        is_literal_in(original, (*args)[path_arg], "/proc/")) {
      continue;
    }
    for (const std::string& f : flags.constants) {
      if (WRITING_FLAGS.contains(f)) {
        add(at, name + " with " + f);
        break;
      }
    }
    if (flags.unreadable) add(at, name + " with flags that cannot be read");
  }

  static const std::regex WORDS(R"(\b[A-Za-z_]\w*\b)");
  size_t line_start = 0;
  std::istringstream lines(code);
  for (std::string line; std::getline(lines, line); line_start += line.size() + 1) {
    if (trimmed(line).starts_with("#")) continue;  // #include <fstream> changes nothing
    for (std::sregex_iterator it(line.begin(), line.end(), WORDS), end; it != end; ++it) {
      if (CHANGING_WORDS.contains(it->str())) add(line_start + size_t(it->position(0)), it->str());
    }
    std::smatch m;
    if (std::regex_search(line, m, CHANGING_SYSCALL)) {
      add(line_start + size_t(m.position(0)), m.str());
    }
  }
  std::sort(out.begin(), out.end(),
            [](const Finding& a, const Finding& b) { return a.line < b.line; });
  return out;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(FileChanges, NoCodeOutsideTheModuleChangesAFile) {
  const fs::path src = fs::path(BW_SOURCE_DIR) / "src";
  size_t files = 0;
  std::string complaints;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    ++files;
    const std::string rel = fs::relative(entry.path(), src).generic_string();
    if (test::is_listed(MODULE, rel)) continue;
    for (const Finding& f : file_changes_in(read_text(entry.path()))) {
      if (READER.contains(rel) && f.text.ends_with("with flags that cannot be read")) continue;
      complaints += "src/" + rel + ":" + std::to_string(f.line) + ": " + f.text + "\n";
    }
  }
  ASSERT_GT(files, 100u) << "the sources were not found";
  EXPECT_EQ(complaints, "") << "change files through base/file_change.h";
  for (const std::string& rel : MODULE) EXPECT_TRUE(fs::exists(src / rel)) << rel;
}

// Each way a file is changed is found, with its line; what changes no file is not.
TEST(FileChanges, TellsChangesFromWhatChangesNoFile) {
  struct Case {
    const char* code;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"::unlink(p.c_str());", {"unlink"}},
      {"unlinkat(dir, name, 0);", {"unlinkat"}},
      {"std::rename(a, b);", {"rename"}},
      {"renameat2(a, b, c, d, RENAME_NOREPLACE);", {"renameat2"}},
      {"mkdir(p, 0700);\nrmdir(p);", {"mkdir", "rmdir"}},
      {"::link(a, b); symlinkat(a, d, b);", {"link", "symlinkat"}},
      {"creat(p, 0600); truncate(p, 0);", {"creat", "truncate"}},
      {"std::remove(path.c_str());", {"remove"}},
      {"namespace fs = std::filesystem;\nfs::remove(p, ec);", {"std::filesystem::remove"}},
      {"namespace sfs = std::filesystem;\nsfs::create_directories(p);",
       {"std::filesystem::create_directories"}},
      {"std::filesystem::copy_file(a, b);", {"std::filesystem::copy_file"}},
      {"std::filesystem::rename(a, b, ec);", {"std::filesystem::rename"}},
      {"std::filesystem::create_hard_link(a, b);", {"std::filesystem::create_hard_link"}},
      {"std::filesystem::last_write_time(p, t, ec);", {"std::filesystem::last_write_time"}},
      {"FILE* f = std::fopen(p, \"wbe\");", {"fopen for writing"}},
      {"FILE* f = fopen(p, \"a\");", {"fopen for writing"}},
      {"FILE* f = fopen(p, mode);", {"fopen with a mode that cannot be read"}},
      {"std::ofstream out(p);", {"ofstream"}},
      {"std::fstream io(p);", {"fstream"}},
      {"int fd = ::open(p, O_WRONLY | O_CREAT, 0600);", {"open with O_CREAT"}},
      {"int fd = openat(dir, n, O_RDWR | O_CLOEXEC);", {"openat with O_RDWR"}},
      {"const int flags = O_RDONLY | O_TRUNC;\nint fd = open(p, flags);", {"open with O_TRUNC"}},
      {"int fd = open(p, how);", {"open with flags that cannot be read"}},
      {"int fd = open(p, 1);", {"open with O_WRONLY"}},
      {"int fd = openat(d, \".\", O_TMPFILE | O_WRONLY);", {"openat with O_TMPFILE", "O_TMPFILE"}},
      {"syscall(SYS_openat2, d, p, &how, sizeof how);", {"SYS_openat2"}},
      {"cairo_surface_write_to_png(s, \"x.png\");", {"cairo_surface_write_to_png"}},
      {"posix_spawn_file_actions_addopen(&a, 1, path, O_WRONLY | O_APPEND, 0);",
       {"posix_spawn_file_actions_addopen with O_APPEND"}},
      // What changes no file.
      {"int fd = ::open(p, O_RDONLY | O_CLOEXEC);", {}},
      {"const int flags = O_RDONLY | O_NONBLOCK | (f ? 0 : O_NOFOLLOW);\nfd = open(p, flags);", {}},
      {"int fd = open(\"/proc/self/task\", O_RDONLY | O_DIRECTORY);", {}},
      {"posix_spawn_file_actions_addopen(&a, 1, \"/dev/null\", O_WRONLY, 0);", {}},
      {"FILE* f = fopen(p, \"rbe\");", {}},
      {"v.erase(std::remove(v.begin(), v.end(), x), v.end());", {}},
      {"auto c = X11Connection::open(display); lib = SystemLibrary::open(name);", {}},
      {"writer.open('{', true); void open(char c, bool object);", {}},
      {"static Result<Conn> open(const char* display = nullptr);", {}},
      {"queue.remove(path); table->rename(a, b); links.link(x);", {}},
      {"int m = memfd_create(n, MFD_CLOEXEC); ftruncate(m, size); pipe2(fds, 0);", {}},
      {"int e = eventfd(0, EFD_CLOEXEC); int s = socket(AF_UNIX, SOCK_STREAM, 0);", {}},
      {"std::ifstream in(p);\n#include <fstream>", {}},
      {"// unlink(p) and std::ofstream are only named here\nlog(\"rename(a, b)\");", {}},
      {"auto t = R\"(mkdir(x) O_WRONLY)\";", {}},
      {"const auto when = std::filesystem::last_write_time(p, ec);", {}},
      {"std::filesystem::last_write_time(p, when);", {"std::filesystem::last_write_time"}},
      {"std::copy(a.begin(), a.end(), out);", {}},
      {"void remove_all(std::vector<int>& v, int k);\nremove_all(list, keys);", {}},
      {"static WriteJob remove(std::filesystem::path path);", {}},
      {"void remove_all(Files& f) { std::filesystem::remove_all(f.root); }",
       {"std::filesystem::remove_all"}},
      {"return unlink(p);", {"unlink"}},
      {"const int flags = O_RDWR | O_CREAT;\nreturn ::open(p, flags, 0600);",
       {"open with O_CREAT"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> found;
    for (const Finding& f : file_changes_in(c.code)) found.push_back(f.text);
    EXPECT_EQ(found, c.found) << c.code;
  }
  const std::vector<Finding> lines = file_changes_in("int a;\n// unlink\nint b;\n::unlink(p);\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].line, 4u);
}

}  // namespace
}  // namespace bw
