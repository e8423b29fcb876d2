#pragma once
// The setup window's logic without a window: its pages, the clickable items the painting lays
// out, the commands they run, keyboard and pointer input, and the timer that drains the worker's
// messages and eases the progress. The platform is a small SetupHost, so tests drive all of it
// with synthetic input.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "setup/worker_message.h"

namespace bw {

enum class SetupState : uint8_t {
  Welcome = 0,
  Options = 1,  // Welcome with the options panel open
  Installing = 2,
  Finished = 3,
  ConfirmUninstall = 4,
  Uninstalling = 5,
  Uninstalled = 6,  // done: says so until the user closes the window
};

// The command of a clickable item. The desktop-shortcut check box of Welcome and the switch row of
// the options panel carry the same command.
enum class SetupCommand : uint8_t {
  Minimize = 0,
  Close = 1,
  LanguageMenu = 2,
  Primary = 3,
  ToggleOptions = 4,
  ToggleDesktopShortcut = 5,
  Browse = 6,
  KeepData = 8,
  WipeData = 9,
};

// A clickable rectangle in canvas DIPs, edges included.
struct HitItem {
  float left = 0, top = 0, right = 0, bottom = 0;
  SetupCommand command = SetupCommand::Primary;

  bool contains(double x, double y) const {
    return left <= x && x <= right && top <= y && y <= bottom;
  }
};

// The worker bodies the window starts on a thread of their own.
struct SetupWorkers {
  std::function<void(WorkerSender, std::string image, std::filesystem::path folder,
                     bool desktop_shortcut)>
      install;
  std::function<void(WorkerSender, std::filesystem::path folder, bool keep_data)> uninstall;
};

// What the window asks of the platform.
class SetupHost {
 public:
  virtual ~SetupHost() = default;
  virtual void repaint() = 0;
  // Ends the window; the run returns once the platform has taken it down.
  virtual void destroy() = 0;
  virtual void minimize() = 0;
  // The window's title, which the taskbar and the window switcher show.
  virtual void set_title(const std::string& title) = 0;
  // Opens the language menu with the entry `checked` (an index of SUPPORTED_LANGUAGES, or none)
  // marked; a choice comes back through choose_setup_language.
  virtual void open_language_menu(std::optional<size_t> checked) = 0;
  // The folder dialog; nullopt when cancelled or failed.
  virtual std::optional<std::string> pick_folder() = 0;
  virtual void launch(const std::filesystem::path& program,
                      const std::filesystem::path& folder) = 0;
  // Makes `language` the installed program's interface language (its settings).
  virtual void keep_language(const std::string& language) = 0;
  // Runs `job` on a detached thread; false when no thread could be started.
  virtual bool start_thread(std::function<void()> job) = 0;
  // The desktop's animation setting.
  virtual bool animations_enabled() = 0;
  virtual Instant now() = 0;
};

// The text a worker channel that closed without a last word stands for while installing.
inline constexpr const char* WORKER_ENDED_TEXT = "安装线程意外结束";

struct SetupWindow {
  std::string language = "en";
  // The language was picked from the menu: the installed program takes it over.
  bool language_picked = false;
  std::string image;  // install: the setup program's own file; uninstall: empty
  bool uninstall = false;
  std::filesystem::path folder;
  // The folder an install goes to when nobody chose one (shown as a short name).
  std::filesystem::path default_folder;
  // The user's home, written "~" on the folder chip; empty when unknown.
  std::filesystem::path home;
  // What the install puts down, in bytes; 0 when unknown.
  uint64_t required_bytes = 0;
  SetupState state = SetupState::Welcome;
  float displayed_progress = 0;
  uint8_t reported_progress = 0;
  bool desktop_shortcut = false;
  bool keep_data = true;
  std::optional<SetupCommand> hot;
  std::optional<SetupCommand> pressed;
  std::optional<size_t> focus;
  std::vector<HitItem> hit_items;  // rebuilt by every paint, in paint order (the Tab order)
  std::optional<std::string> error_text;
  std::optional<std::filesystem::path> installed_program;
  Instant created_at{};
  std::optional<Instant> install_started_at;

  // The running worker's channel; `worker_alive` expires when its thread has let go of the job,
  // and `worker_spoke` says it sent Done, Failed or Close.
  std::shared_ptr<WorkerChannel> channel;
  std::weak_ptr<void> worker_alive;
  bool worker_spoke = false;
  // The worker said Done: the progress eases to its end, then the page says the work is done.
  bool worker_done = false;
  SetupWorkers workers;
};

SetupWindow make_setup_window(std::string image, std::filesystem::path folder, bool uninstall,
                              std::string language, Instant now);

// The window's title in its language, from the installer's catalogue.
std::string setup_window_title(const SetupWindow& w);

// The command of the first hit item that holds the point.
std::optional<SetupCommand> setup_command_at(const SetupWindow& w, double x, double y);

void handle_setup_command(SetupWindow& w, SetupHost& host, SetupCommand command);

// The language menu's choice: an index of SUPPORTED_LANGUAGES.
void choose_setup_language(SetupWindow& w, SetupHost& host, size_t index);

void setup_pointer_move(SetupWindow& w, SetupHost& host, double x, double y);
void setup_pointer_leave(SetupWindow& w, SetupHost& host);
// The left button goes down; false when the point is on no item (the window is dragged then).
bool setup_button_press(SetupWindow& w, SetupHost& host, double x, double y);
void setup_button_release(SetupWindow& w, SetupHost& host, double x, double y);

enum class SetupKey : uint8_t { Tab, Enter, Space, Escape };
// False when the key is left to the platform (Tab on a page without items).
bool setup_key(SetupWindow& w, SetupHost& host, SetupKey key, bool shift);

// The window manager asks to close the window: refused while a worker runs, else destroyed.
// True when the window goes.
bool setup_close_request(SetupWindow& w, SetupHost& host);

// The 16 ms tick: the worker's messages, the progress easing, the repaint.
void on_setup_timer(SetupWindow& w, SetupHost& host);

// The short form of a folder on the right chip; the options panel's path box for `n` characters.
std::string folder_chip_text(const SetupWindow& w);
std::string folder_box_text(const std::filesystem::path& folder, size_t n);

// The translated requirements line with the size it names (the first "6.2", "6,2" or Arabic's
// "٦٫٢") replaced by `bytes` in MB, rounded up to a tenth and written in the line's own digits and
// decimal mark; unchanged when `bytes` is 0.
std::string required_space_text(std::string line, uint64_t bytes);

}  // namespace bw
