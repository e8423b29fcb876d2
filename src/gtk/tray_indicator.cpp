#include "gtk/tray_indicator.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "base/file_read.h"
#include "settings/program_file.h"
#include "ui/tray.h"

namespace bw {
namespace {

class IndicatorTrayBackend;
constexpr const char* BACKEND_KEY = "bw-tray-backend";
constexpr const char* MENU_ID_KEY = "bw-menu-id";

// A menu reads in its texts' direction: an Arabic menu lines up at the right, and a name in Latin
// letters inside an Arabic label stays where the sentence puts it.
GtkTextDirection menu_direction(const std::vector<TrayMenuItem>& items) {
  // The first letter of the first label decides, as a paragraph's first strong letter does.
  for (const TrayMenuItem& item : items) {
    for (const char* p = item.caption.c_str(); *p; p = g_utf8_next_char(p)) {
      const gunichar c = g_utf8_get_char(p);
      if (!g_unichar_isalpha(c)) continue;
      switch (g_unichar_get_script(c)) {
        case G_UNICODE_SCRIPT_ARABIC:
        case G_UNICODE_SCRIPT_HEBREW:
        case G_UNICODE_SCRIPT_SYRIAC:
        case G_UNICODE_SCRIPT_THAANA:
        case G_UNICODE_SCRIPT_NKO:
          return GTK_TEXT_DIR_RTL;
        default:
          return GTK_TEXT_DIR_LTR;
      }
    }
  }
  return GTK_TEXT_DIR_NONE;
}

void set_direction_deep(GtkWidget* widget, GtkTextDirection direction) {
  gtk_widget_set_direction(widget, direction);
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(
        GTK_CONTAINER(widget),
        +[](GtkWidget* child, gpointer d) {
          set_direction_deep(child, GtkTextDirection(GPOINTER_TO_INT(d)));
        },
        GINT_TO_POINTER(direction));
}

GtkStatusIcon* make_fallback(AppIndicator* indicator);
void drop_fallback(AppIndicator* indicator, GtkStatusIcon* status_icon);

// The library makes its own GtkStatusIcon when no watcher runs, but that one only opens the
// menu; ours reports clicks, hovers and size like the notification area did.
void take_over_fallback() {
  static const bool done = [] {
    auto* klass = APP_INDICATOR_CLASS(g_type_class_ref(APP_INDICATOR_TYPE));
    klass->fallback = make_fallback;
    klass->unfallback = drop_fallback;
    return true;
  }();
  (void)done;
}

class IndicatorTrayBackend final : public TrayBackend {
 public:
  explicit IndicatorTrayBackend(TrayInputHandler handler) : handler_(std::move(handler)) {}

  ~IndicatorTrayBackend() override {
    // The library or the menu exporter may keep these objects a little longer: nothing of
    // theirs may call back into this backend once it is gone.
    forget_status_icon();
    if (indicator_) {
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
      g_signal_handlers_disconnect_by_data(indicator_, this);
      g_object_set_data(G_OBJECT(indicator_), BACKEND_KEY, nullptr);
    }
    if (GtkSettings* settings = gtk_settings_get_default()) {
      for (gulong id : settings_handlers_) g_signal_handler_disconnect(settings, id);
    }
    if (indicator_) g_object_unref(indicator_);
    if (menu_) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
      for (GList* c = children; c; c = c->next) g_signal_handlers_disconnect_by_data(c->data, this);
      g_list_free(children);
      gtk_widget_destroy(menu_);
      g_object_unref(menu_);
    }
    if (popup_trigger_) gdk_event_free(popup_trigger_);
  }

  Result<void> start() {
    take_over_fallback();
    // Until the first icon is drawn the item names no icon; create_tray_host sets it at once.
    indicator_ =
        app_indicator_new(TRAY_INDICATOR_ID, "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator_) return Err("创建托盘图标失败");
    g_object_set_data(G_OBJECT(indicator_), BACKEND_KEY, this);
    app_indicator_set_title(indicator_, "Brindlewick");
    g_signal_connect(indicator_, "connection-changed",
                     G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer self) {
                       // A notification host that (re)appears is this desktop's "taskbar
                       // created": redraw for it.
                       if (connected)
                         static_cast<IndicatorTrayBackend*>(self)->emit(TrayInput::Changed);
                     }),
                     this);

    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);

    GtkSettings* settings = gtk_settings_get_default();
    for (const char* name : {"notify::gtk-theme-name", "notify::gtk-xft-dpi",
                             "notify::gtk-application-prefer-dark-theme"}) {
      settings_handlers_.push_back(g_signal_connect(
          settings, name, G_CALLBACK(+[](GtkSettings*, GParamSpec*, gpointer self) {
            static_cast<IndicatorTrayBackend*>(self)->emit(TrayInput::Changed);
          }),
          this));
    }
    return {};
  }

  void set_icon(const std::filesystem::path& path, int size) override {
    icon_path_ = path;
    icon_size_ = size;
    // The item names the picture by file stem inside its theme folder.
    app_indicator_set_icon_theme_path(indicator_, path.parent_path().c_str());
    app_indicator_set_icon_full(indicator_, path.stem().c_str(), "Brindlewick");
    apply_status_icon_picture();
  }

  void set_tooltip(const std::string& text) override {
    tooltip_ = text;
    // The StatusNotifierItem of this library carries no tooltip; hosts show the title instead.
    app_indicator_set_title(indicator_, text.c_str());
    if (status_icon_) {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gtk_status_icon_set_title(status_icon_, text.c_str());
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
  }

  void set_menu(const std::vector<TrayMenuItem>& items) override {
    if (items == items_) return;
    const bool same_shape =
        items.size() == items_.size() &&
        std::equal(items.begin(), items.end(), items_.begin(),
                   [](const TrayMenuItem& a, const TrayMenuItem& b) { return a.id == b.id; });
    if (same_shape) {
      // Relabelling keeps the exported menu's item ids stable for the host.
      GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
      size_t i = 0;
      for (GList* c = children; c && i < items.size(); c = c->next, ++i) {
        if (items[i].id != 0)
          gtk_menu_item_set_label(GTK_MENU_ITEM(c->data), items[i].caption.c_str());
      }
      g_list_free(children);
    } else {
      GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
      for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
      g_list_free(children);
      for (const TrayMenuItem& item : items) {
        GtkWidget* widget = item.id == 0 ? gtk_separator_menu_item_new()
                                         : gtk_menu_item_new_with_label(item.caption.c_str());
        if (item.id != 0) {
          g_object_set_data(G_OBJECT(widget), MENU_ID_KEY, GUINT_TO_POINTER(item.id));
          g_signal_connect(
              widget, "activate", G_CALLBACK(+[](GtkMenuItem* w, gpointer self) {
                const auto id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(w), MENU_ID_KEY));
                static_cast<IndicatorTrayBackend*>(self)->emit(TrayInput::MenuItem, id);
              }),
              this);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
      }
      gtk_widget_show_all(menu_);
    }
    set_direction_deep(menu_, menu_direction(items));
    items_ = items;
  }

  void popup_menu() override {
    // Only the XEmbed icon leaves the menu to the program; a notification host opens it.
    if (!status_icon_) return;
    gtk_menu_popup_at_pointer(GTK_MENU(menu_), popup_trigger_);
  }

  std::optional<TrayIconRect> icon_rect() const override {
    if (!status_icon_) return std::nullopt;
    GdkRectangle area{};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const gboolean known = gtk_status_icon_is_embedded(status_icon_) &&
                           gtk_status_icon_get_geometry(status_icon_, nullptr, &area, nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!known) return std::nullopt;
    return TrayIconRect{area.x, area.y, area.width, area.height};
  }

  int panel_icon_size() const override { return status_icon_ ? status_size_ : 0; }

  void set_tooltip_quiet(bool quiet) override {
    if (quiet == quiet_) return;
    quiet_ = quiet;
    if (!status_icon_) return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_has_tooltip(status_icon_, !quiet);
    G_GNUC_END_IGNORE_DEPRECATIONS
    // GTK takes a tooltip down only when it looks again, as after a move of the pointer: with no
    // tooltip under the pointer any more, the one shown goes.
    if (quiet) {
      if (GdkDisplay* display = gdk_display_get_default()) gtk_tooltip_trigger_tooltip_query(display);
    }
  }

  bool uses_xembed() const { return status_icon_ != nullptr; }

  GtkStatusIcon* make_status_icon() {
    forget_status_icon();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    status_icon_ = gtk_status_icon_new();
    gtk_status_icon_set_title(status_icon_, tooltip_.c_str());
    gtk_status_icon_set_has_tooltip(status_icon_, !quiet_);
    G_GNUC_END_IGNORE_DEPRECATIONS
    apply_status_icon_picture();

    g_signal_connect(status_icon_, "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer self) {
                       static_cast<IndicatorTrayBackend*>(self)->emit(TrayInput::LeftClick);
                     }),
                     this);
    g_signal_connect(status_icon_, "popup-menu",
                     G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer self) {
                       auto* me = static_cast<IndicatorTrayBackend*>(self);
                       // The menu opens a turn later, from the main loop; keep the click so the
                       // menu can grab the pointer for it.
                       if (me->popup_trigger_) gdk_event_free(me->popup_trigger_);
                       me->popup_trigger_ = gtk_get_current_event();
                       me->emit(TrayInput::RightClick);
                     }),
                     this);
    g_signal_connect(status_icon_, "query-tooltip",
                     G_CALLBACK(+[](GtkStatusIcon*, gint, gint, gboolean, GtkTooltip* tip,
                                    gpointer self) -> gboolean {
                       auto* me = static_cast<IndicatorTrayBackend*>(self);
                       me->emit(TrayInput::Hover);
                       gtk_tooltip_set_text(tip, me->tooltip_.c_str());
                       return TRUE;
                     }),
                     this);
    g_signal_connect(status_icon_, "size-changed",
                     G_CALLBACK(+[](GtkStatusIcon*, gint size, gpointer self) -> gboolean {
                       auto* me = static_cast<IndicatorTrayBackend*>(self);
                       if (size > 0 && size != me->status_size_) {
                         me->status_size_ = size;
                         me->emit(TrayInput::Changed);
                       }
                       return TRUE;
                     }),
                     this);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(status_icon_, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return status_icon_;
  }

  void forget_status_icon() {
    if (!status_icon_) return;
    g_signal_handlers_disconnect_by_data(status_icon_, this);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(status_icon_, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(status_icon_);
    status_icon_ = nullptr;
    status_size_ = 0;
  }

  void emit(TrayInput input, uint32_t menu_id = 0) {
    if (handler_) handler_(input, menu_id);
  }

 private:
  void apply_status_icon_picture() {
    if (!status_icon_ || icon_path_.empty()) return;
    // Read on the main thread: the bounded reader never waits on what may stand there instead.
    const Result<std::string> png = read_regular_file(icon_path_, TRAY_ICON_ROW.limit);
    if (!png) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return;
    const bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()),
                                                png->size(), nullptr);
    if (gdk_pixbuf_loader_close(loader, nullptr) && loaded) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_status_icon_set_from_pixbuf(status_icon_, pixbuf);
        G_GNUC_END_IGNORE_DEPRECATIONS
      }
    }
    g_object_unref(loader);
  }

  TrayInputHandler handler_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  GtkStatusIcon* status_icon_ = nullptr;
  int status_size_ = 0;
  GdkEvent* popup_trigger_ = nullptr;
  std::vector<gulong> settings_handlers_;
  std::vector<TrayMenuItem> items_;
  std::filesystem::path icon_path_;
  int icon_size_ = 0;
  std::string tooltip_ = "Brindlewick";
  bool quiet_ = false;
};

IndicatorTrayBackend* backend_of(AppIndicator* indicator) {
  return static_cast<IndicatorTrayBackend*>(g_object_get_data(G_OBJECT(indicator), BACKEND_KEY));
}

GtkStatusIcon* make_fallback(AppIndicator* indicator) {
  IndicatorTrayBackend* backend = backend_of(indicator);
  if (!backend) return nullptr;
  GtkStatusIcon* icon = backend->make_status_icon();
  // A new icon in a new place: let the loop redraw for it.
  backend->emit(TrayInput::Changed);
  // The library keeps the pointer until it calls drop_fallback, so it gets a reference too.
  return GTK_STATUS_ICON(g_object_ref(icon));
}

void drop_fallback(AppIndicator* indicator, GtkStatusIcon* status_icon) {
  if (IndicatorTrayBackend* backend = backend_of(indicator)) backend->forget_status_icon();
  if (status_icon) g_object_unref(status_icon);
}

}  // namespace

Result<std::unique_ptr<TrayBackend>> create_indicator_tray_backend(TrayInputHandler handler) {
  if (!gdk_display_get_default()) return Err("创建托盘图标失败: GTK 未初始化");
  auto backend = std::make_unique<IndicatorTrayBackend>(std::move(handler));
  if (auto started = backend->start(); !started) return Err(started.error());
  return std::unique_ptr<TrayBackend>(std::move(backend));
}

bool indicator_uses_xembed(const TrayBackend& backend) {
  const auto* indicator = dynamic_cast<const IndicatorTrayBackend*>(&backend);
  return indicator && indicator->uses_xembed();
}

}  // namespace bw
