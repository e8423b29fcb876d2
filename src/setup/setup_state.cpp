#include "setup/setup_state.h"

#include <algorithm>
#include <chrono>

#include "base/l10n.h"
#include "base/text.h"
#include "setup/install_steps.h"
#include "setup/installer_bundle.h"
#include "setup/setup_text.h"

namespace bw {

namespace fs = std::filesystem;

namespace {

constexpr float EASING = 0.28f;
constexpr double RAMP_WITH_ANIMATION_S = 0.92;
constexpr double RAMP_WITHOUT_ANIMATION_S = 0.05;
constexpr float FINISHED_AT = 98.5f;
constexpr uint8_t INSTALL_START_PROGRESS = 8;

bool worker_running(const SetupWindow& w) {
  return w.state == SetupState::Installing || w.state == SetupState::Uninstalling;
}

// A new channel and the token whose expiry says the worker's thread has let go of it. A thread
// that cannot start drops the job at once, which the next tick reads as a worker that ended.
std::pair<WorkerSender, std::shared_ptr<void>> open_channel(SetupWindow& w) {
  w.channel = std::make_shared<WorkerChannel>();
  w.worker_spoke = false;
  auto alive = std::make_shared<char>(0);
  w.worker_alive = alive;
  return {WorkerSender(w.channel), alive};
}

// The progress shown from the start of a worker's run.
void start_progress(SetupWindow& w, SetupHost& host) {
  w.reported_progress = INSTALL_START_PROGRESS;
  w.displayed_progress = INSTALL_START_PROGRESS;
  w.install_started_at = host.now();
  w.worker_done = false;
}

void start_install(SetupWindow& w, SetupHost& host) {
  w.channel.reset();
  w.error_text.reset();
  w.state = SetupState::Installing;
  start_progress(w, host);
  auto [sender, alive] = open_channel(w);
  if (w.workers.install) {
    host.start_thread([sender, alive, worker = w.workers.install, image = w.image,
                       folder = w.folder, shortcut = w.desktop_shortcut]() mutable {
      worker(sender, std::move(image), std::move(folder), shortcut);
    });
  }
  host.repaint();
}

void start_uninstall_worker(SetupWindow& w, SetupHost& host) {
  w.state = SetupState::Uninstalling;
  start_progress(w, host);
  w.channel.reset();
  auto [sender, alive] = open_channel(w);
  if (w.workers.uninstall) {
    host.start_thread([sender, alive, worker = w.workers.uninstall, folder = w.folder,
                       keep = w.keep_data]() mutable { worker(sender, std::move(folder), keep); });
  }
  host.repaint();
}

// A language picked in the window carries on into the program installed, before it starts.
void keep_picked_language(const SetupWindow& w, SetupHost& host) {
  if (w.state == SetupState::Finished && w.language_picked) host.keep_language(w.language);
}

void close_window(SetupWindow& w, SetupHost& host) {
  keep_picked_language(w, host);
  host.destroy();
}

void launch_and_close(SetupWindow& w, SetupHost& host) {
  keep_picked_language(w, host);
  const fs::path program = w.installed_program ? *w.installed_program : w.folder / MAIN_EXE_NAME;
  std::error_code ec;
  if (fs::exists(program, ec)) host.launch(program, w.folder);
  host.destroy();
}

void browse(SetupWindow& w, SetupHost& host) {
  const std::optional<std::string> picked = host.pick_folder();
  if (!picked) return;
  fs::path candidate(std::string(trim_unicode(*picked)));
  if (candidate.filename().empty() || !is_product_folder_name(candidate.filename().string())) {
    candidate /= PRODUCT_FOLDER_NAME;
  }
  if (is_safe_install_dir(candidate.string(), forbidden_install_roots())) {
    w.folder = candidate;
    w.error_text.reset();
  } else {
    w.error_text = setup_translate(
        w.language,
        "Please choose a writable folder inside your user profile (not Program Files) so instant "
        "updates keep working.");
  }
  host.repaint();
}

void fail_install(SetupWindow& w, std::string_view text) {
  const std::string line = setup_translate(w.language, "Installation failed: %@");
  // Every "%@" takes the text, not only the first.
  std::string filled;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line.compare(i, 2, "%@") == 0) {
      filled += text;
      ++i;
    } else {
      filled += line[i];
    }
  }
  w.error_text = filled;
  w.state = SetupState::Welcome;
  w.channel.reset();
  w.install_started_at.reset();
}

// The worker's messages in arrival order; false when Close took the window down.
bool drain_worker(SetupWindow& w, SetupHost& host) {
  std::shared_ptr<WorkerChannel> channel = w.channel;
  if (!channel) return true;
  // Read before draining: once the token has expired, every message the worker sent is queued.
  const bool ended = w.worker_alive.expired();
  while (std::optional<WorkerMessage> message = channel->try_recv()) {
    switch (message->kind) {
      case WorkerMessage::Kind::Progress:
        w.reported_progress = std::max(w.reported_progress, message->percent);
        break;
      case WorkerMessage::Kind::Done:
        w.worker_spoke = true;
        w.worker_done = true;
        w.reported_progress = 100;
        if (w.state == SetupState::Installing) w.installed_program = fs::path(message->text);
        break;
      case WorkerMessage::Kind::Failed:
        w.worker_spoke = true;
        fail_install(w, message->text);
        break;
      case WorkerMessage::Kind::Close:
        w.worker_spoke = true;
        w.channel.reset();
        host.destroy();
        return false;
    }
  }
  // A worker that ended without its last word, or never started, must not leave a page that
  // cannot be closed.
  if (ended && w.channel == channel && !w.worker_spoke) {
    if (w.state == SetupState::Installing) {
      fail_install(w, WORKER_ENDED_TEXT);
    } else if (w.state == SetupState::Uninstalling) {
      w.channel.reset();
      host.destroy();
      return false;
    }
  }
  return true;
}

void ease_progress(SetupWindow& w, SetupHost& host, bool animate) {
  const double minimum = animate ? RAMP_WITH_ANIMATION_S : RAMP_WITHOUT_ANIMATION_S;
  double elapsed = 1.0;
  if (w.install_started_at) {
    const Instant now = host.now();
    elapsed = now > *w.install_started_at
                  ? std::chrono::duration<double>(now - *w.install_started_at).count()
                  : 0.0;
  }
  const float ramp = static_cast<float>(std::clamp(elapsed / minimum, 0.0, 1.0) * 100.0);
  const float target = std::min(ramp, static_cast<float>(w.reported_progress));
  if (animate) {
    w.displayed_progress += (target - w.displayed_progress) * EASING;
  } else {
    w.displayed_progress = target;
  }
  if (w.worker_done && elapsed >= minimum && w.displayed_progress >= FINISHED_AT) {
    w.displayed_progress = 100;
    w.state = w.state == SetupState::Uninstalling ? SetupState::Uninstalled : SetupState::Finished;
    w.channel.reset();
  }
}

size_t count_code_points(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) next_code_point(s, i);
  return n;
}

// The byte offset of code point `index`.
size_t code_point_offset(std::string_view s, size_t index) {
  size_t i = 0;
  for (size_t n = 0; n < index && i < s.size(); ++n) next_code_point(s, i);
  return i;
}

std::string tail_code_points(std::string_view s, size_t count) {
  const size_t total = count_code_points(s);
  return std::string(s.substr(code_point_offset(s, total > count ? total - count : 0)));
}

}  // namespace

SetupWindow make_setup_window(std::string image, fs::path folder, bool uninstall,
                              std::string language, Instant now) {
  SetupWindow w;
  w.image = std::move(image);
  w.folder = std::move(folder);
  w.language = std::move(language);
  w.uninstall = uninstall;
  w.state = uninstall ? SetupState::ConfirmUninstall : SetupState::Welcome;
  w.created_at = now;
  return w;
}

std::optional<SetupCommand> setup_command_at(const SetupWindow& w, double x, double y) {
  for (const HitItem& item : w.hit_items) {
    if (item.contains(x, y)) return item.command;
  }
  return std::nullopt;
}

void handle_setup_command(SetupWindow& w, SetupHost& host, SetupCommand command) {
  switch (command) {
    case SetupCommand::Minimize:
      host.minimize();
      break;
    case SetupCommand::Close:
      if (!worker_running(w)) close_window(w, host);
      break;
    case SetupCommand::LanguageMenu: {
      std::optional<size_t> checked;
      for (size_t i = 0; i < std::size(SUPPORTED_LANGUAGES); ++i) {
        if (w.language == SUPPORTED_LANGUAGES[i].code) checked = i;
      }
      host.open_language_menu(checked);
      break;
    }
    case SetupCommand::Primary:
      if (w.state == SetupState::Welcome || w.state == SetupState::Options) {
        start_install(w, host);
      } else if (w.state == SetupState::Finished) {
        launch_and_close(w, host);
      } else if (w.state == SetupState::Uninstalled) {
        close_window(w, host);
      } else if (w.state == SetupState::ConfirmUninstall) {
        start_uninstall_worker(w, host);
      }
      break;
    case SetupCommand::ToggleOptions:
      if (w.state == SetupState::Welcome || w.state == SetupState::Options) {
        w.state = w.state == SetupState::Welcome ? SetupState::Options : SetupState::Welcome;
        host.repaint();
      } else if (w.state == SetupState::ConfirmUninstall) {
        host.destroy();
      }
      break;
    case SetupCommand::ToggleDesktopShortcut:
      w.desktop_shortcut = !w.desktop_shortcut;
      host.repaint();
      break;
    case SetupCommand::Browse:
      browse(w, host);
      break;
    case SetupCommand::KeepData:
    case SetupCommand::WipeData:
      w.keep_data = command == SetupCommand::KeepData;
      host.repaint();
      break;
  }
}

void choose_setup_language(SetupWindow& w, SetupHost& host, size_t index) {
  if (index >= std::size(SUPPORTED_LANGUAGES)) return;
  w.language = SUPPORTED_LANGUAGES[index].code;
  w.language_picked = true;
  host.set_title(setup_window_title(w));
  host.repaint();
}

std::string setup_window_title(const SetupWindow& w) {
  return setup_translate(w.language, w.uninstall ? "Uninstall Brindlewick" : "Brindlewick Setup");
}

void setup_pointer_move(SetupWindow& w, SetupHost& host, double x, double y) {
  const std::optional<SetupCommand> hot = setup_command_at(w, x, y);
  if (hot == w.hot) return;
  w.hot = hot;
  host.repaint();
}

void setup_pointer_leave(SetupWindow& w, SetupHost& host) {
  if (!w.hot) return;
  w.hot.reset();
  host.repaint();
}

bool setup_button_press(SetupWindow& w, SetupHost& host, double x, double y) {
  if (w.focus) host.repaint();
  w.focus.reset();
  w.pressed = setup_command_at(w, x, y);
  return w.pressed.has_value();
}

void setup_button_release(SetupWindow& w, SetupHost& host, double x, double y) {
  const std::optional<SetupCommand> under = setup_command_at(w, x, y);
  const std::optional<SetupCommand> pressed = w.pressed;
  w.pressed.reset();
  if (under && under == pressed) handle_setup_command(w, host, *under);
}

bool setup_key(SetupWindow& w, SetupHost& host, SetupKey key, bool shift) {
  const size_t n = w.hit_items.size();
  switch (key) {
    case SetupKey::Tab:
      if (n == 0) return false;
      if (shift) {
        w.focus = w.focus ? (*w.focus + n - 1) % n : n - 1;
      } else {
        w.focus = w.focus ? (*w.focus + 1) % n : 0;
      }
      host.repaint();
      return true;
    case SetupKey::Enter:
    case SetupKey::Space:
      if (w.focus && *w.focus < n) {
        handle_setup_command(w, host, w.hit_items[*w.focus].command);
      } else if (key == SetupKey::Enter) {
        handle_setup_command(w, host, SetupCommand::Primary);
      }
      return true;
    case SetupKey::Escape:
      if (w.state == SetupState::Options) {
        w.state = SetupState::Welcome;
        host.repaint();
      } else if (!worker_running(w)) {
        close_window(w, host);
      }
      return true;
  }
  return false;
}

bool setup_close_request(SetupWindow& w, SetupHost& host) {
  if (worker_running(w)) return false;
  close_window(w, host);
  return true;
}

void on_setup_timer(SetupWindow& w, SetupHost& host) {
  const bool began_working = worker_running(w);
  if (!drain_worker(w, host)) return;
  const bool animate = host.animations_enabled();
  if (worker_running(w)) ease_progress(w, host, animate);
  if (animate || began_working) host.repaint();
}

std::string folder_chip_text(const SetupWindow& w) {
  const auto components = [](const fs::path& p) {
    std::vector<std::string> out;
    for (const fs::path& part : p.lexically_normal()) {
      if (!part.empty()) out.push_back(part.string());
    }
    return out;
  };
  // A folder longer than the chip holds shows its end.
  const auto shortened = [](const std::string& text, size_t most) {
    return count_code_points(text) > most ? "…" + tail_code_points(text, most - 2) : text;
  };
  if (!w.default_folder.empty() &&
      (w.folder == w.default_folder || components(w.folder) == components(w.default_folder))) {
    // The default names its parent, the user's programs folder, home written "~".
    fs::path parent = w.default_folder.lexically_normal();
    if (!parent.has_filename()) parent = parent.parent_path();
    std::string text = parent.parent_path().string();
    const std::string home = w.home.lexically_normal().string();
    if (!home.empty() && home != "/" && text.starts_with(home + "/")) {
      text = "~" + text.substr(home.size());
    }
    return shortened(text, 23);
  }
  return shortened(w.folder.string(), 21);
}

std::string required_space_text(std::string line, uint64_t bytes) {
  if (bytes == 0) return line;
  // The figure as each language writes it: its digits, its decimal mark.
  struct Figure {
    std::string_view six_point_two;
    std::string_view digits[10];
    std::string_view mark;
  };
  static constexpr Figure FIGURES[] = {
      {"6.2", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, "."},
      {"6,2", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, ","},
      {"\u0666\u066B\u0662",
       {"\u0660", "\u0661", "\u0662", "\u0663", "\u0664", "\u0665", "\u0666", "\u0667", "\u0668",
        "\u0669"},
       "\u066B"},
  };
  constexpr uint64_t MIB = 1024 * 1024;
  const uint64_t tenths = (bytes * 10 + MIB - 1) / MIB;
  for (const Figure& f : FIGURES) {
    const size_t at = line.find(f.six_point_two);
    if (at == std::string::npos) continue;
    std::string figure;
    for (const char c : std::to_string(tenths / 10)) figure += f.digits[c - '0'];
    figure += f.mark;
    figure += f.digits[tenths % 10];
    return line.replace(at, f.six_point_two.size(), figure);
  }
  return line;
}

std::string folder_box_text(const fs::path& folder, size_t n) {
  const std::string text = folder.string();
  if (count_code_points(text) <= n) return text;
  return text.substr(0, code_point_offset(text, 10)) + "…" + tail_code_points(text, n - 11);
}

}  // namespace bw
