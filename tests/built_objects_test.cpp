// What was built, not what was typed: every object compiled from src/ is read (its ELF symbol
// table, its data and, where it makes system calls, its code), and an object outside the module
// permitted for it must not reference a function that creates, writes, renames, links, deletes or
// changes the attributes of a file, open a file by its name, make a system call that does, start
// a program, or carry the name of such a function for a lookup by name (a table of functions a
// library is asked for). Whatever the source's spelling (an alias, a macro, a using-declaration,
// a call found by its argument's namespace, a file of any extension included), the compiler
// resolved it to one of these names. The text reader of file_changes_test.cpp stays beside this
// one: it gives lines. The reading module may open by a name, for reading only: its code is read
// for the flags of each open it makes, which must be a constant there with no writing flag.
//
// What a library's function does is known by the C library's names and, for every function the
// program's linked and loaded libraries export, by a rule on the words of its name
// (library_kind): a library linked anew brings its writers with it. A program started is named
// where it is started (base/process.h) and must be the program's own; a transfer's options are
// set through base/curl_api.h, which does not compile an option that has curl write a file.
//
// Reading a file's bytes (read, pread, fread, the reading streams, GLib's whole-file loads) goes
// through the reading module, which never reads more than its caller's cap: a huge file at one
// of the program's names is refused there, not read into memory. The few objects permitted to
// read a descriptor themselves read a counter or a line into a buffer of a fixed size.
//
// Writing to a descriptor (write, pwrite, ftruncate, fallocate) is no change of a file by itself:
// it needs a descriptor opened for writing, and only the file-change module opens a file so, or
// one made in memory (memfd) or a pipe or socket. What works on a descriptor opened for reading
// (fchmod, fchown, futimens, fsetxattr, an ioctl setting its flags) is a change and is named.

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "persistence_support.h"
#include "settings/install_files.h"
#include "support/subprocess.h"

namespace bw::built_objects {
namespace {

namespace fs = std::filesystem;

// What a referenced function does, and where (relative to src/) it may be referenced.
struct Kind {
  const char* what;
  std::set<std::string> permitted;
};

const Kind CHANGES{"changes a file", {"base/file_change.cpp"}};
const Kind OPENS{"opens a file by its name", {"base/file_change.cpp"}};
// The reading module opens by a name too, but only through open or openat with flags its own
// code fixes, for reading: its code is read for each open's flags.
const Kind OPENS_TO_READ{"opens a file by its name, for reading only",
                         {"base/file_change.cpp", "base/file_read.cpp"}};
// The flags an open of the reading module may carry.
constexpr long READING_FLAGS =
    O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_DIRECTORY | O_NOCTTY;
// Each of the others reads a fixed few bytes: an event's or a timer's count (an eventfd, a
// timerfd), a thread's name into a buffer of sixteen, in a signal handler too.
const Kind READS{"reads a file's bytes",
                 {"base/file_read.cpp", "base/thread_priority.cpp", "overlay/auto_reset_event.cpp",
                  "x11/x11_frame_pacer.cpp"}};
const Kind STARTS{"starts a program", {"base/process.cpp"}};
// Each program it starts is named where it is started (base/process.h), and is its own.
const char* const STARTS_OTHER = "starts a program that is not the program's own";
// An address goes to the desktop's handler for it from one place.
const Kind HANDS_ADDRESS{"starts the desktop's program for an address",
                         {"base/process.cpp", "gtk/open_uri.cpp"}};
// The options of a transfer are set through base/curl_api.h, whose permitted ones write no file.
const Kind SETS_TRANSFER_OPTION{"sets an option of a transfer", {"base/curl_api.cpp"}};
const Kind LOOKS_UP{"looks a function up by a name it is given",
                    {"base/system_library.cpp", "gtk/page_module.cpp"}};
const Kind SYSTEM_CALL{"makes a system call by number", {"base/file_change.cpp"}};

// C names, as written or as the C library's 64-bit, fortified and checked spellings reduce to
// them (open64, __open_2, __open64_2 -> open).
const std::map<std::string, const Kind*>& c_names() {
  static const std::map<std::string, const Kind*> names = [] {
    std::map<std::string, const Kind*> m;
    for (const char* n :
         {"unlink", "unlinkat", "rename", "renameat", "renameat2", "remove", "rmdir", "mkdir",
          "mkdirat", "link", "linkat", "symlink", "symlinkat", "truncate", "creat", "mkfifo",
          "mkfifoat", "mknod", "mknodat", "xmknod", "xmknodat", "chmod", "lchmod", "fchmod",
          "fchmodat", "chown", "lchown", "fchown", "fchownat", "utime", "utimes", "lutimes",
          "futimes", "futimesat", "futimens", "utimensat", "setxattr", "lsetxattr", "fsetxattr",
          "removexattr", "lremovexattr", "fremovexattr", "mkstemp", "mkostemp", "mkstemps",
          "mkostemps", "mkdtemp", "tmpfile", "tmpnam", "tmpnam_r", "tempnam", "shm_open",
          "shm_unlink",
          // Sets a file's flags (FS_IOC_SETFLAGS) through a descriptor opened for reading.
          "ioctl",
          // Libraries' writers whose words do not say so (the rest are known by their words,
          // library_kind below).
          "gtk_recent_manager_add_item", "gtk_recent_manager_add_full", "avio_open",
          "avio_open2", "avpriv_io_move", "avpriv_io_delete",
          // System calls on a file system rather than a file.
          "mount", "umount", "umount2", "acct", "swapon", "swapoff", "pivot_root", "chroot"}) {
      m[n] = &CHANGES;
    }
    for (const char* n : {"open", "openat", "name_to_handle_at", "open_by_handle_at", "fopen",
                          "freopen", "fdopen", "g_open", "g_fopen", "g_freopen"}) {
      m[n] = &OPENS;
    }
    for (const char* n : {"read", "pread", "readv", "preadv", "preadv2", "fread", "fread_unlocked",
                          "fgets", "fgets_unlocked", "getline", "getdelim"}) {
      m[n] = &READS;
    }
    for (const char* n :
         {"system", "popen", "execl", "execle", "execlp", "execv", "execve", "execvp", "execvpe",
          "fexecve", "execveat", "posix_spawn", "posix_spawnp", "posix_spawn_file_actions_addopen",
          "wordexp",
          // GLib's, by a command line or an argument list.
          "g_spawn_async", "g_spawn_async_with_fds", "g_spawn_async_with_pipes",
          "g_spawn_async_with_pipes_and_fds", "g_spawn_sync", "g_spawn_command_line_async",
          "g_spawn_command_line_sync", "g_subprocess_new", "g_subprocess_newv",
          "g_subprocess_launcher_spawn", "g_subprocess_launcher_spawnv",
          "g_app_info_create_from_commandline", "g_app_info_launch", "g_app_info_launch_uris",
          "g_desktop_app_info_launch_uris_as_manager"}) {
      m[n] = &STARTS;
    }
    for (const char* n :
         {"g_app_info_launch_default_for_uri", "gtk_show_uri", "gtk_show_uri_on_window"}) {
      m[n] = &HANDS_ADDRESS;
    }
    for (const char* n : {"dlsym", "dlvsym", "g_module_symbol"}) m[n] = &LOOKS_UP;
    m["curl_easy_setopt"] = &SETS_TRANSFER_OPTION;
    m["syscall"] = &SYSTEM_CALL;
    return m;
  }();
  return names;
}

// What a C symbol does: looked up as written, then with its version, leading underscores and the
// 64-bit, fortified and checked suffixes dropped one by one (g_file_set_attribute_int64 is named
// as it is; __open64_2 is open).
const Kind* c_kind(std::string name) {
  name = name.substr(0, name.find('@'));
  name.erase(0, name.find_first_not_of('_'));
  for (;;) {
    if (const auto it = c_names().find(name); it != c_names().end()) return it->second;
    bool cut = false;
    // GIO's asynchronous forms do what the function they are named after does.
    for (std::string_view suffix : {"_chk", "_2", "64", "_nocancel", "_async"}) {
      if (!cut && name.size() > suffix.size() && name.ends_with(suffix)) {
        name.resize(name.size() - suffix.size());
        cut = true;
      }
    }
    if (!cut) return nullptr;
  }
}

// The words of a function's name: split at underscores and where a lower-case letter meets a
// capital (EGifOpenFileName), lower-cased, digits at a word's end dropped (avio_open2).
std::vector<std::string> words_of(const std::string& name) {
  std::vector<std::string> words(1);
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '_') {
      if (!words.back().empty()) words.emplace_back();
      continue;
    }
    if (std::isupper(static_cast<unsigned char>(c)) && i > 0 &&
        std::islower(static_cast<unsigned char>(name[i - 1])) && !words.back().empty()) {
      words.emplace_back();
    }
    words.back() += char(std::tolower(static_cast<unsigned char>(c)));
  }
  for (std::string& w : words) {
    while (w.size() > 1 && std::isdigit(static_cast<unsigned char>(w.back()))) w.pop_back();
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

// What a function a linked library exports does to files, by a rule on its words, `exports`
// being every function the program's libraries export:
// - a word that only a change of a file has (save, unlink, rename, trash, mkdir, chmod...);
// - a word for a file or a folder with a word that changes it (g_file_delete,
//   g_file_set_attribute_int64, webkit_download_set_destination), or "to" before it
//   (g_bookmark_file_to_file);
// - a library's own spelling of the C library's call (g_unlink, g_remove, g_open);
// - a function that also comes "_for_stream" or "_stream" takes a file's name in their place:
//   it writes there (cairo_pdf_surface_create, cairo_surface_write_to_png) or, named "from",
//   reads it (cairo_image_surface_create_from_png);
// - a word for a file with a word that reads or opens it (g_file_get_contents,
//   gdk_pixbuf_new_from_file, g_mapped_file_new, EGifOpenFileName).
// A few names the rule takes for what they are not stay in NOT_FILES.
const Kind* library_kind(const std::string& name, const std::set<std::string>& exports) {
  static const std::set<std::string> ONLY_FILES = {
      "save",  "savev",  "unlink", "rename",  "trash", "mkdir",   "rmdir",  "symlink", "chmod",
      "chown", "utime",  "mount",  "umount",  "creat", "mkstemp", "mkdtemp", "mkfifo"};
  static const std::set<std::string> FILE_WORDS = {"file",   "files",     "filename", "path",
                                                   "dir",    "directory", "folder",   "symbolic",
                                                   "destination"};
  static const std::set<std::string> CHANGING = {"delete", "remove", "move",   "copy", "replace",
                                                 "set",    "write",  "create", "append", "make",
                                                 "tmp",    "truncate"};
  static const std::set<std::string> READING = {"read",   "load", "contents", "mapped",
                                                "from",   "get"};
  // Work on a file in memory, or on a name, that the words take for a change or a read.
  // Pango's "dir" is a text's direction; the indicator's theme path is where icons are looked for.
  static const std::set<std::string> NOT_FILES = {"cairo_save", "iconv_open",
                                                  "app_indicator_set_icon_theme_path"};
  static const std::vector<std::string> NOT_FILE_PREFIXES = {
      "g_key_file_", "g_file_info_", "gtk_file_chooser_", "gtk_file_filter_", "g_filename_",
      "pango_"};
  if (NOT_FILES.contains(name)) return nullptr;
  for (const std::string& prefix : NOT_FILE_PREFIXES) {
    if (name.starts_with(prefix) && !name.ends_with("_to_file") && !name.ends_with("_from_file") &&
        !name.ends_with("_from_dirs") && !name.ends_with("_from_data_dirs")) {
      return nullptr;
    }
  }
  const std::vector<std::string> words = words_of(name);
  // Saved or written into memory or a function of the caller's (gdk_pixbuf_save_to_buffer).
  static const std::set<std::string> MEMORY = {"buffer", "callback", "stream", "bytes", "data"};
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "to" && MEMORY.contains(words[i + 1])) return nullptr;
  }
  const auto has = [&](const std::set<std::string>& set) {
    return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return set.contains(w); });
  };
  if (has(ONLY_FILES)) return &CHANGES;
  if (const size_t cut = name.find('_'); cut != std::string::npos && cut + 1 < name.size()) {
    if (const auto it = c_names().find(name.substr(cut + 1)); it != c_names().end() &&
        (it->second == &CHANGES || it->second == &OPENS || it->second == &READS)) {
      return it->second;
    }
  }
  const bool file = has(FILE_WORDS);
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "to" && FILE_WORDS.contains(words[i + 1])) return &CHANGES;
  }
  if (file && has(CHANGING)) return &CHANGES;
  if (exports.contains(name + "_for_stream") || exports.contains(name + "_stream")) {
    return std::find(words.begin(), words.end(), "from") != words.end() ? &READS : &CHANGES;
  }
  if (file && std::find(words.begin(), words.end(), "open") != words.end()) return &OPENS;
  // "get" reads with "contents" only (g_file_get_path reads nothing).
  const bool reads =
      std::any_of(words.begin(), words.end(), [](const std::string& w) {
        return READING.contains(w) && w != "get" && w != "contents";
      }) ||
      (std::find(words.begin(), words.end(), "contents") != words.end());
  if (file && reads) return &READS;
  return nullptr;
}

std::string demangled(const std::string& name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !text) return name;
  std::string out = text;
  std::free(text);
  return out;
}

// What a C++ symbol does, by its demangled name.
const Kind* cpp_kind(const std::string& name) {
  static const std::regex FILESYSTEM_CHANGE(
      R"(^std::(experimental::)?filesystem::(v1::)?(__cxx11::)?)"
      R"((remove|remove_all|rename|copy|copy_file|copy_symlink|create_directory|)"
      R"(create_directories|create_directory_symlink|create_symlink|create_hard_link|resize_file|)"
      R"(permissions|last_write_time)\((.*)\)$)");
  static const std::regex STREAM_OPEN(
      R"(std::(__cxx11::)?basic_(o?fstream)<|std::basic_filebuf<.*>::open\(|)"
      R"(std::__basic_file<.*>::(sys_)?open\(|__gnu_cxx::stdio_(sync_)?filebuf<)");
  std::smatch m;
  if (std::regex_match(name, m, FILESYSTEM_CHANGE)) {
    // last_write_time(p) reads the time; the overloads that take one set it.
    if (m[4] == "last_write_time" && m[5].str().find("time_point") == std::string::npos) {
      return nullptr;
    }
    return &CHANGES;
  }
  static const std::regex STREAM_READ(R"(std::(__cxx11::)?basic_ifstream<)");
  if (std::regex_search(name, STREAM_OPEN)) return &OPENS;
  if (std::regex_search(name, STREAM_READ)) return &READS;
  return nullptr;
}


// System calls that change no file, which code outside the module may make by number: the
// standard library's waits make futex calls.
const std::map<long, const char*> HARMLESS_SYSTEM_CALLS = {
    {125, "capget"}, {186, "gettid"}, {202, "futex"}, {217, "getdents64"}, {436, "close_range"}};

// The name a program is started under (base/process.h): bw::Launched<NAME>::name, whose
// mangled name spells NAME a character at a time ("Lc114E" is 'r').
std::optional<std::string> launched_name(const std::string& symbol) {
  static const std::regex LAUNCHED(R"(^_ZN2bw8LaunchedIX.*E4nameE$)");
  static const std::regex CHARACTER(R"(Lc(\d+)E)");
  if (!std::regex_match(symbol, LAUNCHED)) return std::nullopt;
  std::string name;
  for (std::sregex_iterator it(symbol.begin(), symbol.end(), CHARACTER), end; it != end; ++it) {
    name += char(std::stoi((*it)[1].str()));
  }
  return name;
}

struct ElfObject {
  std::vector<std::string> undefined;
  std::vector<std::string> strings;       // runs of bytes between NULs in the data sections
  std::set<std::string> data_references;  // symbols whose address the data sections hold
  std::vector<std::string> launched;       // the names of the programs the object starts
  bool code_may_trap = false;             // the code has the bytes of a system call instruction
  std::string error;
};

ElfObject read_elf(const fs::path& path) {
  ElfObject out;
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto fail = [&](const char* why) {
    out.error = why;
    return out;
  };
  if (bytes.size() < sizeof(Elf64_Ehdr) || bytes.compare(0, SELFMAG, ELFMAG) != 0) {
    return fail("not an ELF file");
  }
  Elf64_Ehdr eh;
  std::memcpy(&eh, bytes.data(), sizeof eh);
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
      eh.e_type != ET_REL || eh.e_shentsize != sizeof(Elf64_Shdr)) {
    return fail("not a 64-bit relocatable object");
  }
  // The system call numbers and the disassembly read below are x86-64's.
  if (eh.e_machine != EM_X86_64) return fail("not an x86-64 object");
  const auto section = [&](size_t i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, bytes.data() + eh.e_shoff + i * sizeof sh, sizeof sh);
    return sh;
  };
  if (eh.e_shoff + sizeof(Elf64_Shdr) > bytes.size()) return fail("no section table");
  size_t count = eh.e_shnum;
  size_t names_index = eh.e_shstrndx;
  if (count == 0) count = section(0).sh_size;
  if (names_index == SHN_XINDEX) names_index = section(0).sh_link;
  if (eh.e_shoff + count * sizeof(Elf64_Shdr) > bytes.size()) return fail("cut short");
  std::vector<Elf64_Shdr> sections;
  for (size_t i = 0; i < count; ++i) sections.push_back(section(i));
  const auto in_file = [&](const Elf64_Shdr& sh) {
    return sh.sh_type == SHT_NOBITS || sh.sh_offset + sh.sh_size <= bytes.size();
  };
  for (const Elf64_Shdr& sh : sections) {
    if (!in_file(sh)) return fail("a section lies past the end");
  }
  const auto c_string = [&](const Elf64_Shdr& table, size_t at) {
    if (at >= table.sh_size) return std::string();
    const char* start = bytes.data() + table.sh_offset + at;
    return std::string(start, strnlen(start, table.sh_size - at));
  };
  const Elf64_Shdr& section_names = sections.at(names_index);
  std::vector<std::string> symbol_names;
  for (const Elf64_Shdr& sh : sections) {
    const std::string name = c_string(section_names, sh.sh_name);
    // Intermediate code for the link-time optimiser holds calls this reader cannot see.
    if (name.starts_with(".gnu.lto_")) return fail("compiled for link-time optimisation");
    if (sh.sh_type == SHT_SYMTAB) {
      const Elf64_Shdr& strings = sections.at(sh.sh_link);
      for (size_t at = 0; at + sizeof(Elf64_Sym) <= sh.sh_size; at += sizeof(Elf64_Sym)) {
        Elf64_Sym sym;
        std::memcpy(&sym, bytes.data() + sh.sh_offset + at, sizeof sym);
        symbol_names.push_back(c_string(strings, sym.st_name));
        if (std::optional<std::string> program = launched_name(symbol_names.back())) {
          out.launched.push_back(*program);
        }
        if (sym.st_shndx == SHN_UNDEF && sym.st_name != 0) {
          out.undefined.push_back(symbol_names.back());
        }
      }
    }
  }
  for (const Elf64_Shdr& sh : sections) {
    const std::string_view body(bytes.data() + sh.sh_offset,
                                sh.sh_type == SHT_NOBITS ? 0 : sh.sh_size);
    if (sh.sh_type == SHT_PROGBITS && (sh.sh_flags & SHF_ALLOC) != 0) {
      if ((sh.sh_flags & SHF_EXECINSTR) != 0) {
        // syscall (0f 05), sysenter (0f 34), int 0x80 (cd 80): possibly inside another
        // instruction, which the disassembly then tells.
        for (std::string_view op : {"\x0f\x05", "\x0f\x34", "\xcd\x80"}) {
          out.code_may_trap = out.code_may_trap || body.find(op) != std::string_view::npos;
        }
      } else {
        for (size_t at = 0; at < body.size();) {
          size_t end = body.find('\0', at);
          if (end == std::string_view::npos) end = body.size();
          if (end > at) out.strings.emplace_back(body.substr(at, end - at));
          at = end + 1;
        }
      }
    }
    if (sh.sh_type == SHT_RELA && sh.sh_info < sections.size() &&
        (sections[sh.sh_info].sh_flags & SHF_EXECINSTR) == 0) {
      for (size_t at = 0; at + sizeof(Elf64_Rela) <= sh.sh_size; at += sizeof(Elf64_Rela)) {
        Elf64_Rela rela;
        std::memcpy(&rela, bytes.data() + sh.sh_offset + at, sizeof rela);
        const size_t sym = ELF64_R_SYM(rela.r_info);
        if (sym < symbol_names.size() && !symbol_names[sym].empty()) {
          out.data_references.insert(symbol_names[sym]);
        }
      }
    }
  }
  return out;
}

std::string run(const std::vector<std::string>& argv, int* exit_code = nullptr) {
  test::Child child(argv, {});
  if (!child.started()) return "";
  const std::optional<test::ChildResult> result = child.wait(std::chrono::minutes(5));
  if (exit_code) *exit_code = result ? result->exit_code : -1;
  return result ? result->out + result->err : "";
}

std::string read_text(const fs::path& p);
std::vector<std::string> source_objects();

// The functions a shared library exports, from its dynamic symbol table.
void add_exported_functions(const fs::path& library, std::set<std::string>& out) {
  const int fd = ::open(library.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  void* mapped = ::fstat(fd, &st) == 0 && st.st_size > 0
                     ? ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
                     : MAP_FAILED;
  ::close(fd);
  if (mapped == MAP_FAILED) return;
  const std::string_view bytes(static_cast<const char*>(mapped), size_t(st.st_size));
  Elf64_Ehdr eh;
  if (bytes.size() >= sizeof eh && bytes.compare(0, SELFMAG, ELFMAG) == 0) {
    std::memcpy(&eh, bytes.data(), sizeof eh);
    const auto section = [&](size_t i) {
      Elf64_Shdr sh{};
      if (eh.e_shoff + (i + 1) * sizeof sh <= bytes.size()) {
        std::memcpy(&sh, bytes.data() + eh.e_shoff + i * sizeof sh, sizeof sh);
      }
      return sh;
    };
    for (size_t i = 0; eh.e_ident[EI_CLASS] == ELFCLASS64 && i < eh.e_shnum; ++i) {
      const Elf64_Shdr sh = section(i);
      if (sh.sh_type != SHT_DYNSYM || sh.sh_offset + sh.sh_size > bytes.size()) continue;
      const Elf64_Shdr names = section(sh.sh_link);
      for (size_t at = 0; at + sizeof(Elf64_Sym) <= sh.sh_size; at += sizeof(Elf64_Sym)) {
        Elf64_Sym sym;
        std::memcpy(&sym, bytes.data() + sh.sh_offset + at, sizeof sym);
        const int type = ELF64_ST_TYPE(sym.st_info);
        if (sym.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_GNU_IFUNC) ||
            sym.st_name >= names.sh_size || names.sh_offset + names.sh_size > bytes.size()) {
          continue;
        }
        const char* start = bytes.data() + names.sh_offset + sym.st_name;
        out.emplace(start, strnlen(start, names.sh_size - sym.st_name));
      }
    }
  }
  ::munmap(mapped, size_t(st.st_size));
}

// Every function exported by the libraries the program links (what ldd finds for the program
// and its page module) and by those it opens by their soname when first needed (the sonames its
// objects carry, and what they link): the names library_kind judges. A library linked anew
// brings its writers here without a line of this file changed.
const std::set<std::string>& linked_exports() {
  static const std::set<std::string> exports = [] {
    std::set<std::string> libraries;
    static const std::regex LINE(R"(^\s*(\S+ => )?(/\S+) \(0x[0-9a-f]+\)$)");
    const auto add_linked = [&](const fs::path& file) {
      libraries.insert(fs::weakly_canonical(file).string());
      std::istringstream lines(run({"/usr/bin/ldd", file.string()}));
      std::smatch m;
      for (std::string line; std::getline(lines, line);) {
        if (std::regex_match(line, m, LINE)) libraries.insert(m[2].str());
      }
    };
    for (const char* built : {"brindlewick", "brindlewick-pages.so"}) {
      add_linked(fs::path(BW_BINARY_DIR) / built);
    }
    static const std::regex SONAME(R"(^lib[A-Za-z0-9_+.-]*\.so\.[0-9.]+$)");
    std::set<std::string> sonames;
    for (const std::string& object : source_objects()) {
      for (const std::string& text : read_elf(object).strings) {
        if (std::regex_match(text, SONAME)) sonames.insert(text);
      }
    }
    for (const std::string& soname : sonames) {
      for (const char* dir : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/usr/lib"}) {
        if (fs::exists(fs::path(dir) / soname)) {
          add_linked(fs::path(dir) / soname);
          break;
        }
      }
    }
    std::set<std::string> out;
    for (const std::string& library : libraries) add_exported_functions(library, out);
    return out;
  }();
  return exports;
}

// What a C function does: by the C library's names, else, for a function a linked library
// exports, by the rule on its words.
const Kind* function_kind(const std::string& name) {
  if (const Kind* kind = c_kind(name)) return kind;
  const std::set<std::string>& exports = linked_exports();
  return exports.contains(name) ? library_kind(name, exports) : nullptr;
}

const Kind* kind_of(const std::string& symbol, std::string* shown) {
  if (symbol.starts_with("_Z")) {
    *shown = demangled(symbol);
    return cpp_kind(*shown);
  }
  *shown = symbol.substr(0, symbol.find('@'));
  return function_kind(*shown);
}

struct Finding {
  std::string what;
  std::string name;
  bool operator<(const Finding& o) const { return std::tie(what, name) < std::tie(o.what, o.name); }
  bool operator==(const Finding&) const = default;
};

// The system calls the object's code makes: by number through syscall(), and in place.
// The opens the reading module makes, by the register that carries their flags: open(path,
// flags), openat(dir, path, flags), in each spelling the C library gives them.
const std::map<std::string, std::string>& opens_by_flags_register() {
  static const std::map<std::string, std::string> opens = {
      {"open", "si"},   {"open64", "si"},   {"__open_2", "si"},   {"__open64_2", "si"},
      {"openat", "dx"}, {"openat64", "dx"}, {"__openat_2", "dx"}, {"__openat64_2", "dx"}};
  return opens;
}

struct Instruction {
  unsigned long address = 0;
  std::string op;
  std::string operands;
  std::string relocated;  // the symbol a relocation of this instruction names
};

// The value a function's code leaves in an argument register ("di", "si", "dx") for its
// instruction `at`, a call: a constant moved or zeroed there, on the straight way before the
// call, with no jump landing in between and no jump through a register in the function;
// otherwise none known.
std::optional<long> argument_before(const std::vector<Instruction>& function, size_t at,
                                    const std::string& reg) {
  static const std::map<std::string, std::string> BYTE = {{"di", "dil"}, {"si", "sil"}, {"dx", "dl"}};
  const std::string e = "e" + reg, r = "r" + reg;
  const std::regex sets(",%(" + e + "|" + r + "|" + reg + "|" + BYTE.at(reg) + ")$");
  const std::regex moved(R"(^\$0x([0-9a-f]+),%()" + e + "|" + r + ")$");
  static const std::regex TARGET(R"(^([0-9a-f]+) <)");
  std::set<unsigned long> landings;
  std::smatch m;
  for (const Instruction& i : function) {
    const bool jumps = i.op.starts_with("j") || i.op.starts_with("loop") ||
                       i.op.ends_with("jmp");  // "notrack jmp" reads as op "notrack"
    if ((jumps || i.op == "notrack") && i.operands.find('*') != std::string::npos) return {};
    if (jumps && std::regex_search(i.operands, m, TARGET)) {
      landings.insert(std::stoul(m[1].str(), nullptr, 16));
    }
  }
  for (size_t k = at; k-- > 0;) {
    const Instruction& i = function[k];
    if (landings.contains(function[k + 1].address)) return {};
    if (i.op.starts_with("call")) return {};
    if (i.op == "xor" && (i.operands == "%" + e + ",%" + e || i.operands == "%" + r + ",%" + r)) {
      return 0;
    }
    if (i.op.starts_with("mov") && std::regex_match(i.operands, m, moved)) {
      return std::stol(m[1].str(), nullptr, 16);
    }
    if (std::regex_search(i.operands, sets)) return {};
  }
  return {};
}

// The object's functions as objdump gives them, each relocation joined to its instruction.
std::vector<std::vector<Instruction>> disassembled(const std::string& listing) {
  static const std::regex FUNCTION(R"(^[0-9a-f]+ <.*>:$)");
  static const std::regex INSTRUCTION(R"(^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$)");
  static const std::regex RELOCATION(
      R"(^\s*[0-9a-f]+: R_X86_64_\w+\s+([A-Za-z_.$][A-Za-z0-9_.$@]*)([-+]0x[0-9a-f]+)?$)");
  std::vector<std::vector<Instruction>> functions;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, FUNCTION)) {
      functions.emplace_back();
    } else if (functions.empty()) {
      continue;
    } else if (line.find("R_X86_64") != std::string::npos) {
      if (std::regex_match(line, m, RELOCATION) && !functions.back().empty()) {
        functions.back().back().relocated = m[1].str();
      }
    } else if (std::regex_match(line, m, INSTRUCTION)) {
      functions.back().push_back(
          {std::stoul(m[1].str(), nullptr, 16), m[2].str(), m[3].str(), ""});
    }
  }
  return functions;
}

// The system calls the object's code makes, by number through syscall() and in place, and, for
// the reading module (`reader_opens`), the flags of each open it makes.
void read_code(const fs::path& object, bool calls_syscall, bool permitted_by_number,
               bool reader_opens, std::set<Finding>& out) {
  int code = -1;
  const std::string listing = run({BW_OBJDUMP, "-dr", "--no-show-raw-insn", object}, &code);
  if (code != 0) {
    out.insert({"could not be disassembled", object.filename()});
    return;
  }
  for (const std::vector<Instruction>& function : disassembled(listing)) {
    for (size_t at = 0; at < function.size(); ++at) {
      const Instruction& i = function[at];
      if (i.op == "syscall" || i.op == "sysenter" || (i.op == "int" && i.operands == "$0x80")) {
        out.insert({"makes a system call in place", i.op});
      }
      const std::string& name = i.relocated;
      if (name.empty()) continue;
      const bool called = i.op.starts_with("call") || i.op.starts_with("jmp");
      if (reader_opens && opens_by_flags_register().contains(name)) {
        if (!called) {
          out.insert({OPENS.what, name + "'s address taken"});
          continue;
        }
        const std::optional<long> flags =
            argument_before(function, at, opens_by_flags_register().at(name));
        if (!flags) {
          out.insert({OPENS.what, name + " with flags not fixed in the code"});
        } else if ((*flags & ~READING_FLAGS) != 0 || (*flags & O_ACCMODE) != O_RDONLY) {
          std::ostringstream text;
          text << name << " with flags 0" << std::oct << *flags << ", not for reading only";
          out.insert({OPENS.what, text.str()});
        }
      } else if (calls_syscall && !permitted_by_number && name == "syscall") {
        if (!called) {
          out.insert({SYSTEM_CALL.what, "syscall's address taken"});
          continue;
        }
        // The number is the first argument.
        const std::optional<long> number = argument_before(function, at, "di");
        if (!number) {
          out.insert({SYSTEM_CALL.what, "syscall with a number not known here"});
        } else if (!HARMLESS_SYSTEM_CALLS.contains(*number)) {
          out.insert({SYSTEM_CALL.what, "syscall " + std::to_string(*number)});
        }
      }
    }
  }
}

// What the object compiled from `sources` (relative to src/) does that it may not. An object of
// several files together may do only what each of them may.
std::vector<Finding> findings_in(const fs::path& object, const std::vector<std::string>& sources) {
  std::set<Finding> out;
  const ElfObject elf = read_elf(object);
  if (!elf.error.empty()) return {{"cannot be read", elf.error}};
  const auto permitted = [&](const Kind& kind) {
    return std::all_of(sources.begin(), sources.end(),
                       [&](const std::string& source) { return kind.permitted.contains(source); });
  };
  bool calls_syscall = false;
  bool looks_up = false;
  // The reading module's opens: permitted once its code shows each one's flags are for reading.
  const bool reader_opens = !permitted(OPENS) && permitted(OPENS_TO_READ);
  bool opens_to_read = false;
  for (const std::string& symbol : elf.undefined) {
    std::string shown;
    const Kind* kind = kind_of(symbol, &shown);
    looks_up =
        looks_up || kind == &LOOKS_UP || shown == "bw::SystemLibrary::symbol(char const*) const";
    if (kind == &SYSTEM_CALL) {
      calls_syscall = true;  // allowed when its number is one of the harmless, below
      if (elf.data_references.contains(symbol) && !permitted(SYSTEM_CALL)) {
        out.insert({SYSTEM_CALL.what, "syscall kept in a table"});
      }
      continue;
    }
    if (kind == &OPENS && reader_opens && opens_by_flags_register().contains(shown)) {
      opens_to_read = true;
      if (elf.data_references.contains(symbol)) out.insert({OPENS.what, shown + " kept in a table"});
      continue;
    }
    if (kind && !permitted(*kind)) out.insert({kind->what, shown});
  }
  // The names of a table of functions taken from a library by name. A plain word ("system",
  // "remove") is as likely the text of a setting or a command: it counts where the object asks
  // for functions by name itself; a name with an underscore or a digit counts everywhere.
  static const std::regex IDENTIFIER(R"([A-Za-z_][A-Za-z0-9_]*)");
  static const std::regex WORD(R"([a-z]+)");
  for (const std::string& text : elf.strings) {
    if (text.size() > 64 || !std::regex_match(text, IDENTIFIER)) continue;
    if (!looks_up && std::regex_match(text, WORD)) continue;
    const Kind* kind = function_kind(text);
    if (kind && kind != &LOOKS_UP && !permitted(*kind)) {
      out.insert({std::string("names for a lookup a function that ") + kind->what, text});
    }
  }
  // The program starts its own files only: its installer, its uninstall copy, itself.
  for (const std::string& name : elf.launched) {
    if (!name.starts_with(MAIN_EXE_NAME)) out.insert({STARTS_OTHER, name});
  }
  if (elf.code_may_trap || calls_syscall || opens_to_read) {
    read_code(object, calls_syscall, permitted(SYSTEM_CALL), opens_to_read, out);
  }
  return {out.begin(), out.end()};
}

// Runs work(0) ... work(count - 1) on a few threads.
void in_parallel(size_t count, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1)) < count;) work(i);
    });
  }
  for (std::thread& t : threads) t.join();
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The sources an object was compiled from, relative to src/ ("base/file_change.cpp"); generated
// sources keep their path below the build folder ("generated/ui/assets_table.cpp"). An object of
// a unity build was compiled from the files its generated source includes, in the build folder
// beside it ("CMakeFiles/bw_core.dir/Unity/unity_0_cxx.cxx").
std::vector<std::string> sources_of(const std::string& object) {
  const size_t dir = object.find(".dir/", object.rfind("/CMakeFiles/") + 1);
  std::string rel = dir == std::string::npos ? object : object.substr(dir + 5);
  if (rel.starts_with("./")) rel = rel.substr(2);
  if (rel.starts_with("src/")) rel = rel.substr(4);
  if (rel.ends_with(".o")) rel.resize(rel.size() - 2);
  if (!rel.starts_with("Unity/")) return {rel};
  const std::string src = std::string(BW_SOURCE_DIR) + "/src/";
  const std::string built = std::string(BW_BINARY_DIR) + "/";
  std::vector<std::string> included;
  std::istringstream unity(read_text(object.substr(0, object.size() - 2)));
  static const std::regex INCLUDE(R"re(^#include "(.*)"$)re");
  std::smatch m;
  for (std::string line; std::getline(unity, line);) {
    if (!std::regex_match(line, m, INCLUDE)) continue;
    std::string path = m[1];
    if (path.starts_with(src)) {
      path.erase(0, src.size());
    } else if (path.starts_with(built)) {
      path.erase(0, built.size());
    }
    included.push_back(path);
  }
  // Unread, it stands as itself: its files count as compiled into nothing.
  if (included.empty()) return {rel};
  return included;
}

std::string joined(const std::vector<std::string>& sources) {
  std::string out;
  for (const std::string& s : sources) out += (out.empty() ? "" : " + ") + s;
  return out;
}

// The objects compiled from src/, as the build lists them.
std::vector<std::string> source_objects() {
  std::vector<std::string> objects;
  std::istringstream list(read_text(fs::path(BW_BINARY_DIR) / "source-objects.list"));
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) objects.push_back(line);
  }
  return objects;
}

TEST(BuiltObjects, NoObjectOutsideTheModuleChangesAFile) {
  const std::vector<std::string> objects = source_objects();
  ASSERT_FALSE(objects.empty()) << "the list of objects was not generated";
  ASSERT_TRUE(linked_exports().contains("g_main_loop_run"))
      << "the libraries the program links were not read";

  // Every source file of src/ was compiled into an object read here.
  std::set<std::string> sources;
  for (const std::string& object : objects) {
    for (const std::string& source : sources_of(object)) sources.insert(source);
  }
  const fs::path src = fs::path(BW_SOURCE_DIR) / "src";
  std::string unread;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    static const std::set<std::string> COMPILED = {".c", ".cc", ".cpp", ".cxx", ".c++", ".C"};
    if (!entry.is_regular_file() || !COMPILED.contains(entry.path().extension().string())) {
      continue;
    }
    const std::string rel = fs::relative(entry.path(), src).generic_string();
    if (!sources.contains(rel)) unread += " src/" + rel;
  }
  EXPECT_EQ(unread, "") << "compiled into no object the test reads";

  // Read in parallel: the disassembly of the objects that make system calls takes a moment.
  std::vector<std::string> found(objects.size());
  in_parallel(objects.size(), [&](size_t i) {
    const std::string& object = objects[i];
    if (!fs::exists(object)) {
      found[i] = object + ": not built\n";
      return;
    }
    const std::vector<std::string> compiled = sources_of(object);
    for (const Finding& f : findings_in(object, compiled)) {
      found[i] += joined(compiled) + ": " + f.what + ": " + f.name + "\n";
    }
  });
  std::string complaints;
  for (const std::string& f : found) complaints += f;
  EXPECT_EQ(complaints, "") << "change and open files through base/file_change.h, read them "
                               "through base/file_read.h (with a cap), start programs through "
                               "base/process.h";
}

// A source planted in the program, compiled as the program's are, and what reading its object
// must name.
struct Planted {
  const char* form;
  const char* source;
  std::vector<Finding> named;
};

// Each way around the text reader that a demo file used, and each kind of change.
const Planted PLANTED[] = {
    {"a std::filesystem call found by its argument's namespace",
     "#include <filesystem>\n"
     "bool drop(const std::filesystem::path& p) { return remove(p); }",
     {{CHANGES.what, "std::filesystem::remove(std::filesystem::__cxx11::path const&)"}}},
    {"std::filesystem through an alias, a using-directive and a function pointer",
     "#include <filesystem>\n"
     "namespace q = std::filesystem;\n"
     "using namespace q;\n"
     "bool (*const cut)(const q::path&) = &q::remove;\n"
     "void f(const q::path& a, const q::path& b) { copy_file(a, b); create_directories(b);\n"
     "  resize_file(a, 0); cut(b); }",
     {{CHANGES.what,
       "std::filesystem::copy_file(std::filesystem::__cxx11::path const&, "
       "std::filesystem::__cxx11::path const&, std::filesystem::copy_options)"},
      {CHANGES.what, "std::filesystem::create_directories(std::filesystem::__cxx11::path const&)"},
      {CHANGES.what, "std::filesystem::remove(std::filesystem::__cxx11::path const&)"},
      {CHANGES.what,
       "std::filesystem::resize_file(std::filesystem::__cxx11::path const&, unsigned long)"}}},
    {"std::rename in a file with a rename of its own",
     "#include <cstdio>\n"
     "namespace app { int rename(const char*, const char*) { return 0; }\n"
     "int move(const char* a, const char* b) { rename(a, b); return std::rename(a, b); } }",
     {{CHANGES.what, "rename"}}},
    {"O_CREAT added to the flags before the open",
     "#include <fcntl.h>\n"
     "int make(const char* p, bool fresh) { int flags = O_RDONLY;\n"
     "  if (fresh) flags |= O_CREAT | O_TRUNC; return open(p, flags, 0600); }",
     {{OPENS.what, "open"}}},
    {"attributes changed through a descriptor opened for reading",
     "#include <linux/fs.h>\n#include <sys/ioctl.h>\n#include <sys/stat.h>\n#include <unistd.h>\n"
     "void touch(int fd) { fchmod(fd, 0777); const timespec t[2] = {}; futimens(fd, t);\n"
     "  (void)fchown(fd, 0, 0); int flags = FS_IMMUTABLE_FL; ioctl(fd, FS_IOC_SETFLAGS, &flags); }",
     {{CHANGES.what, "fchmod"},
      {CHANGES.what, "fchown"},
      {CHANGES.what, "futimens"},
      {CHANGES.what, "ioctl"}}},
    {"extended attributes",
     "#include <sys/xattr.h>\n"
     "void mark(const char* p, int fd) { setxattr(p, \"user.a\", \"1\", 1, 0);\n"
     "  lsetxattr(p, \"user.a\", \"1\", 1, 0); fsetxattr(fd, \"user.a\", \"1\", 1, 0);\n"
     "  removexattr(p, \"user.a\"); fremovexattr(fd, \"user.a\"); }",
     {{CHANGES.what, "fremovexattr"},
      {CHANGES.what, "fsetxattr"},
      {CHANGES.what, "lsetxattr"},
      {CHANGES.what, "removexattr"},
      {CHANGES.what, "setxattr"}}},
    {"the 64 spellings",
     "#include <fcntl.h>\n#include <stdio.h>\n#include <unistd.h>\n"
     "void big(const char* p) { close(open64(p, O_RDONLY)); close(creat64(p, 0600));\n"
     "  (void)truncate64(p, 0); fclose(fopen64(p, \"w\")); }",
     {{CHANGES.what, "creat64"},
      {CHANGES.what, "truncate64"},
      {OPENS.what, "fopen64"},
      {OPENS.what, "open64"}}},
    {"GLib and GIO writers",
     "extern \"C\" { int g_file_set_contents(const char*, const char*, long, void**);\n"
     "int g_mkdir_with_parents(const char*, int); int g_unlink(const char*);\n"
     "int g_file_replace_contents(void*, const char*, unsigned long, const char*, int, int,\n"
     "  char**, void*, void**); int g_file_delete(void*, void*, void**);\n"
     "int g_file_set_attribute_int64(void*, const char*, long, int, void*, void**); }\n"
     "void save(void* f, const char* p) { g_file_set_contents(p, \"x\", 1, nullptr);\n"
     "  g_mkdir_with_parents(p, 0700); g_unlink(p);\n"
     "  g_file_set_attribute_int64(f, \"time::modified\", 0, 0, nullptr, nullptr);\n"
     "  g_file_replace_contents(f, \"x\", 1, nullptr, 0, 0, nullptr, nullptr, nullptr);\n"
     "  g_file_delete(f, nullptr, nullptr); }",
     {{CHANGES.what, "g_file_delete"},
      {CHANGES.what, "g_file_replace_contents"},
      {CHANGES.what, "g_file_set_attribute_int64"},
      {CHANGES.what, "g_file_set_contents"},
      {CHANGES.what, "g_mkdir_with_parents"},
      {CHANGES.what, "g_unlink"}}},
    {"writers of GIO, GTK, cairo, WebKit and the C library outside the first list",
     "extern \"C\" { int g_file_copy_attributes(void*, void*, int, void*, void**);\n"
     "void g_file_trash_async(void*, int, void*, void*, void*);\n"
     "void g_file_make_symbolic_link_async(void*, const char*, int, void*, void*, void*);\n"
     "int g_bookmark_file_to_file(void*, const char*, void**);\n"
     "void gtk_accel_map_save(const char*); void* cairo_pdf_surface_create(const char*, double,\n"
     "  double); void* cairo_svg_surface_create(const char*, double, double);\n"
     "void webkit_download_set_destination(void*, const char*);\n"
     "int mount(const char*, const char*, const char*, unsigned long, const void*);\n"
     "int acct(const char*); }\n"
     "void all(void* a, void* b, const char* p) { g_file_copy_attributes(a, b, 0, nullptr, nullptr);\n"
     "  g_file_trash_async(a, 0, nullptr, nullptr, nullptr);\n"
     "  g_file_make_symbolic_link_async(a, p, 0, nullptr, nullptr, nullptr);\n"
     "  g_bookmark_file_to_file(a, p, nullptr); gtk_accel_map_save(p);\n"
     "  cairo_pdf_surface_create(p, 1, 1); cairo_svg_surface_create(p, 1, 1);\n"
     "  webkit_download_set_destination(b, p); mount(p, p, p, 0, nullptr); acct(p); }",
     {{CHANGES.what, "acct"},
      {CHANGES.what, "cairo_pdf_surface_create"},
      {CHANGES.what, "cairo_svg_surface_create"},
      {CHANGES.what, "g_bookmark_file_to_file"},
      {CHANGES.what, "g_file_copy_attributes"},
      {CHANGES.what, "g_file_make_symbolic_link_async"},
      {CHANGES.what, "g_file_trash_async"},
      {CHANGES.what, "gtk_accel_map_save"},
      {CHANGES.what, "mount"},
      {CHANGES.what, "webkit_download_set_destination"}}},
    {"whole files read by library functions no list names",
     "extern \"C\" { void* gdk_pixbuf_new_from_file_at_scale(const char*, int, int, int, void**);\n"
     "void* g_file_load_bytes(void*, void*, char**, void**); void* gtk_image_new_from_file(const "
     "char*);\n"
     "void* cairo_image_surface_create_from_png(const char*); }\n"
     "void load(void* f, const char* p) { gdk_pixbuf_new_from_file_at_scale(p, 1, 1, 1, nullptr);\n"
     "  g_file_load_bytes(f, nullptr, nullptr, nullptr); gtk_image_new_from_file(p);\n"
     "  cairo_image_surface_create_from_png(p); }",
     {{READS.what, "cairo_image_surface_create_from_png"},
      {READS.what, "g_file_load_bytes"},
      {READS.what, "gdk_pixbuf_new_from_file_at_scale"},
      {READS.what, "gtk_image_new_from_file"}}},
    {"a system call by its number",
     "#include <sys/syscall.h>\n#include <unistd.h>\n"
     "long drop(const char* p) { return syscall(__NR_unlink, p); }\n"
     "long any(long n, const char* p) { return syscall(n, p); }",
     {{SYSTEM_CALL.what, "syscall 87"},
      {SYSTEM_CALL.what, "syscall with a number not known here"}}},
    {"a system call through a table of functions",
     "#include <unistd.h>\n"
     "long (*calls[])(long, ...) = {&syscall};\n"
     "long call(int i, const char* p) { return calls[i](87, p); }",
     {{SYSTEM_CALL.what, "syscall kept in a table"}}},
    {"a system call made in place",
     "long drop(const char* p) { long r; asm volatile(\"syscall\" : \"=a\"(r)\n"
     "  : \"a\"(87L), \"D\"(p) : \"rcx\", \"r11\", \"memory\"); return r; }",
     {{"makes a system call in place", "syscall"}}},
    {"rm and mv started through system, popen, exec and posix_spawn",
     "#include <spawn.h>\n#include <stdio.h>\n#include <stdlib.h>\n#include <unistd.h>\n"
     "extern char** environ;\n"
     "void clean(char* const* argv) { (void)system(\"rm -rf ~/x\"); pclose(popen(\"mv a b\", "
     "\"r\"));\n"
     "  pid_t pid; posix_spawnp(&pid, \"rm\", nullptr, nullptr, argv, environ);\n"
     "  execlp(\"rm\", \"rm\", \"-f\", \"x\", nullptr); }",
     {{STARTS.what, "execlp"},
      {STARTS.what, "popen"},
      {STARTS.what, "posix_spawnp"},
      {STARTS.what, "system"}}},
    {"rm started through the program's own launch_process",
     "#include \"base/process.h\"\n"
     "bool clean(const std::filesystem::path& bin) {\n"
     "  return bw::launch_process(bin / \"rm\", bw::launched<\"rm\">(), {\"-rf\", \"/x\"}, {}) &&\n"
     "    bw::launch_process(bin / \"brindlewick\", bw::launched<\"brindlewick\">(), {}, {}); }",
     {{STARTS_OTHER, "rm"}}},
    {"curl's cookie jar set through curl's own function, linked or asked for by name",
     "extern \"C\" int curl_easy_setopt(void*, int, ...);\n"
     "void* look_up(const char* name);\n"
     "void jar(void* c) { curl_easy_setopt(c, 10082, \"/home/u/.bw-cookies\");\n"
     "  reinterpret_cast<int (*)(void*, int, ...)>(look_up(\"curl_easy_setopt\"))(c, 10082, \"x\"); }",
     {{SETS_TRANSFER_OPTION.what, "curl_easy_setopt"},
      {std::string("names for a lookup a function that ") + SETS_TRANSFER_OPTION.what,
       "curl_easy_setopt"}}},
    {"a table of functions a library is asked for by name",
     "void* look_up(const char* name);\n"
     "struct AvApi { int (*avio_open2)(void**, const char*, int, void*, void*); };\n"
     "#define BW_TAKE(t, fn) t.fn = reinterpret_cast<decltype(t.fn)>(look_up(#fn));\n"
     "AvApi load() { AvApi api; BW_TAKE(api, avio_open2) return api; }\n"
     "int write_to(const AvApi& av, void** io, const char* p) {\n"
     "  return av.avio_open2(io, p, 2, nullptr, nullptr); }",
     {{"names for a lookup a function that changes a file", "avio_open2"}}},
    {"plain names looked up through dlsym",
     "#include <dlfcn.h>\n"
     "using Drop = int (*)(const char*);\n"
     "int drop(const char* p) { auto f = reinterpret_cast<Drop>(dlsym(RTLD_DEFAULT, \"unlink\"));\n"
     "  return f(p); }",
     {{LOOKS_UP.what, "dlsym"}, {"names for a lookup a function that changes a file", "unlink"}}},
    {"a macro",
     "#include <unistd.h>\n#include <filesystem>\n"
     "#define DROP(p) ::unlink(p)\n#define FS std::filesystem\n"
     "void f(const char* p) { DROP(p); FS::remove_all(p); }",
     {{CHANGES.what, "std::filesystem::remove_all(std::filesystem::__cxx11::path const&)"},
      {CHANGES.what, "unlink"}}},
    {"a line after a number with digit separators",
     "#include <unistd.h>\n"
     "constexpr long N = 1'000'000'000;\n"
     "int f(const char* p) { return N > 0 ? rmdir(p) : 0; }",
     {{CHANGES.what, "rmdir"}}},
    {"code in a file that is no .h or .cpp",
     "#include \"planted.inc\"\nint g(const char* p) { return make_folder(p); }",
     {{CHANGES.what, "mkdir"}}},
    {"the writing streams",
     "#include <fstream>\n"
     "void f(const char* p) { std::ofstream out(p); out << 1; std::fstream io(p); io << 2;\n"
     "  std::filebuf b; b.open(p, std::ios::out); }",
     {{OPENS.what, "VTT for std::basic_fstream<char, std::char_traits<char> >"},
      {OPENS.what, "VTT for std::basic_ofstream<char, std::char_traits<char> >"},
      {OPENS.what,
       "std::basic_filebuf<char, std::char_traits<char> >::open(char const*, "
       "std::_Ios_Openmode)"},
      {OPENS.what, "std::basic_fstream<char, std::char_traits<char> >::~basic_fstream()"},
      {OPENS.what, "std::basic_ofstream<char, std::char_traits<char> >::~basic_ofstream()"},
      {OPENS.what, "vtable for std::basic_fstream<char, std::char_traits<char> >"},
      {OPENS.what, "vtable for std::basic_ofstream<char, std::char_traits<char> >"}}},
    {"the C library's temporary files and opens",
     "#include <stdio.h>\n#include <stdlib.h>\n#include <fcntl.h>\n#include <sys/mman.h>\n"
     "void f(char* t, char* d, int fd) { fclose(tmpfile()); (void)mkstemp(t); (void)mkdtemp(d);\n"
     "  fclose(fdopen(fd, \"w\")); (void)shm_open(\"/x\", O_CREAT | O_RDWR, 0600); }",
     {{CHANGES.what, "mkdtemp"},
      {CHANGES.what, "mkstemp"},
      {CHANGES.what, "shm_open"},
      {CHANGES.what, "tmpfile"},
      {OPENS.what, "fdopen"}}},
    {"whole files read by the C library, GLib and the reading stream",
     "#include <stdio.h>\n#include <unistd.h>\n#include <fstream>\n#include <iterator>\n"
     "#include <string>\n"
     "extern \"C\" int g_file_get_contents(const char*, char**, unsigned long*, void**);\n"
     "std::string all(const char* p, int fd, FILE* f) { std::ifstream in(p);\n"
     "  std::string s{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};\n"
     "  char b[64]; for (long n; (n = read(fd, b, 64)) > 0;) s.append(b, n);\n"
     "  for (long n, at = 0; (n = pread(fd, b, 64, at)) > 0; at += n) s.append(b, n);\n"
     "  for (unsigned long n; (n = fread(b, 1, 64, f)) > 0;) s.append(b, n);\n"
     "  char* c = nullptr; g_file_get_contents(p, &c, nullptr, nullptr); return s + c; }",
     {{OPENS.what,
       "std::basic_filebuf<char, std::char_traits<char> >::open(char const*, "
       "std::_Ios_Openmode)"},
      {READS.what, "VTT for std::basic_ifstream<char, std::char_traits<char> >"},
      {READS.what, "fread"},
      {READS.what, "g_file_get_contents"},
      {READS.what, "pread"},
      {READS.what, "read"},
      {READS.what, "std::basic_ifstream<char, std::char_traits<char> >::~basic_ifstream()"},
      {READS.what, "vtable for std::basic_ifstream<char, std::char_traits<char> >"}}},
};

std::string what_was_named(const std::vector<Finding>& findings) {
  std::string out;
  for (const Finding& f : findings) out += "  " + f.what + ": " + f.name + "\n";
  return out;
}

// Compiles each source as the program's are compiled (the same compiler, optimised) into `dir`;
// the objects, or empty where compiling failed (its output in `errors`).
std::vector<fs::path> compile_all(const fs::path& dir, const std::vector<std::string>& sources,
                                  std::vector<std::string>& errors) {
  std::vector<fs::path> objects(sources.size());
  errors.assign(sources.size(), "");
  for (size_t i = 0; i < sources.size(); ++i) {
    std::ofstream(dir / ("planted_" + std::to_string(i) + ".cpp")) << sources[i] << "\n";
  }
  in_parallel(sources.size(), [&](size_t i) {
    const fs::path source = dir / ("planted_" + std::to_string(i) + ".cpp");
    const fs::path object = dir / ("planted_" + std::to_string(i) + ".o");
    int code = -1;
    const std::string said = run(
        {BW_CXX_COMPILER, "-std=c++20", "-O2", "-w", "-I", std::string(BW_SOURCE_DIR) + "/src",
         "-c", source.string(), "-o", object.string()},
        &code);
    if (code == 0) {
      objects[i] = object;
    } else {
      errors[i] = said;
    }
  });
  return objects;
}

// Each planted form is named, whatever other code stands beside it, as what it does.
TEST(BuiltObjects, NamesEachFormPlantedInTheProgram) {
  const test::TempDir dir;
  std::ofstream(dir.path() / "planted.inc")
      << "#include <sys/stat.h>\ninline int make_folder(const char* p) { return mkdir(p, 0700); "
         "}\n";
  std::vector<std::string> sources;
  for (const Planted& p : PLANTED) sources.push_back(p.source);
  std::vector<std::string> errors;
  const std::vector<fs::path> objects = compile_all(dir.path(), sources, errors);
  for (size_t i = 0; i < std::size(PLANTED); ++i) {
    const Planted& p = PLANTED[i];
    ASSERT_FALSE(objects[i].empty()) << p.form << " does not compile:\n" << errors[i];
    std::vector<Finding> expected = p.named;
    std::sort(expected.begin(), expected.end());
    const std::vector<Finding> found = findings_in(objects[i], {"shell/planted.cpp"});
    EXPECT_EQ(what_was_named(found), what_was_named(expected)) << p.form;
  }
}

// What changes no file is left alone, and each permitted module may do its own work only.
TEST(BuiltObjects, PermitsEachModuleItsOwnWorkOnly) {
  const test::TempDir dir;
  const std::vector<std::string> sources = {
      // Changes no file: the algorithm remove, a file in memory, writing to a descriptor, the
      // standard library's waits, a thread's id, a folder listed, a function of the program's
      // named rename, times read, reads through the reading module, and an encoder's name looked
      // up.
      "#include <algorithm>\n#include <atomic>\n#include <dirent.h>\n#include <filesystem>\n"
      "#include <sys/mman.h>\n#include <sys/syscall.h>\n#include <unistd.h>\n#include <vector>\n"
      "int open_for_reading(const char* path, int options);\n"
      "void* look_up(const char* name);\n"
      "namespace app { int rename(int a) { return a + 1; } }\n"
      "std::atomic<int> flag;\n"
      "long f(std::vector<int>& v, const std::filesystem::path& p) {\n"
      "  v.erase(std::remove(v.begin(), v.end(), 3), v.end());\n"
      "  int m = memfd_create(\"x\", MFD_CLOEXEC); (void)ftruncate(m, 4096);\n"
      "  (void)write(m, \"x\", 1); flag.wait(0); flag.notify_all();\n"
      "  DIR* d = opendir(\"/proc/self/fd\"); if (d) closedir(d);\n"
      "  long t = syscall(SYS_gettid) + app::rename(m);\n"
      "  auto when = std::filesystem::last_write_time(p);\n"
      "  (void)std::filesystem::exists(p); (void)look_up(\"avcodec_open2\");\n"
      "  return t + open_for_reading(\"/proc/self/stat\", 0) + when.time_since_epoch().count(); }",
      // Each permitted module's kind of work, together.
      "#include <dlfcn.h>\n#include <fcntl.h>\n#include <spawn.h>\n#include <unistd.h>\n"
      "extern char** environ;\n"
      "int all(const char* p, char* const* argv) { pid_t pid;\n"
      "  posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ);\n"
      "  (void)dlsym(RTLD_DEFAULT, \"bw_pages_make_platform\");\n"
      "  char b[8]; return unlink(p) + open(p, O_RDONLY) + int(read(0, b, sizeof b)); }",
  };
  std::vector<std::string> errors;
  const std::vector<fs::path> objects = compile_all(dir.path(), sources, errors);
  ASSERT_FALSE(objects[0].empty()) << errors[0];
  ASSERT_FALSE(objects[1].empty()) << errors[1];
  EXPECT_EQ(what_was_named(findings_in(objects[0], {"shell/harmless.cpp"})), "");

  const Finding spawn{STARTS.what, "posix_spawn"}, lookup{LOOKS_UP.what, "dlsym"},
      change{CHANGES.what, "unlink"}, opening{OPENS.what, "open"}, reading{READS.what, "read"};
  struct Case {
    std::vector<std::string> sources;
    std::vector<Finding> named;
  };
  const Case cases[] = {
      {{"shell/anywhere.cpp"}, {lookup, change, opening, spawn, reading}},
      // The file-change module reads what it judges through the reading module.
      {{"base/file_change.cpp"}, {lookup, spawn, reading}},
      {{"base/file_read.cpp"}, {lookup, change, spawn}},
      {{"base/process.cpp"}, {lookup, change, opening, reading}},
      {{"base/system_library.cpp"}, {change, opening, spawn, reading}},
      // A permitted module's name elsewhere permits nothing.
      {{"settings/file_change.cpp"}, {lookup, change, opening, spawn, reading}},
      // Compiled together with other files (a unity build), a module is permitted only what
      // every file of the object is.
      {{"base/file_change.cpp", "shell/anywhere.cpp"}, {lookup, change, opening, spawn, reading}},
      {{"base/file_change.cpp", "base/file_read.cpp"}, {lookup, change, spawn, reading}},
  };
  for (const Case& c : cases) {
    std::vector<Finding> expected = c.named;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(what_was_named(findings_in(objects[1], c.sources)), what_was_named(expected))
        << joined(c.sources);
  }
}

// The reading module opens only for reading: each open's flags are read in its code, and flags
// that write, or that come from a caller at run time, are named.
TEST(BuiltObjects, ReadsTheFlagsOfEachOpenOfTheReadingModule) {
  struct Case {
    const char* form;
    const char* source;
    std::vector<Finding> named;
  };
  const Case cases[] = {
      {"flags fixed for reading",
       "int open_fixed(int d, const char* p) { return openat(d, p, O_RDONLY | O_CLOEXEC); }\n"
       "int plain(const char* p) { return open(p, O_RDONLY | O_NOFOLLOW | O_NONBLOCK); }",
       {}},
      {"write flags added to a caller's",
       "int open_with(int d, const char* p, int fl) { fl |= O_CREAT | O_WRONLY | O_TRUNC;\n"
       "  return openat(d, p, fl, 0600); }",
       {{OPENS.what, "openat with flags not fixed in the code"}}},
      {"write flags fixed in the code",
       "int make(const char* p) { return open(p, O_WRONLY | O_CREAT, 0600); }",
       {{OPENS.what, "open with flags 0101, not for reading only"}}},
      {"read-only flags on one way and write flags on the other",
       "int pick(const char* p, bool b) { int fl = O_RDWR | O_CREAT;\n"
       "  if (b) { asm volatile(\"\" ::: \"memory\"); fl = O_RDONLY; }\n"
       "  return open(p, fl, 0600); }",
       {{OPENS.what, "open with flags not fixed in the code"}}},
      {"open kept in a table, and a stream",
       "int (*opens[])(const char*, int, ...) = {&open};\n"
       "FILE* stream(const char* p) { return fopen(p, \"r\"); }",
       {{OPENS.what, "fopen"}, {OPENS.what, "open kept in a table"}}},
  };
  const test::TempDir dir;
  std::vector<std::string> sources;
  for (const Case& c : cases) {
    sources.push_back(std::string("#include <fcntl.h>\n#include <stdio.h>\n") + c.source);
  }
  std::vector<std::string> errors;
  const std::vector<fs::path> objects = compile_all(dir.path(), sources, errors);
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_FALSE(objects[i].empty()) << cases[i].form << " does not compile:\n" << errors[i];
    std::vector<Finding> expected = cases[i].named;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(what_was_named(findings_in(objects[i], {"base/file_read.cpp"})),
              what_was_named(expected))
        << cases[i].form;
    // The file-change module opens as it needs.
    EXPECT_EQ(what_was_named(findings_in(objects[i], {"base/file_change.cpp"})), "")
        << cases[i].form;
  }
}

// What the program's own wrappers refuse when compiled: an option that may have curl write a
// file, curl's function behind the wrapper, a path or a name not written in the source for a
// program started. Each form beside a permitted one, which compiles.
TEST(BuiltObjects, TheWrappersRefuseWhatWouldWriteOrStartAnotherProgram) {
  struct Case {
    const char* form;
    const char* source;
    const char* said;  // in the compiler's output; none where it compiles
  };
  const char* const WRITE = "an option that may have curl write a file";
  const Case cases[] = {
      {"a permitted option", "bw::curl_set<CURLOPT_URL>(api, c, \"https://x\");", nullptr},
      {"the cookie jar", "bw::curl_set<CURLOPT_COOKIEJAR>(api, c, \"/tmp/jar\");", WRITE},
      {"the alt-svc cache", "bw::curl_set<CURLOPT_ALTSVC>(api, c, \"/tmp/alt\");", WRITE},
      {"the HSTS cache", "bw::curl_set<CURLOPT_HSTS>(api, c, \"/tmp/hsts\");", WRITE},
      {"curl's errors to a file", "bw::curl_set<CURLOPT_STDERR>(api, c, stdout);", WRITE},
      {"a known-hosts file", "bw::curl_set<CURLOPT_SSH_KNOWNHOSTS>(api, c, \"/tmp/k\");", WRITE},
      {"curl's function behind the wrapper",
       "api.easy_setopt_(c, CURLOPT_COOKIEJAR, \"/tmp/jar\");", "private"},
      {"the program's own", "(void)bw::launched<\"brindlewick\">();", nullptr},
      {"a path", "(void)bw::launched<\"/bin/rm\">();", "never a path"},
      {"a name made at run time",
       "const std::string n = \"rm\"; (void)bw::launched<n.c_str()>();", "error"},
  };
  const test::TempDir dir;
  std::vector<std::string> sources;
  for (const Case& c : cases) {
    sources.push_back(std::string("#include <string>\n#include \"base/curl_api.h\"\n"
                                  "#include \"base/process.h\"\n"
                                  "void f(const bw::CurlApi& api, CURL* c) { ") +
                      c.source + " }");
  }
  std::vector<std::string> errors;
  const std::vector<fs::path> objects = compile_all(dir.path(), sources, errors);
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (!cases[i].said) {
      EXPECT_FALSE(objects[i].empty()) << cases[i].form << ":\n" << errors[i];
    } else {
      EXPECT_TRUE(objects[i].empty()) << cases[i].form << " compiles";
      EXPECT_NE(errors[i].find(cases[i].said), std::string::npos) << cases[i].form << ":\n"
                                                                  << errors[i];
    }
  }
}

// The rule that knows a library's writers and readers by their words, on names of libraries the
// program links and of some it does not (yet).
TEST(BuiltObjects, KnowsALibrarysFileFunctionsByTheirWords) {
  const std::set<std::string> exports = {"cairo_pdf_surface_create_for_stream",
                                         "cairo_image_surface_create_from_png_stream"};
  const std::pair<const char*, const Kind*> cases[] = {
      {"g_file_trash_async", &CHANGES},
      {"g_file_make_symbolic_link_async", &CHANGES},
      {"g_file_copy_attributes", &CHANGES},
      {"g_file_set_attribute_int64", &CHANGES},
      {"gtk_accel_map_save", &CHANGES},
      {"g_bookmark_file_to_file", &CHANGES},
      {"g_key_file_save_to_file", &CHANGES},
      {"webkit_download_set_destination", &CHANGES},
      {"g_remove", &CHANGES},
      {"g_dir_make_tmp", &CHANGES},
      {"cairo_pdf_surface_create", &CHANGES},
      {"xmlSaveFile", &CHANGES},
      {"png_image_write_to_file", &CHANGES},
      {"archive_write_open_filename", &CHANGES},
      {"g_open", &OPENS},
      {"gdbm_open", &OPENS},
      {"sqlite3_open", &OPENS},
      {"EGifOpenFileName", &OPENS},
      {"cairo_image_surface_create_from_png", &READS},
      {"gdk_pixbuf_new_from_file_at_scale", &READS},
      {"g_file_get_contents", &READS},
      {"g_file_load_bytes", &READS},
      {"g_mapped_file_new", &READS},
      {"g_key_file_load_from_file", &READS},
      {"gtk_css_provider_load_from_path", &READS},
      // Nothing done to a file.
      {"gdk_pixbuf_save_to_buffer", nullptr},
      {"g_file_get_path", nullptr},
      {"g_file_new_for_path", nullptr},
      {"g_filename_to_uri", nullptr},
      {"g_key_file_set_string", nullptr},
      {"g_hash_table_remove", nullptr},
      {"gtk_widget_set_name", nullptr},
      {"cairo_save", nullptr},
      {"pango_layout_set_auto_dir", nullptr},
      {"cairo_image_surface_create", nullptr},
  };
  for (const auto& [name, kind] : cases) {
    const Kind* found = library_kind(name, exports);
    EXPECT_EQ(found ? found->what : "nothing", kind ? kind->what : "nothing") << name;
  }
}

}  // namespace
}  // namespace bw::built_objects
