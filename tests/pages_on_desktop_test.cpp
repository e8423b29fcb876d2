// Page windows of this process on a real desktop (Xvfb with openbox and xcompmgr, WebKitGTK):
// the settings export's save dialog belongs to the settings page's window, so the window manager
// keeps it over that window, it proposes the dated name with the two file types, and Save writes
// the file (a name typed without the extension asks before the file it names is replaced); the
// feedback page of a build without a service host or support address offers
// neither Send nor e-mail and says so; a drag on a page moves its window only while the button is
// held; what is asked of a window while it waits unseen holds once it shows; a window opened again
// comes up drawn, never blank; the feedback window and the privacy notice ask for the height their
// content takes as WebKitGTK lays it out, within their floor, their cap and the screen, and the
// notice draws its icons and takes Enter on a focused row as a press of it. Pictures of the screen
// are kept in build/ui-shots.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "base/l10n.h"
#include "gtk/gtk_language.h"
#include "gtk/gtk_main.h"
#include "gtk/setup_window.h"
#include "gtk/webview_host.h"
#include "persistence_support.h"
#include "settings/defaults.h"
#include "settings/write_queue.h"
#include "setup/setup_text.h"
#include "shell/dispatch.h"
#include "shell/main_loop.h"
#include "support/page_look.h"
#include "support/program_pages.h"
#include "support/test_app.h"
#include "support/webkit_desktop.h"
#include "support/x11_test_env.h"
#include "support/xwd_image.h"
#include "ui/page_table.h"
#include "ui/page_window.h"
#include "x11/x11_window_queries.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Room around the dialog, which GTK makes large, to see the window it belongs to.
constexpr int SCREEN_W = 1800, SCREEN_H = 1100;

// What the test saw of the dialog while it was open, then its answer: Save into `folder`.
struct DialogWatch {
  X11Connection* conn = nullptr;
  fs::path fb_file;
  fs::path folder;
  std::string proposed;
  std::string started_in;
  std::vector<std::string> filters;
  std::vector<WindowHandle> dialog_windows;  // this process's other windows, as X lists them
  std::optional<xcb_window_t> transient_for;
  std::optional<ScreenRect> frame;
  std::optional<BgraPicture> shot;
  int ticks_since_seen = -1;
  bool placed = false;
  bool answered = false;

  static gboolean poll(gpointer data) {
    auto* self = static_cast<DialogWatch*>(data);
    GtkWidget* dialog = test::shown_file_chooser();
    if (!dialog) {
      self->answered = self->ticks_since_seen >= 0;
      return self->answered ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (self->ticks_since_seen < 0) {
      if (!gtk_widget_get_mapped(dialog)) return G_SOURCE_CONTINUE;
      gchar* current = gtk_file_chooser_get_current_name(chooser);
      self->proposed = current ? current : "";
      g_free(current);

      GSList* filters = gtk_file_chooser_list_filters(chooser);
      for (GSList* f = filters; f; f = f->next) {
        self->filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
      }
      g_slist_free(filters);
      self->ticks_since_seen = 0;
      return G_SOURCE_CONTINUE;
    }
    ++self->ticks_since_seen;
    if (!self->placed) {
      // Once the window manager has framed it and it has drawn itself.
      X11WindowQueries queries(*self->conn);
      self->dialog_windows.clear();
      for (WindowHandle w : queries.client_windows()) {
        if (queries.window_pid(w) == uint32_t(getpid()) &&
            queries.window_class_name(w) != test::UI_WINDOW_CLASS_NAME) {
          self->dialog_windows.push_back(w);
        }
      }
      if (self->dialog_windows.size() != 1) return G_SOURCE_CONTINUE;
      const auto w = xcb_window_t(self->dialog_windows[0]);
      if (!self->conn->property(w, self->conn->atoms()._NET_FRAME_EXTENTS) ||
          !test::file_chooser_settled(dialog)) {
        return G_SOURCE_CONTINUE;
      }
      self->transient_for = self->conn->window_property(w, XCB_ATOM_WM_TRANSIENT_FOR);
      self->frame = queries.window_frame_rect(w);
      self->shot = test::read_xwd(self->fb_file);
      gchar* start = gtk_file_chooser_get_current_folder(chooser);
      self->started_in = start ? start : "";
      g_free(start);
      gtk_file_chooser_set_current_folder(chooser, self->folder.c_str());
      self->placed = true;
      return G_SOURCE_CONTINUE;
    }
    // Saved once the dialog has moved to the folder.
    gchar* now_in = gtk_file_chooser_get_current_folder(chooser);
    const bool moved = now_in && self->folder == now_in;
    g_free(now_in);
    if (moved) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    return G_SOURCE_CONTINUE;
  }
};

// The shown window of a GTK type, if there is one.
GtkWidget* shown_toplevel(GType type) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(w->data, type) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
      found = GTK_WIDGET(w->data);
    }
  }
  g_list_free(windows);
  return found;
}

// A name typed without the extension into the save dialog in `folder`, Save, then the question
// about the file that name will really write: its text, and the answer given to it.
struct ReplaceWatch {
  fs::path folder;
  std::string typed;
  gint answer = GTK_RESPONSE_CANCEL;
  std::string question;
  int chooser_ticks = -1;
  bool saved = false;
  bool answered = false;

  static gboolean poll(gpointer data) {
    auto* self = static_cast<ReplaceWatch*>(data);
    if (!self->saved) {
      GtkWidget* dialog = test::shown_file_chooser();
      if (!dialog || !gtk_widget_get_mapped(dialog)) return G_SOURCE_CONTINUE;
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      // The folder loads before the name typed into it is taken.
      if (self->chooser_ticks < 0 && !test::file_chooser_settled(dialog)) return G_SOURCE_CONTINUE;
      if (++self->chooser_ticks == 0) {
        gtk_file_chooser_set_current_folder(chooser, self->folder.c_str());
      } else if (self->chooser_ticks == 10) {
        gtk_file_chooser_set_current_name(chooser, self->typed.c_str());
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        self->saved = true;
      }
      return G_SOURCE_CONTINUE;
    }
    GtkWidget* question = shown_toplevel(GTK_TYPE_MESSAGE_DIALOG);
    if (!question) return G_SOURCE_CONTINUE;
    gchar* text = nullptr;
    g_object_get(question, "text", &text, nullptr);
    self->question = text ? text : "";
    g_free(text);
    gtk_dialog_response(GTK_DIALOG(question), self->answer);
    self->answered = true;
    return G_SOURCE_REMOVE;
  }
};

// How a dialog of GTK's showed itself to a person: its title, every word it shows (labels,
// buttons, its list's column headers, its places), the LANGUAGE the process had meanwhile, its
// direction, and which side its places list, the label beside the name field and its accept
// button stand on.
struct DialogLook {
  bool seen = false;
  std::string title;
  std::set<std::string> texts;
  std::vector<std::string> filters;
  std::string accept;
  std::string cancel;
  std::string language_while_open;
  GtkTextDirection direction = GTK_TEXT_DIR_NONE;
  std::optional<bool> places_on_the_right;
  std::optional<bool> name_label_on_the_right;  // of its field
  std::optional<bool> accept_on_the_right;      // of Cancel
  std::optional<BgraPicture> shot;
};

// The words of `widget` and what it holds, as drawn. The path bar and the places that are the
// user's own folders show names of folders, no words of a language.
void collect_words(GtkWidget* widget, std::set<std::string>& out) {
  if (!gtk_widget_get_mapped(widget)) return;
  if (std::string_view(G_OBJECT_TYPE_NAME(widget)) == "GtkPathBar") return;
  if (std::string_view(G_OBJECT_TYPE_NAME(widget)) == "GtkSidebarRow") {
    gchar* uri = nullptr;
    gchar* label = nullptr;
    g_object_get(widget, "uri", &uri, "label", &label, nullptr);
    gchar* path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
    const bool folder_name = path && label && fs::path(path).filename() == label;
    g_free(path);
    g_free(label);
    g_free(uri);
    if (folder_name) return;
  }
  if (GTK_IS_LABEL(widget)) {
    const std::string text = gtk_label_get_text(GTK_LABEL(widget));
    if (!text.empty()) out.insert(text);
  }
  // A list's rows as its cells draw them (a file's size and kind); paths are no words.
  if (GTK_IS_TREE_VIEW(widget)) {
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(widget));
    GList* columns = gtk_tree_view_get_columns(GTK_TREE_VIEW(widget));
    GtkTreeIter row;
    for (bool more = model && gtk_tree_model_get_iter_first(model, &row); more;
         more = gtk_tree_model_iter_next(model, &row)) {
      for (GList* c = columns; c; c = c->next) {
        GtkTreeViewColumn* column = GTK_TREE_VIEW_COLUMN(c->data);
        if (!gtk_tree_view_column_get_visible(column)) continue;
        gtk_tree_view_column_cell_set_cell_data(column, model, &row, FALSE, FALSE);
        GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
        for (GList* cell = cells; cell; cell = cell->next) {
          if (!GTK_IS_CELL_RENDERER_TEXT(cell->data) ||
              !gtk_cell_renderer_get_visible(GTK_CELL_RENDERER(cell->data))) {
            continue;
          }
          gchar* text = nullptr;
          g_object_get(cell->data, "text", &text, nullptr);
          if (text && *text && !std::strchr(text, '/')) out.insert(text);
          g_free(text);
        }
        g_list_free(cells);
      }
    }
    g_list_free(columns);
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
          collect_words(child, *static_cast<std::set<std::string>*>(data));
        },
        &out);
  }
}

// Whether `a` stands right of `b` in `dialog`; nothing when either is not shown.
std::optional<bool> right_of(GtkWidget* dialog, GtkWidget* a, GtkWidget* b) {
  if (!a || !b || !gtk_widget_get_mapped(a) || !gtk_widget_get_mapped(b)) return std::nullopt;
  int ax = 0, bx = 0, y = 0;
  gtk_widget_translate_coordinates(a, dialog, 0, 0, &ax, &y);
  gtk_widget_translate_coordinates(b, dialog, 0, 0, &bx, &y);
  return ax > bx;
}

std::string button_label(GtkWidget* dialog, gint response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
  const gchar* label =
      button && GTK_IS_BUTTON(button) ? gtk_button_get_label(GTK_BUTTON(button)) : nullptr;
  return label ? label : "";
}

DialogLook look_at_dialog(GtkWidget* dialog, const fs::path& fb_file) {
  DialogLook look;
  look.seen = true;
  look.shot = test::read_xwd(fb_file);
  const gchar* title = gtk_window_get_title(GTK_WINDOW(dialog));
  look.title = title ? title : "";
  collect_words(dialog, look.texts);
  look.direction = gtk_widget_get_direction(dialog);
  const char* language = std::getenv("LANGUAGE");
  look.language_while_open = language ? language : "";
  GtkWidget* accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  GtkWidget* cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  look.accept = button_label(dialog, GTK_RESPONSE_ACCEPT);
  look.cancel = button_label(dialog, GTK_RESPONSE_CANCEL);
  look.accept_on_the_right = right_of(dialog, accept, cancel);
  if (GTK_IS_FILE_CHOOSER(dialog)) {
    if (GtkWidget* places =
            test::find_widget(dialog, [](GtkWidget* w) { return GTK_IS_PLACES_SIDEBAR(w); });
        places && gtk_widget_get_mapped(places)) {
      int x = 0, y = 0;
      gtk_widget_translate_coordinates(places, dialog, 0, 0, &x, &y);
      look.places_on_the_right = x > gtk_widget_get_allocated_width(dialog) / 2;
    }
    GtkWidget* name_label = test::find_widget(dialog, [](GtkWidget* w) {
      return GTK_IS_LABEL(w) && gtk_widget_get_mapped(w) &&
             GTK_IS_ENTRY(gtk_label_get_mnemonic_widget(GTK_LABEL(w)));
    });
    if (name_label) {
      look.name_label_on_the_right =
          right_of(dialog, name_label, gtk_label_get_mnemonic_widget(GTK_LABEL(name_label)));
    }
    GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = filters; f; f = f->next) {
      look.filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
    }
    g_slist_free(filters);
  }
  return look;
}

// Whether the file list of `chooser` shows `folder` with its files in.
bool lists_folder(GtkWidget* chooser, const fs::path& folder) {
  gchar* now_in = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
  const bool there = now_in && folder == now_in;
  g_free(now_in);
  GtkWidget* list = test::find_widget(chooser, [](GtkWidget* w) {
    return GTK_IS_TREE_VIEW(w) && gtk_widget_get_mapped(w) &&
           gtk_tree_view_get_model(GTK_TREE_VIEW(w)) &&
           gtk_tree_model_iter_n_children(gtk_tree_view_get_model(GTK_TREE_VIEW(w)), nullptr) > 0;
  });
  return there && list;
}

// The dialogs a language shows, one of each: the settings export's save dialog, moved to
// `folder` where a name typed without its extension names a file that exists, so that the
// question before it is replaced follows (answered No), and the settings import's open dialog,
// moved there as well; then the installer's folder dialog, in the folder above. Each is looked
// at once it lists its folder's files, and a moment later where its picture is kept.
struct DialogsWatch {
  fs::path fb_file;
  fs::path folder;
  bool pictures = false;
  DialogLook save, replace, open, pick_folder;
  DialogLook* next = &save;
  int ticks = -1;

  static gboolean poll(gpointer data) {
    auto* self = static_cast<DialogsWatch*>(data);
    const bool chooser = self->next != &self->replace;
    GtkWidget* dialog =
        chooser ? test::shown_file_chooser() : shown_toplevel(GTK_TYPE_MESSAGE_DIALOG);
    if (!dialog || !gtk_widget_get_mapped(dialog)) return G_SOURCE_CONTINUE;
    if (self->ticks < 0 && chooser && !test::file_chooser_settled(dialog)) return G_SOURCE_CONTINUE;
    const fs::path shows =
        self->next == &self->pick_folder ? self->folder.parent_path() : self->folder;
    if (++self->ticks == 0 && chooser) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), shows.c_str());
    }
    if (chooser && !lists_folder(dialog, shows)) return G_SOURCE_CONTINUE;
    // The dialog draws itself for the picture.
    if (self->ticks < (self->pictures ? 10 : 2)) return G_SOURCE_CONTINUE;
    *self->next = look_at_dialog(dialog, self->fb_file);
    self->ticks = -1;
    if (self->next == &self->save) {
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "x");
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
      self->next = &self->replace;
    } else {
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      self->next = nullptr;
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }
};

class PagesOnDesktop : public test::WebKitDesktopTest {
 protected:
  PagesOnDesktop() : WebKitDesktopTest(SCREEN_W, SCREEN_H) {}

  void SetUp() override {
    test::WebKitDesktopTest::SetUp();
    if (!t_) return;
    t_->fake_time();
    t_->app.settings->language = "en";
  }

  std::string xdotool(const std::string& args) { return test::xdotool(*display_, args); }

  // The one page window of `label` once it shows.
  std::optional<WindowHandle> shown_window(const std::string& label) {
    open_window(t_->app, label, "");
    std::vector<WindowHandle> shown;
    if (!run_until([&] {
          return (shown = test::program_page_windows(*conn_, int(getpid()))).size() == 1;
        })) {
      return std::nullopt;
    }
    return shown[0];
  }

  // The middle of the client area of `label`'s window.
  ScreenRect middle_of(const std::string& label) {
    PageHost& host = pages(t_->app);
    const ScreenRect client = host.platform().client_rect(*host.find_window(label));
    const int cx = (client.left + client.right) / 2, cy = (client.top + client.bottom) / 2;
    return {cx - 120, cy - 80, cx + 120, cy + 80};
  }

  test::Look look_in(const ScreenRect& middle) {
    const auto shot = framebuffer();
    return shot ? test::look_at(*shot, middle, test::colour_at(*shot, 5, SCREEN_H / 2))
                : test::Look::Desktop;
  }

  // Waits until the page of `label` shows drawn in its window.
  ::testing::AssertionResult page_drawn(const std::string& label) {
    const ScreenRect middle = middle_of(label);
    return run_until([&] { return look_in(middle) == test::Look::Drawn; }, test::WAIT_LIMIT, 100ms)
           << ": the page of " << label << " never drew";
  }
};

// The child of the root window that holds `w`: its window manager's frame, or `w` itself.
xcb_window_t top_level(X11Connection& conn, xcb_window_t w) {
  for (;;) {
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(conn.xcb(), xcb_query_tree(conn.xcb(), w), nullptr));
    if (!tree || tree->parent == conn.root() || tree->parent == xcb_window_t(XCB_WINDOW_NONE))
      return w;
    w = tree->parent;
  }
}

// The top-level window that takes the pointer's clicks at x, y (none: the root's own).
xcb_window_t clicked_at(X11Connection& conn, int x, int y) {
  xcb_warp_pointer(conn.xcb(), XCB_WINDOW_NONE, conn.root(), 0, 0, 0, 0, int16_t(x), int16_t(y));
  XcbReply<xcb_query_pointer_reply_t> p(
      xcb_query_pointer_reply(conn.xcb(), xcb_query_pointer(conn.xcb(), conn.root()), nullptr));
  return p ? p->child : xcb_window_t(XCB_WINDOW_NONE);
}

using BackupSaveDialog = PagesOnDesktop;
using WaitingWindow = PagesOnDesktop;
using FeedbackPageOnDesktop = PagesOnDesktop;
using WindowDrag = PagesOnDesktop;

TEST_F(BackupSaveDialog, OpensOverTheSettingsWindowAndSavesTheFile) {
  const std::optional<WindowHandle> shown = shown_window("settings");
  ASSERT_TRUE(shown.has_value()) << "the settings page never showed";
  const WindowHandle settings_window = *shown;
  X11WindowQueries queries(*conn_);
  const std::optional<ScreenRect> settings_frame = queries.window_frame_rect(settings_window);
  ASSERT_TRUE(settings_frame.has_value());
  // The window the dialog will cover, once its page has drawn.
  EXPECT_TRUE(page_drawn("settings"));
  test::keep_screenshot("settings-export-before-dialog", framebuffer());

  const fs::path folder = dir_.path() / "saved";
  fs::create_directories(folder);
  DialogWatch watch{conn_.get(), framebuffer_file(), folder};
  g_timeout_add(50, DialogWatch::poll, &watch);
  // The page's Export button sends this; the dialog runs inside the handler.
  t_->dispatch("settings", {{"type", "sync_export_local"}});
  EXPECT_TRUE(run_until([&] { return watch.answered; })) << "the save dialog was not answered";
  g_source_remove_by_user_data(&watch);
  ASSERT_TRUE(watch.placed) << "the save dialog never showed";
  EXPECT_TRUE(watch.answered);
  ASSERT_EQ(watch.dialog_windows.size(), 1u) << "the desktop does not list one dialog window";

  EXPECT_EQ(watch.transient_for, std::optional<xcb_window_t>(xcb_window_t(settings_window)))
      << "the dialog does not belong to the settings window";
  // Kept over its window: the window manager centres a dialog on the window it belongs to.
  ASSERT_TRUE(watch.frame.has_value());
  const int cx = (watch.frame->left + watch.frame->right) / 2;
  const int cy = (watch.frame->top + watch.frame->bottom) / 2;
  EXPECT_TRUE(cx > settings_frame->left && cx < settings_frame->right && cy > settings_frame->top &&
              cy < settings_frame->bottom)
      << "dialog centre " << cx << "," << cy << " outside the settings window "
      << settings_frame->left << "," << settings_frame->top << " - " << settings_frame->right << ","
      << settings_frame->bottom;
  test::keep_screenshot("settings-export-save-dialog", watch.shot);

  // The dated name of the program's clock (1 January 2026) and the two file types.
  EXPECT_EQ(watch.proposed, "brindlewick-settings-2026-01-01.brindlewick");
  EXPECT_EQ(watch.filters, (std::vector<std::string>{"Brindlewick Settings", "JSON File"}));
  // In the user's own folders, not wherever the program happened to be started.
  const std::string home = g_get_home_dir();
  EXPECT_NE(fs::path(watch.started_in), fs::current_path());
  EXPECT_EQ(watch.started_in.rfind(home, 0), 0u) << watch.started_in << " is not under " << home;
  const fs::path saved = folder / watch.proposed;
  wait_all_writes();
  ASSERT_TRUE(fs::exists(saved)) << "Save wrote nothing";
  const json file = json::parse(test::read_file(saved), nullptr, false);
  ASSERT_TRUE(file.is_object());
  EXPECT_EQ(file.value("format", ""), "brindlewick-settings") << file;
  EXPECT_EQ(file.value("exportedAt", ""), "2026-01-01T00:00:00Z") << file;
  EXPECT_TRUE(file.contains("profile")) << file;
}

// `text` with its no-break spaces as plain ones: GLib sets one in a size where its catalogue
// has either.
std::string plain_spaces(std::string text) {
  for (const char* space : {"\u00a0", "\u202f"}) {
    for (size_t at; (at = text.find(space)) != std::string::npos;) {
      text.replace(at, std::strlen(space), " ");
    }
  }
  return text;
}

// The translations in GTK's own catalogue for a gettext language, as its labels show them
// (without the mark of a mnemonic); empty when GTK has none for that language.
std::set<std::string> gtk_catalogue_words(const std::string& gettext_code,
                                          const std::string& domain) {
  const std::string mo = test::read_file(fs::path("/usr/share/locale") / gettext_code /
                                         "LC_MESSAGES" / (domain + ".mo"));
  std::set<std::string> words;
  const auto u32 = [&](size_t at) {
    uint32_t v = 0;
    if (at + 4 <= mo.size()) std::memcpy(&v, mo.data() + at, 4);
    return v;
  };
  if (u32(0) != 0x950412deu) return words;
  const uint32_t count = u32(8), table = u32(16);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t length = u32(table + 8 * i), at = u32(table + 8 * i + 4);
    if (size_t(at) + length > mo.size()) break;
    // Plural forms stand one after the other, each ended by a zero.
    std::string forms = mo.substr(at, length);
    for (size_t from = 0; from <= forms.size();) {
      size_t end = forms.find('\0', from);
      if (end == std::string::npos) end = forms.size();
      std::string form = forms.substr(from, end - from);
      std::erase(form, '_');
      if (!form.empty()) words.insert(plain_spaces(form));
      from = end + 1;
    }
  }
  return words;
}

// Whether `text` holds a letter of any script, placeholders aside.
bool has_letters(std::string text) {
  for (const char* placeholder : {"%s", "%u"}) {
    for (size_t at; (at = text.find(placeholder)) != std::string::npos;) text.erase(at, 2);
  }
  for (const char* c = text.c_str(); *c; c = g_utf8_next_char(c)) {
    if (g_unichar_isalpha(g_utf8_get_char(c))) return true;
  }
  return false;
}

// What GTK shows in English where the interface language is another, printed by each run: GTK's
// Arabic catalogue lacks the file list's column and the kinds of file, and GLib's catalogues for
// these four languages lack the unit it writes a file's size with ("byte", apart from the number).
// GTK draws them itself at each draw; the program has no say in them.
const std::map<std::pair<std::string, std::string>, const char*> GTK_IN_ENGLISH = {
    {{"ar", "Type"}, "GTK's Arabic catalogue lacks the word"},
    {{"ar", "Text"}, "GTK's Arabic catalogue lacks the word"},
    {{"ar", "%u bytes"}, "GLib's Arabic catalogue lacks the unit"},
    {{"ja", "%u bytes"}, "GLib's Japanese catalogue lacks the unit"},
    {{"zh-Hant", "%u bytes"}, "GLib's Traditional Chinese catalogue lacks the unit"},
    {{"it", "%u bytes"}, "GLib's Italian catalogue lacks the unit"},
};

// GTK's dialogs the program opens, each in every interface language, also one chosen while the
// program runs: the settings export's save dialog, the question before it replaces a file, the
// settings import's open dialog and the installer's folder dialog. Every word they show comes
// from the program's table or GTK's catalogue for that language, none is English where the
// language is not; they are laid out in the language's direction (in Arabic mirrored: places on
// the right, the name's label right of its field, the accept button left of Cancel), and the
// programs started afterwards get the user's own LANGUAGE again.
TEST_F(BackupSaveDialog, EveryDialogSpeaksEachInterfaceLanguageInItsDirection) {
  ASSERT_TRUE(shown_window("settings").has_value()) << "the settings page never showed";
  const char* own = std::getenv("LANGUAGE");
  const std::string users = own ? own : "";
  const fs::path folder = dir_.path() / "saved";
  fs::create_directories(folder);
  test::write_file(folder / "x.brindlewick", "mine");
  auto installer = DrawnWindow::create("Setup", "bw-setup-look", 480, 360, "", {});
  ASSERT_TRUE(installer.ok()) << installer.error();
  const LocalizationCatalog tables = load_localization_catalogs();
  // GTK's own labels on the two buttons, as the program asks for them.
  const std::map<std::string, std::pair<std::string, std::string>> buttons = {
      {"en", {"_Save", "_Cancel"}},
      {"de", {"_Speichern", "_Abbrechen"}},
      {"ja", {"保存(_S)", "キャンセル(_C)"}},
      {"ar", {"ا_حفظ", "أ_لغِ"}},
  };
  std::set<std::string> english;
  for (const SupportedLanguage& language : SUPPORTED_LANGUAGES) {
    const std::string code = language.code;
    SCOPED_TRACE(code);
    const bool rtl = language_is_rtl(code);
    t_->dispatch("settings", {{"type", "set_language"}, {"lang", code}});
    DialogsWatch watch{framebuffer_file(), folder, code == "en" || code == "de" || rtl};
    g_timeout_add(50, DialogsWatch::poll, &watch);
    t_->dispatch("settings", {{"type", "sync_export_local"}});
    ASSERT_TRUE(watch.save.seen && watch.replace.seen)
        << "the save dialog or its question never showed";
    watch.next = &watch.open;
    g_timeout_add(50, DialogsWatch::poll, &watch);
    t_->dispatch("settings", {{"type", "sync_import_local"}});
    ASSERT_TRUE(watch.open.seen) << "the open dialog never showed";
    watch.next = &watch.pick_folder;
    g_timeout_add(50, DialogsWatch::poll, &watch);
    const std::string picker_title = setup_translate(code, "Install Location (Per-User)");
    EXPECT_EQ((*installer)->pick_folder(picker_title, code), std::nullopt);
    ASSERT_TRUE(watch.pick_folder.seen) << "the installer's folder dialog never showed";
    g_source_remove_by_user_data(&watch);
    EXPECT_EQ(test::read_file(folder / "x.brindlewick"), "mine");

    const auto words = [&](std::string_view key) {
      std::string text = translate_in(tables, code, key);
      if (text.ends_with("\u2026")) text.resize(text.size() - std::string_view("\u2026").size());
      return text;
    };
    EXPECT_EQ(watch.save.title, words("Export Settings\u2026"));
    EXPECT_EQ(watch.open.title, words("Import Settings\u2026"));
    EXPECT_EQ(watch.pick_folder.title, picker_title);
    EXPECT_EQ(watch.save.filters,
              (std::vector<std::string>{words("Brindlewick Settings"), words("JSON File")}));
    EXPECT_EQ(watch.open.filters, std::vector<std::string>{words("Brindlewick Settings")});
    if (auto b = buttons.find(code); b != buttons.end()) {
      EXPECT_EQ(watch.save.accept, b->second.first);
      EXPECT_EQ(watch.save.cancel, b->second.second);
    }

    // The dialogs list the files and folders of these two folders.
    std::set<std::string> names;
    for (const fs::path& listed : {folder, folder.parent_path()}) {
      for (const fs::directory_entry& entry : fs::directory_iterator(listed)) {
        names.insert(entry.path().filename().string());
      }
    }
    std::set<std::string> ours;
    for (const auto& [key, text] : tables.at(code)) {
      ours.insert(text);
      if (text.ends_with("\u2026")) ours.insert(text.substr(0, text.size() - 3));
    }
    std::set<std::string> gtks = gtk_catalogue_words(gettext_language(code), "gtk30");
    gtks.merge(gtk_catalogue_words(gettext_language(code), "glib20"));  // sizes
    if (code != "en") {
      EXPECT_FALSE(gtks.empty()) << "GTK has no catalogue for " << code;
    }
    for (const auto& [name, look] : {std::pair<const char*, const DialogLook&>{"save", watch.save},
                                     {"replace", watch.replace},
                                     {"open", watch.open},
                                     {"folder", watch.pick_folder}}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(look.language_while_open, gettext_language(code));
      EXPECT_EQ(look.direction, rtl ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
      EXPECT_EQ(look.accept_on_the_right, !rtl) << "the buttons stand in the wrong order";
      if (std::string_view(name) != "replace") {
        EXPECT_EQ(look.places_on_the_right, rtl) << "the places list stands on the wrong side";
      }
      if (std::string_view(name) == "save") {
        EXPECT_EQ(look.name_label_on_the_right, rtl) << "the name's label is on the wrong side";
      }
      std::set<std::string> shown = look.texts;
      if (!look.title.empty()) shown.insert(look.title);
      for (std::string text : shown) {
        if (names.contains(text)) continue;  // a file's or folder's own name
        // The file and folder the question names stand where GTK's text has a placeholder.
        for (const std::string& named :
             {std::string("x.brindlewick"), folder.filename().string()}) {
          for (size_t at; (at = text.find(named)) != std::string::npos;) {
            text.replace(at, named.size(), "%s");
          }
        }
        // A figure (a size, a time) is the same text with other digits.
        text = std::regex_replace(plain_spaces(text), std::regex("[0-9]+"), "%u");
        if (!has_letters(text)) continue;
        if (code == "en") {
          english.insert(text);
          continue;
        }
        if (ours.contains(text) || gtks.contains(text)) continue;
        const auto known = GTK_IN_ENGLISH.find({code, text});
        if (known != GTK_IN_ENGLISH.end()) {
          std::printf("%s %s dialog: \"%s\" in English: %s\n", code.c_str(), name, text.c_str(),
                      known->second);
        } else if (english.contains(text)) {
          ADD_FAILURE() << "\"" << text << "\" shows in English";
        } else {
          ADD_FAILURE() << "\"" << text << "\" is in neither the table nor GTK's catalogue";
        }
      }
    }
    if (code == "en" || code == "de" || rtl) {
      test::keep_screenshot("settings-export-save-dialog-" + code, watch.save.shot);
    }
    if (rtl) {
      test::keep_screenshot("settings-export-replace-question-" + code, watch.replace.shot);
      test::keep_screenshot("settings-import-open-dialog-" + code, watch.open.shot);
      test::keep_screenshot("setup-folder-dialog-" + code, watch.pick_folder.shot);
    }
    const char* after = std::getenv("LANGUAGE");
    EXPECT_EQ(after ? after : "", users) << "LANGUAGE stays lent after the dialog";
  }
}

// A name typed without the extension names another file than the one the dialog checked: the
// program asks before it replaces that one, and leaves it alone when told not to.
TEST_F(BackupSaveDialog, AsksBeforeReplacingTheFileTheNameWithoutItsExtensionWrites) {
  ASSERT_TRUE(shown_window("settings").has_value()) << "the settings page never showed";
  const fs::path folder = dir_.path() / "saved";
  fs::create_directories(folder);
  const fs::path existing = folder / "x.brindlewick";
  test::write_file(existing, "mine");

  for (const gint answer : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_ACCEPT}) {
    SCOPED_TRACE(answer == GTK_RESPONSE_CANCEL ? "cancelled" : "replaced");
    ReplaceWatch watch{folder, "x", answer};
    g_timeout_add(50, ReplaceWatch::poll, &watch);
    t_->dispatch("settings", {{"type", "sync_export_local"}});
    run_until([&] { return watch.answered; });
    g_source_remove_by_user_data(&watch);
    ASSERT_TRUE(watch.saved) << "the save dialog never showed";
    ASSERT_TRUE(watch.answered) << "Save replaced x.brindlewick without asking";
    EXPECT_NE(watch.question.find("x.brindlewick"), std::string::npos) << watch.question;
    wait_all_writes();
    EXPECT_FALSE(fs::exists(folder / "x")) << "the name as typed is never written";
    const std::string now = test::read_file(existing);
    if (answer == GTK_RESPONSE_CANCEL) {
      EXPECT_EQ(now, "mine");
    } else {
      const json file = json::parse(now, nullptr, false);
      EXPECT_TRUE(file.is_object() && file.value("format", "") == "brindlewick-settings") << now;
    }
  }
}

// The page asks for a move a moment after the press reaches it. A click without a hold, made
// while another window is active, must leave the window where it was once the pointer goes on;
// a press held while the pointer moves carries the window along.
TEST_F(WindowDrag, AQuickClickOnTheHeaderNeverLeavesTheWindowFollowingThePointer) {
  if (!test::on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  const std::optional<WindowHandle> shown = shown_window("settings");
  ASSERT_TRUE(shown.has_value()) << "the settings page never showed";
  X11WindowQueries queries(*conn_);
  // The page takes the press on its header once it has drawn.
  ASSERT_TRUE(page_drawn("settings"));
  const auto frame = [&] { return queries.window_frame_rect(*shown).value_or(ScreenRect{}); };
  const auto pump = [&](std::chrono::milliseconds t) { pump_for(t); };

  // Another program's window, active when the click comes.
  xcb_connection_t* c = conn_->xcb();
  const xcb_window_t other = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, other, conn_->root(), 20, 880, 240, 160, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_map_window(c, other);
  conn_->sync();

  const ScreenRect before = frame();
  // In the work area's header, right of the sidebar and clear of the caption buttons.
  const int x = before.left + before.width() * 3 / 5;
  const int y = before.top + 40;
  const std::string at = std::to_string(x) + " " + std::to_string(y);
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    xdotool("windowactivate " + std::to_string(other) + " sleep 0.5");
    xdotool("mousemove " + at + " sleep 0.3 click 1");
    pump(1500ms);
    xdotool(
        "mousemove_relative 60 40 sleep 0.1 mousemove_relative 60 40 sleep 0.1 "
        "mousemove_relative 60 40");
    pump(1000ms);
    const ScreenRect after = frame();
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    if (after.left != before.left || after.top != before.top) {
      test::keep_screenshot("window-drag-stuck", framebuffer());
      xdotool("click 1");  // ends the move for the attempts that follow
      pump(500ms);
      break;
    }
  }

  // Held: the window goes with the pointer and stays where the button is let go.
  const ScreenRect start = frame();
  xdotool("mousemove " + at + " sleep 0.3 mousedown 1");
  pump(1500ms);
  xdotool(
      "mousemove_relative 40 30 sleep 0.1 mousemove_relative 40 30 sleep 0.1 "
      "mousemove_relative 40 30");
  // On a loaded machine the page's request may come after the pointer stopped: the window
  // manager moves the window from the press's own place at the next motion it sees.
  EXPECT_TRUE(run_until(
      [&] {
        if (frame().left != start.left) return true;
        xdotool("mousemove_relative 1 0 sleep 0.05 mousemove_relative -- -1 0");
        return false;
      },
      test::WAIT_LIMIT, 250ms))
      << "the window never followed the held press";
  xdotool("sleep 0.3 mouseup 1");
  // The window manager moves the window to the pointer's last place.
  run_until([&] {
    const ScreenRect f = frame();
    return std::abs(f.left - start.left - 120) <= 3 && std::abs(f.top - start.top - 90) <= 3;
  });
  const ScreenRect moved = frame();
  EXPECT_NEAR(moved.left - start.left, 120, 3);
  EXPECT_NEAR(moved.top - start.top, 90, 3);
  xdotool("mousemove_relative 100 100");
  pump(500ms);
  EXPECT_EQ(frame().left, moved.left) << "the window still follows the pointer";
  xcb_destroy_window(c, other);
  conn_->sync();
}

// A page window waits unseen out of the window manager's hands and is handed to it when it shows.
// What was asked of it meanwhile holds from then on: kept on top, placed where asked (also when
// asked as it shows), out of the taskbar unless it is a framed page, and clicks outside its input
// region go through the frame the window manager gives it. While it waits, no click stops at it.
TEST_F(WaitingWindow, WhatWasAskedWhileItWaitedHoldsOnceItShows) {
  PagePlatform& platform = pages(t_->app).platform();
  const xcb_atom_t above = conn_->intern("_NET_WM_STATE_ABOVE");
  const xcb_atom_t skip_taskbar = conn_->intern("_NET_WM_STATE_SKIP_TASKBAR");
  const ScreenRect waiting{200, 100, 700, 500}, place{300, 120, 800, 520};
  const ScreenRect input{0, 0, 200, 150};  // the window's top left corner
  for (std::string_view label : {PAGE_PRIVACY, PAGE_THEATER_TICKET}) {
    SCOPED_TRACE(label);
    const PageDescriptor* page = ui_page_descriptor(label);
    ASSERT_NE(page, nullptr);
    auto made = platform.create_window(*page, {0, 0, 400, 300}, 1.0, false, page_url(*page, ""));
    ASSERT_TRUE(made.ok()) << made.error();
    const PageWindowId id = *made;
    const auto window = xcb_window_t(platform.native_window(id));
    platform.set_topmost(id, true);
    platform.set_client_rect(id, waiting);
    platform.set_input_region(id, input);
    run_until([] { return false; }, 500ms);
    EXPECT_NE(top_level(*conn_, window), clicked_at(*conn_, waiting.left + 20, waiting.top + 20))
        << "the waiting window took the pointer";

    // Placed again at once, before the window manager has taken it, as the guide is.
    platform.show(id, false, false);
    platform.set_client_rect(id, place);
    X11WindowQueries queries(*conn_);
    std::optional<ScreenRect> frame;
    run_until([&] {
      frame = queries.window_frame_rect(WindowHandle(window));
      return conn_->property(window, conn_->atoms().WM_STATE).has_value() && frame &&
             frame->left == place.left && frame->top == place.top;
    });
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->left, place.left);
    EXPECT_EQ(frame->top, place.top);
    const auto states = conn_->u32_list(window, conn_->atoms()._NET_WM_STATE);
    const auto has = [&](xcb_atom_t a) {
      return std::find(states.begin(), states.end(), a) != states.end();
    };
    EXPECT_TRUE(has(above)) << "not kept on top";
    EXPECT_EQ(has(skip_taskbar), page->kind != PageKind::Framed);

    const xcb_window_t shown = top_level(*conn_, window);
    EXPECT_EQ(clicked_at(*conn_, place.left + 20, place.top + 20), shown)
        << "a click inside the input region missed the window";
    // The window manager follows the window's shapes a moment after it has taken the window.
    EXPECT_TRUE(run_until([&] {
      return clicked_at(*conn_, place.left + 300, place.top + 250) != shown;
    })) << "a click outside the input region stopped at the window";
    platform.destroy_window(id);
    EXPECT_TRUE(run_until([&] { return !conn_->property(window, conn_->atoms().WM_STATE); }))
        << "the window stayed";
  }
}

using test::Look;
using test::look_at;

// A window shown before and opened again waits for its page's next frame mapped where it shows,
// unseen: no click stops at it and it has no focus. Shown, it is not mapped anew (which would
// lose that frame): every frame on the screen from the opening on is the desktop or the drawn
// page, never a blank window.
TEST_F(WaitingWindow, AWindowOpenedAgainComesUpDrawnWithoutABlankFrame) {
  const std::string label(PAGE_SETTINGS);
  PageHost& host = pages(t_->app);
  const auto shown = shown_window(label);
  ASSERT_TRUE(shown.has_value());
  const auto window = xcb_window_t(*shown);
  const PageWindowId id = *host.find_window(label);
  const ScreenRect client = host.platform().client_rect(id);
  const int cx = (client.left + client.right) / 2, cy = (client.top + client.bottom) / 2;
  const ScreenRect middle{cx - 120, cy - 80, cx + 120, cy + 80};
  const auto first = framebuffer();
  ASSERT_TRUE(first.has_value());
  const uint32_t desktop = test::colour_at(*first, 5, SCREEN_H / 2);
  const auto looks = [&] {
    const auto shot = framebuffer();
    return shot ? look_at(*shot, middle, desktop) : Look::Desktop;
  };
  ASSERT_TRUE(run_until([&] { return looks() == Look::Drawn; })) << "never drawn";

  // Hidden long enough for its web view to drop the page's frames.
  host.hide_window(label);
  pump_for(1500ms);
  ASSERT_TRUE(run_until([&] { return looks() == Look::Desktop; }));

  // The user works in another program meanwhile.
  test::TestWindowOptions other_options;
  other_options.x = 40;
  other_options.y = 40;
  test::TestWindow other(*display_, other_options);
  ASSERT_TRUE(other.ok() && other.show());
  xdotool("windowactivate " + std::to_string(other.id()));
  const auto active = [&] {
    return conn_->window_property(conn_->root(), conn_->intern("_NET_ACTIVE_WINDOW"))
        .value_or(XCB_WINDOW_NONE);
  };
  ASSERT_TRUE(run_until([&] { return active() == other.id(); }));

  const auto map_state = [&] {
    XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        conn_->xcb(), xcb_get_window_attributes(conn_->xcb(), window), nullptr));
    return attributes ? attributes->map_state : uint8_t(XCB_MAP_STATE_UNMAPPED);
  };
  host.platform().show_unseen(id);
  EXPECT_TRUE(run_until([&] { return map_state() == XCB_MAP_STATE_VIEWABLE; }))
      << "it waits unmapped";
  // Time to show, take the pointer or the focus, which it must not.
  pump_for(1500ms);
  EXPECT_EQ(looks(), Look::Desktop) << "the waiting window shows";
  EXPECT_FALSE(host.is_window_visible(label));
  EXPECT_NE(clicked_at(*conn_, cx, cy), top_level(*conn_, window))
      << "the waiting window took the pointer";
  EXPECT_EQ(active(), other.id()) << "the waiting window took the focus";
  host.platform().hide(id);
  ASSERT_TRUE(run_until([&] { return map_state() != XCB_MAP_STATE_VIEWABLE; }));

  // The opening as a user makes it, watched from its first moment.
  std::unique_ptr<X11Connection> watch = display_->connect();
  ASSERT_NE(watch, nullptr);
  const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(watch->xcb(), window, XCB_CW_EVENT_MASK, &structure);
  watch->sync();
  int maps = 0, unmaps = 0, blank = 0;
  std::optional<BgraPicture> blank_shot;
  open_window(t_->app, label, "");
  const ::testing::AssertionResult drawn = run_until([&] {
    while (XcbEvent ev{xcb_poll_for_event(watch->xcb())}) {
      maps += (ev->response_type & 0x7f) == XCB_MAP_NOTIFY;
      unmaps += (ev->response_type & 0x7f) == XCB_UNMAP_NOTIFY;
    }
    auto shot = framebuffer();
    const Look look = shot ? look_at(*shot, middle, desktop) : Look::Desktop;
    if (look == Look::Blank && !blank_shot) blank_shot = std::move(shot);
    blank += look == Look::Blank;
    return look == Look::Drawn;
  });
  EXPECT_TRUE(drawn) << "not drawn again";
  EXPECT_EQ(blank, 0) << "a blank window showed";
  if (blank_shot) test::keep_screenshot("opened-again-blank", blank_shot);
  EXPECT_EQ(maps, 1);
  EXPECT_EQ(unmaps, 0) << "mapped anew as it showed";
  EXPECT_TRUE(host.is_window_visible(label));
  EXPECT_TRUE(run_until([&] { return active() == window; }))
      << "the window opened again has no focus";
}

// This test build names no service host and no support address, as a build without a service
// does: the page learns it from the program and says so.
TEST_F(FeedbackPageOnDesktop, ABuildWithoutAServiceSaysItSendsNoFeedback) {
  if (!t_->app.feedback.config.api_base_url.empty() ||
      !t_->app.feedback.config.support_email.empty()) {
    GTEST_SKIP() << "this build names a service or a support address";
  }
  const std::optional<WindowHandle> shown = shown_window("feedback");
  ASSERT_TRUE(shown.has_value()) << "the feedback page never showed";
  PageHost& host = pages(t_->app);
  const std::optional<PageWindowId> page = host.find_window("feedback");
  ASSERT_TRUE(page.has_value());
  // What the page shows, reported through its window title, which the desktop can read.
  const std::string probe = R"js(
    (() => {
      const tab = document.querySelector('[data-tab="channels"]');
      const footer = document.querySelector('.bw-fb-footer');
      const seen = [
        document.querySelector('[data-action="send"]') ? 'send' : 'no-send',
        tab && tab.disabled ? 'email-greyed' : 'email-offered',
        footer && footer.textContent.includes('This build sends no feedback.') ? 'says-so' : 'silent',
      ];
      webkit.messageHandlers.bw.postMessage(JSON.stringify({type: 'window', op: 'title', title: seen.join(' ')}));
    })();)js";
  X11WindowQueries queries(*conn_);
  std::string title;
  // The host's answer to the page's hello may come a moment after the first paint.
  run_until(
      [&] {
        title = queries.window_title(*shown);
        if (title == "no-send email-greyed says-so") return true;
        host.platform().run_script(*page, probe);
        return false;
      },
      test::WAIT_LIMIT, 100ms);
  EXPECT_EQ(title, "no-send email-greyed says-so");
  test::keep_screenshot("feedback-without-a-service", framebuffer());
}

// Page windows read from inside, on a screen of a given size: what a script in a page comes to,
// and what each page asked of its window and the program. A press that would agree to the privacy
// notice or send feedback goes no further than the test, which answers for the service.
class PageReadings : public test::WebKitDesktopTest {
 protected:
  PageReadings(int width, int height) : WebKitDesktopTest(width, height) {}

  void SetUp() override {
    test::WebKitDesktopTest::SetUp();
    if (!t_) return;
    t_->fake_time();
    t_->app.settings->language = "en";
    // The page offers Send with a service named; its submissions never reach the program.
    t_->app.feedback.config.api_base_url = "https://feedback.invalid";
    t_->app.feedback.config.support_email = "support@brindlewick.example";
  }

  void pump() {
    pump_main_context();
    while (auto event = t_->app.ui_events->try_recv()) {
      std::optional<json> m = parse_ui_event(event->json);
      if (!m || !m->is_object()) continue;
      const std::string type = m->value("type", "");
      if (type == "look_report") {
        reports_[m->value("token", 0)] = *m;
        continue;
      }
      sent_[event->label].push_back(*m);
      if (type == "privacy_agree" || type == "feedback_submit") continue;
      dispatch_page_message(t_->app, event->label, *m);
    }
  }

  ::testing::AssertionResult until(const std::function<bool()>& done) {
    return test::wait_until(done, test::WAIT_LIMIT, {5ms, [&] { pump(); }});
  }

  PageWindowId window(const std::string& label) {
    const auto id = pages(t_->app).find_window(label);
    return id ? *id : 0;
  }

  // The messages of `label`'s page of one type ("window:resize" for a window's op).
  std::vector<json> sent(const std::string& label, const std::string& type) {
    std::vector<json> out;
    for (const json& m : sent_[label]) {
      const std::string t = m.value("type", "");
      if ((t == "window" ? "window:" + m.value("op", "") : t) == type) out.push_back(m);
    }
    return out;
  }

  // The page of `label` shown and drawn: opened the first time, loaded anew after.
  ::testing::AssertionResult shown(const std::string& label) {
    const size_t before = sent(label, "window:rendered").size();
    if (window(label)) {
      pages(t_->app).platform().run_script(window(label), "location.reload();");
    } else {
      open_window(t_->app, label, "");
    }
    return until([&] {
      return window(label) && sent(label, "window:rendered").size() > before &&
             pages(t_->app).is_window_visible(label);
    });
  }

  // What the expression `js` comes to in the page of `label`, awaited; an object with "error"
  // when it threw or never answered.
  json in_page(const std::string& label, const std::string& js) {
    const int token = ++next_token_;
    pages(t_->app).platform().run_script(window(label), test::posting_script(token, js));
    if (!until([&] { return reports_.contains(token); })) return {{"error", "no answer"}};
    json report = std::move(reports_[token]);
    reports_.erase(token);
    return report.contains("error") ? json{{"error", report["error"]}} : report["value"];
  }

  // Until `condition` (an expression) holds in the page of `label`.
  bool until_in_page(const std::string& label, const std::string& condition) {
    return in_page(label,
                   "(async () => { const end = performance.now() + 20000; while (!(" + condition +
                       ")) { if (performance.now() > end) return false; await new Promise((r) => "
                       "setTimeout(r, 20)); } return true; })()") == json(true);
  }

  // The height a page with a header, a body and a footer below a line should ask for, against
  // what it asked: its content as laid out now (the whole body, scrolled or not), the target
  // `target` makes of it within the screen's room (the screen less 40), and whether the body
  // scrolls. A request is on its way while the page settles: read until the page's last one and
  // its window follow the content, or the wait gives up.
  struct Fit {
    double total = 0;
    int room = 0, target = 0, asked = 0, window = 0;
    std::string scrolling;
    json request;
  };
  Fit fit(const std::string& label, const std::string& body, const std::string& footer,
          const std::function<int(double total, int room)>& target) {
    Fit f;
    const bool followed = until([&] {
      const json read =
          in_page(label,
                  "(async () => { await new Promise((r) => requestAnimationFrame(() => "
                  "requestAnimationFrame(r))); const h = (s) => "
                  "document.querySelector(s).getBoundingClientRect().height; return {total: "
                  "h('.bw-window-header') + document.querySelector('" +
                      body + "').scrollHeight + 1 + h('" + footer +
                      "'), room: screen.availHeight - 40, scrolling: "
                      "document.querySelector('[data-scrolling]')?.dataset.scrolling ?? ''}; })()");
      if (!read.contains("total")) return false;
      f.total = read["total"].get<double>();
      f.room = read["room"].get<int>();
      f.target = target(f.total, f.room);
      f.scrolling = read["scrolling"].get<std::string>();
      const std::vector<json> asked = sent(label, "window:resize");
      f.request = asked.empty() ? json() : asked.back();
      f.asked = int(f.request.value("height", 0.0));
      f.window = pages(t_->app).platform().client_rect(window(label)).height();
      return f.asked == f.target && f.window == f.asked;
    });
    EXPECT_TRUE(followed) << label << ": asked for " << f.asked << " with a window of " << f.window
                          << ", its content " << f.total << " high comes to " << f.target;
    return f;
  }

  // The feedback window's and the privacy notice's rules: the feedback window at least 240 high,
  // the privacy review at most 640, both within the screen's room.
  static int feedback_target(double total, int room) {
    return std::min(std::max(int(std::ceil(total)), 240), room);
  }
  static int review_target(double total, int room) {
    return std::min(int(std::ceil(total)), std::min(640, room));
  }
  static int readonly_target(double total, int room) {
    return std::min(int(std::ceil(total)), room);
  }

  std::map<std::string, std::vector<json>> sent_;
  std::map<int, json> reports_;
  int next_token_ = 0;
};

// A desktop's screen, taller than the folded privacy notice and than the feedback window.
class TallScreen : public PageReadings {
 protected:
  TallScreen() : PageReadings(SCREEN_W, SCREEN_H) {}
};

// A screen shorter than the feedback window and the privacy review.
class ShortScreen : public PageReadings {
 protected:
  ShortScreen() : PageReadings(1280, 320) {}
};

// The feedback window asks for the height of its content, the sent card's shorter one raised to
// its floor.
TEST_F(TallScreen, TheFeedbackWindowAsksForItsContentsHeightAtLeastItsFloor) {
  const std::string label(PAGE_FEEDBACK);
  ASSERT_TRUE(shown(label));
  ASSERT_TRUE(until_in_page(label, "document.querySelector('[data-action=\"send\"]')"));
  const Fit form = fit(label, ".bw-fb-body", ".bw-fb-footer", feedback_target);
  EXPECT_GT(form.total, 240);

  // Sent, the card is short: the window shrinks to its floor.
  in_page(label,
          "(() => { const el = document.querySelector('.bw-fb-message'); el.value = 'Hi'; "
          "el.dispatchEvent(new Event('input', {bubbles: true})); })()");
  ASSERT_TRUE(until_in_page(label, "!document.querySelector('[data-action=\"send\"]').disabled"));
  in_page(label, "document.querySelector('[data-action=\"send\"]').click()");
  ASSERT_TRUE(until([&] { return !sent(label, "feedback_submit").empty(); }));
  pages(t_->app).post_json_to_window(label, R"({"type":"feedback_result","outcome":"ok"})");
  ASSERT_TRUE(until_in_page(label, "document.querySelector('.bw-fb-sent')"));
  const Fit card = fit(label, ".bw-fb-body", ".bw-fb-footer", feedback_target);
  EXPECT_LT(card.total, 240);
  EXPECT_EQ(card.asked, 240);
}

// The privacy notice as WebKitGTK lays it out. The review, every row open, is taller than its cap:
// it asks for the cap, its height alone, and its middle scrolls; its chips and the login row draw
// their icons and the band keeps its line break. Enter on a focused row presses that row and
// agrees to nothing; elsewhere it agrees. The read-only form, folded, fits the screen and nothing
// scrolls; a row opened grows the request. Nothing stands out sideways, in either theme.
TEST_F(TallScreen, ThePrivacyNoticeAsksForItsContentsHeightDrawsItsIconsAndTakesEnter) {
  const std::string label(PAGE_PRIVACY);
  const std::string toggle = "document.querySelector('[data-row=\"sync\"] .bw-privacy-row-toggle')";
  const auto sideways = [&](const std::string& form) {
    for (const Appearance appearance : {Appearance::Light, Appearance::Dark}) {
      t_->app.settings->appearance = appearance;
      broadcast_state(t_->app);
      const std::string theme = appearance == Appearance::Dark ? "dark" : "light";
      EXPECT_TRUE(
          until_in_page(label, "document.documentElement.dataset.theme === '" + theme + "'"))
          << form << " " << theme;
      EXPECT_EQ(in_page(label, "[document.documentElement.scrollWidth, innerWidth]"),
                json::array({484, 484}))
          << form << " " << theme;
    }
    t_->app.settings->appearance = Appearance::Light;
    broadcast_state(t_->app);
  };

  t_->app.settings->privacy_notice_version = 0;
  ASSERT_TRUE(shown(label));
  ASSERT_EQ(in_page(label, "document.querySelector('[data-mode]').dataset.mode"), "review");
  EXPECT_EQ(in_page(label,
                    "[...document.querySelectorAll('.bw-privacy-chip svg, [data-row=\"login\"] "
                    ".bw-privacy-row-icon svg')].map((s) => s.childElementCount > 0 && "
                    "s.getBoundingClientRect().width > 0)"),
            json::array({true, true, true, true}));
  EXPECT_EQ(in_page(label,
                    "getComputedStyle(document.querySelector('.bw-privacy-band-text')).whiteSpace"),
            "pre-line");
  const Fit review = fit(label, ".bw-privacy-content", ".bw-privacy-footer", review_target);
  EXPECT_GT(review.total, review.target);
  EXPECT_FALSE(review.request.contains("width")) << review.request.dump();
  EXPECT_EQ(review.scrolling, "true");
  sideways("review");

  t_->app.settings->privacy_notice_version = CURRENT_PRIVACY_NOTICE_VERSION;
  t_->app.settings->capture_window_content = true;
  t_->app.settings->launch_at_login = false;
  ASSERT_TRUE(shown(label));
  ASSERT_EQ(in_page(label, "document.querySelector('[data-mode]').dataset.mode"), "readonly");
  // The page measures again when its content changes size: a row opened and folded again.
  const std::string row = "document.querySelector('[data-row=\"history\"] .bw-privacy-row-toggle')";
  const std::string history = row + ".click()";
  in_page(label, history);
  ASSERT_TRUE(until_in_page(label, row + ".getAttribute('aria-expanded') === 'true'"));
  in_page(label, "new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
  in_page(label, history);
  const Fit folded = fit(label, ".bw-privacy-content", ".bw-privacy-footer", readonly_target);
  EXPECT_EQ(folded.asked, int(std::ceil(folded.total))) << "the folded notice does not fit";
  EXPECT_EQ(folded.scrolling, "false");
  sideways("read-only");
  in_page(label, history);
  const Fit grown = fit(label, ".bw-privacy-content", ".bw-privacy-footer", readonly_target);
  EXPECT_GT(grown.total, folded.total);

  // Enter, from the keyboard as a person presses it, in the review again.
  if (!test::on_path("xdotool")) GTEST_SKIP() << "needs xdotool for Enter on a row";
  t_->app.settings->privacy_notice_version = 0;
  ASSERT_TRUE(shown(label));
  ASSERT_EQ(in_page(label, "document.querySelector('[data-mode]').dataset.mode"), "review");
  const auto key = [&](const std::string& name) {
    test::xdotool(*display_,
                  "windowactivate --sync " +
                      std::to_string(pages(t_->app).platform().native_window(window(label))) +
                      " key " + name);
  };
  ASSERT_EQ(in_page(label, "(() => { " + toggle +
                               ".focus(); return document.activeElement === " + toggle + "; })()"),
            json(true));
  key("Return");
  EXPECT_TRUE(until_in_page(label, toggle + ".getAttribute('aria-expanded') === 'false'"))
      << "Enter on the focused row left it open";
  // A round trip: what the key sent is in.
  in_page(label, "true");
  EXPECT_TRUE(sent(label, "privacy_agree").empty()) << "Enter on a row agreed";
  in_page(label, "document.activeElement.blur()");
  key("Return");
  EXPECT_TRUE(until([&] { return !sent(label, "privacy_agree").empty(); }))
      << "Enter with no row focused never agreed";
}

// On a screen shorter than their content the feedback window and the privacy review stop 40 short
// of its height and their middles scroll.
TEST_F(ShortScreen, TheFeedbackWindowAndThePrivacyReviewStopShortOfTheScreenAndScroll) {
  t_->app.settings->privacy_notice_version = 0;
  for (const auto& [label, body, footer, target] :
       {std::tuple{std::string(PAGE_FEEDBACK), ".bw-fb-body", ".bw-fb-footer", &feedback_target},
        std::tuple{std::string(PAGE_PRIVACY), ".bw-privacy-content", ".bw-privacy-footer",
                   &review_target}}) {
    ASSERT_TRUE(shown(label));
    const Fit capped = fit(label, body, footer, target);
    EXPECT_GT(capped.total, capped.target) << label;
    EXPECT_EQ(capped.target, capped.room) << label;
    EXPECT_EQ(capped.scrolling, "true") << label;
  }
}

}  // namespace
}  // namespace bw
