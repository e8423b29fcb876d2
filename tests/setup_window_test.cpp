// The setup window's logic driven with synthetic input and a fake platform: the Tab order, keys,
// the press-and-release rule, closing while a worker runs, the folder choice, the language menu,
// and the timer that drains the worker's messages and eases the progress. The clickable items
// come from the real painting, drawn offscreen.

#include "setup/setup_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "persistence_support.h"
#include "settings/settings_load.h"
#include "setup/setup_paint.h"
#include "setup/setup_text.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using C = SetupCommand;
using S = SetupState;

class FakeHost final : public SetupHost {
 public:
  void repaint() override { ++repaints; }
  void destroy() override { ++destroyed; }
  void minimize() override { ++minimized; }
  void set_title(const std::string& title) override { titles.push_back(title); }
  void open_language_menu(std::optional<size_t> checked) override {
    menu_checked = checked;
    ++menus;
  }
  std::optional<std::string> pick_folder() override { return next_folder; }
  void launch(const fs::path& program, const fs::path& folder) override {
    launched.emplace_back(program, folder);
    kept_before_launch = kept.size();
  }
  void keep_language(const std::string& language) override { kept.push_back(language); }
  bool start_thread(std::function<void()> job) override {
    if (!threads_start) return false;
    jobs.push_back(std::move(job));
    return true;
  }
  bool animations_enabled() override { return animate; }
  Instant now() override { return clock; }

  // Runs the started workers to their end, which lets go of their channels.
  void finish_jobs() {
    auto running = std::move(jobs);
    jobs.clear();
    for (auto& job : running) job();
  }

  int repaints = 0, destroyed = 0, minimized = 0, menus = 0;
  std::optional<std::optional<size_t>> menu_checked;
  std::optional<std::string> next_folder;
  std::vector<std::pair<fs::path, fs::path>> launched;
  std::vector<std::string> kept;
  std::vector<std::string> titles;
  size_t kept_before_launch = 0;
  std::vector<std::function<void()>> jobs;
  bool threads_start = true;
  bool animate = true;
  Instant clock = Instant{} + 1h;
};

// A window whose workers hand their sending end to the test, which then speaks for them.
struct Fixture {
  FakeHost host;
  SetupWindow w;
  std::optional<WorkerSender> sender;
  std::optional<std::pair<fs::path, bool>> uninstall_args;
  std::optional<bool> install_shortcut;

  explicit Fixture(S state = S::Welcome, const std::string& language = "en")
      : w(make_setup_window("image", "/home/ada/.local/share/Programs/Brindlewick",
                            state == S::ConfirmUninstall, language, Instant{} + 1h)) {
    w.state = state;
    w.workers.install = [this](WorkerSender s, std::string, fs::path, bool shortcut) {
      sender = s;
      install_shortcut = shortcut;
    };
    w.workers.uninstall = [this](WorkerSender s, fs::path folder, bool keep) {
      sender = s;
      uninstall_args = {folder, keep};
    };
    lay_out();
  }

  // Paints offscreen, which rebuilds the clickable items of the current page.
  void lay_out() {
    static const SetupArt* art = new SetupArt(load_setup_art().value());
    CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 660, 420));
    cairo_t* cr = cairo_create(surface.get());
    paint_setup_window(cr, w, *art, 0);
    cairo_destroy(cr);
  }

  void key(SetupKey k, bool shift = false) { (void)setup_key(w, host, k, shift); }
  void command(C c) { handle_setup_command(w, host, c); }

  // The worker starts (its thread runs the fake body) and the test holds its sending end.
  void start_worker() {
    ASSERT_EQ(host.jobs.size(), 1u);
    host.jobs[0]();
  }
  void send(WorkerMessage m) { ASSERT_TRUE(sender->send(std::move(m))); }
  void tick(std::chrono::milliseconds step = 16ms) {
    host.clock += step;
    on_setup_timer(w, host);
  }
  double since_start() const {
    return std::chrono::duration<double>(host.clock - (Instant{} + 1h)).count();
  }

  // The centre of the first item with the command.
  std::pair<double, double> centre_of(C c) const {
    for (const HitItem& item : w.hit_items) {
      if (item.command == c) return {(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    }
    ADD_FAILURE() << "no item " << static_cast<int>(c);
    return {-1, -1};
  }
};

TEST(SetupWindowInput, TabCyclesThroughEveryPageAndShiftTabStartsAtTheEnd) {
  for (S state : {S::Welcome, S::Options, S::Installing, S::Finished, S::ConfirmUninstall,
                  S::Uninstalling, S::Uninstalled}) {
    SCOPED_TRACE(static_cast<int>(state));
    Fixture f(state);
    const size_t n = f.w.hit_items.size();
    ASSERT_GT(n, 0u);
    std::vector<size_t> seen;
    for (size_t i = 0; i <= n; ++i) {
      f.key(SetupKey::Tab);
      seen.push_back(*f.w.focus);
    }
    std::vector<size_t> expected;
    for (size_t i = 0; i < n; ++i) expected.push_back(i);
    expected.push_back(0);
    EXPECT_EQ(seen, expected);

    f.w.focus.reset();
    f.key(SetupKey::Tab, true);
    EXPECT_EQ(f.w.focus, n - 1);
    f.key(SetupKey::Tab, true);
    EXPECT_EQ(f.w.focus, n - 2);
  }
  // A page without items leaves Tab to the platform.
  Fixture empty;
  empty.w.hit_items.clear();
  EXPECT_FALSE(setup_key(empty.w, empty.host, SetupKey::Tab, false));
}

TEST(SetupWindowInput, EnterAndSpaceWithAndWithoutFocus) {
  struct Case {
    const char* what;
    S state;
    std::optional<size_t> focus;
    SetupKey key;
    S after;
  };
  const Case cases[] = {
      {"Enter without focus runs Primary", S::Welcome, std::nullopt, SetupKey::Enter,
       S::Installing},
      {"Space without focus does nothing", S::Welcome, std::nullopt, SetupKey::Space, S::Welcome},
      {"Space on the options button", S::Welcome, 4, SetupKey::Space, S::Options},
      {"Enter on the options button", S::Options, 5, SetupKey::Enter, S::Welcome},
      {"a stale focus is no focus for Enter", S::Welcome, 9, SetupKey::Enter, S::Installing},
      {"a stale focus is no focus for Space", S::Welcome, 6, SetupKey::Space, S::Welcome},
      {"Enter while installing does nothing", S::Installing, std::nullopt, SetupKey::Enter,
       S::Installing},
      {"Enter while uninstalling does nothing", S::Uninstalling, std::nullopt, SetupKey::Enter,
       S::Uninstalling},
      {"Enter asks to uninstall", S::ConfirmUninstall, std::nullopt, SetupKey::Enter,
       S::Uninstalling},
      {"Space on the wipe card", S::ConfirmUninstall, 4, SetupKey::Space, S::ConfirmUninstall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(c.state);
    f.w.focus = c.focus;
    f.key(c.key);
    EXPECT_EQ(f.w.state, c.after);
    EXPECT_EQ(f.host.destroyed, 0);
  }
  Fixture wipe(S::ConfirmUninstall);
  wipe.w.focus = 4;
  wipe.key(SetupKey::Space);
  EXPECT_FALSE(wipe.w.keep_data);
  wipe.w.focus = 3;
  wipe.key(SetupKey::Enter);
  EXPECT_TRUE(wipe.w.keep_data);
}

TEST(SetupWindowInput, EscapeAndClosingPerState) {
  struct Case {
    S state;
    bool escape_closes;
    S after_escape;
    bool close_allowed;
  };
  const Case cases[] = {
      {S::Welcome, true, S::Welcome, true},
      {S::Options, false, S::Welcome, true},
      {S::Installing, false, S::Installing, false},
      {S::Finished, true, S::Finished, true},
      {S::ConfirmUninstall, true, S::ConfirmUninstall, true},
      {S::Uninstalling, false, S::Uninstalling, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    Fixture esc(c.state);
    esc.key(SetupKey::Escape);
    EXPECT_EQ(esc.host.destroyed, c.escape_closes ? 1 : 0);
    EXPECT_EQ(esc.w.state, c.after_escape);

    Fixture button(c.state);
    button.command(C::Close);
    EXPECT_EQ(button.host.destroyed, c.close_allowed ? 1 : 0);

    Fixture wm(c.state);
    EXPECT_EQ(setup_close_request(wm.w, wm.host), c.close_allowed);
    EXPECT_EQ(wm.host.destroyed, c.close_allowed ? 1 : 0);

    // Minimising and the language menu stay available.
    Fixture other(c.state);
    other.command(C::Minimize);
    other.command(C::LanguageMenu);
    EXPECT_EQ(other.host.minimized, 1);
    EXPECT_EQ(other.host.menus, 1);
  }
}

TEST(SetupWindowInput, AClickRunsOnlyWhenReleasedOnTheSameCommand) {
  Fixture f;
  const auto [px, py] = f.centre_of(C::Primary);
  f.w.focus = 2;
  EXPECT_TRUE(setup_button_press(f.w, f.host, px, py));
  EXPECT_FALSE(f.w.focus.has_value()) << "a press clears the keyboard focus";
  setup_button_release(f.w, f.host, 300, 200);  // outside every item
  EXPECT_EQ(f.w.state, S::Welcome);
  EXPECT_FALSE(f.w.pressed.has_value());

  // Pressed on one item, released on another: nothing, unless it carries the same command.
  const auto [ox, oy] = f.centre_of(C::ToggleOptions);
  EXPECT_TRUE(setup_button_press(f.w, f.host, px, py));
  setup_button_release(f.w, f.host, ox, oy);
  EXPECT_EQ(f.w.state, S::Welcome);
  f.w.hit_items.push_back({10, 100, 20, 110, C::ToggleOptions});
  EXPECT_TRUE(setup_button_press(f.w, f.host, 15, 105));
  setup_button_release(f.w, f.host, ox, oy);
  EXPECT_EQ(f.w.state, S::Options);

  // A press on no item drags the window instead.
  EXPECT_FALSE(setup_button_press(f.w, f.host, 300, 200));

  // Edges belong to the item.
  const HitItem close = f.w.hit_items[2];
  EXPECT_EQ(setup_command_at(f.w, close.left, close.bottom), C::Minimize) << "the first item wins";
  EXPECT_EQ(setup_command_at(f.w, close.right, close.top), C::Close);
  EXPECT_EQ(setup_command_at(f.w, close.right + 0.01, close.top), std::nullopt);
}

TEST(SetupWindowInput, HoverRepaintsOnlyWhenTheHotItemChanges) {
  Fixture f;
  const auto [px, py] = f.centre_of(C::Primary);
  setup_pointer_move(f.w, f.host, px, py);
  setup_pointer_move(f.w, f.host, px + 1, py);
  EXPECT_EQ(f.w.hot, C::Primary);
  EXPECT_EQ(f.host.repaints, 1);
  setup_pointer_leave(f.w, f.host);
  EXPECT_FALSE(f.w.hot.has_value());
  EXPECT_EQ(f.host.repaints, 2);
}

TEST(SetupWindowCommands, OptionsShortcutLanguageAndKeepApp) {
  Fixture f;
  f.command(C::ToggleOptions);
  EXPECT_EQ(f.w.state, S::Options);
  f.command(C::ToggleDesktopShortcut);
  EXPECT_TRUE(f.w.desktop_shortcut);
  f.command(C::ToggleOptions);
  EXPECT_EQ(f.w.state, S::Welcome);

  f.command(C::LanguageMenu);
  EXPECT_EQ(f.host.menu_checked, std::optional<size_t>(0));
  choose_setup_language(f.w, f.host, 13);
  EXPECT_EQ(f.w.language, "ar");
  f.command(C::LanguageMenu);
  EXPECT_EQ(f.host.menu_checked, std::optional<size_t>(13));
  choose_setup_language(f.w, f.host, 16);  // no such entry
  EXPECT_EQ(f.w.language, "ar");

  // The shortcut choice goes to the worker.
  f.command(C::Primary);
  f.start_worker();
  EXPECT_EQ(f.install_shortcut, true);

  // "Keep App" leaves without uninstalling.
  Fixture keep(S::ConfirmUninstall);
  keep.command(C::ToggleOptions);
  EXPECT_EQ(keep.host.destroyed, 1);
  EXPECT_TRUE(keep.host.jobs.empty());
}

TEST(SetupWindowCommands, BrowseAppendsTheProductFolderOrRefusesASystemFolder) {
  const std::string refusal =
      "Please choose a writable folder inside your user profile (not a system folder) so instant "
      "updates keep working.";
  Fixture f(S::Options);
  const fs::path before = f.w.folder;
  f.host.next_folder = std::nullopt;  // cancelled
  f.command(C::Browse);
  EXPECT_EQ(f.w.folder, before);

  f.host.next_folder = "/usr/lib/apps";
  f.command(C::Browse);
  EXPECT_EQ(f.w.folder, before);
  EXPECT_EQ(f.w.error_text, refusal);

  f.host.next_folder = " /home/ada/apps ";
  f.command(C::Browse);
  EXPECT_EQ(f.w.folder, "/home/ada/apps/Brindlewick");
  EXPECT_FALSE(f.w.error_text.has_value());

  f.host.next_folder = "/home/ada/BRINDLEWICK";
  f.command(C::Browse);
  EXPECT_EQ(f.w.folder, "/home/ada/BRINDLEWICK");
}

TEST(SetupWindowCommands, LaunchStartsTheInstalledProgramWhenItExists) {
  test::TempDir dir;
  const fs::path program = dir.path() / "brindlewick";
  test::write_file(program, "#!/bin/sh\n");
  Fixture f(S::Finished);
  f.w.folder = dir.path();
  f.w.installed_program = program;
  f.command(C::Primary);
  ASSERT_EQ(f.host.launched.size(), 1u);
  EXPECT_EQ(f.host.launched[0], std::make_pair(program, dir.path()));
  EXPECT_EQ(f.host.destroyed, 1);

  // Without Done's path the folder's program is tried; a missing one only closes.
  Fixture missing(S::Finished);
  missing.w.folder = dir.path() / "nothing-here";
  missing.command(C::Primary);
  EXPECT_TRUE(missing.host.launched.empty());
  EXPECT_EQ(missing.host.destroyed, 1);
}

// A language picked from the menu goes on to the installed program however the Finished page is
// left, before the program starts; the window's start language, or a pick before the install
// ended, changes nothing of the program's.
TEST(SetupWindowCommands, APickedLanguageCarriesOnIntoTheInstalledProgram) {
  test::TempDir dir;
  const fs::path program = dir.path() / "brindlewick";
  test::write_file(program, "#!/bin/sh\n");
  const std::pair<const char*, std::function<void(Fixture&)>> leaves[] = {
      {"Launch", [](Fixture& f) { f.command(C::Primary); }},
      {"Close", [](Fixture& f) { f.command(C::Close); }},
      {"Escape", [](Fixture& f) { f.key(SetupKey::Escape); }},
      {"window manager", [](Fixture& f) { (void)setup_close_request(f.w, f.host); }},
  };
  for (const auto& [name, leave] : leaves) {
    SCOPED_TRACE(name);
    Fixture f(S::Finished);
    f.w.installed_program = program;
    choose_setup_language(f.w, f.host, 6);  // Deutsch
    leave(f);
    EXPECT_EQ(f.host.kept, std::vector<std::string>{"de"});
    EXPECT_EQ(f.host.kept_before_launch, f.host.launched.empty() ? 0u : 1u);
    EXPECT_EQ(f.host.destroyed, 1);

    Fixture unpicked(S::Finished, "de");
    unpicked.w.installed_program = program;
    leave(unpicked);
    EXPECT_TRUE(unpicked.host.kept.empty());
  }
  Fixture before(S::Welcome);
  choose_setup_language(before.w, before.host, 6);
  before.command(C::Close);
  EXPECT_TRUE(before.host.kept.empty());
}

// The installer's and the uninstaller's titles come from the catalogue of the language shown and
// follow every pick from the menu.
TEST(SetupWindowCommands, TheTitleIsTheShownLanguagesAndFollowsAPick) {
  const LocalizationCatalog catalog =
      parse_localization_catalogs(embedded_setup_localization_document());
  for (const S start : {S::Welcome, S::ConfirmUninstall}) {
    const char* key = start == S::Welcome ? "Brindlewick Setup" : "Uninstall Brindlewick";
    Fixture f(start, "ja");
    EXPECT_EQ(setup_window_title(f.w), catalog.at("ja").at(key));
    for (size_t i = 0; i < std::size(SUPPORTED_LANGUAGES); ++i) {
      const std::string code = SUPPORTED_LANGUAGES[i].code;
      choose_setup_language(f.w, f.host, i);
      ASSERT_FALSE(f.host.titles.empty());
      EXPECT_EQ(f.host.titles.back(), catalog.at(code).at(key)) << code;
      if (code != "en") {
        EXPECT_NE(f.host.titles.back(), catalog.at("en").at(key)) << code;
      }
    }
  }
}

// The settings file takes the language: made when missing, changed in place when it names
// another, left as it is when it already resolves to it or when the program could not read it.
TEST(SetupWindowCommands, TheProgramsSettingsTakeThePickedLanguage) {
  test::TempDir dir;
  test::ScopedEnv env;
  env.set("BRINDLEWICK_LANG", "fr");
  const fs::path file = dir.path() / "Brindlewick" / "settings.json";
  const auto stored = [&] { return parse_settings(test::read_file(file)).settings; };

  ASSERT_TRUE(keep_program_language(file, "de"));
  EXPECT_EQ(stored().language, "de");
  EXPECT_FALSE(stored().onboarding_completed);

  test::write_file(file, R"({"language": "system", "onboarding_completed": true})");
  const std::string following = test::read_file(file);
  ASSERT_TRUE(keep_program_language(file, "fr"));
  EXPECT_EQ(test::read_file(file), following) << "system already gives fr";
  ASSERT_TRUE(keep_program_language(file, "pt-BR"));
  EXPECT_EQ(stored().language, "pt-BR");
  EXPECT_TRUE(stored().onboarding_completed);

  test::write_file(file, "{\"language\": \"ja\", ");
  EXPECT_FALSE(keep_program_language(file, "de"));
  EXPECT_EQ(test::read_file(file), "{\"language\": \"ja\", ");
}

TEST(SetupWindowTimer, SeveralMessagesInOneTickThenFinishedAfterTheMinimum) {
  for (const bool animate : {true, false}) {
    SCOPED_TRACE(animate);
    Fixture f;
    f.host.animate = animate;
    f.command(C::Primary);
    EXPECT_EQ(f.w.state, S::Installing);
    EXPECT_EQ(f.w.reported_progress, 8);
    EXPECT_EQ(f.w.displayed_progress, 8);
    f.start_worker();
    for (uint8_t p : {12, 34, 52, 74, 86, 100}) f.send(WorkerMessage::progress(p));
    f.send(WorkerMessage::done("/home/ada/.local/share/Programs/Brindlewick/brindlewick"));
    f.tick();
    EXPECT_EQ(f.w.reported_progress, 100);
    EXPECT_TRUE(f.w.installed_program.has_value());
    EXPECT_EQ(f.w.state, S::Installing);
    if (!animate) {
      // Straight to min(ramp, reported): 16 ms of a 50 ms ramp.
      EXPECT_FLOAT_EQ(f.w.displayed_progress, 32);
    }
    float last = f.w.displayed_progress;
    while (f.w.state == S::Installing && f.since_start() < 5) {
      f.tick();
      // Once the ramp is past the starting 8 %, the display only rises.
      if (f.w.state == S::Installing && f.since_start() > 0.1) {
        EXPECT_GE(f.w.displayed_progress, last);
      }
      last = f.w.displayed_progress;
    }
    ASSERT_EQ(f.w.state, S::Finished);
    EXPECT_GE(f.since_start(), animate ? 0.92 : 0.05);
    EXPECT_LT(f.since_start(), animate ? 1.5 : 0.1);
    EXPECT_EQ(f.w.displayed_progress, 100);
    EXPECT_FALSE(f.w.channel) << "the channel is dropped on Finished";
  }
}

TEST(SetupWindowTimer, FinishedOnlyOnceTheDisplayReaches98AndAHalf) {
  Fixture f;
  f.command(C::Primary);
  f.start_worker();
  f.send(WorkerMessage::progress(86));
  for (int i = 0; i < 120; ++i) f.tick();  // long past the ramp: the display sits near 86
  EXPECT_NEAR(f.w.displayed_progress, 86, 0.01);
  f.send(WorkerMessage::done("/p/brindlewick"));
  int ticks = 0;
  while (f.w.state == S::Installing) {
    const float before = f.w.displayed_progress;
    f.tick();
    ++ticks;
    if (f.w.state == S::Finished) {
      EXPECT_GE(before + (100 - before) * 0.28f, 98.5f);
    } else {
      EXPECT_LT(f.w.displayed_progress, 98.5f);
    }
    ASSERT_LT(ticks, 100);
  }
  // 86 -> 98.5 at 28 % of the rest per tick takes seven ticks.
  EXPECT_EQ(ticks, 7);
}

TEST(SetupWindowTimer, FailedReturnsToWelcomeWithTheLineAndANewInstallResets) {
  Fixture f;
  f.command(C::Primary);
  f.start_worker();
  f.send(WorkerMessage::progress(52));
  for (int i = 0; i < 80; ++i) f.tick();
  const float shown = f.w.displayed_progress;
  f.send(WorkerMessage::failed("磁盘已满"));
  f.send(WorkerMessage::progress(74));  // later messages of the batch still count
  f.tick();
  EXPECT_EQ(f.w.state, S::Welcome);
  EXPECT_EQ(f.w.error_text, "Installation failed: 磁盘已满");
  EXPECT_EQ(f.w.displayed_progress, shown);
  EXPECT_EQ(f.w.reported_progress, 74);
  EXPECT_FALSE(f.w.channel);
  EXPECT_FALSE(f.w.install_started_at.has_value());

  // The Welcome page shows the line as its headline; Install Now clears it and starts over.
  f.lay_out();
  f.command(C::Primary);
  EXPECT_FALSE(f.w.error_text.has_value());
  EXPECT_EQ(f.w.displayed_progress, 8);
  EXPECT_EQ(f.w.state, S::Installing);
}

TEST(SetupWindowTimer, AWorkerThatEndsWithoutItsLastWordCountsAsFailedOrClose) {
  // The install worker ends after some progress.
  Fixture ended;
  ended.w.workers.install = [](WorkerSender s, std::string, fs::path, bool) {
    (void)s.send(WorkerMessage::progress(12));
  };
  ended.command(C::Primary);
  ended.host.finish_jobs();
  ended.tick();
  EXPECT_EQ(ended.w.state, S::Welcome);
  EXPECT_EQ(ended.w.reported_progress, 12);
  EXPECT_EQ(ended.w.error_text, std::string("Installation failed: ") + WORKER_ENDED_TEXT);

  // A worker that could not start.
  Fixture no_thread;
  no_thread.host.threads_start = false;
  no_thread.command(C::Primary);
  no_thread.tick();
  EXPECT_EQ(no_thread.w.state, S::Welcome);
  EXPECT_EQ(no_thread.w.error_text, std::string("Installation failed: ") + WORKER_ENDED_TEXT);

  // While its worker still runs, a quiet channel is just a slow install.
  Fixture slow;
  slow.command(C::Primary);
  for (int i = 0; i < 200; ++i) slow.tick();
  EXPECT_EQ(slow.w.state, S::Installing);

  // Done, then the thread ends: the install still finishes.
  Fixture done;
  done.command(C::Primary);
  done.start_worker();
  done.send(WorkerMessage::done("/p/brindlewick"));
  done.host.jobs.clear();
  for (int i = 0; i < 100 && done.w.state == S::Installing; ++i) done.tick();
  EXPECT_EQ(done.w.state, S::Finished);

  // The uninstall worker ends without Close: the window goes rather than stay unclosable.
  Fixture uninstall(S::ConfirmUninstall);
  uninstall.w.keep_data = false;
  uninstall.command(C::Primary);
  EXPECT_EQ(uninstall.w.state, S::Uninstalling);
  uninstall.host.finish_jobs();
  EXPECT_EQ(uninstall.uninstall_args,
            std::make_pair(fs::path("/home/ada/.local/share/Programs/Brindlewick"), false));
  uninstall.tick();
  EXPECT_EQ(uninstall.host.destroyed, 1);
}

// The uninstall shows its progress rising to its end, then says it is done and waits for the user:
// "Done", Escape and the window manager's close each take the window down, nothing before.
TEST(SetupWindowTimer, TheUninstallShowsItsProgressThenADonePageUntilClosed) {
  const std::pair<const char*, std::function<void(Fixture&)>> leaves[] = {
      {"Done", [](Fixture& f) { f.command(C::Primary); }},
      {"Escape", [](Fixture& f) { f.key(SetupKey::Escape); }},
      {"window manager", [](Fixture& f) { EXPECT_TRUE(setup_close_request(f.w, f.host)); }},
  };
  for (const auto& [name, leave] : leaves) {
    SCOPED_TRACE(name);
    Fixture f(S::ConfirmUninstall);
    f.command(C::Primary);
    f.start_worker();
    EXPECT_EQ(f.w.displayed_progress, 8);
    f.send(WorkerMessage::progress(12));
    f.tick();
    EXPECT_EQ(f.w.state, S::Uninstalling);
    EXPECT_FALSE(setup_close_request(f.w, f.host)) << "no closing while it removes";
    f.send(WorkerMessage::done({}));
    float last = f.w.displayed_progress;
    while (f.w.state == S::Uninstalling && f.since_start() < 5) {
      f.tick();
      // Past the starting 8 %, as an install's, the display only rises.
      if (f.since_start() > 0.1) {
        EXPECT_GE(f.w.displayed_progress, last);
      }
      last = f.w.displayed_progress;
    }
    ASSERT_EQ(f.w.state, S::Uninstalled);
    EXPECT_EQ(f.w.displayed_progress, 100);
    EXPECT_FALSE(f.w.installed_program) << "nothing to launch";
    for (int i = 0; i < 100; ++i) f.tick();
    EXPECT_EQ(f.w.state, S::Uninstalled);
    EXPECT_EQ(f.host.destroyed, 0) << "the done page stays until the user closes it";
    f.lay_out();
    leave(f);
    EXPECT_EQ(f.host.destroyed, 1);
    EXPECT_TRUE(f.host.launched.empty());
  }
}

TEST(SetupWindowTimer, CloseEndsTheWindowAndDiscardsTheRestOfTheBatch) {
  Fixture f(S::ConfirmUninstall);
  f.command(C::Primary);
  f.start_worker();
  f.send(WorkerMessage::progress(50));
  f.send(WorkerMessage::close());
  f.send(WorkerMessage::progress(90));
  f.tick();
  EXPECT_EQ(f.host.destroyed, 1);
  EXPECT_EQ(f.w.reported_progress, 50);
  EXPECT_FALSE(f.w.channel);
}

TEST(SetupWindowTimer, RepaintsEveryTickWithAnimationElseOnlyWhileInstalling) {
  Fixture still;
  still.host.animate = false;
  still.tick();
  EXPECT_EQ(still.host.repaints, 0);
  still.command(C::Primary);
  still.start_worker();
  const int before = still.host.repaints;
  still.send(WorkerMessage::failed("x"));
  still.tick();  // began in Installing, ends in Welcome: painted once more
  still.tick();
  EXPECT_EQ(still.host.repaints, before + 1);

  Fixture moving;
  moving.tick();
  moving.tick();
  EXPECT_EQ(moving.host.repaints, 2);
}

TEST(SetupText, LookupIsExactAndFallsBackToEnglishThenTheKey) {
  const LocalizationCatalog catalog = parse_localization_catalogs(
      R"({"catalogs":{"en":{"Install Now":"Install Now","Empty":""},
                      "pt-BR":{"Install Now":"Instalar agora","Empty":""},
                      "ar":{"Installation failed: %@":"فشل التثبيت: %@"}},
          "languages":["en","pt-BR","ar"]})");
  struct Case {
    const char* code;
    const char* key;
    const char* text;
  };
  const Case cases[] = {
      {"pt-BR", "Install Now", "Instalar agora"},
      {"pt-br", "Install Now", "Install Now"},
      {"pt", "Install Now", "Install Now"},
      {"ar", "Installation failed: %@", "فشل التثبيت: %@"},
      {"pt-BR", "Not translated yet", "Not translated yet"},
      {"pt-BR", "Empty", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(translate_in(catalog, c.code, c.key), c.text) << c.code << " " << c.key;

  // The embedded catalogue: English with the Linux wording of the keys that name Windows things.
  EXPECT_EQ(setup_translate("en", "Install Now"), "Install Now");
  EXPECT_EQ(setup_translate("pt-br", "Install Now"), "Install Now");
  EXPECT_EQ(setup_translate("en", "6.2 MB required · Windows 10 (2004+) / 11 x64"),
            "6.2 MB required · Linux x86-64 · X11");
  // A code spelled otherwise than the table's has no catalogue of its own: English.
  EXPECT_EQ(
      setup_translate("RU", "Preserves %APPDATA%\\Brindlewick for seamless future reinstalls"),
      "Preserves ~/.config/Brindlewick for seamless future reinstalls");
  EXPECT_EQ(setup_translate("de", "A key in no catalogue"), "A key in no catalogue");
}

TEST(SetupText, EveryEmbeddedCatalogueHoldsTheSameKeys) {
  const LocalizationCatalog catalog =
      parse_localization_catalogs(embedded_setup_localization_document());
  ASSERT_TRUE(catalog.contains("en"));
  EXPECT_EQ(catalog.at("en").size(), 27u);
  for (const auto& [code, table] : catalog) {
    EXPECT_EQ(table.size(), catalog.at("en").size()) << code;
    for (const auto& [key, text] : catalog.at("en"))
      EXPECT_TRUE(table.contains(key)) << code << " " << key;
  }
  for (const char* key : {UNINSTALL_DESCRIPTION_KEY, KEEP_DATA_TITLE_KEY, WIPE_DATA_TITLE_KEY}) {
    EXPECT_TRUE(catalog.at("en").contains(key)) << key;
  }
}

TEST(SetupText, StartLanguage) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* language;
  };
  const Case cases[] = {
      {{{"BRINDLEWICK_LANG", "PT-br"}}, "pt-BR"},
      {{{"BRINDLEWICK_LANG", " zh-hant "}, {"LANG", "de_DE.UTF-8"}}, "zh-Hant"},
      {{{"BRINDLEWICK_LANG", "pt"}, {"LANG", "ru_RU.UTF-8"}}, "ru"},  // not a table code
      {{{"BRINDLEWICK_LANG", "en-US"}, {"LANG", "fr_FR.UTF-8"}}, "fr"},
      {{{"BRINDLEWICK_LANG", "ar\xff"}, {"LANG", "kk_KZ.UTF-8"}}, "kk"},  // not valid UTF-8
      {{{"LANG", "zh_TW.UTF-8"}}, "zh-Hant"},
      {{{"LANG", "zh_HK.UTF-8"}}, "zh-Hant"},
      {{{"LANG", "zh_CN.UTF-8"}}, "zh-Hans"},
      {{{"LANGUAGE", "tr:de"}, {"LANG", "en_US.UTF-8"}}, "tr"},
      {{{"LC_ALL", "ja_JP.UTF-8"}, {"LANG", "ko_KR.UTF-8"}}, "ja"},
      {{}, "en"},
  };
  for (const Case& c : cases) {
    static const std::map<std::string, std::string>* env = nullptr;
    env = &c.env;
    const std::string got = setup_start_language([](const char* name) -> const char* {
      auto it = env->find(name);
      return it == env->end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(got, c.language);
  }
}

TEST(SetupText, FolderTextsOnTheChipAndInThePathBox) {
  Fixture f;
  f.w.home = "/home/ada";
  f.w.default_folder = "/home/ada/.local/share/Programs/Brindlewick";
  EXPECT_EQ(folder_chip_text(f.w), "~/.local/share/Programs");
  f.w.folder = "/home/ada/.local/share/Programs/Brindlewick/";
  EXPECT_EQ(folder_chip_text(f.w), "~/.local/share/Programs");
  // The default under another data folder ($XDG_DATA_HOME) names that folder.
  f.w.default_folder = "/data/ada/Programs/Brindlewick";
  f.w.folder = f.w.default_folder;
  EXPECT_EQ(folder_chip_text(f.w), "/data/ada/Programs");
  f.w.default_folder = "/home/ada/.local/share/Programs/Brindlewick";
  // A recorded install elsewhere is shown as it is.
  f.w.folder = "/home/ada/Apps/B";
  EXPECT_EQ(folder_chip_text(f.w), "/home/ada/Apps/B");
  f.w.folder = "/opt/ada/Brindlewick";
  EXPECT_EQ(folder_chip_text(f.w), "/opt/ada/Brindlewick");
  f.w.folder = "/home/ada/Anwendungen/Brindlewick";
  EXPECT_EQ(folder_chip_text(f.w), "…ndungen/Brindlewick");
  f.w.folder = "/home/ada/Программы/Brindlewick";  // counted in characters, not bytes
  EXPECT_EQ(folder_chip_text(f.w), "…ограммы/Brindlewick");

  EXPECT_EQ(folder_box_text("/home/ada/Brindlewick", 21), "/home/ada/Brindlewick");
  EXPECT_EQ(folder_box_text("/home/ada/long/folder/Brindlewick", 20), "/home/ada/…indlewick");
  EXPECT_EQ(folder_box_text("/home/ада/long/folder/Brindlewick", 16), "/home/ада/…ewick");
}

// The requirements line names what the bundle puts down, in the line's own decimal mark.
TEST(SetupText, RequiredSpaceNamesTheBundlesSize) {
  const std::pair<uint64_t, const char*> sizes[] = {
      {0, "6.2"}, {1, "0.1"}, {20'866'662, "19.9"}, {1024 * 1024, "1.0"}, {1024 * 1024 + 1, "1.1"}};
  for (const auto& [bytes, figure] : sizes) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(required_space_text("6.2 MB required · Linux x86-64 · X11", bytes),
              std::string(figure) + " MB required · Linux x86-64 · X11");
  }
  EXPECT_EQ(required_space_text("6,2 MB erforderlich · Linux x86-64 · X11", 20'866'662),
            "19,9 MB erforderlich · Linux x86-64 · X11");
  EXPECT_EQ(required_space_text("需要 6.2 MB · Linux x86-64 · X11", 20'866'662),
            "需要 19.9 MB · Linux x86-64 · X11");
  // Arabic writes the figure in its own digits and decimal mark.
  EXPECT_EQ(required_space_text(
                setup_translate("ar", "6.2 MB required · Windows 10 (2004+) / 11 x64"), 20'866'662),
            "يلزم ١٩٫٩ ميغابايت · Linux x86-64 · X11");
  EXPECT_EQ(required_space_text("no figure", 20'866'662), "no figure");
}

}  // namespace
}  // namespace bw
