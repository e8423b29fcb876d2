// Time from request_overlay_play to the first presented frame of an Old TV play over an 800 x 500
// window, median of 20 plays, on a private X server: with a compositing manager (the overlay is
// see-through) and without one (each frame is composed over the captured desktop), and as a
// preview (no close-ghost pass).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "overlay/overlay_thread.h"
#include "render/shader_cache.h"
#include "x11/x11_connection.h"
#include "x11/x11_overlay_host.h"
#include "x11/x11_overlay_window.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int PLAYS = 20;

struct Child {
  pid_t pid = -1;
  ~Child() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
};

// Starts a program quietly; fd 3 of the child is `keep_fd` when given.
pid_t spawn(const std::vector<std::string>& argv, const std::string& display, int keep_fd = -1) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
  }
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&fa, keep_fd, 3);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

std::optional<std::string> start_xvfb(Child& server) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  server.pid = spawn(
      {"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"},
      "", fds[1]);
  ::close(fds[1]);
  std::string num;
  char ch;
  while (::read(fds[0], &ch, 1) == 1 && ch != '\n') num += ch;
  ::close(fds[0]);
  if (num.empty()) return std::nullopt;
  return ":" + num;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void run(const std::string& display, const char* label, bool preview = false) {
  bw::Result<bw::OverlayThreadHandle> started = bw::start_overlay_thread(
      bw::GpuQuality::Auto, {bw::x11_overlay_host_factory(display, nullptr), true});
  if (!started) {
    std::printf("%s: 渲染线程启动失败：%s\n", label, started.error().c_str());
    return;
  }
  bw::OverlayThreadHandle handle = std::move(started).value();
  auto snapshot = std::make_shared<bw::WindowSnapshot>();
  snapshot->width = 800;
  snapshot->height = 500;
  snapshot->pixels.assign(size_t(800) * 500 * 4, 0xb0);
  bw::PlayRequest request;
  request.kind = bw::EffectKind::Tv;
  request.window_rect = {500, 300, 1300, 800};
  request.cursor = {900, 550};
  request.snapshot = snapshot;
  request.preview = preview;

  std::vector<double> wall, setup;
  for (int i = 0; i <= PLAYS; ++i) {
    const auto t0 = Clock::now();
    bw::PlayResult reply =
        bw::request_overlay_play(*handle.link, request, std::nullopt, std::chrono::seconds(120));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!reply) {
      std::printf("%s: 播放失败：%s\n", label, reply.error().c_str());
      break;
    }
    // The first play compiles the shaders (or loads them from the cache): not counted.
    if (i > 0) {
      wall.push_back(ms);
      setup.push_back(reply->setup_ms);
    }
    while (handle.link->shared->plays_running.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (!wall.empty()) {
    std::printf(
        "%s: 请求到首帧 中位数 %.2f ms（最短 %.2f，最长 %.2f），setup_ms 中位数 %.2f ms，"
        "%zu 次，GPU %s\n",
        label, median(wall), *std::min_element(wall.begin(), wall.end()),
        *std::max_element(wall.begin(), wall.end()), median(setup), wall.size(),
        handle.link->gpu.adapter_name.c_str());
  }
  bw::shutdown_overlay_thread(handle);
}

}  // namespace

int main() {
  const std::filesystem::path cache =
      std::filesystem::temp_directory_path() / ("bw-bench-overlay-" + std::to_string(getpid()));
  bw::set_shader_cache_root(cache);
  {
    Child server;
    std::optional<std::string> display = start_xvfb(server);
    if (!display) {
      std::printf("Xvfb 无法启动，跳过\n");
      return 0;
    }
    run(*display, "tv 800x500，无合成器");
    Child compositor;
    compositor.pid = spawn({"xcompmgr"}, *display);
    auto conn = bw::X11Connection::open(display->c_str());
    for (int i = 0; i < 500 && conn.ok() && !bw::compositor_running(**conn); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (conn.ok() && bw::compositor_running(**conn)) {
      run(*display, "tv 800x500，xcompmgr");
      // Previews have no close-ghost pass: the difference is that pass's share.
      run(*display, "tv 800x500，xcompmgr，预览（无去残影）", true);
    } else {
      std::printf("xcompmgr 未运行，跳过合成器一项\n");
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(cache, ec);
  return 0;
}
