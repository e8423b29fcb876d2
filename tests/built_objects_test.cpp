// What was built, not what was typed: every object compiled from src/ is read (its ELF symbol
// table, its data and, where it makes system calls, its code), and an object outside the module
// permitted for it must not reference a function that creates, writes, renames, links, deletes or
// changes the attributes of a file, open a file by its name, make a system call that does, start
// a program, or carry the name of such a function for a lookup by name (a table of functions a
// library is asked for). Whatever the source's spelling (an alias, a macro, a using-declaration,
// a call found by its argument's namespace, a file of any extension included), the compiler
// resolved it to one of these names. The text reader of file_changes_test.cpp stays beside this
// one: it gives lines, and it reads the flags of the opens that the reading module makes.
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
const Kind OPENS{"opens a file by its name", {"base/file_change.cpp", "base/file_read.cpp"}};
// Each of the others reads a fixed few bytes: an event's or a timer's count (an eventfd, a
// timerfd), a thread's name into a buffer of sixteen, in a signal handler too.
const Kind READS{"reads a file's bytes",
                 {"base/file_read.cpp", "base/thread_priority.cpp", "overlay/auto_reset_event.cpp",
                  "x11/x11_frame_pacer.cpp"}};
const Kind STARTS{"starts a program", {"base/process.cpp"}};
// An address goes to the desktop's handler for it from one place.
const Kind HANDS_ADDRESS{"starts the desktop's program for an address",
                         {"base/process.cpp", "gtk/open_uri.cpp"}};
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
          // Libraries that write a file by its name.
          "g_file_set_contents", "g_file_set_contents_full", "g_mkdir", "g_mkdir_with_parents",
          "g_unlink", "g_rename", "g_remove", "g_rmdir", "g_creat", "g_chmod", "g_utime",
          "g_mkstemp", "g_mkstemp_full", "g_mkdtemp", "g_mkdtemp_full", "g_file_open_tmp",
          "g_dir_make_tmp", "g_file_replace", "g_file_replace_async", "g_file_replace_contents",
          "g_file_replace_contents_async", "g_file_replace_contents_bytes_async",
          "g_file_replace_readwrite", "g_file_create", "g_file_create_async",
          "g_file_create_readwrite", "g_file_append_to", "g_file_append_to_async",
          "g_file_open_readwrite", "g_file_delete", "g_file_delete_async", "g_file_trash",
          "g_file_trash_async", "g_file_make_directory", "g_file_make_directory_async",
          "g_file_make_directory_with_parents", "g_file_make_symbolic_link", "g_file_move",
          "g_file_move_async", "g_file_copy", "g_file_copy_async", "g_file_set_attribute",
          "g_file_set_attributes_from_info", "g_file_set_attribute_string",
          "g_file_set_attribute_byte_string", "g_file_set_attribute_uint32",
          "g_file_set_attribute_int32", "g_file_set_attribute_uint64", "g_file_set_attribute_int64",
          "g_file_set_display_name", "g_file_new_tmp", "g_key_file_save_to_file",
          "gtk_recent_manager_add_item", "gtk_recent_manager_add_full", "gdk_pixbuf_save",
          "gdk_pixbuf_savev", "cairo_surface_write_to_png", "png_image_write_to_file",
          "xmlSaveFile", "avio_open", "avio_open2", "avpriv_io_move", "avpriv_io_delete",
          "EGifOpenFileName", "g_file_copy_attributes", "g_file_set_attributes_async",
          "g_bookmark_file_to_file", "webkit_download_set_destination", "cairo_pdf_surface_create",
          "cairo_ps_surface_create", "cairo_svg_surface_create", "cairo_script_create",
          // System calls on a file system rather than a file.
          "mount", "umount", "umount2", "acct", "swapon", "swapoff", "pivot_root", "chroot"}) {
      m[n] = &CHANGES;
    }
    for (const char* n : {"open", "openat", "name_to_handle_at", "open_by_handle_at", "fopen",
                          "freopen", "fdopen", "g_open", "g_fopen", "g_freopen"}) {
      m[n] = &OPENS;
    }
    for (const char* n :
         {"read", "pread", "readv", "preadv", "preadv2", "fread", "fread_unlocked", "fgets",
          "fgets_unlocked", "getline", "getdelim", "g_file_get_contents", "g_file_load_contents",
          "g_file_load_contents_async", "g_file_load_partial_contents_async", "g_file_read",
          "g_file_read_async", "g_mapped_file_new", "g_mapped_file_new_from_fd",
          "g_key_file_load_from_file", "g_key_file_load_from_data_dirs",
          "gdk_pixbuf_new_from_file"}) {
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
  // A library's function that saves by its name: gtk_accel_map_save, gdk_pixbuf_savev,
  // g_bookmark_file_to_file, g_key_file_save_to_file, ..._write_to_filename.
  static const std::regex SAVES(R"(^[a-z][a-z0-9]*_[a-z0-9_]*(_save|_savev|_save_to_[a-z_]+|)"
                                R"(_to_file|_to_filename)$)");
  if (std::regex_match(name, SAVES)) return &CHANGES;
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

const Kind* kind_of(const std::string& symbol, std::string* shown) {
  if (symbol.starts_with("_Z")) {
    *shown = demangled(symbol);
    return cpp_kind(*shown);
  }
  *shown = symbol.substr(0, symbol.find('@'));
  return c_kind(symbol);
}

// System calls that change no file, which code outside the module may make by number: the
// standard library's waits make futex calls.
const std::map<long, const char*> HARMLESS_SYSTEM_CALLS = {
    {125, "capget"}, {186, "gettid"}, {202, "futex"}, {217, "getdents64"}, {436, "close_range"}};

struct ElfObject {
  std::vector<std::string> undefined;
  std::vector<std::string> strings;       // runs of bytes between NULs in the data sections
  std::set<std::string> data_references;  // symbols whose address the data sections hold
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

struct Finding {
  std::string what;
  std::string name;
  bool operator<(const Finding& o) const { return std::tie(what, name) < std::tie(o.what, o.name); }
  bool operator==(const Finding&) const = default;
};

// The system calls the object's code makes: by number through syscall(), and in place.
void read_code(const fs::path& object, bool calls_syscall, bool permitted_by_number,
               std::set<Finding>& out) {
  int code = -1;
  const std::string listing = run({BW_OBJDUMP, "-dr", "--no-show-raw-insn", object}, &code);
  if (code != 0) {
    out.insert({"could not be disassembled", object.filename()});
    return;
  }
  static const std::regex FUNCTION(R"(^[0-9a-f]+ <.*>:$)");
  static const std::regex INSTRUCTION(R"(^\s*[0-9a-f]+:\s+(\S+)\s*(.*)$)");
  static const std::regex RELOCATION(R"(^\s*[0-9a-f]+: R_X86_64_\w+\s+syscall([-+]0x[0-9a-f]+)?$)");
  static const std::regex SETS_FIRST_ARGUMENT(R"(,%(edi|rdi|di|dil)$)");
  static const std::regex NUMBER(R"(^\$0x([0-9a-f]+),%(edi|rdi)$)");
  std::vector<std::pair<std::string, std::string>> function;  // this function's instructions
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, FUNCTION)) {
      function.clear();
    } else if (std::regex_match(line, m, INSTRUCTION) &&
               line.find("R_X86_64") == std::string::npos) {
      const std::string op = m[1].str();
      const std::string operands = m[2].str();
      function.emplace_back(op, operands);
      if (op == "syscall" || op == "sysenter" || (op == "int" && operands == "$0x80")) {
        out.insert({"makes a system call in place", op});
      }
    } else if (calls_syscall && !permitted_by_number && std::regex_match(line, RELOCATION)) {
      if (function.empty() || (function.back().first != "call" && function.back().first != "jmp")) {
        out.insert({SYSTEM_CALL.what, "syscall's address taken"});
        continue;
      }
      // The number is the first argument: the last instruction before the call that sets it.
      std::optional<long> number;
      for (auto it = function.rbegin(); it != function.rend(); ++it) {
        if (it == function.rbegin()) continue;  // the call itself
        const auto& [op, operands] = *it;
        if (op == "xor" && (operands == "%edi,%edi" || operands == "%rdi,%rdi")) {
          number = 0;
        } else if (std::regex_match(operands, m, NUMBER) && op.starts_with("mov")) {
          number = std::stol(m[1].str(), nullptr, 16);
        } else if (!std::regex_search(operands, SETS_FIRST_ARGUMENT)) {
          continue;
        }
        break;
      }
      if (!number) {
        out.insert({SYSTEM_CALL.what, "syscall with a number not known here"});
      } else if (!HARMLESS_SYSTEM_CALLS.contains(*number)) {
        out.insert({SYSTEM_CALL.what, "syscall " + std::to_string(*number)});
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
    const Kind* kind = c_kind(text);
    if (kind && kind != &LOOKS_UP && !permitted(*kind)) {
      out.insert({std::string("names for a lookup a function that ") + kind->what, text});
    }
  }
  if (elf.code_may_trap || calls_syscall) {
    read_code(object, calls_syscall, permitted(SYSTEM_CALL), out);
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

TEST(BuiltObjects, NoObjectOutsideTheModuleChangesAFile) {
  std::vector<std::string> objects;
  std::istringstream list(read_text(fs::path(BW_BINARY_DIR) / "source-objects.list"));
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) objects.push_back(line);
  }
  ASSERT_FALSE(objects.empty()) << "the list of objects was not generated";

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
        {BW_CXX_COMPILER, "-std=c++20", "-O2", "-w", "-c", source.string(), "-o", object.string()},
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

}  // namespace
}  // namespace bw::built_objects
