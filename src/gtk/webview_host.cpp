#include "gtk/webview_host.h"

#include <X11/Xatom.h>
#include <fontconfig/fontconfig.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/file_change.h"
#include "base/thread_priority.h"
#include "gtk/button_presses.h"
#include "gtk/gtk_language.h"
#include "gtk/gtk_main.h"
#include "settings/folders.h"
#include "ui/assets.h"
#include "ui/shared_buffer.h"

namespace bw {

namespace {

struct Native;

class WebKitPagePlatform;

// The left button's press on a page, kept while the button is held.
struct HeldPress {
  guint32 time = 0;
  gint x_root = 0, y_root = 0;
  GdkDevice* pointer = nullptr;  // the display's, lives as long as it
};

// What every signal of one page window gets: its platform and its id. Outlives the widgets.
struct Native {
  WebKitPagePlatform* owner = nullptr;
  PageWindowId id = 0;
  PageKind kind = PageKind::Framed;
  std::string name;  // the page's label
  // Its page has reported a drawn frame: its first render is behind it.
  bool drawn = false;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  int32_t min_w = 1, min_h = 1;
  bool resizable = true;
  bool maximized = false;
  bool transparent = false;
  // What the window shows where its page has not drawn yet (see on_window_draw).
  GdkRGBA background{};
  // Without a compositing manager, what the window shows under a see-through page in place of
  // the background (see PagePlatform::set_backdrop): the picture, its place, the dim over it.
  std::shared_ptr<const BgraPicture> backdrop;
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> backdrop_surface{
      nullptr, cairo_surface_destroy};
  ScreenPoint backdrop_at;
  uint8_t backdrop_dim = 0;
  // Kept on top as asked, whatever GTK made of it: GTK takes a window's keep-above from what a
  // window manager reported once the window unmaps, and none reports it for a parked window.
  bool topmost = false;
  // Waiting unseen (see park): a page only lays itself out and animates in a mapped web view,
  // and the tray panel must render before it is shown.
  bool parked = false;
  // Shown before, hidden since and now waiting for its page's next frame as the window manager's
  // window, but unseen (see show_unseen).
  bool unseen = false;
  // Closing (see hide): still mapped but unseen until its page has drawn what the next opening
  // shows first; the source of the wait's time limit, 0 while not closing.
  guint closing = 0;
  // A tray popup asked to show that waits for its page to draw (see set_opening).
  bool opening = false;
  // The tray panel shown from where it waited parked, without a compositor (see begin_reveal):
  // mapped anew with an empty shape until its page has drawn into the new map; the source of the
  // wait's time limit, 0 otherwise.
  guint revealing = 0;
  unsigned reveal_seq = 0;  // tells a frame asked for by this reveal from an earlier one's
  bool reveal_activate = false;
  // Mapped as the X server last said. Between a show and its map a window manager may not have
  // taken the window yet: its position then is where it waited, which says nothing.
  bool mapped = false;
  // A focus lost is reported a moment later, unless it came back: without a window manager a
  // window mapped under the pointer gets the pointer's focus, then loses it to its own.
  guint deactivation = 0;
  // The page's own shape; a parked window keeps its dot until it is shown.
  std::optional<ScreenRect> region;
  // Where it takes clicks when that is less than its shape (the theater's ticket card).
  std::optional<ScreenRect> input_region;
  ScreenRect client;  // last known client rectangle, screen pixels
  // A move of the window starts from this press.
  std::optional<HeldPress> held_press;
};

// One resize strip of a resizable page: the edge it moves and where it sits.
struct Grip {
  GdkWindowEdge edge;
  GtkAlign h, v;
  int width, height;
  const char* cursor;
};

struct TimerData {
  WebKitPagePlatform* owner;
  PageWindowId id;
  int timer;
};

void finish_scheme_request(WebKitURISchemeRequest* request, int status, std::string_view reason,
                           std::string_view mime, std::span<const unsigned char> body) {
  GInputStream* stream = body.empty() ? g_memory_input_stream_new()
                                      : g_memory_input_stream_new_from_data(
                                            body.data(), static_cast<gssize>(body.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status),
                                        std::string(reason).c_str());
  webkit_uri_scheme_response_set_content_type(response, std::string(mime).c_str());
  const std::string lines = asset_response_headers(mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find("\r\n", start);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(start, end - start);
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) {
      soup_message_headers_append(headers, line.substr(0, colon).c_str(),
                                  line.substr(colon + 2).c_str());
    }
    start = end + 2;
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The body of an upload request as WebKit hands it over; the stream is asked for only when the
// first byte is read.
class RequestBody : public SharedBufferBody {
 public:
  explicit RequestBody(WebKitURISchemeRequest* request) : request_(request) {}
  ~RequestBody() override {
    if (stream_) g_object_unref(stream_);
  }
  RequestBody(const RequestBody&) = delete;
  RequestBody& operator=(const RequestBody&) = delete;

  std::string content_type() override {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request_);
    const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
    return type ? type : "";
  }

  std::optional<uint64_t> declared_length() override {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request_);
    if (!headers || soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) {
      return std::nullopt;
    }
    return static_cast<uint64_t>(soup_message_headers_get_content_length(headers));
  }

  std::optional<size_t> read(uint8_t* dest, size_t max) override {
    if (!opened_) {
      opened_ = true;
      stream_ = webkit_uri_scheme_request_get_http_body(request_);
    }
    if (!stream_) return size_t{0};
    gsize got = 0;
    GError* error = nullptr;
    if (!g_input_stream_read_all(stream_, dest, max, &got, nullptr, &error)) {
      g_clear_error(&error);
      return std::nullopt;
    }
    return static_cast<size_t>(got);
  }

 private:
  WebKitURISchemeRequest* request_;
  GInputStream* stream_ = nullptr;
  bool opened_ = false;
};

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Other sites open through the "open_url" message, never inside a page window.
    if (!uri || !is_navigation_allowed(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return TRUE;
}

// A page message's "type" and "op" for the timing lines; never its other members.
std::string message_kind(const std::string& json) {
  std::string kind;
  for (const char* key : {"\"type\":\"", "\"op\":\""}) {
    const size_t at = json.find(key);
    if (at == std::string::npos) continue;
    const size_t from = at + std::strlen(key);
    const size_t end = json.find('"', from);
    if (end == std::string::npos || end - from > 32) continue;
    kind += (kind.empty() ? "" : " ") + json.substr(from, end - from);
  }
  return kind;
}

GdkRGBA page_background(PageKind kind, bool dark, bool transparent) {
  if (kind != PageKind::Framed && transparent) return {0, 0, 0, 0};
  // Without a compositor a see-through page shows black, as a window with alpha would: around
  // the guide's card the dim carries on through its window.
  if (kind == PageKind::Frameless) return {0, 0, 0, 1};
  if (dark) return {0x12 / 255.0, 0x10 / 255.0, 0x13 / 255.0, 1};
  return {0xF6 / 255.0, 0xF3 / 255.0, 0xEC / 255.0, 1};
}

// The head of the pages' interface font stack (web/styles/base.css).
constexpr const char* DESIGN_UI_FAMILIES[] = {"Segoe UI Variable Text", "Segoe UI Variable",
                                              "Segoe UI"};

double desktop_dpi() {
  gint xft_dpi = -1;
  if (GtkSettings* s = gtk_settings_get_default())
    g_object_get(s, "gtk-xft-dpi", &xft_dpi, nullptr);
  return xft_dpi > 0 ? xft_dpi / 1024.0 : 96.0;
}

class WebKitPagePlatform : public PagePlatform, public SharedBufferCarrier {
 public:
  WebKitPagePlatform()
      : buffers_([this](PageWindowId id, const std::string& json) {
          if (!get(id)) return false;
          post_json(id, json);
          return true;
        }) {
    if (!gdk_display_get_default()) gtk_init_check(nullptr, nullptr);
    if (GtkSettings* s = gtk_settings_get_default()) {
      dpi_handler_ = g_signal_connect(s, "notify::gtk-xft-dpi", G_CALLBACK(on_dpi_changed), this);
    }
  }

  ~WebKitPagePlatform() override {
    if (GtkSettings* s = gtk_settings_get_default(); s && dpi_handler_) {
      g_signal_handler_disconnect(s, dpi_handler_);
    }
    while (!windows_.empty()) destroy_window(windows_.begin()->first);
    release_environment();
  }

  void set_sink(PagePlatformSink* sink) override { sink_ = sink; }
  PagePlatformSink* sink() const { return sink_; }
  void set_software_rendering(bool on) override { software_rendering_ = on; }

  Result<PageWindowId> create_window(const PageDescriptor& page, const ScreenRect& client,
                                     double scale, bool dark, const std::string& url) override {
    if (!gdk_display_get_default()) return Err("无法连接到 X11 显示");
    const std::string name(page.name);
    note_page_step(name + " 创建窗口");
    ensure_context();
    auto n = std::make_unique<Native>();
    n->owner = this;
    n->id = ++next_id_;
    n->kind = page.kind;
    n->name = name;
    n->min_w = page.kind == PageKind::TrayPopup ? 1 : dip_to_px(page.min_width, scale);
    n->min_h = page.kind == PageKind::TrayPopup ? 1 : dip_to_px(page.min_height, scale);
    n->resizable = page.resizable || page.kind == PageKind::TrayPopup;
    n->topmost = page.topmost;
    n->client = client;
    Native* np = n.get();
    GdkScreen* screen = gdk_screen_get_default();
    // Without a compositing manager such pages are drawn opaque (see page_background).
    GdkVisual* rgba = page.kind != PageKind::Framed && gdk_screen_is_composited(screen)
                          ? gdk_screen_get_rgba_visual(screen)
                          : nullptr;
    n->transparent = rgba != nullptr;

    // The view and its load come first: the load launches the web process, whose start is most
    // of a first opening, and the window is made while it starts.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string handler(PAGE_MESSAGE_HANDLER);
    g_signal_connect(content, ("script-message-received::" + handler).c_str(),
                     G_CALLBACK(on_script_message), np);
    webkit_user_content_manager_register_script_message_handler(content, handler.c_str());
    if (platform_fonts_) add_platform_fonts_mark(content);
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "enable-back-forward-navigation-gestures", FALSE,
        "javascript-can-open-windows-automatically", FALSE,
        "enable-write-console-messages-to-stdout", std::getenv("BW_PAGE_CONSOLE") ? TRUE : FALSE,
        nullptr);
    // On a software rasteriser the engine's GPU compositing costs seconds of a first opening and
    // makes every frame slower; its own drawing shows the same page. Frameless pages keep it:
    // without it the engine flattens the perspective of the ticket's 3D sway and paints the
    // guide's see-through surround in the page colour.
    if (software_rendering_ && page.kind != PageKind::Frameless) {
      webkit_settings_set_hardware_acceleration_policy(settings,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    // Every page is our own and of one origin: a page joins the web process of one already drawn,
    // so it starts without launching one (a second of a loaded machine) and costs no second copy
    // of the engine. Pages still rendering for the first time would make it wait on their long
    // first render, in one thread: the new page then gets a process of its own.
    WebKitWebView* related = nullptr;
    for (const auto& [other_id, other] : windows_) {
      if (other->drawn) related = other->view;
    }
    n->view = WEBKIT_WEB_VIEW(
        related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                               "user-content-manager", content, "settings", settings, nullptr)
                : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                               "user-content-manager", content, "settings", settings, nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    webkit_web_view_set_zoom_level(n->view, scale);
    const GdkRGBA bg = page_background(page.kind, dark, n->transparent);
    webkit_web_view_set_background_color(n->view, &bg);
    g_signal_connect(n->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(n->view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(n->view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(n->view, "web-process-terminated", G_CALLBACK(on_terminated), np);
    g_signal_connect(n->view, "load-changed", G_CALLBACK(on_load_changed), np);
    for (const char* ends :
         {"button-press-event", "key-press-event", "scroll-event", "leave-notify-event"}) {
      g_signal_connect(n->view, ends, G_CALLBACK(on_tooltip_ends), np);
    }
    for (const char* button : {"button-press-event", "button-release-event"}) {
      g_signal_connect(n->view, button, G_CALLBACK(on_view_button), np);
    }
    for (const char* work : {"event", "draw"}) {
      g_signal_connect(n->view, work, G_CALLBACK(on_view_work), nullptr);
    }
    webkit_web_view_load_uri(n->view, url.c_str());
    // The load launches a web process, or gives one work.
    note_children_work();

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    n->window = window;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // Still the only way to give one GTK window its own WM_CLASS.
    gtk_window_set_wmclass(GTK_WINDOW(window), std::string(UI_WINDOW_CLASS).c_str(),
                           std::string(UI_WINDOW_CLASS).c_str());
#pragma GCC diagnostic pop
    gtk_window_set_title(GTK_WINDOW(window), std::string(UI_WINDOW_TITLE).c_str());
    // Every page draws its own caption; a window manager's title bar would be a second one.
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    if (page.kind != PageKind::Framed) {
      gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
      gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
    }
    if (page.topmost) gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    if (rgba) gtk_widget_set_visual(window, rgba);
    // GTK would fill the window with its theme's own background until the page's first frame
    // reaches the view: a light slab, over the whole screen for the guide.
    n->background = bg;
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(on_window_draw), np);
    gtk_window_set_default_size(GTK_WINDOW(window), client.width(), client.height());
    gtk_window_move(GTK_WINDOW(window), client.left, client.top);
    apply_hints(*np, client.width(), client.height());

    set_theme_variant(*np, dark);
    if (page.kind == PageKind::Framed && page.resizable) {
      GtkWidget* overlay = gtk_overlay_new();
      gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(n->view));
      add_resize_grips(*np, GTK_OVERLAY(overlay));
      gtk_container_add(GTK_CONTAINER(window), overlay);
      gtk_widget_show_all(overlay);
    } else {
      gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(n->view));
      gtk_widget_show(GTK_WIDGET(n->view));
    }

    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), np);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), np);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), np);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), np);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), np);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), np);

    park(*np);
    note_page_step(name + " 窗口已建");
    const PageWindowId id = n->id;
    windows_[id] = std::move(n);
    return id;
  }

  void destroy_window(PageWindowId id) override {
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    std::unique_ptr<Native> n = std::move(it->second);
    windows_.erase(it);
    for (int timer : {KEEP_ALIVE_TIMER, REGION_TIMER}) kill_timer(id, timer);
    cancel_deactivation(*n);
    cancel_close(*n);
    cancel_reveal(*n);
    g_signal_handlers_disconnect_by_data(n->window, n.get());
    g_signal_handlers_disconnect_by_data(n->view, n.get());
    watch_presses();
    if (WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(n->view)) {
      g_signal_handlers_disconnect_by_data(content, n.get());
    }
    gtk_widget_destroy(n->window);
  }

  void release_environment() override {
    if (!context_) return;
    g_object_unref(context_);
    context_ = nullptr;
  }

  void show(PageWindowId id, bool activate, bool topmost) override {
    Native* n = get(id);
    if (!n) return;
    note_page_step(n->name + " 显示");
    GtkWindow* w = GTK_WINDOW(n->window);
    if (topmost) {
      n->topmost = true;
      gtk_window_set_keep_above(w, TRUE);
    }
    GdkWindow* gdk = gtk_widget_get_window(n->window);
    if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED)) gtk_window_deiconify(w);
    if (n->closing) {
      // Opened again before it was unmapped: it shows where it stands, as drawn.
      cancel_close(*n);
      if (gdk) {
        gdk_window_set_opacity(gdk, 1.0);
        set_frame_opacity(gdk, false);
      }
      apply_shape(*n);
    } else if (n->unseen) {
      // Already mapped where it shows, with its page's frame drawn: only the opacity changes, so
      // the screen goes from the desktop straight to the drawn page.
      n->unseen = false;
      if (gdk) {
        gdk_window_set_opacity(gdk, 1.0);
        // Unseen since a close (see begin_close), its frame's opacity was set as well.
        set_frame_opacity(gdk, false);
      }
      apply_shape(*n);
      gtk_window_set_skip_taskbar_hint(w, n->kind != PageKind::Framed);
    } else if (n->parked) {
      n->parked = false;
      // A window manager takes a window as its own only when it is mapped anew. Until that map,
      // where X says the window is tells nothing of where it will show.
      gtk_widget_hide(n->window);
      n->mapped = false;
      if (n->kind == PageKind::TrayPopup && !composited()) begin_reveal(*n, activate);
      if (gdk) {
        gdk_window_set_override_redirect(gdk, FALSE);
        gdk_window_set_opacity(gdk, 1.0);
      }
      apply_shape(*n);
      gtk_window_move(w, n->client.left, n->client.top);
      gtk_window_resize(w, std::max(n->client.width(), 1), std::max(n->client.height(), 1));
      gtk_window_set_skip_taskbar_hint(w, n->kind != PageKind::Framed);
      // Said again while unmapped, so that it is among the states the new map asks for.
      gtk_window_set_keep_above(w, n->topmost);
    }
    if (n->revealing) {
      // Activated once it shows (see show_revealed).
      gtk_window_set_focus_on_map(w, FALSE);
      gtk_widget_show(n->window);
      gtk_window_set_focus_on_map(w, TRUE);
      watch_presses();
      return;
    }
    gtk_window_set_focus_on_map(w, activate);
    gtk_widget_show(n->window);
    if (activate) gtk_window_present(w);
    gtk_window_set_focus_on_map(w, TRUE);
    watch_presses();
  }

  // The tray panel first goes unseen where it stands and is unmapped once its page has drawn
  // what it shows when opened again (the card at its top), as it reports with its next frame:
  // unmapped at once, its next opening would show the card as it was closed until the page drew
  // again. Unseen first, it also never shows what the window manager's frame holds behind it
  // once it is unmapped: openbox fills a see-through window's frame black.
  void hide(PageWindowId id) override {
    Native* n = get(id);
    if (!n || n->parked || n->closing) return;
    if (n->revealing) {
      // Hidden before it showed: nothing of it was seen, so nothing waits to be drawn.
      cancel_reveal(*n);
      n->mapped = false;
      gtk_widget_hide(n->window);
      apply_shape(*n);
      watch_presses();
      return;
    }
    if (n->kind == PageKind::TrayPopup && !n->unseen && n->mapped &&
        gtk_widget_get_visible(n->window)) {
      begin_close(*n);
    } else {
      n->mapped = false;
      gtk_widget_hide(n->window);
      if (n->unseen) end_unseen(*n);
    }
    watch_presses();
  }

  // Longer than a busy machine takes to draw the panel's next frame; a page that never reports
  // one is unmapped then.
  static constexpr guint CLOSE_WAIT_MS = 1500;

  static void begin_close(Native& n) {
    GdkWindow* gdk = gtk_widget_get_window(n.window);
    n.closing = g_timeout_add(CLOSE_WAIT_MS, on_close_wait, &n);
    if (gdk && composited()) {
      gdk_window_set_opacity(gdk, 0.0);
      set_frame_opacity(gdk, true);
    }
    // Without a compositor an empty shape hides it; it takes no click and no key meanwhile.
    apply_shape(n);
    gtk_window_set_focus(GTK_WINDOW(n.window), nullptr);
  }

  static gboolean on_close_wait(gpointer data) {
    auto* n = static_cast<Native*>(data);
    n->closing = 0;
    finish_close(*n);
    return G_SOURCE_REMOVE;
  }

  // Longer than a busy machine takes to draw a frame into a new map; a page that reports none
  // shows then.
  static constexpr guint REVEAL_WAIT_MS = 1500;

  // Without a compositor a window that waited parked (off screen) is mapped anew where it shows,
  // and the new map holds nothing of what its page drew: shown at once, the tray panel came up as
  // its blank background until the web view drew into it, which takes long once its page has
  // rested a while (an opening taken back by a click outside, then the icon clicked again). It
  // maps with an empty shape and shows once its page has drawn two frames after the map (see
  // on_map and on_reveal_frame).
  static void begin_reveal(Native& n, bool activate) {
    cancel_reveal(n);
    n.reveal_activate = activate;
    ++n.reveal_seq;
    n.revealing = g_timeout_add(REVEAL_WAIT_MS, on_reveal_wait, &n);
  }

  static gboolean on_reveal_wait(gpointer data) {
    auto* n = static_cast<Native*>(data);
    n->revealing = 0;
    show_revealed(*n);
    return G_SOURCE_REMOVE;
  }

  static void cancel_reveal(Native& n) {
    if (n.revealing) g_source_remove(n.revealing);
    n.revealing = 0;
  }

  // Asks the page, once its window is mapped, for the second frame it draws from now on.
  static void await_reveal_frame(Native& n) {
    static constexpr const char* TWO_FRAMES =
        "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));";
    auto* data = new TimerData{n.owner, n.id, int(n.reveal_seq)};
    webkit_web_view_call_async_javascript_function(n.view, TWO_FRAMES, -1, nullptr, nullptr,
                                                   nullptr, nullptr, on_reveal_frame, data);
  }

  static void on_reveal_frame(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<TimerData> asked(static_cast<TimerData*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(view), result, &error);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    // A page that cannot answer shows when the wait runs out.
    Native* n = asked->owner->get(asked->id);
    if (!n || !n->revealing || int(n->reveal_seq) != asked->timer || !value) return;
    cancel_reveal(*n);
    show_revealed(*n);
  }

  static void show_revealed(Native& n) {
    apply_shape(n);
    if (n.reveal_activate) gtk_window_present(GTK_WINDOW(n.window));
  }

  // Ends the wait of a closing window, which stays as it is.
  static void cancel_close(Native& n) {
    if (n.closing) g_source_remove(n.closing);
    n.closing = 0;
  }

  static void finish_close(Native& n) {
    cancel_close(n);
    n.mapped = false;
    gtk_widget_hide(n.window);
    if (GdkWindow* gdk = gtk_widget_get_window(n.window)) gdk_window_set_opacity(gdk, 1.0);
    apply_shape(n);
  }

  // The opacity of the window manager's frame around `gdk` (the child of the root that holds
  // it), where one has taken the window; the window manager copies the window's own only when it
  // gets round to it, and the frame may show before that. Nothing without a window manager.
  static void set_frame_opacity(GdkWindow* gdk, bool transparent) {
    if (!GDK_IS_X11_WINDOW(gdk)) return;
    GdkDisplay* display = gdk_window_get_display(gdk);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const Window own = GDK_WINDOW_XID(gdk);
    gdk_x11_display_error_trap_push(display);
    Window top = own;
    // A window manager nests a window a level or two deep; more is not a frame of its.
    for (int depth = 0; depth < 4 && top; ++depth) {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(x, top, &root, &parent, &children, &count)) top = 0;
      if (children) XFree(children);
      if (!top || parent == root || !parent) break;
      top = parent;
    }
    if (top && top != own) {
      const Atom opacity = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_WINDOW_OPACITY");
      if (transparent) {
        const unsigned long none = 0;
        XChangeProperty(x, top, opacity, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&none), 1);
      } else {
        XDeleteProperty(x, top, opacity);
      }
    }
    gdk_x11_display_error_trap_pop_ignored(display);
  }

  // A window shown before waits mapped as a shown one, where it will show, but unseen: fully
  // transparent, taking no click, not focused and in no task list. Showing it then changes its
  // opacity alone: mapped anew, as a parked window is, the page's drawn frame would be gone and
  // the window would come up as a blank slab until the page drew again. A window that never
  // showed waits parked.
  void show_unseen(PageWindowId id) override {
    Native* n = get(id);
    if (!n) return;
    if (n->closing && composited()) {
      // Already unseen where it shows: it stays mapped and waits as any unseen window.
      cancel_close(*n);
      n->unseen = true;
      return;
    }
    if (n->closing) finish_close(*n);
    if (n->parked || !composited()) {
      park(*n);
      return;
    }
    if (gtk_widget_get_visible(n->window)) return;
    n->unseen = true;
    GtkWindow* w = GTK_WINDOW(n->window);
    if (GdkWindow* gdk = gtk_widget_get_window(n->window)) gdk_window_set_opacity(gdk, 0.0);
    apply_shape(*n);
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    gtk_window_set_focus_on_map(w, FALSE);
    gtk_widget_show(n->window);
    gtk_window_set_focus_on_map(w, TRUE);
  }

  // Hidden while it waited unseen: the next show maps it as an ordinary window again.
  static void end_unseen(Native& n) {
    n.unseen = false;
    if (GdkWindow* gdk = gtk_widget_get_window(n.window)) gdk_window_set_opacity(gdk, 1.0);
    apply_shape(n);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(n.window), n.kind != PageKind::Framed);
  }

  // While a tray popup shows, every click on the screen is looked at: one that lands outside the
  // popup deactivates it, as a click on another window does where the window manager moves the
  // focus there. Not every desktop does: xfwm4 leaves the focus where it was on a click on the
  // bare desktop, and without a window manager nothing moves it at all.
  void watch_presses() {
    bool wanted = false;
    for (const auto& [id, n] : windows_) wanted = wanted || watches_presses(id, *n);
    if (!wanted) {
      presses_.reset();
      return;
    }
    if (presses_ || presses_failed_) return;
    auto watch = ButtonPressWatch::start([this] { on_button_press(); });
    if (!watch.ok()) {
      // Focus changes still close it where a window manager makes them.
      presses_failed_ = true;
      std::fprintf(stderr, "托盘面板无法看到面板外的点击：%s\n", watch.error().c_str());
      return;
    }
    presses_ = std::move(watch).value();
  }

  // A tray popup that shows, or is to show once its page has drawn: a click while its first
  // opening draws (seconds on a busy machine) closes it as one after it would.
  bool watches_presses(PageWindowId id, const Native& n) {
    return n.kind == PageKind::TrayPopup && (n.opening || is_visible(id));
  }

  void set_opening(PageWindowId id, bool opening) override {
    Native* n = get(id);
    if (!n || n->opening == opening) return;
    n->opening = opening;
    watch_presses();
  }

  void on_button_press() {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    // The window of this process under the pointer, as the X server routes clicks (shapes count).
    GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    GdkWindow* top = under ? gdk_window_get_toplevel(under) : nullptr;
    // A window of this process that is no page is the tray icon (or a dialog of its own): its
    // own click decides, and the icon's closes the panel. Closed here as well, the same click
    // would find it closed and open it again once the main loop came to it late.
    const bool on_page = std::any_of(windows_.begin(), windows_.end(), [&](const auto& entry) {
      return top == gtk_widget_get_window(entry.second->window);
    });
    if (top && !on_page) return;
    for (auto& [id, n] : windows_) {
      if (!watches_presses(id, *n)) continue;
      if (top && top == gtk_widget_get_window(n->window)) continue;
      // Reported from the main loop, as a focus lost is.
      cancel_deactivation(*n);
      n->deactivation = g_idle_add(on_deactivation, n.get());
    }
  }

  bool is_visible(PageWindowId id) override {
    Native* n = get(id);
    return n && !n->parked && !n->unseen && !n->closing && gtk_widget_get_visible(n->window);
  }

  bool is_maximized(PageWindowId id) override {
    Native* n = get(id);
    return n && gtk_window_is_maximized(GTK_WINDOW(n->window));
  }

  bool is_minimized(PageWindowId id) override {
    Native* n = get(id);
    GdkWindow* gdk = n ? gtk_widget_get_window(n->window) : nullptr;
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
  }

  void set_topmost(PageWindowId id, bool on) override {
    Native* n = get(id);
    if (!n) return;
    n->topmost = on;
    gtk_window_set_keep_above(GTK_WINDOW(n->window), on);
  }

  void minimize(PageWindowId id) override {
    if (Native* n = get(id)) gtk_window_iconify(GTK_WINDOW(n->window));
  }

  void set_maximized(PageWindowId id, bool on) override {
    Native* n = get(id);
    if (!n) return;
    if (on) {
      gtk_window_maximize(GTK_WINDOW(n->window));
    } else {
      gtk_window_unmaximize(GTK_WINDOW(n->window));
    }
  }

  void begin_drag(PageWindowId id) override {
    Native* n = get(id);
    if (!n) return;
    // The page asks a moment after the press: by then the button may be up again, and a move
    // started without it held would follow the pointer until the next click.
    const std::optional<HeldPress> press = std::exchange(n->held_press, std::nullopt);
    if (!press || !button_held(press->pointer)) return;
    gtk_window_begin_move_drag(GTK_WINDOW(n->window), 1, press->x_root, press->y_root, press->time);
  }

  // Asks the X server, since a release may still wait in the event queue.
  static bool button_held(GdkDevice* pointer) {
    GdkWindow* root = gdk_get_default_root_window();
    GdkModifierType mask = GdkModifierType(0);
    if (!pointer || !root) return false;
    gdk_window_get_device_position(root, pointer, nullptr, nullptr, &mask);
    return mask & GDK_BUTTON1_MASK;
  }

  static gboolean on_view_button(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* n = static_cast<Native*>(data);
    if (event->button != 1) return FALSE;
    if (event->type == GDK_BUTTON_PRESS) {
      n->held_press = HeldPress{event->time, gint(event->x_root), gint(event->y_root),
                                gdk_event_get_device(reinterpret_cast<GdkEvent*>(event))};
    } else if (event->type == GDK_BUTTON_RELEASE) {
      n->held_press.reset();
    }
    return FALSE;
  }

  void set_title(PageWindowId id, const std::string& title) override {
    if (Native* n = get(id)) gtk_window_set_title(GTK_WINDOW(n->window), title.c_str());
  }

  void set_dark(PageWindowId id, PageKind kind, bool dark) override {
    Native* n = get(id);
    if (!n) return;
    n->background = page_background(kind, dark, n->transparent);
    apply_view_background(*n);
    gtk_widget_queue_draw(n->window);
    set_theme_variant(*n, dark);
  }

  void set_backdrop(PageWindowId id, std::shared_ptr<const BgraPicture> picture,
                    ScreenPoint at) override {
    Native* n = get(id);
    if (!n || n->transparent) return;
    n->backdrop_surface.reset();
    n->backdrop.reset();
    if (picture && picture->width > 0 && picture->height > 0 &&
        picture->pixels.size() >= size_t(picture->width) * picture->height * 4) {
      // Cairo reads the picture where it is: B, G, R bytes and one unused, rows without gaps.
      n->backdrop = std::move(picture);
      n->backdrop_surface.reset(cairo_image_surface_create_for_data(
          const_cast<unsigned char*>(n->backdrop->pixels.data()), CAIRO_FORMAT_RGB24,
          int(n->backdrop->width), int(n->backdrop->height), int(n->backdrop->width) * 4));
      n->backdrop_at = at;
    }
    apply_view_background(*n);
    gtk_widget_queue_draw(n->window);
  }

  void set_backdrop_dim(PageWindowId id, uint8_t dim) override {
    Native* n = get(id);
    if (!n || n->backdrop_dim == dim) return;
    n->backdrop_dim = dim;
    if (n->backdrop_surface) gtk_widget_queue_draw(n->window);
  }

  void flush() override {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
  }

  // The page draws over the window's backdrop, or over its own colour.
  static void apply_view_background(Native& n) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(n.view, n.backdrop_surface ? &clear : &n.background);
  }

  void focus_page(PageWindowId id) override {
    if (Native* n = get(id)) gtk_widget_grab_focus(GTK_WIDGET(n->view));
  }

  ScreenRect client_rect(PageWindowId id) override {
    Native* n = get(id);
    if (!n) return {};
    refresh_client(*n);
    return n->client;
  }

  ScreenRect frame_rect(PageWindowId id) override {
    Native* n = get(id);
    if (!n) return {};
    refresh_client(*n);
    GdkWindow* gdk = gtk_widget_get_window(n->window);
    if (n->parked || !gdk || !n->mapped) return n->client;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    return {frame.x, frame.y, frame.x + frame.width, frame.y + frame.height};
  }

  void set_client_rect(PageWindowId id, const ScreenRect& client) override {
    Native* n = get(id);
    if (!n) return;
    if (n->parked || !n->mapped) {
      apply_hints(*n, client.width(), client.height());
      gtk_window_resize(GTK_WINDOW(n->window), std::max(client.width(), 1),
                        std::max(client.height(), 1));
      n->client = client;
      if (n->parked) {
        park_position(*n);
      } else {
        gtk_window_move(GTK_WINDOW(n->window), client.left, client.top);
      }
      return;
    }
    const ScreenRect old_client = client_rect(id);
    const ScreenRect frame = frame_rect(id);
    apply_hints(*n, client.width(), client.height());
    // gtk_window_move places the frame's corner; keep the frame's offset from the client area.
    gtk_window_move(GTK_WINDOW(n->window), client.left - (old_client.left - frame.left),
                    client.top - (old_client.top - frame.top));
    gtk_window_resize(GTK_WINDOW(n->window), std::max(client.width(), 1),
                      std::max(client.height(), 1));
    n->client = client;
  }

  bool set_region(PageWindowId id, const ScreenRect& region) override {
    Native* n = get(id);
    if (!n) return false;
    n->region = region;
    if (!n->parked) apply_shape(*n);
    return true;
  }

  uint64_t native_window(PageWindowId id) override {
    Native* n = get(id);
    if (!n) return 0;
    gtk_widget_realize(n->window);
    GdkWindow* gdk = gtk_widget_get_window(n->window);
    return gdk && GDK_IS_X11_WINDOW(gdk) ? uint64_t(gdk_x11_window_get_xid(gdk)) : 0;
  }

  bool set_input_region(PageWindowId id, const ScreenRect& region) override {
    Native* n = get(id);
    if (!n) return false;
    n->input_region = region;
    if (!n->parked) apply_shape(*n);
    return true;
  }

  MonitorArea monitor_for_rect(const ScreenRect& rect) override {
    return monitor_at((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  }

  MonitorArea monitor_for_window(PageWindowId id) override {
    Native* n = get(id);
    if (!n) return monitor_at(0, 0);
    const ScreenRect c = client_rect(id);
    return monitor_at((c.left + c.right) / 2, (c.top + c.bottom) / 2);
  }

  MonitorArea monitor_at_pointer() override {
    gint x = 0, y = 0;
    if (GdkDisplay* display = gdk_display_get_default()) {
      if (GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display))) {
        gdk_device_get_position(pointer, nullptr, &x, &y);
      }
    }
    return monitor_at(x, y);
  }

  void post_json(PageWindowId id, const std::string& json) override {
    run_script(id, page_delivery_script(json));
  }

  void run_script(PageWindowId id, const std::string& script) override {
    Native* n = get(id);
    if (!n) return;
    note_children_work();
    webkit_web_view_evaluate_javascript(n->view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  void start_timer(PageWindowId id, int timer, uint32_t ms) override {
    kill_timer(id, timer);
    auto* data = new TimerData{this, id, timer};
    timers_[{id, timer}] =
        g_timeout_add_full(G_PRIORITY_DEFAULT, ms, on_timer, data,
                           [](gpointer p) { delete static_cast<TimerData*>(p); });
  }

  void kill_timer(PageWindowId id, int timer) override {
    auto it = timers_.find({id, timer});
    if (it == timers_.end()) return;
    g_source_remove(it->second);
    timers_.erase(it);
  }

  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }

  // A waiting window draws its page's frames on every desktop: where it will show, fully
  // transparent, under a compositing manager; parked off the screen without one (see park).
  bool draws_unseen() override { return true; }

  std::optional<std::string> choose_save_path(std::optional<PageWindowId> owner,
                                              const SaveDialogRequest& request) override {
    std::vector<FileDialogType> types{{request.file_type_name, {request.pattern}}};
    types.insert(types.end(), request.more_types.begin(), request.more_types.end());
    return run_file_dialog(owner, request.title, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", types,
                           request.file_name);
  }

  std::optional<std::string> choose_open_path(std::optional<PageWindowId> owner,
                                              const OpenDialogRequest& request) override {
    return run_file_dialog(owner, request.title, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open",
                           request.types, {});
  }

  // The question the save dialog itself asks before it replaces a file, in GTK's own words, so
  // that both read alike.
  bool confirm_replace(std::optional<PageWindowId> owner, const std::string& path) override {
    const GtkLanguageScope language;
    Native* parent = owner ? get(*owner) : nullptr;
    const std::filesystem::path file(path);
    gchar* name = g_filename_display_basename(path.c_str());
    gchar* folder = g_filename_display_basename(file.parent_path().c_str());
    GtkWidget* dialog = gtk_message_dialog_new(
        parent ? GTK_WINDOW(parent->window) : nullptr,
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION,
        GTK_BUTTONS_NONE,
        g_dgettext("gtk30",
                   "A file named \u201c%s\u201d already exists.  Do you want to replace it?"),
        name);
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog),
        g_dgettext("gtk30",
                   "The file already exists in \u201c%s\u201d.  Replacing it will overwrite its "
                   "contents."),
        folder);
    g_free(name);
    g_free(folder);
    gtk_dialog_add_button(GTK_DIALOG(dialog), g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), g_dgettext("gtk30", "_Replace"), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    const bool replace = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
    gtk_widget_destroy(dialog);
    return replace;
  }

  // The user's documents folder when there is one, else their home.
  static std::string starting_folder() {
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    if (documents && g_file_test(documents, G_FILE_TEST_IS_DIR)) return documents;
    const char* home = g_get_home_dir();
    return home ? home : "";
  }

  // A modal dialog over the owner's window when it is open; local files only, and a save asks
  // before it replaces a file. GTK's texts in it, the buttons included (GTK takes given labels as
  // they are), speak the interface language.
  std::optional<std::string> run_file_dialog(std::optional<PageWindowId> owner,
                                             const std::string& title, GtkFileChooserAction action,
                                             const char* accept,
                                             const std::vector<FileDialogType>& types,
                                             const std::string& file_name) {
    const GtkLanguageScope language;
    Native* parent = owner ? get(*owner) : nullptr;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), parent ? GTK_WINDOW(parent->window) : nullptr, action,
        g_dgettext("gtk30", accept), g_dgettext("gtk30", "_Cancel"));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (!file_name.empty()) gtk_file_chooser_set_current_name(chooser, file_name.c_str());
    // Left alone, GTK starts in the program's working folder, which means nothing to a user.
    const std::string start = starting_folder();
    if (!start.empty()) gtk_file_chooser_set_current_folder(chooser, start.c_str());
    for (const FileDialogType& type : types) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, type.name.c_str());
      for (const std::string& pattern : type.patterns) {
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    std::optional<std::string> path;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
        path = name;
        g_free(name);
      }
    }
    g_object_unref(dialog);
    return path;
  }

  SharedBufferTable* shared_buffer_table() override { return context_ ? &buffers_ : nullptr; }

  Native* get(PageWindowId id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.get();
  }

 private:
  void ensure_context() {
    if (context_) return;
    // The engine's processes start from the calls below: none may inherit this process's files.
    started_programs_inherit_nothing();
    platform_fonts_ = !design_font_installed();
    const std::filesystem::path dir = webview_data_dir();
    // The engine writes below these folders by their paths: where one is no folder of the
    // program's own (a link in its place), the engine keeps its data in memory instead of
    // writing through. Each is marked as made for the engine, whose files a wipe then knows.
    const InFolder place = in_its_folder(dir);
    const bool own_folder = make_library_folder({place.folder, place.below / "data"}).ok() &&
                            make_library_folder({place.folder, place.below / "cache"}).ok();
    WebKitWebsiteDataManager* data =
        own_folder ? webkit_website_data_manager_new("base-data-directory", (dir / "data").c_str(),
                                                     "base-cache-directory",
                                                     (dir / "cache").c_str(), nullptr)
                   : webkit_website_data_manager_new_ephemeral();
    context_ = webkit_web_context_new_with_website_data_manager(data);
    note_page_step("网页上下文");
    g_object_unref(data);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const std::string scheme(PAGE_SCHEME);
    webkit_web_context_register_uri_scheme(context_, scheme.c_str(), on_scheme_request, this,
                                           nullptr);
  }

  // Whether the desktop has one of the design's interface families: a list of its fonts by
  // exact family, without fontconfig's substitutions, and far cheaper than listing every family.
  static bool design_font_installed() {
    FcObjectSet* family_only = FcObjectSetBuild(FC_FAMILY, nullptr);
    bool found = false;
    for (const char* family : DESIGN_UI_FAMILIES) {
      FcPattern* pattern = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, nullptr);
      FcFontSet* fonts = FcFontList(nullptr, pattern, family_only);
      found = fonts && fonts->nfont > 0;
      if (fonts) FcFontSetDestroy(fonts);
      FcPatternDestroy(pattern);
      if (found) break;
    }
    FcObjectSetDestroy(family_only);
    return found;
  }

  // Marks every page (data-fonts="platform" on its root) to start its font stacks at the
  // desktop's own font: a family the machine lacks costs a font lookup for each size and weight
  // of the first layout before the stack reaches one it has.
  static void add_platform_fonts_mark(WebKitUserContentManager* content) {
    WebKitUserScript* script =
        webkit_user_script_new("document.documentElement.dataset.fonts = 'platform';",
                               WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<WebKitPagePlatform*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const std::optional<std::string> path = asset_path_for_uri(uri ? uri : "");
    if (path && is_shared_buffer_path(*path)) {
      // Uploads are answered for the view that sent them; other views, and requests not made
      // by a page view at all, match no buffer.
      WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
      PageWindowId from = 0;
      for (auto& [id, n] : self->windows_) {
        if (n->view == view) from = id;
      }
      const char* method = webkit_uri_scheme_request_get_http_method(request);
      RequestBody body(request);
      const SharedBufferAnswer answer =
          self->buffers_.accept_upload(method ? method : "GET", *path, from, body);
      finish_scheme_request(request, answer.status, answer.reason, "text/plain", {});
      return;
    }
    const AssetResponse r = answer_asset_request(uri ? uri : "");
    finish_scheme_request(request, r.status, r.reason, r.mime, r.body);
  }

  static void apply_hints(Native& n, int32_t w, int32_t h) {
    GdkGeometry g{};
    g.min_width = n.resizable ? n.min_w : w;
    g.min_height = n.resizable ? n.min_h : h;
    g.max_width = w;
    g.max_height = h;
    // The program places its windows itself: a window manager that saw no position and size
    // asked for would place the window where it likes, and shrink one that covers a panel.
    const auto flags =
        static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_USER_POS | GDK_HINT_USER_SIZE |
                                    (n.resizable ? 0 : GDK_HINT_MAX_SIZE));
    gtk_window_set_geometry_hints(GTK_WINDOW(n.window), nullptr, &g, flags);
  }

  // Without the window manager's frame, thin strips along the edges and corners of a resizable
  // page start the window manager's resize.
  static void add_resize_grips(Native& n, GtkOverlay* overlay) {
    constexpr int EDGE = 5, CORNER = 14;
    static constexpr Grip GRIPS[] = {
        {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, EDGE, -1, "w-resize"},
        {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, EDGE, -1, "e-resize"},
        {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, -1, EDGE, "n-resize"},
        {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, -1, EDGE, "s-resize"},
        {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, CORNER, CORNER, "nw-resize"},
        {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, CORNER, CORNER, "ne-resize"},
        {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, CORNER, CORNER, "sw-resize"},
        {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, CORNER, CORNER, "se-resize"},
    };
    for (const Grip& g : GRIPS) {
      GtkWidget* box = gtk_event_box_new();
      gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
      gtk_event_box_set_above_child(GTK_EVENT_BOX(box), TRUE);
      gtk_widget_set_halign(box, g.h);
      gtk_widget_set_valign(box, g.v);
      gtk_widget_set_size_request(box, g.width, g.height);
      gtk_widget_add_events(box,
                            GDK_BUTTON_PRESS_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
      g_object_set_data(G_OBJECT(box), "bw-grip", const_cast<Grip*>(&g));
      g_signal_connect(box, "button-press-event", G_CALLBACK(on_grip_press), &n);
      g_signal_connect(box, "enter-notify-event", G_CALLBACK(on_grip_enter), &n);
      g_signal_connect(box, "leave-notify-event", G_CALLBACK(on_grip_leave), &n);
      gtk_overlay_add_overlay(overlay, box);
    }
  }

  static gboolean on_grip_press(GtkWidget* box, GdkEventButton* event, gpointer data) {
    auto* n = static_cast<Native*>(data);
    const auto* g = static_cast<const Grip*>(g_object_get_data(G_OBJECT(box), "bw-grip"));
    if (!g || event->button != 1 || n->maximized) return FALSE;
    gtk_window_begin_resize_drag(GTK_WINDOW(n->window), g->edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                 event->time);
    return TRUE;
  }

  // The grips' input-only windows show the cursor of the window beneath them.
  static gboolean on_grip_enter(GtkWidget* box, GdkEventCrossing*, gpointer data) {
    auto* n = static_cast<Native*>(data);
    const auto* g = static_cast<const Grip*>(g_object_get_data(G_OBJECT(box), "bw-grip"));
    GdkWindow* gdk = gtk_widget_get_window(box);
    if (!g || !gdk || n->maximized) return FALSE;
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdk), g->cursor);
    gdk_window_set_cursor(gdk, cursor);
    if (cursor) g_object_unref(cursor);
    return FALSE;
  }

  static gboolean on_grip_leave(GtkWidget* box, GdkEventCrossing*, gpointer) {
    if (GdkWindow* gdk = gtk_widget_get_window(box)) gdk_window_set_cursor(gdk, nullptr);
    return FALSE;
  }

  static void set_theme_variant(Native& n, bool dark) {
    gtk_widget_realize(n.window);
    GdkWindow* gdk = gtk_widget_get_window(n.window);
    if (gdk && GDK_IS_X11_WINDOW(gdk)) {
      char variant[] = "dark";
      char none[] = "";
      gdk_x11_window_set_theme_variant(gdk, dark ? variant : none);
    }
  }

  static constexpr int32_t PARKING = -30000;

  // Where a parked window waits. Under a compositor it waits unseen (opacity 0) where it will
  // show, drawing its page's frames as a shown window does, so that it shows a drawn page. Without
  // one a hidden page draws nothing (WebKit holds its frames back), so it waits off screen.
  static void park_position(Native& n) {
    if (composited()) {
      gtk_window_move(GTK_WINDOW(n.window), n.client.left, n.client.top);
    } else {
      gtk_window_move(GTK_WINDOW(n.window), PARKING, PARKING);
    }
  }

  static bool composited() {
    GdkScreen* screen = gdk_screen_get_default();
    return screen && gdk_screen_is_composited(screen);
  }

  // A waiting window is one no window manager sees: override-redirect, it gets no frame, is
  // neither placed, stacked nor focused by anyone, and with an empty input shape it takes no
  // click and no key, whatever window manager runs, or none.
  static void park(Native& n) {
    GtkWindow* w = GTK_WINDOW(n.window);
    // The window manager lets go of a shown window once it is unmapped; override-redirect only
    // counts from the next map.
    if (!n.parked) gtk_widget_hide(n.window);
    n.parked = true;
    n.mapped = false;
    gtk_widget_realize(n.window);
    GdkWindow* gdk = gtk_widget_get_window(n.window);
    if (gdk) gdk_window_set_override_redirect(gdk, TRUE);
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    park_position(n);
    // The compositor's opacity: GTK itself would only paint a window of an RGBA visual
    // transparent, which tells nobody that it waits.
    if (gdk) gdk_window_set_opacity(gdk, 0.0);
    // Without a compositor the opacity does nothing: a shape of one pixel keeps the window all
    // but unseen while it lays its page out.
    if (!composited()) {
      const cairo_rectangle_int_t dot{0, 0, 1, 1};
      cairo_region_t* shape = cairo_region_create_rectangle(&dot);
      gtk_widget_shape_combine_region(n.window, shape);
      cairo_region_destroy(shape);
    }
    cairo_region_t* none = cairo_region_create();
    gtk_widget_input_shape_combine_region(n.window, none);
    cairo_region_destroy(none);
    gtk_widget_show(n.window);
  }

  static cairo_region_t* region_of(const std::optional<ScreenRect>& rect) {
    if (!rect) return nullptr;
    if (rect->empty()) return cairo_region_create();
    const cairo_rectangle_int_t r{rect->left, rect->top, rect->width(), rect->height()};
    return cairo_region_create_rectangle(&r);
  }

  // The page's region, or the whole window when it has none; clicks within its input region
  // where it has one, and nowhere while it waits unseen.
  static void apply_shape(Native& n) {
    cairo_region_t* shape = (n.closing || n.revealing) && !composited() ? cairo_region_create()
                                                                         : region_of(n.region);
    gtk_widget_shape_combine_region(n.window, shape);
    cairo_region_t* input = n.unseen || n.closing || n.revealing ? cairo_region_create()
                            : n.input_region      ? region_of(n.input_region)
                                                  : nullptr;
    gtk_widget_input_shape_combine_region(n.window, input ? input : shape);
    if (input) cairo_region_destroy(input);
    if (shape) cairo_region_destroy(shape);
  }

  static void refresh_client(Native& n) {
    if (n.parked || !n.mapped) return;
    GdkWindow* gdk = gtk_widget_get_window(n.window);
    if (!gdk) return;
    gint x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    n.client = {x, y, x + gdk_window_get_width(gdk), y + gdk_window_get_height(gdk)};
  }

  static MonitorArea monitor_at(int32_t x, int32_t y) {
    MonitorArea area;
    area.work = {0, 0, 1920, 1080};
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_monitor_at_point(display, x, y) : nullptr;
    if (!monitor) return area;
    GdkRectangle wa{};
    gdk_monitor_get_workarea(monitor, &wa);
    area.work = {wa.x, wa.y, wa.x + wa.width, wa.y + wa.height};
    // GDK coordinates already include an integer window scale; Xft.dpi carries the rest.
    const int gdk_scale = std::max(gdk_monitor_get_scale_factor(monitor), 1);
    area.scale = std::max(scale_for_dpi(desktop_dpi()) / gdk_scale, 1.0);
    return area;
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer data) {
    auto* n = static_cast<Native*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // The bridge posts JSON text; anything else is passed on in its JSON form for the loop to
    // judge.
    char* text =
        jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    std::string json = text ? text : "";
    g_free(text);
    note_children_work();
    if (!n->drawn || n->closing || page_times_wanted()) {
      const std::string kind = message_kind(json);
      n->drawn = n->drawn || kind == "window painted";
      if (page_times_wanted()) note_page_step(n->name + " 消息 " + kind);
      if (n->closing && kind == "window painted") finish_close(*n);
    }
    if (PagePlatformSink* sink = n->owner->sink()) sink->on_page_message(n->id, std::move(json));
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    static constexpr const char* STEPS[] = {"载入开始", "载入重定向", "载入提交", "载入完成"};
    // WebKit sets its own SIGXCPU handler in this process once its first thread runs at realtime
    // priority, which demotes only its threads: the program's own handler goes back (any thread
    // of the process may overrun the budget).
    keep_realtime_budget();
    note_children_work();
    if (event <= WEBKIT_LOAD_FINISHED) {
      note_page_step(static_cast<Native*>(data)->name + " " + STEPS[event]);
    }
  }

  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* n = static_cast<Native*>(data);
    // Not from inside the view's own signal: the handler destroys the view.
    auto* td = new TimerData{n->owner, n->id, 0};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* t = static_cast<TimerData*>(p);
          if (t->owner->get(t->id) && t->owner->sink()) t->owner->sink()->on_web_failed(t->id);
          return G_SOURCE_REMOVE;
        },
        td, [](gpointer p) { delete static_cast<TimerData*>(p); });
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* n = static_cast<Native*>(data);
    if (PagePlatformSink* sink = n->owner->sink()) sink->on_close_request(n->id);
    return TRUE;
  }

  static constexpr guint DEACTIVATION_DELAY_MS = 50;

  static void cancel_deactivation(Native& n) {
    if (n.deactivation) g_source_remove(n.deactivation);
    n.deactivation = 0;
  }

  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    cancel_deactivation(*static_cast<Native*>(data));
    return FALSE;
  }

  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* n = static_cast<Native*>(data);
    cancel_deactivation(*n);
    n->deactivation = g_timeout_add(DEACTIVATION_DELAY_MS, on_deactivation, n);
    return FALSE;
  }

  static gboolean on_deactivation(gpointer data) {
    auto* n = static_cast<Native*>(data);
    n->deactivation = 0;
    if (PagePlatformSink* sink = n->owner->sink()) sink->on_deactivated(n->id);
    return G_SOURCE_REMOVE;
  }

  // The page's colour under its view, which draws over it once it has a frame (nothing at all for a
  // see-through window).
  static gboolean on_window_draw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* n = static_cast<Native*>(data);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (!n->backdrop_surface) {
      gdk_cairo_set_source_rgba(cr, &n->background);
      cairo_paint(cr);
      return FALSE;
    }
    cairo_set_source_surface(cr, n->backdrop_surface.get(), n->backdrop_at.x - n->client.left,
                             n->backdrop_at.y - n->client.top);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, 0, 0, 0, n->backdrop_dim / 255.0);
    cairo_paint(cr);
    return FALSE;
  }

  // A window manager follows a window's input shape only from the moment it takes the window: the
  // shapes set while it was parked are set once more, or its frame takes clicks meant to pass.
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
    auto* n = static_cast<Native*>(data);
    note_page_step(n->name + (n->parked ? " 映射（等待）" : n->unseen ? " 映射（未显）" : " 映射"));
    n->mapped = true;
    refresh_client(*n);
    if (!n->parked) apply_shape(*n);
    if (n->revealing) await_reveal_frame(*n);
    return FALSE;
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* n = static_cast<Native*>(data);
    const bool resized = event->width != n->client.width() || event->height != n->client.height();
    refresh_client(*n);
    if (resized && n->owner->sink()) n->owner->sink()->on_size_changed(n->id, n->maximized);
    return FALSE;
  }

  // Each input the view passes to its web process and each frame the process draws for it: work
  // that runs the process's realtime threads, whose limits are then looked at.
  static gboolean on_view_work(GtkWidget*, gpointer, gpointer) {
    note_children_work();
    return FALSE;
  }

  // A control that acts, a scroll or the pointer leaving ends the page's tooltip: GTK keeps it up
  // until the pointer moves, over whatever the page put in the control's place. WebKit turns it on
  // again with the next element that has one.
  static gboolean on_tooltip_ends(GtkWidget* view, GdkEvent*, gpointer) {
    gtk_widget_set_has_tooltip(view, FALSE);
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* n = static_cast<Native*>(data);
    // A maximised or restored window has moved its controls away from the pointer.
    gtk_widget_set_has_tooltip(GTK_WIDGET(n->view), FALSE);
    const bool maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    if (maximized != n->maximized) {
      n->maximized = maximized;
      if (n->owner->sink()) n->owner->sink()->on_size_changed(n->id, maximized);
    }
    return FALSE;
  }

  static void on_dpi_changed(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<WebKitPagePlatform*>(data);
    std::vector<PageWindowId> ids;
    for (auto& [id, n] : self->windows_) {
      const ScreenRect c = n->client;
      webkit_web_view_set_zoom_level(
          n->view, monitor_at((c.left + c.right) / 2, (c.top + c.bottom) / 2).scale);
      ids.push_back(id);
    }
    for (PageWindowId id : ids) {
      if (self->get(id) && self->sink_) self->sink_->on_scale_changed(id);
    }
  }

  static gboolean on_timer(gpointer p) {
    auto* t = static_cast<TimerData*>(p);
    t->owner->timers_.erase({t->id, t->timer});
    if (t->owner->sink()) t->owner->sink()->on_timer(t->id, t->timer);
    return G_SOURCE_REMOVE;
  }

  PagePlatformSink* sink_ = nullptr;
  std::unique_ptr<ButtonPressWatch> presses_;
  bool presses_failed_ = false;
  bool software_rendering_ = false;
  // None of the design's interface families is installed (see add_platform_fonts_mark).
  bool platform_fonts_ = false;
  gulong dpi_handler_ = 0;
  WebKitWebContext* context_ = nullptr;
  SharedBufferTable buffers_;
  PageWindowId next_id_ = 0;
  std::map<PageWindowId, std::unique_ptr<Native>> windows_;
  std::map<std::pair<PageWindowId, int>, guint> timers_;
};

}  // namespace

std::filesystem::path webview_data_dir() { return cache_dir() / "webview2-data"; }

std::unique_ptr<PagePlatform> make_webkit_page_platform() {
  return std::make_unique<WebKitPagePlatform>();
}

std::string page_delivery_script(const std::string& json) {
  const std::string fn(PAGE_DELIVER_FUNCTION);
  // A page that has not loaded its bridge yet simply misses the message.
  return "typeof " + fn + "==='function'&&" + fn + "(" + json + ");";
}

}  // namespace bw
