#include "gtk/setup_window.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "gtk/gtk_language.h"
#include "gtk/gtk_main.h"

namespace bw {

struct DrawnWindow::Impl {
  DrawnWindowEvents events;
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  guint timer = 0;
  double scale = 1;
  bool running = false;
  bool hand = false;
  GtkWidget* menu = nullptr;

  ~Impl() {
    if (timer) g_source_remove(timer);
    if (menu) gtk_widget_destroy(menu);
    if (window) gtk_widget_destroy(window);
  }
};

namespace {

using Impl = DrawnWindow::Impl;

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  cairo_scale(cr, impl->scale, impl->scale);
  if (impl->events.draw) impl->events.draw(cr);
  return TRUE;
}

gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->events.motion) impl->events.motion(event->x / impl->scale, event->y / impl->scale);
  return TRUE;
}

gboolean on_leave(GtkWidget*, GdkEventCrossing* event, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // A grab moving to our own menu or a drag is not the pointer leaving.
  if (event->mode == GDK_CROSSING_NORMAL && impl->events.leave) impl->events.leave();
  return TRUE;
}

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return TRUE;
  const bool on_item =
      impl->events.press && impl->events.press(event->x / impl->scale, event->y / impl->scale);
  // Everywhere else the window moves with the pointer, as a title bar would.
  if (!on_item) {
    gtk_window_begin_move_drag(GTK_WINDOW(impl->window), 1, static_cast<int>(event->x_root),
                               static_cast<int>(event->y_root), event->time);
  }
  return TRUE;
}

gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (event->button == 1 && impl->events.release) {
    impl->events.release(event->x / impl->scale, event->y / impl->scale);
  }
  return TRUE;
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  DrawnWindowKey key = DrawnWindowKey::Other;
  bool shift = (event->state & GDK_SHIFT_MASK) != 0;
  switch (event->keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
      key = DrawnWindowKey::Tab;
      break;
    case GDK_KEY_ISO_Left_Tab:
      key = DrawnWindowKey::Tab;
      shift = true;
      break;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      key = DrawnWindowKey::Enter;
      break;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
      key = DrawnWindowKey::Space;
      break;
    case GDK_KEY_Escape:
      key = DrawnWindowKey::Escape;
      break;
    default:
      return FALSE;
  }
  return impl->events.key && impl->events.key(key, shift) ? TRUE : FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->events.close_request) impl->events.close_request();
  return TRUE;  // the owner destroys the window when it agrees
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  impl->window = nullptr;
  if (impl->running) gtk_main_quit();
}

gboolean on_tick(gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (gtk_display_lost()) {
    impl->timer = 0;
    if (impl->running) gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  if (impl->events.tick) impl->events.tick();
  return G_SOURCE_CONTINUE;
}

// The work area of the monitor under the pointer (the primary's when there is no pointer).
GdkRectangle work_area_under_pointer(GdkDisplay* display) {
  GdkMonitor* monitor = nullptr;
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
  }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, 1024, 768};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

void set_icon(GtkWindow* window, std::string_view png) {
  if (png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

}  // namespace

DrawnWindow::DrawnWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DrawnWindow::~DrawnWindow() = default;

Result<std::unique_ptr<DrawnWindow>> DrawnWindow::create(const std::string& title,
                                                         const char* wm_class, double width,
                                                         double height, std::string_view icon_png,
                                                         DrawnWindowEvents events) {
  if (auto r = init_gtk(); !r) return Err(r.error());
  // After GTK's start, which sets the class from the program's name.
  gdk_set_program_class(wm_class);
  GdkDisplay* display = gdk_display_get_default();
  GdkScreen* screen = gdk_screen_get_default();
  if (!display || !screen) return Err("GTK has no display");

  auto impl = std::make_unique<Impl>();
  impl->events = std::move(events);
  const double dpi = gdk_screen_get_resolution(screen);
  impl->scale = dpi > 0 ? std::max(dpi / 96.0, 1.0) : 1.0;
  const int w = static_cast<int>(std::lround(width * impl->scale));
  const int h = static_cast<int>(std::lround(height * impl->scale));

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  impl->window = window;
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  // Asked for by the user, it must not open under windows kept on top (the first-run guide's
  // cover the whole screen): it stays above them until it closes.
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_widget_set_size_request(window, w, h);
  gtk_window_set_default_size(GTK_WINDOW(window), w, h);
  set_icon(GTK_WINDOW(window), icon_png);
  const GdkRectangle work = work_area_under_pointer(display);
  gtk_window_move(GTK_WINDOW(window), work.x + std::max(0, (work.width - w) / 2),
                  work.y + std::max(0, (work.height - h) / 2));

  GtkWidget* area = gtk_drawing_area_new();
  impl->area = area;
  gtk_widget_set_can_focus(area, TRUE);
  gtk_widget_add_events(area, GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK |
                                  GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                  GDK_KEY_PRESS_MASK);
  gtk_container_add(GTK_CONTAINER(window), area);
  Impl* raw = impl.get();
  g_signal_connect(area, "draw", G_CALLBACK(on_draw), raw);
  g_signal_connect(area, "motion-notify-event", G_CALLBACK(on_motion), raw);
  g_signal_connect(area, "leave-notify-event", G_CALLBACK(on_leave), raw);
  g_signal_connect(area, "button-press-event", G_CALLBACK(on_press), raw);
  g_signal_connect(area, "button-release-event", G_CALLBACK(on_release), raw);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), raw);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), raw);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), raw);
  return std::unique_ptr<DrawnWindow>(new DrawnWindow(std::move(impl)));
}

void DrawnWindow::run() {
  if (!impl_->window) return;
  impl_->timer = g_timeout_add(16, on_tick, impl_.get());
  gtk_widget_show_all(impl_->window);
  gtk_widget_grab_focus(impl_->area);
  gtk_window_present(GTK_WINDOW(impl_->window));
  impl_->running = true;
  gtk_main();
  impl_->running = false;
}

void DrawnWindow::queue_redraw() {
  if (impl_->area && impl_->window) gtk_widget_queue_draw(impl_->area);
}

void DrawnWindow::destroy() {
  if (impl_->window) gtk_widget_destroy(impl_->window);
}

void DrawnWindow::minimize() {
  if (impl_->window) gtk_window_iconify(GTK_WINDOW(impl_->window));
}

void DrawnWindow::set_title(const std::string& title) {
  if (impl_->window) gtk_window_set_title(GTK_WINDOW(impl_->window), title.c_str());
}

void DrawnWindow::set_hand_cursor(bool hand) {
  if (hand == impl_->hand || !impl_->area) return;
  GdkWindow* gdk_window = gtk_widget_get_window(impl_->area);
  if (!gdk_window) return;
  impl_->hand = hand;
  GdkCursor* cursor =
      hand ? gdk_cursor_new_from_name(gdk_window_get_display(gdk_window), "pointer") : nullptr;
  gdk_window_set_cursor(gdk_window, cursor);
  if (cursor) g_object_unref(cursor);
}

namespace {

struct MenuChoice {
  std::function<void(size_t)> chosen;
  size_t index;
};

void on_menu_item(GtkMenuItem*, gpointer data) {
  auto* choice = static_cast<MenuChoice*>(data);
  if (choice->chosen) choice->chosen(choice->index);
}

void free_choice(gpointer data, GClosure*) { delete static_cast<MenuChoice*>(data); }

// The menu goes with the widget it is attached to: the pointer must not outlive it.
void on_menu_destroy(GtkWidget* menu, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->menu == menu) impl->menu = nullptr;
}

// A widget without a direction of its own takes GTK's default, not its parent's: the menu, its
// items and their labels are each given the direction.
void set_direction_of_all(GtkWidget* widget, gpointer direction) {
  gtk_widget_set_direction(widget, GtkTextDirection(GPOINTER_TO_INT(direction)));
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(GTK_CONTAINER(widget), set_direction_of_all, direction);
}

}  // namespace

void DrawnWindow::popup_menu(const std::vector<std::string>& items, std::optional<size_t> checked,
                             Anchor under, bool rtl, std::function<void(size_t)> chosen) {
  if (!impl_->window || !impl_->area) return;
  if (impl_->menu) gtk_widget_destroy(impl_->menu);
  GtkWidget* menu = gtk_menu_new();
  impl_->menu = menu;
  g_signal_connect(menu, "destroy", G_CALLBACK(on_menu_destroy), impl_.get());
  for (size_t i = 0; i < items.size(); ++i) {
    GtkWidget* item = gtk_check_menu_item_new_with_label(items[i].c_str());
    gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), TRUE);
    // Marked before the handler is attached: setting it activates the item.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked == i);
    g_signal_connect_data(item, "activate", G_CALLBACK(on_menu_item), new MenuChoice{chosen, i},
                          free_choice, GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  set_direction_of_all(menu, GINT_TO_POINTER(rtl ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR));
  gtk_widget_show_all(menu);
  gtk_menu_attach_to_widget(GTK_MENU(menu), impl_->area, nullptr);
  GdkWindow* gdk_window = gtk_widget_get_window(impl_->area);
  if (!gdk_window) return;
  const auto px = [&](double v) { return static_cast<int>(std::lround(v * impl_->scale)); };
  const GdkRectangle at{px(under.left), px(under.top), std::max(1, px(under.right - under.left)),
                        std::max(1, px(under.bottom - under.top))};
  // The click or key that opened it lets the menu take the pointer and keyboard. GTK turns the
  // corners round itself for a menu laid out right to left: under the control, from its start.
  GdkEvent* trigger = gtk_get_current_event();
  gtk_menu_popup_at_rect(GTK_MENU(menu), gdk_window, &at, GDK_GRAVITY_SOUTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, trigger);
  if (trigger) gdk_event_free(trigger);
}

std::optional<std::string> DrawnWindow::pick_folder(const std::string& title,
                                                    std::string_view language) {
  if (!impl_->window) return std::nullopt;
  set_gtk_language(language);
  const GtkLanguageScope speaks;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(impl_->window),
                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  std::optional<std::string> picked;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      picked = name;
      g_free(name);
    }
  }
  g_object_unref(dialog);
  return picked;
}

double DrawnWindow::scale() const { return impl_->scale; }

}  // namespace bw
