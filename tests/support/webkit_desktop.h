#pragma once
// Page windows of the test process itself, in real WebKitGTK, on the session's display or on a
// desktop of their own (Xvfb with openbox and xcompmgr) seen through the X server's framebuffer:
// a test app whose page host makes real windows, and the page host's share of the main loop.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gtk/gtk_main.h"
#include "gtk/webview_host.h"
#include "persistence_support.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "settings/write_queue.h"
#include "shell/app.h"
#include "shell/main_loop.h"
#include "support/test_app.h"
#include "support/wait.h"
#include "support/x11_test_env.h"
#include "support/xwd_image.h"
#include "ui/page_window.h"

namespace bw::test {

// A script that awaits the expression `js` in a page and posts what it came to, as
// {type: 'look_report', token, value} or {..., error}, through the page's own message handler: how
// a test reads a value out of a real page.
inline std::string posting_script(int token, const std::string& js) {
  const std::string to = "{type: 'look_report', token: " + std::to_string(token);
  return "(async () => { const post = (m) => "
         "window.webkit.messageHandlers.bw.postMessage(JSON.stringify(m)); try { post(" +
         to + ", value: await (" + js + ")}); } catch (e) { post(" + to +
         ", error: String(e)}); } })();";
}

// The file chooser dialog of this process that shows now; none when none does.
inline GtkWidget* shown_file_chooser() {
  GtkWidget* dialog = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      dialog = GTK_WIDGET(w->data);
    }
  }
  g_list_free(windows);
  return dialog;
}

// The first widget inside `widget`, or `widget` itself, that is `wanted`; none when none is.
inline GtkWidget* find_widget(GtkWidget* widget, const std::function<bool(GtkWidget*)>& wanted) {
  if (wanted(widget)) return widget;
  GtkWidget* found = nullptr;
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c && !found; c = c->next) {
      found = find_widget(GTK_WIDGET(c->data), wanted);
    }
    g_list_free(children);
  }
  return found;
}

// Whether a file dialog is ready to be sent elsewhere: its path bar shows a button for each
// folder of the current one, the root's included, and each button's icon has loaded. GTK 3.24
// frees a path bar button whose icon is still loading when the folder changes and aborts the
// process when the icon's answer comes, so a test, unlike a hand, must not move faster than that.
inline bool file_chooser_settled(GtkWidget* dialog) {
  GtkWidget* bar = find_widget(
      dialog, [](GtkWidget* w) { return g_strcmp0(G_OBJECT_TYPE_NAME(w), "GtkPathBar") == 0; });
  if (!bar) return false;
  size_t buttons = 0;
  bool loading = false;
  GList* children = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* c = children; c; c = c->next) {
    if (!GTK_IS_TOGGLE_BUTTON(c->data)) continue;
    ++buttons;
    // Home's and the desktop's buttons load their icons; the root's is drawn at once or never.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(c->data));
    GtkWidget* image = GTK_IS_BOX(child)
                           ? find_widget(child, [](GtkWidget* w) { return GTK_IS_IMAGE(w); })
                           : nullptr;
    if (image) {
      loading = loading || gtk_image_get_storage_type(GTK_IMAGE(image)) == GTK_IMAGE_EMPTY;
    }
  }
  g_list_free(children);
  gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
  size_t folders = 1;  // the root
  for (const gchar* c = folder; c && *c; ++c) folders += *c == '/' && c[1] != '\0';
  g_free(folder);
  return !loading && buttons == folders;
}

// Real page windows on the session's display.
class WebKitPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_display());
    if (IsSkipped()) return;
    // The desktop's own file dialogs rather than a portal's: they are windows of this process,
    // where the test can answer them.
    env_.set("GTK_USE_PORTAL", "0");
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) {
      GTEST_SKIP() << "GTK did not start";
    }
    use_private_folders(env_, dir_.path());
    t_ = std::make_unique<TestApp>();
    t_->app.edges.pages = make_webkit_page_platform;
    AppSettings s = default_settings();
    s.privacy_notice_version = 9;
    s.onboarding_completed = true;
    s.sound_enabled = false;
    t_->load(s);
    pages(t_->app).set_ui_event_sender(t_->app.ui_events);
  }

  void TearDown() override {
    if (!t_) return;
    pages(t_->app).close_all_windows();
    pump_main_context();
    t_.reset();
    wait_all_writes();
  }

  // Where GTK draws; sets DISPLAY when it starts one of its own.
  virtual void start_display() {}

  // Runs the page host's share of the main loop (and `each_turn`) until `done` holds.
  ::testing::AssertionResult run_until(
      const std::function<bool()>& done, std::chrono::milliseconds limit = WAIT_LIMIT,
      std::chrono::milliseconds step = std::chrono::milliseconds(5)) {
    return wait_until(done, limit, {step, [&] { turn(); }});
  }

  // Runs the main loop's share for `span`: for what must not happen in that time.
  void pump_for(std::chrono::milliseconds span) {
    wait_until([] { return false; }, span, {std::chrono::milliseconds(5), [&] { turn(); }});
  }

  void turn() {
    pump_main_context();
    drain_ui_events(t_->app);
    if (each_turn) each_turn();
  }

  std::function<void()> each_turn;
  TempDir dir_;
  ScopedEnv env_;
  std::unique_ptr<TestApp> t_;
};

// Real page windows on a desktop of their own, seen through its framebuffer.
class WebKitDesktopTest : public WebKitPagesTest {
 protected:
  WebKitDesktopTest(int width = 1280, int height = 800) : width_(width), height_(height) {}

  void start_display() override {
    BW_REQUIRE_X11();
    ASSERT_NO_FATAL_FAILURE(
        start_managed_desktop(width_, height_, fb_dir_.path().string(), display_, conn_, wm_, cm_));
    env_.set("DISPLAY", display_->name());
  }

  std::filesystem::path framebuffer_file() const { return fb_dir_.path() / "Xvfb_screen0"; }
  std::optional<BgraPicture> framebuffer() const { return read_xwd(framebuffer_file()); }

  int width_, height_;
  TempDir fb_dir_;
  std::unique_ptr<PrivateDisplay> display_;
  std::unique_ptr<X11Connection> conn_;
  ChildProcess wm_, cm_;
};

}  // namespace bw::test
