#include "gtk/page_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/file_change.h"
#include "base/result.h"
#include "ui/shared_buffer.h"

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

// The program's copy of the module (src/bin/page_module_image.cpp); weak, so that test programs,
// which carry none, still link.
extern "C" {
extern const unsigned char bw_page_module_image[] __attribute__((weak));
extern const unsigned char bw_page_module_image_end[] __attribute__((weak));
}

namespace bw {

namespace {

// The module's entry point.
struct PageModule {
  PagePlatform* (*make_platform)() = nullptr;
};

// Loads the module when the first window or monitor is asked for: the program makes its page
// host on the first tray input, long before a page is needed. Until then no window exists, so the
// calls about one have nothing to act on. A module that cannot be loaded leaves every window's
// creation failing with the reason.
class LazyPagePlatform final : public PagePlatform, public SharedBufferCarrier {
 public:
  void set_sink(PagePlatformSink* sink) override {
    sink_ = sink;
    if (inner_) inner_->set_sink(sink);
  }
  void set_software_rendering(bool on) override {
    software_rendering_ = on;
    if (inner_) inner_->set_software_rendering(on);
  }
  Result<PageWindowId> create_window(const PageDescriptor& page, const ScreenRect& client,
                                     double scale, bool dark, const std::string& url) override {
    if (!load()) return Err(failure_, ErrCode::WebEngineUnavailable);
    return inner_->create_window(page, client, scale, dark, url);
  }
  void destroy_window(PageWindowId id) override {
    if (inner_) inner_->destroy_window(id);
  }
  void release_environment() override {
    if (inner_) inner_->release_environment();
  }
  void show(PageWindowId id, bool activate, bool topmost) override {
    if (inner_) inner_->show(id, activate, topmost);
  }
  void hide(PageWindowId id) override {
    if (inner_) inner_->hide(id);
  }
  void show_unseen(PageWindowId id) override {
    if (inner_) inner_->show_unseen(id);
  }
  bool is_visible(PageWindowId id) override { return inner_ && inner_->is_visible(id); }
  bool is_maximized(PageWindowId id) override { return inner_ && inner_->is_maximized(id); }
  void set_topmost(PageWindowId id, bool on) override {
    if (inner_) inner_->set_topmost(id, on);
  }
  bool is_minimized(PageWindowId id) override { return inner_ && inner_->is_minimized(id); }
  void minimize(PageWindowId id) override {
    if (inner_) inner_->minimize(id);
  }
  void set_maximized(PageWindowId id, bool on) override {
    if (inner_) inner_->set_maximized(id, on);
  }
  void begin_drag(PageWindowId id) override {
    if (inner_) inner_->begin_drag(id);
  }
  void set_title(PageWindowId id, const std::string& title) override {
    if (inner_) inner_->set_title(id, title);
  }
  void set_dark(PageWindowId id, PageKind kind, bool dark) override {
    if (inner_) inner_->set_dark(id, kind, dark);
  }
  void focus_page(PageWindowId id) override {
    if (inner_) inner_->focus_page(id);
  }
  ScreenRect client_rect(PageWindowId id) override {
    return inner_ ? inner_->client_rect(id) : ScreenRect{};
  }
  ScreenRect frame_rect(PageWindowId id) override {
    return inner_ ? inner_->frame_rect(id) : ScreenRect{};
  }
  void set_client_rect(PageWindowId id, const ScreenRect& client) override {
    if (inner_) inner_->set_client_rect(id, client);
  }
  bool set_region(PageWindowId id, const ScreenRect& region) override {
    return inner_ && inner_->set_region(id, region);
  }
  uint64_t native_window(PageWindowId id) override {
    return inner_ ? inner_->native_window(id) : 0;
  }
  bool set_input_region(PageWindowId id, const ScreenRect& region) override {
    return inner_ && inner_->set_input_region(id, region);
  }
  MonitorArea monitor_for_rect(const ScreenRect& rect) override {
    return load() ? inner_->monitor_for_rect(rect) : MonitorArea{};
  }
  MonitorArea monitor_for_window(PageWindowId id) override {
    return inner_ ? inner_->monitor_for_window(id) : MonitorArea{};
  }
  MonitorArea monitor_at_pointer() override {
    return load() ? inner_->monitor_at_pointer() : MonitorArea{};
  }
  void post_json(PageWindowId id, const std::string& json) override {
    if (inner_) inner_->post_json(id, json);
  }
  void run_script(PageWindowId id, const std::string& script) override {
    if (inner_) inner_->run_script(id, script);
  }
  void start_timer(PageWindowId id, int timer, uint32_t ms) override {
    if (inner_) inner_->start_timer(id, timer, ms);
  }
  void kill_timer(PageWindowId id, int timer) override {
    if (inner_) inner_->kill_timer(id, timer);
  }
  std::chrono::steady_clock::time_point now() override {
    return inner_ ? inner_->now() : std::chrono::steady_clock::now();
  }
  std::optional<std::string> choose_save_path(std::optional<PageWindowId> owner,
                                              const SaveDialogRequest& request) override {
    return inner_ ? inner_->choose_save_path(owner, request) : std::nullopt;
  }
  bool confirm_replace(std::optional<PageWindowId> owner, const std::string& path) override {
    return inner_ && inner_->confirm_replace(owner, path);
  }
  std::optional<std::string> choose_open_path(std::optional<PageWindowId> owner,
                                              const OpenDialogRequest& request) override {
    return inner_ ? inner_->choose_open_path(owner, request) : std::nullopt;
  }
  // Asked once a window is made: the module is loaded by then.
  bool draws_unseen() override { return !inner_ || inner_->draws_unseen(); }
  void set_backdrop(PageWindowId id, std::shared_ptr<const BgraPicture> picture,
                    ScreenPoint at) override {
    if (inner_) inner_->set_backdrop(id, std::move(picture), at);
  }
  void set_opening(PageWindowId id, bool opening) override {
    if (inner_) inner_->set_opening(id, opening);
  }
  void set_backdrop_dim(PageWindowId id, uint8_t dim) override {
    if (inner_) inner_->set_backdrop_dim(id, dim);
  }
  void flush() override {
    if (inner_) inner_->flush();
  }
  // The module's web runtime carries the shared buffers (frames from the pages).
  SharedBufferTable* shared_buffer_table() override {
    auto* carrier = dynamic_cast<SharedBufferCarrier*>(inner_.get());
    return carrier ? carrier->shared_buffer_table() : nullptr;
  }

 private:
  // Tried once: a module that failed to load fails the same way again.
  bool load();

  PagePlatformSink* sink_ = nullptr;
  bool software_rendering_ = false;
  std::unique_ptr<PagePlatform> inner_;
  std::string failure_;
};

// The module is never unloaded: its code runs the platform's destructor, and GLib types cannot
// be registered twice.
Result<PageModule> open_page_module() {
  const std::span<const unsigned char> image = embedded_page_module();
  if (image.empty()) return Err("无法加载页面模块：这个程序没有携带 " BW_PAGE_MODULE_FILE);
  // Sealed before it is loaded: what the loader maps is exactly the bytes the program carries.
  // Kernels that know MFD_EXEC want to be told that this memory file will be executed.
  int fd = ::memfd_create(BW_PAGE_MODULE_FILE, MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
  if (fd < 0 && errno == EINVAL)
    fd = ::memfd_create(BW_PAGE_MODULE_FILE, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0)
    return Err(std::string("无法加载页面模块：无法创建内存文件：") + os_error_text(errno));
  const unsigned char* p = image.data();
  size_t left = image.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return Err(std::string("无法加载页面模块：无法写入内存文件：") + os_error_text(err));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    const int err = errno;
    ::close(fd);
    return Err(std::string("无法加载页面模块：无法封存内存文件：") + os_error_text(err));
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  void* entry = module ? ::dlsym(module, "bw_pages_make_platform") : nullptr;
  const char* why = ::dlerror();
  // The mapping keeps the memory file alive.
  ::close(fd);
  if (!entry)
    return Err("无法加载页面模块 " BW_PAGE_MODULE_FILE "：" + std::string(why ? why : path));
  return PageModule{reinterpret_cast<PagePlatform* (*)()>(entry)};
}

}  // namespace

std::span<const unsigned char> embedded_page_module() {
  if (!bw_page_module_image || !bw_page_module_image_end) return {};
  return {bw_page_module_image, bw_page_module_image_end};
}

bool LazyPagePlatform::load() {
  if (inner_) return true;
  if (!failure_.empty()) return false;
  note_page_step("载入页面模块");
  auto module = open_page_module();
  if (!module) {
    failure_ = module.error();
    std::fprintf(stderr, "%s\n", failure_.c_str());
    return false;
  }
  inner_.reset(module->make_platform());
  note_page_step("页面模块已载入");
  inner_->set_sink(sink_);
  inner_->set_software_rendering(software_rendering_);
  return true;
}

std::unique_ptr<PagePlatform> make_module_page_platform() {
  return std::make_unique<LazyPagePlatform>();
}

}  // namespace bw
