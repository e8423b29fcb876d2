#include "setup/setup_window.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "base/file_change.h"
#include "base/file_read.h"
#include "base/l10n.h"
#include "base/process.h"
#include "gtk/desktop_probe.h"
#include "gtk/setup_window.h"
#include "settings/defaults.h"
#include "settings/install_files.h"
#include "settings/settings_load.h"
#include "settings/settings_save.h"
#include "setup/install_steps.h"
#include "setup/setup_paint.h"
#include "setup/setup_text.h"
#include "setup/uninstall.h"

namespace bw {

namespace fs = std::filesystem;

namespace {

class GtkSetupHost final : public SetupHost {
 public:
  GtkSetupHost(SetupWindow& w, const Clock& clock) : w_(w), clock_(clock) {}
  void attach(DrawnWindow* window) { window_ = window; }

  void repaint() override { window_->queue_redraw(); }
  void destroy() override { window_->destroy(); }
  void minimize() override { window_->minimize(); }
  void set_title(const std::string& title) override { window_->set_title(title); }
  void open_language_menu(std::optional<size_t> checked) override {
    std::vector<std::string> names;
    for (const SupportedLanguage& language : SUPPORTED_LANGUAGES)
      names.emplace_back(language.native_name);
    // Under the pill the window last drew.
    DrawnWindow::Anchor pill{};
    for (const HitItem& item : w_.hit_items) {
      if (item.command == SetupCommand::LanguageMenu)
        pill = {item.left, item.top, item.right, item.bottom};
    }
    window_->popup_menu(names, checked, pill, language_is_rtl(w_.language),
                        [this](size_t index) { choose_setup_language(w_, *this, index); });
  }
  std::optional<std::string> pick_folder() override {
    return window_->pick_folder(setup_translate(w_.language, "Install Location (Per-User)"),
                                w_.language);
  }
  void launch(const fs::path& program, const fs::path& folder) override {
    (void)launch_process(program, launched<MAIN_EXE_NAME>(), {}, folder, StartedOutput::Discarded);
  }
  void keep_language(const std::string& language) override {
    if (Result<void> kept = keep_program_language(settings_path(), language); !kept) {
      std::fprintf(stderr, "brindlewick-setup: %s\n", kept.error().c_str());
    }
  }
  bool start_thread(std::function<void()> job) override {
    try {
      std::thread(std::move(job)).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }
  bool animations_enabled() override { return desktop_animations_enabled(); }
  Instant now() override { return clock_.steady_now(); }

 private:
  SetupWindow& w_;
  const Clock& clock_;
  DrawnWindow* window_ = nullptr;
};

SetupKey setup_key_of(DrawnWindowKey key) {
  switch (key) {
    case DrawnWindowKey::Tab:
      return SetupKey::Tab;
    case DrawnWindowKey::Enter:
      return SetupKey::Enter;
    case DrawnWindowKey::Space:
      return SetupKey::Space;
    default:
      return SetupKey::Escape;
  }
}

}  // namespace

Result<void> keep_program_language(const fs::path& settings_file, std::string_view language) {
  AppSettings settings;
  Result<std::string> read = read_regular_file(settings_file, SETTINGS_FILE_MAX_BYTES);
  if (read) {
    LoadedSettings loaded = parse_settings(*read);
    if (loaded.needs_backup) {
      return Err("设置文件无法完整读取，未写入界面语言：" + settings_file.string());
    }
    settings = std::move(loaded.settings);
  } else if (read.error_code() == ErrCode::FileMissing) {
    settings = new_install_settings();
  } else {
    return Err("读取设置文件失败：" + read.error());
  }
  if (resolve_ui_language(settings.language) == language) return {};
  settings.language = std::string(language);
  (void)create_dir_all(settings_file.parent_path());
  return save_settings_at(settings_file, settings);
}

SetupWorkers default_setup_workers() {
  SetupWorkers workers;
  workers.install = install_worker;
  workers.uninstall = [](WorkerSender sender, fs::path folder, bool keep_data) {
    uninstall_worker(std::move(sender), std::move(folder), keep_data);
  };
  return workers;
}

int run_setup_window(std::string_view image, const fs::path& folder, bool uninstall,
                     uint64_t required_bytes, const SetupWorkers& workers) {
  Result<SetupArt> art = load_setup_art();
  if (!art) {
    std::fprintf(stderr, "brindlewick-setup: %s\n", art.error().c_str());
    return 1;
  }
  const Clock& clock = system_clock();
  const std::string language =
      setup_start_language([](const char* name) -> const char* { return std::getenv(name); });
  SetupWindow w =
      make_setup_window(std::string(image), folder, uninstall, language, clock.steady_now());
  w.default_folder = default_install_dir_from(process_env, std::nullopt);
  if (auto home = process_env("HOME")) w.home = *home;
  w.required_bytes = required_bytes;
  w.workers = workers;
  GtkSetupHost host(w, clock);

  DrawnWindowEvents events;
  events.draw = [&](cairo_t* cr) {
    const bool animate = host.animations_enabled();
    paint_setup_window(cr, w, *art, setup_animation_time(w, clock.steady_now(), animate));
  };
  DrawnWindow* window = nullptr;
  events.motion = [&](double x, double y) {
    setup_pointer_move(w, host, x, y);
    window->set_hand_cursor(w.hot.has_value());
  };
  events.leave = [&] {
    setup_pointer_leave(w, host);
    window->set_hand_cursor(false);
  };
  events.press = [&](double x, double y) { return setup_button_press(w, host, x, y); };
  events.release = [&](double x, double y) { setup_button_release(w, host, x, y); };
  events.key = [&](DrawnWindowKey key, bool shift) {
    if (key == DrawnWindowKey::Other) return false;
    return setup_key(w, host, setup_key_of(key), shift);
  };
  events.close_request = [&] { (void)setup_close_request(w, host); };
  events.tick = [&] { on_setup_timer(w, host); };

  Result<std::unique_ptr<DrawnWindow>> made =
      DrawnWindow::create(setup_window_title(w), "BrindlewickSetupWindow", SETUP_CANVAS_WIDTH,
                          SETUP_CANVAS_HEIGHT, setup_emblem_png(), std::move(events));
  if (!made) {
    std::fprintf(stderr, "brindlewick-setup: 无法打开窗口：%s（没有显示时请加 /VERYSILENT）\n",
                 made.error().c_str());
    return 1;
  }
  window = made->get();
  host.attach(window);
  window->run();
  return 0;
}

}  // namespace bw
