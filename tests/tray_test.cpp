#include "ui/tray.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/l10n.h"
#include "gtk/tray_indicator.h"
#include "support/fake_tray_backend.h"
#include "support/session_bus.h"
#include "support/status_notifier_item.h"
#include "support/x11_test_env.h"
#include "ui/tray_icon.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using testing::fake_factory;
using testing::FakeTrayBackend;

struct Recorder {
  std::vector<uint32_t> posted;
  std::vector<uint32_t> chosen;
  TraySink sink() {
    return {[this](uint32_t code) { posted.push_back(code); },
            [this](uint32_t id) { chosen.push_back(id); }};
  }
  bool was_posted(uint32_t code) const {
    return std::find(posted.begin(), posted.end(), code) != posted.end();
  }
};

fs::path fresh_dir(const std::string& name) {
  const fs::path dir =
      fs::temp_directory_path() / ("bw-tray-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(TrayText, TooltipIsCutAt127UnitsOnACodePointBoundary) {
  EXPECT_EQ(tray_tooltip_text(true, "en", "Old TV"), "Brindlewick · Old TV");
  EXPECT_EQ(tray_tooltip_text(false, "en", "Old TV"), "Brindlewick (Paused)");

  // "Brindlewick · " is 14 units.
  const std::string fits(113, 'a');
  EXPECT_EQ(tray_tooltip_text(true, "en", fits), "Brindlewick · " + fits);
  const std::string long_label(200, 'b');
  const std::string cut = tray_tooltip_text(true, "en", long_label);
  EXPECT_EQ(cut, "Brindlewick · " + std::string(113, 'b'));
  // A supplementary character across unit 127 goes whole rather than split in halves.
  const std::string emoji_label = std::string(112, 'c') + "\U0001F600" + "tail";
  EXPECT_EQ(tray_tooltip_text(true, "en", emoji_label), "Brindlewick · " + std::string(112, 'c'));
  const std::string emoji_fits = std::string(111, 'c') + "\U0001F600";
  EXPECT_EQ(tray_tooltip_text(true, "en", emoji_fits), "Brindlewick · " + emoji_fits);
}

TEST(TrayText, MenuCaptionsFollowTheEnabledSetting) {
  const std::vector<TrayMenuItem> on = {
      {MENU_ID_SETTINGS, "Settings…"},
      {MENU_ID_TOGGLE_PAUSE, "Pause Close Animations"},
      {0, ""},
      {MENU_ID_QUIT, "Quit Brindlewick"},
  };
  EXPECT_EQ(tray_menu_items(true, "en"), on);
  EXPECT_EQ(tray_menu_items(false, "en")[1].caption, "Resume Close Animations");
  // Another language's captions are that table's texts.
  EXPECT_EQ(tray_menu_items(false, "de")[1].caption, translate("de", "Resume Close Animations"));

  EXPECT_EQ(app_command_for_menu_id(MENU_ID_SETTINGS), AppCommand::OpenSettings);
  EXPECT_EQ(app_command_for_menu_id(MENU_ID_TOGGLE_PAUSE), AppCommand::TogglePause);
  EXPECT_EQ(app_command_for_menu_id(MENU_ID_QUIT), AppCommand::Quit);
  for (uint32_t other : {0u, TRAY_LEFT_CLICK, TRAY_REFRESH, 1012u}) {
    EXPECT_EQ(app_command_for_menu_id(other), std::nullopt) << other;
  }
}

TEST(TrayHover, PassesOnAHoverOnlyAfter1501Milliseconds) {
  uint64_t last = 0;
  const uint64_t t0 = 1'750'000'000'000;
  EXPECT_TRUE(tray_hover_due(t0, last));
  EXPECT_FALSE(tray_hover_due(t0 + 1500, last));
  EXPECT_TRUE(tray_hover_due(t0 + 1501, last));
  EXPECT_EQ(last, t0 + 1501);
  EXPECT_FALSE(tray_hover_due(t0, last));  // the clock went back: counts as no time at all

  // Through the host: two moves 1500 ms apart give one TRAY_HOVER, 1501 ms apart two.
  for (const auto& [gap, hovers] : {std::pair{1500u, 1u}, std::pair{1501u, 2u}}) {
    FakeTrayBackend::State state;
    Recorder rec;
    auto host = create_tray_host({fresh_dir("hover"), true, 96, true, "en", rec.sink()},
                                 fake_factory(state));
    ASSERT_TRUE(host.ok()) << host.error();
    handle_tray_input(**host, TrayInput::Hover, 0, t0);
    handle_tray_input(**host, TrayInput::Hover, 0, t0 + gap);
    EXPECT_EQ(std::count(rec.posted.begin(), rec.posted.end(), TRAY_HOVER), hovers) << gap;
  }
}

TEST(TrayHost, InputBecomesTheCodesOfTheHostWindow) {
  FakeTrayBackend::State state;
  Recorder rec;
  auto host =
      create_tray_host({fresh_dir("input"), true, 96, true, "en", rec.sink()}, fake_factory(state));
  ASSERT_TRUE(host.ok()) << host.error();
  state.handler(TrayInput::LeftClick, 0);
  state.handler(TrayInput::RightClick, 0);
  state.handler(TrayInput::Changed, 0);
  state.handler(TrayInput::MenuItem, MENU_ID_QUIT);
  state.handler(TrayInput::MenuItem, MENU_ID_TOGGLE_PAUSE);
  EXPECT_EQ(rec.posted, (std::vector<uint32_t>{TRAY_LEFT_CLICK, TRAY_RIGHT_CLICK, TRAY_REFRESH}));
  // Menu choices never travel as posted codes, where 1010 and 1011 would mean nothing.
  EXPECT_EQ(rec.chosen, (std::vector<uint32_t>{MENU_ID_QUIT, MENU_ID_TOGGLE_PAUSE}));
}

TEST(TrayHost, StartsWithTheActiveIconForTheDisplayAndThePlainTip) {
  for (const auto& [dpi, panel, size] :
       {std::tuple{96, 0, 16}, std::tuple{144, 0, 24}, std::tuple{600, 0, 64},
        std::tuple{96, 22, 22}, std::tuple{96, 12, 16}}) {
    FakeTrayBackend::State state;
    state.panel_size = panel;
    Recorder rec;
    const fs::path dir = fresh_dir("start");
    auto host = create_tray_host({dir, false, dpi, false, "en", rec.sink()}, fake_factory(state));
    ASSERT_TRUE(host.ok()) << host.error();
    ASSERT_EQ(state.icons.size(), 1u);
    EXPECT_EQ(state.icons[0].first, dir / ("tray-light-active-" + std::to_string(size) + ".png"));
    EXPECT_EQ(state.icons[0].second, size);
    GdkPixbuf* png = gdk_pixbuf_new_from_file(state.icons[0].first.c_str(), nullptr);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(png), size);
    g_object_unref(png);
    EXPECT_EQ(state.tooltips, (std::vector<std::string>{"Brindlewick"}));
    EXPECT_EQ(state.menu, tray_menu_items(false, "en"));
    EXPECT_FALSE((*host)->paused);
  }
}

TEST(TrayHost, IconThatCannotBeWrittenFailsStartAndKeepsTheOldOneLater) {
  FakeTrayBackend::State state;
  Recorder rec;
  const fs::path blocker = fresh_dir("blocked") / "not-a-folder";
  std::ofstream(blocker) << "x";
  auto failed = create_tray_host({blocker, true, 96, true, "en", rec.sink()}, fake_factory(state));
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("写入托盘图标失败"), std::string::npos) << failed.error();

  FakeTrayBackend::State ok_state;
  auto host = create_tray_host({fresh_dir("keep"), true, 96, true, "en", rec.sink()},
                               fake_factory(ok_state));
  ASSERT_TRUE(host.ok());
  const fs::path shown = (*host)->icon_path;
  (*host)->icon_dir = blocker;
  EXPECT_FALSE(refresh_tray_icon(**host, false, 144).ok());
  EXPECT_EQ((*host)->icon_path, shown);
  EXPECT_TRUE((*host)->dark_panel);
  EXPECT_EQ((*host)->dpi, 96);
  EXPECT_EQ(ok_state.icons.size(), 1u);
}

TEST(TrayHost, IconGoesToTheFallbackFolderWhenTheFirstCannotBeWritten) {
  Recorder rec;
  const fs::path blocker = fresh_dir("cache-file") / "tray";
  std::ofstream(blocker) << "x";
  // The folder's own error is told, not what a write into the missing folder would say.
  FakeTrayBackend::State none;
  auto failed =
      create_tray_host({blocker / "sub", true, 96, true, "en", rec.sink()}, fake_factory(none));
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("Not a directory"), std::string::npos) << failed.error();
  EXPECT_EQ(failed.error().find("No such file"), std::string::npos) << failed.error();

  FakeTrayBackend::State state;
  const fs::path runtime = fresh_dir("runtime") / "Brindlewick" / "tray";
  auto host =
      create_tray_host({blocker, true, 96, true, "en", rec.sink(), runtime}, fake_factory(state));
  ASSERT_TRUE(host.ok()) << host.error();
  EXPECT_EQ((*host)->icon_path.parent_path(), runtime);
  EXPECT_TRUE(fs::exists((*host)->icon_path));
  // Later pictures go straight to the folder that worked.
  refresh_tray(**host, false, "en", "TV");
  EXPECT_EQ((*host)->icon_path.parent_path(), runtime);
  EXPECT_EQ(state.icons.size(), 2u);

  auto both = create_tray_host({blocker, true, 96, true, "en", rec.sink(), blocker / "x"},
                               fake_factory(none));
  ASSERT_FALSE(both.ok());
  EXPECT_NE(both.error().find(blocker.string()), std::string::npos) << both.error();
}

TEST(TrayHost, TooltipRefreshSwitchesThePictureOnlyWhenStale) {
  FakeTrayBackend::State state;
  Recorder rec;
  const fs::path dir = fresh_dir("stale");
  auto created = create_tray_host({dir, true, 96, true, "en", rec.sink()}, fake_factory(state));
  ASSERT_TRUE(created.ok());
  TrayHost& host = **created;

  refresh_tray(host, true, "en", "Old TV");
  EXPECT_EQ(state.icons.size(), 1u);
  EXPECT_EQ(state.tooltips.back(), "Brindlewick · Old TV");

  refresh_tray(host, false, "en", "Old TV");
  EXPECT_TRUE(host.paused);
  ASSERT_EQ(state.icons.size(), 2u);
  EXPECT_EQ(state.icons.back().first, dir / "tray-dark-paused-16.png");
  EXPECT_EQ(state.tooltips.back(), "Brindlewick (Paused)");
  EXPECT_EQ(state.menu[1].caption, "Resume Close Animations");

  update_tray_tooltip(host, false, "en", "");
  EXPECT_EQ(state.icons.size(), 2u);

  refresh_tray(host, true, "en", "Pixel Scan");
  EXPECT_FALSE(host.paused);
  EXPECT_EQ(state.icons.back().first, dir / "tray-dark-active-16.png");
  EXPECT_EQ(state.tooltips.back(), "Brindlewick · Pixel Scan");

  // A theme change redraws the picture in the state shown.
  ASSERT_TRUE(refresh_tray_icon(host, false, 144).ok());
  EXPECT_EQ(state.icons.back().first, dir / "tray-light-active-24.png");
}

TEST(TrayHost, MenuOpensWithTheCaptionsOfThisMoment) {
  FakeTrayBackend::State state;
  Recorder rec;
  auto host =
      create_tray_host({fresh_dir("menu"), true, 96, true, "en", rec.sink()}, fake_factory(state));
  ASSERT_TRUE(host.ok());
  show_tray_menu(**host, false, "en");
  EXPECT_EQ(state.popups, 1);
  EXPECT_EQ(state.menu, tray_menu_items(false, "en"));

  EXPECT_EQ(tray_icon_anchor(**host), std::nullopt);
  state.rect = TrayIconRect{10, 0, 0, 24};
  EXPECT_EQ(tray_icon_anchor(**host), std::nullopt);  // an empty rectangle is no anchor
  state.rect = TrayIconRect{10, 0, 24, 24};
  ASSERT_TRUE(tray_icon_anchor(**host));
  EXPECT_EQ(tray_icon_anchor(**host)->x, 10);
}

// ---- The desktop's tray under Xvfb, on a session bus of this process alone ----

testing::PrivateSessionBus* private_bus() {
  static testing::PrivateSessionBus bus;
  static const bool started = bus.start();
  return started ? &bus : nullptr;
}

// The legacy tray's test clicks with the real pointer on a panel at the screen's top left; on the
// session's shared display the windows and pointer grabs of tests running beside it would take
// those clicks, so this process's GTK works on an Xvfb of its own.
const test::PrivateDisplay* private_display() {
  static test::PrivateDisplay display;
  return display.ok() ? &display : nullptr;
}

class DesktopTray : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "needs DISPLAY and a session bus (scripts/test-session.sh)";
    }
    setenv("NO_AT_BRIDGE", "1", 1);
    bus_ = private_bus();
    ASSERT_NE(bus_, nullptr) << "dbus-daemon did not start";
    const test::PrivateDisplay* display = private_display();
    ASSERT_NE(display, nullptr) << "Xvfb did not start";
    setenv("DISPLAY", display->name().c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    icon_dir_ = fresh_dir("desktop");
  }

  TrayHostConfig config() { return {icon_dir_, true, 96, true, "en", rec_.sink()}; }

  testing::PrivateSessionBus* bus_ = nullptr;
  fs::path icon_dir_;
  Recorder rec_;
};

TEST_F(DesktopTray, RegistersWithTheWatcherAndExportsTheMenu) {
  testing::FakeStatusNotifierWatcher watcher(bus_->address());
  ASSERT_TRUE(watcher.owns_name());
  auto created = create_tray_host(config(), create_indicator_tray_backend);
  ASSERT_TRUE(created.ok()) << created.error();
  TrayHost& host = **created;
  ASSERT_TRUE(testing::pump_until([&] { return !watcher.items().empty(); }))
      << "the item never registered";
  const auto [bus, path] = watcher.items().front();
  GDBusConnection* c = watcher.connection();

  std::map<std::string, std::string> props;
  ASSERT_TRUE(testing::pump_until([&] {
    props = testing::item_properties(c, bus, path);
    return !props["Menu"].empty();
  })) << "the item never exported its menu";
  EXPECT_EQ(props["Id"], TRAY_INDICATOR_ID);
  EXPECT_EQ(props["Title"], "Brindlewick");
  EXPECT_EQ(props["Status"], "Active");
  EXPECT_EQ(props["IconName"], "tray-dark-active-16");
  EXPECT_EQ(props["IconThemePath"], icon_dir_.string());
  EXPECT_TRUE(fs::exists(icon_dir_ / "tray-dark-active-16.png"));
  EXPECT_FALSE(indicator_uses_xembed(*host.backend));
  EXPECT_EQ(tray_icon_anchor(host), std::nullopt);  // a notification host tells no position
  const std::string menu_path = props["Menu"];
  ASSERT_FALSE(menu_path.empty());

  auto items = testing::menu_layout(c, bus, menu_path);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].label, "Settings…");
  EXPECT_EQ(items[1].label, "Pause Close Animations");
  EXPECT_EQ(items[2].type, "separator");
  EXPECT_EQ(items[3].label, "Quit Brindlewick");

  // Choosing an item as the notification host does.
  for (const auto& [index, code] : {std::pair{3, MENU_ID_QUIT}, std::pair{0, MENU_ID_SETTINGS},
                                    std::pair{1, MENU_ID_TOGGLE_PAUSE}}) {
    rec_.chosen.clear();
    GVariant* r = testing::bus_call(
        c, bus, menu_path, "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", items[index].id, "clicked", g_variant_new_int32(0), 0u));
    if (r) g_variant_unref(r);
    EXPECT_TRUE(testing::pump_until([&] { return !rec_.chosen.empty(); })) << code;
    EXPECT_EQ(rec_.chosen, std::vector<uint32_t>{code});
  }
  EXPECT_TRUE(rec_.posted.empty() || rec_.posted == std::vector<uint32_t>{TRAY_REFRESH});

  // Pausing switches picture, title and the toggle's caption.
  refresh_tray(host, false, "en", "Old TV");
  testing::pump_until([&] {
    props = testing::item_properties(c, bus, path);
    items = testing::menu_layout(c, bus, menu_path);
    return props["IconName"] == "tray-dark-paused-16" && props["Title"] == "Brindlewick (Paused)" &&
           items.size() == 4u && items[1].label == "Resume Close Animations";
  });
  EXPECT_EQ(props["IconName"], "tray-dark-paused-16");
  EXPECT_EQ(props["Title"], "Brindlewick (Paused)");
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[1].label, "Resume Close Animations");

  refresh_tray(host, true, "en", "Old TV");
  testing::pump_until([&] {
    props = testing::item_properties(c, bus, path);
    return props["Title"] == "Brindlewick · Old TV";
  });
  EXPECT_EQ(props["Title"], "Brindlewick · Old TV");

  // A theme switch asks the loop for a redraw.
  rec_.posted.clear();
  GtkSettings* settings = gtk_settings_get_default();
  gboolean prefer_dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
  g_object_set(settings, "gtk-application-prefer-dark-theme", !prefer_dark, nullptr);
  EXPECT_TRUE(testing::pump_until([&] { return rec_.was_posted(TRAY_REFRESH); }));
  g_object_set(settings, "gtk-application-prefer-dark-theme", prefer_dark, nullptr);
  created.value().reset();
  testing::pump_for(100);
}

bool on_path(const char* program) {
  const std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

bool xdotool(const std::string& args) {
  return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// Whether an XEmbed system tray owns its selection on the display.
bool system_tray_shown() {
  auto conn = X11Connection::open(std::getenv("DISPLAY"));
  if (!conn.ok()) return false;
  xcb_connection_t* c = (*conn)->xcb();
  XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      c, xcb_get_selection_owner(c, (*conn)->intern("_NET_SYSTEM_TRAY_S0")), nullptr));
  return owner && owner->owner != XCB_WINDOW_NONE;
}

// Whether a menu of this process shows.
bool menu_shown() {
  bool shown = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    shown |= child && GTK_IS_MENU(child) && gtk_widget_get_mapped(GTK_WIDGET(w->data));
  }
  g_list_free(windows);
  return shown;
}

// Without a StatusNotifierWatcher the icon goes into the XEmbed tray, here `trayer`; that icon
// reports clicks, hovers, its size and its place.
TEST_F(DesktopTray, FallsBackToAnXEmbedIconInALegacyTray) {
  if (!on_path("trayer") || !on_path("xdotool")) GTEST_SKIP() << "needs trayer and xdotool";
  testing::ChildProcess trayer;
  ASSERT_TRUE(trayer.start({"trayer", "--edge", "top", "--align", "left", "--widthtype", "request",
                            "--height", "24", "--transparent", "false", "--SetDockType", "false",
                            "--SetPartialStrut", "false"}));
  ASSERT_TRUE(testing::pump_until(system_tray_shown)) << "trayer never took the tray";

  // trayer's panel is light grey: the near-black picture for light panels.
  TrayHostConfig light = config();
  light.dark_panel = false;
  auto created = create_tray_host(light, create_indicator_tray_backend);
  ASSERT_TRUE(created.ok()) << created.error();
  TrayHost& host = **created;
  ASSERT_TRUE(testing::pump_until([&] {
    return indicator_uses_xembed(*host.backend) && tray_icon_anchor(host);
  })) << "the icon was never embedded";

  // The panel said how big it draws the icon; the loop answers TRAY_REFRESH with a redraw.
  ASSERT_TRUE(testing::pump_until([&] { return host.backend->panel_icon_size() > 0; }));
  EXPECT_TRUE(rec_.was_posted(TRAY_REFRESH));
  ASSERT_TRUE(refresh_tray_icon(host, false, 96).ok());
  const int size = tray_icon_size(host.backend->panel_icon_size());
  EXPECT_EQ(host.icon_path.filename(), tray_icon_file_name(false, false, size));
  refresh_tray(host, true, "en", "Old TV");

  // The picture on the panel, read back from the screen once the panel has placed and drawn it.
  const auto dark_pixels = [&](const TrayIconRect& at) {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, at.x, at.y, at.width, at.height);
    if (!shot) return -1;
    int dark = 0;
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const guchar* px = gdk_pixbuf_get_pixels(shot);
    for (int y = 0; y < at.height; ++y) {
      for (int x = 0; x < at.width; ++x) {
        const guchar* p = px + y * stride + x * channels;
        if (p[0] < 80 && p[1] < 80 && p[2] < 80) ++dark;
      }
    }
    g_object_unref(shot);
    return dark;
  };
  // Rod and drapes cover well over a fifth of the square.
  TrayIconRect rect{};
  int dark = 0;
  EXPECT_TRUE(testing::pump_until([&] {
    rect = tray_icon_anchor(host).value_or(TrayIconRect{});
    return (dark = dark_pixels(rect)) > size * size / 5;
  })) << "icon not visible at "
      << rect.x << "," << rect.y << ": " << dark << " dark pixels";
  EXPECT_GE(rect.width, 16);
  EXPECT_GE(rect.height, 16);
  if (const char* out = std::getenv("BW_TRAY_SCREENSHOT")) {
    std::system(("import -window root " + std::string(out)).c_str());
  }

  // Clicks and a hover over the icon, by a real pointer.
  const std::string at =
      std::to_string(rect.x + rect.width / 2) + " " + std::to_string(rect.y + rect.height / 2);
  rec_.posted.clear();
  ASSERT_TRUE(xdotool("mousemove " + at));
  EXPECT_TRUE(testing::pump_until([&] { return rec_.was_posted(TRAY_HOVER); }));
  ASSERT_TRUE(xdotool("click 1"));
  EXPECT_TRUE(testing::pump_until([&] { return rec_.was_posted(TRAY_LEFT_CLICK); }));
  ASSERT_TRUE(xdotool("click 3"));
  ASSERT_TRUE(testing::pump_until([&] { return rec_.was_posted(TRAY_RIGHT_CLICK); }));

  // The loop answers TRAY_RIGHT_CLICK with the menu; the keyboard picks the first item.
  show_tray_menu(host, true, "en");
  ASSERT_TRUE(testing::pump_until(menu_shown)) << "the menu never showed";
  ASSERT_TRUE(xdotool("key Down Return"));
  EXPECT_TRUE(testing::pump_until([&] { return !rec_.chosen.empty(); }));
  EXPECT_EQ(rec_.chosen, std::vector<uint32_t>{MENU_ID_SETTINGS});

  // A notification host that starts later takes the icon over (this desktop's "taskbar
  // created"), and the loop is told to redraw for it.
  rec_.posted.clear();
  testing::FakeStatusNotifierWatcher watcher(bus_->address());
  ASSERT_TRUE(watcher.owns_name());
  EXPECT_TRUE(testing::pump_until(
      [&] { return !watcher.items().empty() && !indicator_uses_xembed(*host.backend); }));
  EXPECT_TRUE(testing::pump_until([&] { return rec_.was_posted(TRAY_REFRESH); }));
  EXPECT_EQ(tray_icon_anchor(host), std::nullopt);
  created.value().reset();
  testing::pump_for(100);
}

}  // namespace
}  // namespace bw
