// A stand-in program that tests start in place of a real one. Driven by its environment:
//   BW_STUB_RECORD=<file>   writes what it was started with: one "arg=" line per argument, "cwd=",
//                           "session_leader=" (1 when it leads a session of its own) and "fds="
//                           (its open descriptors), renamed into place when complete
//   BW_STUB_LOCK=<file>     holds an exclusive flock on the file (created when missing)
//   BW_STUB_SNAPSHOT=<from>|<to>  once the lock is held, copies the files of folder <from> into
//                           folder <to> (made when missing): what another program had left there
//   BW_STUB_TRAY_WINDOW=1   owns a window of the tray host's class on $DISPLAY and ignores what
//                           it is sent
//   BW_STUB_SECONDS=<n>     lives that long (0 when unset)
// It prints "stub ready" once all of that is in place.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string open_descriptors() {
  std::string list;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return list;
  const int own = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
    list += (list.empty() ? "" : ",") + std::string(e->d_name);
  }
  closedir(dir);
  return list;
}

void write_record(const char* path, int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) text += std::string("arg=") + argv[i] + "\n";
  char cwd[4096] = "";
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  text += std::string("cwd=") + cwd + "\n";
  text += std::string("session_leader=") + (getsid(0) == getpid() ? "1" : "0") + "\n";
  text += "fds=" + open_descriptors() + "\n";
  const std::string tmp = std::string(path) + ".part";
  if (FILE* f = std::fopen(tmp.c_str(), "we")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::rename(tmp.c_str(), path);
  }
}

void copy_files(const std::string& spec) {
  const size_t bar = spec.find('|');
  if (bar == std::string::npos) return;
  const std::string from = spec.substr(0, bar), to = spec.substr(bar + 1);
  mkdir(to.c_str(), 0700);
  DIR* dir = opendir(from.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    if (e->d_type != DT_REG) continue;
    FILE* in = std::fopen((from + "/" + e->d_name).c_str(), "rbe");
    FILE* out = std::fopen((to + "/" + e->d_name).c_str(), "wbe");
    char buf[65536];
    size_t n = 0;
    while (in && out && (n = std::fread(buf, 1, sizeof buf, in)) > 0) std::fwrite(buf, 1, n, out);
    if (in) std::fclose(in);
    if (out) std::fclose(out);
  }
  closedir(dir);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else opens a descriptor.
  if (const char* record = std::getenv("BW_STUB_RECORD")) write_record(record, argc, argv);
  if (const char* lock = std::getenv("BW_STUB_LOCK")) {
    const int fd = open(lock, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) return 2;
    if (const char* snapshot = std::getenv("BW_STUB_SNAPSHOT")) copy_files(snapshot);
  }
  xcb_connection_t* conn = nullptr;
  if (const char* tray = std::getenv("BW_STUB_TRAY_WINDOW"); tray && std::strcmp(tray, "1") == 0) {
    int screen_number = 0;
    conn = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(conn)) return 3;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screen_number; ++i) xcb_screen_next(&it);
    const xcb_window_t w = xcb_generate_id(conn);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, it.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    const char cls[] = "brindlewick\0BrindlewickNativeTrayWindow";
    xcb_icccm_set_wm_class(conn, w, sizeof cls, cls);
    xcb_flush(conn);
  }
  std::puts("stub ready");
  std::fflush(stdout);
  const char* seconds = std::getenv("BW_STUB_SECONDS");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds ? std::atoi(seconds) : 0);
  while (std::chrono::steady_clock::now() < end) {
    // Whatever arrives (the Quit request among it) is read and ignored.
    if (conn) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(conn)) std::free(e);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (conn) xcb_disconnect(conn);
  return 0;
}
