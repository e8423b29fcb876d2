#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb_icccm.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/version.h"
#include "persistence_support.h"
#include "settings/settings_load.h"
#include "support/program_session.h"
#include "support/session_bus.h"
#include "support/status_notifier_item.h"
#include "support/subprocess.h"
#include "support/x11_test_env.h"
#include "ui/app_command.h"
#include "x11/x11_connection.h"
#include "x11/x11_host_window.h"
#include "x11/x11_window_queries.h"

namespace bw {
namespace {

#define REQUIRE_DISPLAY() \
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display"

TEST(X11DesktopConnection, DpiScaleFromXftDpi) {
  struct Case {
    std::optional<std::string> value;
    double scale;
  };
  const Case cases[] = {{std::nullopt, 1.0}, {"96", 1.0},   {"144", 1.5},
                        {"192.0", 2.0},      {"72", 1.0},   {"abc", 1.0},
                        {"", 1.0},           {"-200", 1.0}, {"nan", 1.0}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(dpi_scale_from_xft_dpi(c.value), c.scale) << c.value.value_or("(none)");
  }
}

TEST(X11DesktopConnection, NoDisplayIsAClearError) {
  const char* saved = std::getenv("DISPLAY");
  std::string keep = saved ? saved : "";
  unsetenv("DISPLAY");
  auto d = X11Connection::connect_desktop();
  if (saved) setenv("DISPLAY", keep.c_str(), 1);
  ASSERT_FALSE(d.ok());
  EXPECT_NE(d.error().find("DISPLAY"), std::string::npos);
}

// Waits for the first event on `conn` that `pick` accepts.
template <class F>
bool wait_event(xcb_connection_t* conn, F pick, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(conn)) {
      const bool hit = pick(e);
      free(e);
      if (hit) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::string property_text(xcb_connection_t* conn, xcb_window_t w, xcb_atom_t prop) {
  auto* r = xcb_get_property_reply(
      conn, xcb_get_property(conn, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
  if (!r) return "";
  std::string s(static_cast<const char*>(xcb_get_property_value(r)),
                static_cast<size_t>(xcb_get_property_value_length(r)));
  free(r);
  return s;
}

TEST(HostWindow, IsFoundByClassAndReceivesCommandsFromOtherClients) {
  REQUIRE_DISPLAY();
  auto display = X11Connection::connect_desktop();
  ASSERT_TRUE(display.ok()) << display.error() << " ["
                            << (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "null") << "]";
  EXPECT_GE((*display)->dpi_scale(), 1.0);
  auto host = HostWindow::create(**display);
  ASSERT_TRUE(host.ok()) << host.error();
  const xcb_window_t id = (*host)->id();

  auto other = X11Connection::connect_desktop();  // stands for the installer
  ASSERT_TRUE(other.ok());
  xcb_connection_t* oc = (*other)->xcb();
  auto found = find_tray_host_windows(oc, (*other)->root());
  EXPECT_NE(std::find(found.begin(), found.end(), id), found.end());

  EXPECT_EQ(property_text(oc, id, XCB_ATOM_WM_CLASS),
            std::string("BrindlewickNativeTrayWindow\0BrindlewickNativeTrayWindow\0", 56));
  EXPECT_EQ(property_text(oc, id, XCB_ATOM_WM_NAME), "Brindlewick Tray Host");
  EXPECT_EQ(property_text(oc, id, (*other)->intern("_NET_WM_NAME")), "Brindlewick Tray Host");
  auto* attrs = xcb_get_window_attributes_reply(oc, xcb_get_window_attributes(oc, id), nullptr);
  ASSERT_NE(attrs, nullptr);
  EXPECT_EQ(attrs->map_state, XCB_MAP_STATE_UNMAPPED);
  free(attrs);

  ASSERT_TRUE(send_app_command_message(oc, id, MENU_ID_QUIT).ok());
  std::optional<uint32_t> code;
  EXPECT_TRUE(wait_event((*display)->xcb(),
                         [&](xcb_generic_event_t* e) {
                           code = app_command_code(e, id, (*host)->command_atom());
                           return code.has_value();
                         },
                         test::WAIT_LIMIT));
  EXPECT_EQ(code, MENU_ID_QUIT);

  host->reset();
  free(xcb_get_input_focus_reply((*display)->xcb(), xcb_get_input_focus((*display)->xcb()),
                                 nullptr));
  found = find_tray_host_windows(oc, (*other)->root());
  EXPECT_EQ(std::find(found.begin(), found.end(), id), found.end());
}

// WM_CLASS is whatever a client sets: fewer than two strings, or a last one without its NUL (the
// 32 bytes of the unterminated case fill the reply exactly, leaving no padding to stop a reader).
// Only a class that is exactly the tray host's counts, read within the property.
TEST(HostWindow, FoundByWholeClassAmongWindowsOfAnyClass) {
  BW_REQUIRE_X11();
  test::PrivateDisplay display;
  ASSERT_TRUE(display.ok()) << "Xvfb did not start";
  auto conn = display.connect();
  ASSERT_NE(conn, nullptr);
  // openbox's own window has an empty WM_CLASS.
  test::ChildProcess wm = test::start_openbox(display, *conn);
  struct Case {
    std::string wm_class;
    bool host;
    std::string class_name;
  };
  const std::string cls = TRAY_HOST_CLASS;
  const Case cases[] = {
      {"", false, ""},
      {cls, false, ""},  // an instance alone
      {cls + '\0', false, ""},
      {std::string("abcd\0", 5) + cls, true, cls},
      {std::string("x\0", 2) + cls + '\0', true, cls},
      {std::string("x\0", 2) + cls + "X" + '\0', false, cls + "X"},
      {std::string("x\0", 2) + cls.substr(1) + '\0', false, cls.substr(1)},
  };
  std::vector<std::unique_ptr<test::TestWindow>> windows;
  for (const Case& c : cases) {
    windows.push_back(std::make_unique<test::TestWindow>(
        display, test::TestWindowOptions{.wm_class = c.wm_class}));  // unmapped: a root child
    ASSERT_TRUE(windows.back()->ok());
  }
  const std::vector<xcb_window_t> found = find_tray_host_windows(conn->xcb(), conn->root());
  X11WindowQueries queries(*conn);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const xcb_window_t id = windows[i]->id();
    std::string shown;
    for (char ch : cases[i].wm_class) shown += ch ? std::string(1, ch) : "\\0";
    EXPECT_EQ(std::find(found.begin(), found.end(), id) != found.end(), cases[i].host) << shown;
    EXPECT_EQ(queries.window_class_name(id), cases[i].class_name) << shown;
  }
  EXPECT_EQ(found.size(), 2u);
}

TEST(HostWindow, OtherClientMessagesCarryNoCode) {
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = 7;
  m.type = 9;
  m.data.data32[0] = MENU_ID_QUIT;
  auto* e = reinterpret_cast<xcb_generic_event_t*>(&m);
  EXPECT_EQ(app_command_code(e, 7, 9), MENU_ID_QUIT);
  m.response_type = XCB_CLIENT_MESSAGE | 0x80;  // sent by another client: still a command
  EXPECT_EQ(app_command_code(e, 7, 9), MENU_ID_QUIT);
  EXPECT_EQ(app_command_code(e, 8, 9), std::nullopt);   // another window
  EXPECT_EQ(app_command_code(e, 7, 10), std::nullopt);  // another message
  m.format = 8;
  EXPECT_EQ(app_command_code(e, 7, 9), std::nullopt);
  m.format = 32;
  m.response_type = XCB_PROPERTY_NOTIFY;
  EXPECT_EQ(app_command_code(e, 7, 9), std::nullopt);
}

TEST(WindowEvents, RootSelectionSeesOtherClientsWindows) {
  REQUIRE_DISPLAY();
  auto display = X11Connection::connect_desktop();
  ASSERT_TRUE(display.ok()) << display.error() << " ["
                            << (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "null") << "]";
  ASSERT_TRUE(select_window_events(**display).ok());
  auto other = X11Connection::connect_desktop();
  ASSERT_TRUE(other.ok());
  xcb_connection_t* oc = (*other)->xcb();
  const xcb_window_t w = xcb_generate_id(oc);
  xcb_create_window(oc, XCB_COPY_FROM_PARENT, w, (*other)->root(), 10, 10, 200, 100, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_map_window(oc, w);
  xcb_destroy_window(oc, w);
  xcb_flush(oc);
  bool mapped = false;
  EXPECT_TRUE(wait_event((*display)->xcb(),
                         [&](xcb_generic_event_t* e) {
                           const uint8_t type = e->response_type & 0x7F;
                           if (type == XCB_MAP_NOTIFY &&
                               reinterpret_cast<xcb_map_notify_event_t*>(e)->window == w) {
                             mapped = true;
                           }
                           return type == XCB_DESTROY_NOTIFY &&
                                  reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window == w;
                         },
                         test::WAIT_LIMIT));
  EXPECT_TRUE(mapped);
  unselect_window_events(**display);
}

TEST(AppCommandCodes, InProcessPostsAndTheirCommands) {
  while (take_posted_app_code()) {
  }
  post_app_code(TRAY_HOVER);
  std::thread([] { post_app_code(MENU_ID_QUIT); }).join();
  EXPECT_EQ(take_posted_app_code(), TRAY_HOVER);
  EXPECT_EQ(take_posted_app_code(), MENU_ID_QUIT);
  EXPECT_EQ(take_posted_app_code(), std::nullopt);

  EXPECT_EQ(command_for_code(1001), AppCommand::TogglePanel);
  EXPECT_EQ(command_for_code(1002), AppCommand::PrewarmPanel);
  EXPECT_EQ(command_for_code(1010), AppCommand::OpenSettings);
  EXPECT_EQ(command_for_code(1011), AppCommand::TogglePause);
  EXPECT_EQ(command_for_code(1099), AppCommand::Quit);
  for (uint32_t c : {0u, 1003u, 1004u, 1005u, 1098u, 1100u})
    EXPECT_EQ(command_for_code(c), std::nullopt);
}

}  // namespace
}  // namespace bw

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A private data folder and runtime folder, so a started program meets no other instance.
class ProgramFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    char tmpl[] = "/tmp/bw-prog-XXXXXX";
    dir_ = mkdtemp(tmpl);
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    auto conn = X11Connection::connect_desktop();
    ASSERT_TRUE(conn.ok());
    x_ = std::move(*conn);
  }
  void TearDown() override {
    x_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::map<std::string, std::optional<std::string>> env(const std::string& data = "data") const {
    return {{"BRINDLEWICK_DATA_DIR", (dir_ / data).string()},
            {"XDG_RUNTIME_DIR", (dir_ / "run").string()}};
  }
  std::unique_ptr<test::Child> start(std::vector<std::string> args,
                                     const std::string& data = "data") {
    // The notice accepted, the guide done and closes paused: these runs are about instances, not
    // pages or plays (other tests open and close windows on the same display).
    fs::create_directories(dir_ / data);
    if (notice_accepted_ && !fs::exists(dir_ / data / "settings.json")) {
      std::ofstream(dir_ / data / "settings.json")
          << R"({"privacy_notice_version": 9, "onboarding_completed": true, "enabled": false})";
    }
    args.insert(args.begin(), test::program_path());
    return std::make_unique<test::Child>(args, env(data));
  }
  // The tray host window of the process `pid`.
  std::optional<xcb_window_t> host_of(pid_t pid) {
    const xcb_atom_t pid_atom = x_->intern("_NET_WM_PID");
    for (xcb_window_t w : find_tray_host_windows(x_->xcb(), x_->root())) {
      auto* r = xcb_get_property_reply(
          x_->xcb(), xcb_get_property(x_->xcb(), 0, w, pid_atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
      if (!r) continue;
      const bool mine =
          xcb_get_property_value_length(r) == 4 &&
          *static_cast<uint32_t*>(xcb_get_property_value(r)) == static_cast<uint32_t>(pid);
      free(r);
      if (mine) return w;
    }
    return std::nullopt;
  }
  void send_code(pid_t pid, uint32_t code) {
    auto w = host_of(pid);
    ASSERT_TRUE(w.has_value()) << "no tray host window for " << pid;
    ASSERT_TRUE(send_app_command_message(x_->xcb(), *w, code).ok());
  }
  // One plain start, ended with the installer's quit once it is up.
  test::ChildResult start_then_quit() {
    auto program = start({});
    if (!program->wait_for_output(test::PROGRAM_STARTED, test::WAIT_LIMIT)) {
      ADD_FAILURE() << "no started line: " << program->poll_out();
      return {};
    }
    send_code(program->pid(), MENU_ID_QUIT);
    return program->wait(test::WAIT_LIMIT).value_or(test::ChildResult{});
  }
  fs::path dir_;
  std::unique_ptr<X11Connection> x_;
  bool notice_accepted_ = true;  // false: a true first start, with no settings file
};

TEST_F(ProgramFixture, RunsUntilAnOutsideQuitAndKeepsToOneInstance) {
  auto first = start({});
  ASSERT_TRUE(first->wait_for_output(test::PROGRAM_STARTED, test::WAIT_LIMIT)) << first->poll_out();

  auto second = test::run_program({test::program_path()}, env());
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.out, "Brindlewick 已在后台运行，跳过重复启动。\n");

  // Other processes may only ask for a quit; any other code changes nothing.
  for (uint32_t code : {MENU_ID_SETTINGS, MENU_ID_TOGGLE_PAUSE, TRAY_LEFT_CLICK, 5u}) {
    send_code(first->pid(), code);
  }
  EXPECT_FALSE(first->wait(500ms).has_value());
  EXPECT_TRUE(host_of(first->pid()).has_value());

  send_code(first->pid(), MENU_ID_QUIT);
  auto done = first->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 0);
  // Nothing on stderr but, where the desktop grants no priority, the one line that says so.
  std::string err = done->err;
  if (const size_t at = err.find("关闭动画的线程无法提高优先级"); at != std::string::npos)
    err.erase(at, err.find('\n', at) + 1 - at);
  EXPECT_EQ(err, "");
  EXPECT_FALSE(host_of(first->pid()).has_value());
}

TEST_F(ProgramFixture, DifferentDataFoldersRunSideBySide) {
  auto a = start({}, "a");
  auto b = start({}, "b");
  ASSERT_TRUE(a->wait_for_output(test::PROGRAM_STARTED, test::WAIT_LIMIT)) << a->poll_out();
  ASSERT_TRUE(b->wait_for_output(test::PROGRAM_STARTED, test::WAIT_LIMIT)) << b->poll_out();
  // A termination signal takes the same orderly way out as Quit.
  kill(a->pid(), SIGTERM);
  send_code(b->pid(), MENU_ID_QUIT);
  auto da = a->wait(test::WAIT_LIMIT);
  auto db = b->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(da && db);
  EXPECT_EQ(da->exit_code, 0);
  EXPECT_EQ(db->exit_code, 0);
}

TEST_F(ProgramFixture, RelaunchWaitsForTheHolderToLetGo) {
  auto old = start({});
  ASSERT_TRUE(old->wait_for_output(test::PROGRAM_STARTED, test::WAIT_LIMIT)) << old->poll_out();
  const auto launched = std::chrono::steady_clock::now();
  auto fresh = start({"--relaunch"});
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(fresh->poll_out(), "");  // still waiting
  send_code(old->pid(), MENU_ID_QUIT);
  ASSERT_TRUE(fresh->wait_for_output(test::PROGRAM_STARTED, test::WAIT_LIMIT)) << fresh->poll_out();
  const auto waited = std::chrono::steady_clock::now() - launched;
  EXPECT_GE(waited, 3s);
  EXPECT_LT(waited, 13s);
  auto old_done = old->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(old_done.has_value());
  EXPECT_EQ(old_done->exit_code, 0);
  send_code(fresh->pid(), MENU_ID_QUIT);
  auto fresh_done = fresh->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(fresh_done.has_value());
  EXPECT_EQ(fresh_done->exit_code, 0);
}

TEST_F(ProgramFixture, RelaunchGivesUpAfterFifteenSeconds) {
  auto old = start({});
  ASSERT_TRUE(old->wait_for_output(test::PROGRAM_STARTED, test::WAIT_LIMIT)) << old->poll_out();
  const auto launched = std::chrono::steady_clock::now();
  auto fresh = test::run_program({test::program_path(), "--relaunch"}, env(), 40s);
  const auto waited = std::chrono::steady_clock::now() - launched;
  EXPECT_EQ(fresh.exit_code, 0);
  EXPECT_EQ(fresh.out, "Brindlewick 已在后台运行，跳过重复启动。\n");
  EXPECT_GE(waited, 15s);
  EXPECT_LT(waited, 25s);
  send_code(old->pid(), MENU_ID_QUIT);
  auto done = old->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 0);
}

TEST_F(ProgramFixture, FirstStartWritesSettingsWithTheVersion) {
  notice_accepted_ = false;
  const test::ChildResult done = start_then_quit();
  EXPECT_EQ(done.exit_code, 0);
  const std::string text = test::read_file(dir_ / "data" / "settings.json");
  EXPECT_NE(text.find(std::string("\"last_seen_app_version\": \"") + APP_VERSION + "\""),
            std::string::npos)
      << text;
  EXPECT_FALSE(parse_settings(text).needs_backup);
  EXPECT_TRUE(test::set_asides(dir_ / "data", "settings.json").empty());
}

// A newer version's settings read well but hold members this version does not know: the file is
// kept whole beside the new one, and the notice does not call it unreadable.
TEST_F(ProgramFixture, ANewerVersionsSettingsAreKeptAndNotCalledUnreadable) {
  const std::string newer =
      R"({"privacy_notice_version": 9, "onboarding_completed": true, "volume": 0.35,)"
      R"( "a_later_versions_member": {"on": true}})";
  fs::create_directories(dir_ / "data");
  test::write_file(dir_ / "data" / "settings.json", newer);
  const test::ChildResult done = start_then_quit();
  EXPECT_EQ(done.exit_code, 0);
  EXPECT_EQ(done.err.find("读不出来的设置文件"), std::string::npos) << done.err;
  EXPECT_NE(done.err.find("这一版本不能原样读回的设置文件已备份到 "), std::string::npos) << done.err;
  EXPECT_EQ(test::read_file(test::only_set_aside(dir_ / "data", "settings.json")), newer);
}

TEST_F(ProgramFixture, DamagedSettingsAreBackedUpBeforeTheFirstSave) {
  const std::string damaged =
      test::read_file(fs::path(BW_TEST_DIR) / "fixtures" / "settings_load" / "truncated.json");
  fs::create_directories(dir_ / "data");
  test::write_file(dir_ / "data" / "settings.json", damaged);
  const test::ChildResult done = start_then_quit();
  EXPECT_EQ(done.exit_code, 0);
  EXPECT_NE(done.err.find("设置文件有读不出来的内容"), std::string::npos) << done.err;
  EXPECT_NE(done.err.find("这一版本不能原样读回的设置文件已备份到 "), std::string::npos) << done.err;
  EXPECT_EQ(test::read_file(test::only_set_aside(dir_ / "data", "settings.json")), damaged);
  // The rewritten file reads strictly and keeps what could be salvaged.
  const LoadedSettings loaded = parse_settings(test::read_file(dir_ / "data" / "settings.json"));
  EXPECT_FALSE(loaded.needs_backup);
  EXPECT_FALSE(loaded.settings.enabled);
  EXPECT_EQ(loaded.settings.language, "de");
  EXPECT_EQ(loaded.settings.last_seen_app_version, APP_VERSION);
}

// The program's icon as a notification host sees it: registered with a watcher on a private bus,
// its menu pauses close animations, and the change reaches settings.json and the icon.
TEST_F(ProgramFixture, TrayMenuPausesAndQuitFlushesTheSettings) {
  testing::PrivateSessionBus bus;
  ASSERT_TRUE(bus.start()) << "dbus-daemon did not start";
  testing::FakeStatusNotifierWatcher watcher(bus.address());
  ASSERT_TRUE(watcher.owns_name());
  auto vars = env();
  vars["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  vars["NO_AT_BRIDGE"] = "1";
  vars["BRINDLEWICK_LANG"] = "en";
  auto program =
      std::make_unique<test::Child>(std::vector<std::string>{test::program_path()}, vars);
  ASSERT_TRUE(program->wait_for_output(test::PROGRAM_STARTED, test::WAIT_LIMIT))
      << program->poll_out();
  ASSERT_TRUE(testing::pump_until([&] { return !watcher.items().empty(); }))
      << "the icon never registered";
  const auto [item_bus, item_path] = watcher.items().front();
  GDBusConnection* c = watcher.connection();

  std::map<std::string, std::string> props;
  // The item's properties once its title reads `title`.
  auto title_becomes = [&](const std::string& title) {
    return testing::pump_until([&] {
      props = testing::item_properties(c, item_bus, item_path);
      return props["Title"] == title;
    });
  };
  ASSERT_TRUE(title_becomes("Brindlewick · Old TV")) << props["Title"];
  EXPECT_NE(props["IconName"].find("-active-"), std::string::npos) << props["IconName"];

  const auto items = testing::menu_layout(c, item_bus, props["Menu"]);
  auto pause = std::find_if(items.begin(), items.end(), [](const testing::ExportedItem& i) {
    return i.label == "Pause Close Animations";
  });
  ASSERT_NE(pause, items.end());
  GVariant* r =
      testing::bus_call(c, item_bus, props["Menu"], "com.canonical.dbusmenu", "Event",
                        g_variant_new("(isvu)", pause->id, "clicked", g_variant_new_int32(0), 0u));
  if (r) g_variant_unref(r);

  const fs::path file = dir_ / "data" / "settings.json";
  EXPECT_TRUE(testing::pump_until([&] {
    return fs::exists(file) && !parse_settings(test::read_file(file)).settings.enabled;
  })) << "settings.json never showed the pause";
  EXPECT_TRUE(title_becomes("Brindlewick (Paused)")) << props["Title"];
  EXPECT_NE(props["IconName"].find("-paused-"), std::string::npos) << props["IconName"];
  const auto relabelled = testing::menu_layout(c, item_bus, props["Menu"]);
  EXPECT_TRUE(std::any_of(relabelled.begin(), relabelled.end(),
                          [](const auto& i) { return i.label == "Resume Close Animations"; }));

  send_code(program->pid(), MENU_ID_QUIT);
  auto done = program->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 0);
  EXPECT_FALSE(parse_settings(test::read_file(file)).settings.enabled);
}

TEST(Program, WithoutADisplayItSaysSoAndExitsOne) {
  auto r = test::run_program({test::program_path()}, {{"DISPLAY", std::nullopt}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("DISPLAY"), std::string::npos);
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace bw
