// Real page windows: WebKitGTK under the test session's Xvfb, the embedded pages, the ready
// handshake, state messages both ways and the dispatcher in between.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "gtk/gtk_main.h"
#include "gtk/webview_host.h"
#include "history/history_file.h"
#include "history/history_recording.h"
#include "persistence_support.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "settings/write_queue.h"
#include "shell/recording.h"
#include "shell/test_webview.h"
#include "support/test_app.h"
#include "support/wait.h"
#include "support/x11_test_env.h"
#include "ui/page_window.h"
#include "ui/ui_bridge.h"

namespace bw {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Wraps the page's delivery function so that every "state" the page receives is reported back
// to the host as a "state_seen" message.
constexpr const char* STATE_SPY = R"(
  (() => {
    const deliver = window.__bwHostMessage;
    window.__bwHostMessage = (m) => {
      if (m && m.type === 'state') {
        window.webkit.messageHandlers.bw.postMessage(JSON.stringify({
          type: 'state_seen', full: 'catalog' in m, volume: m.settings.volume }));
      }
      if (m && m.type === 'window_metrics') {
        window.webkit.messageHandlers.bw.postMessage(JSON.stringify({ type: 'metrics_seen', metrics: m }));
      }
      return deliver(m);
    };
  })();
)";

// Stand-ins for two stages the program does not build yet, ahead of the program's own table: a
// panel command that changes a setting and a worker result's handler.
int g_commits = 0;
std::vector<std::string> g_updater_results;

bool set_volume_command(App& app, const PageMessage& m) {
  if (m.type != "set_volume") return false;
  auto v = m.body.find("value");
  if (v == m.body.end() || !v->is_number()) return true;
  app.settings->volume = v->get<float>();
  ++g_commits;
  commit_settings(app);
  return true;
}

bool update_result_command(App&, const PageMessage& m) {
  if (m.type != "update_result") return false;
  g_updater_results.push_back(m.label);
  return true;
}

class WebView : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) {
      GTEST_SKIP() << "no X display";
    }
    env_.set("BRINDLEWICK_DATA_DIR", (dir_.path() / "data").string());
    g_commits = 0;
    g_updater_results.clear();
    t_ = std::make_unique<test::TestApp>();
    t_->app.edges.pages = make_webkit_page_platform;
    AppSettings s = default_settings();
    s.volume = 0.3f;
    t_->load(s);
    events = t_->app.ui_events;
    pages = &bw::pages(t_->app);
    pages->set_ui_event_sender(events);
    table = {{"panel", {}, set_volume_command}, {"updater", {}, update_result_command}};
    table.insert(table.end(), page_handlers().begin(), page_handlers().end());
  }

  void TearDown() override {
    if (!pages) return;
    pages->close_all_windows();
    pump_main_context();
    t_.reset();
    wait_all_writes();
  }

  AppSettings& settings() { return *t_->app.settings; }

  // Pumps GTK and dispatches page messages until `done` holds. Messages the test watches for are
  // kept in `seen` instead of being dispatched. A failure lists the messages seen.
  ::testing::AssertionResult run_until(const std::function<bool()>& done,
                                       std::chrono::milliseconds limit = test::WAIT_LIMIT,
                                       std::chrono::milliseconds step = 10ms) {
    return test::wait_until(done, limit, {step, [&] { pump(); }})
           << "; the pages said: " << said_types();
  }

  // Runs the main loop for `span`: for a step the page might still take, which must not happen.
  void pump_for(std::chrono::milliseconds span) {
    test::wait_until([] { return false; }, span, {10ms, [&] { pump(); }});
  }

  void pump() {
    pump_main_context();
    while (auto e = events->try_recv()) {
      json m = json::parse(e->json, nullptr, false);
      if (m.is_discarded()) continue;
      const std::string type = message_type(m);
      if (type == "state_seen" || type == "ready" || type == "where" || type == "fetched" ||
          type == "window" || type == "metrics_seen")
        seen.push_back({e->label, m});
      if (message_type(m) == "ready") {
        pages->platform().run_script(*pages->find_window(e->label), STATE_SPY);
        if (!on_ready_script.empty())
          pages->platform().run_script(*pages->find_window(e->label), on_ready_script);
      }
      if (type == "state_seen" || type == "where" || type == "fetched" || type == "metrics_seen")
        continue;
      dispatch_page_message(t_->app, table, e->label, m);
    }
  }

  std::string said_types() const {
    std::string out;
    for (const auto& [label, m] : seen) out += (out.empty() ? "" : ", ") + label + " " + m.dump();
    return out.empty() ? "nothing" : out;
  }

  std::optional<json> last_seen(const char* type) {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
      if (message_type(it->second) == type) return it->second;
    }
    return std::nullopt;
  }

  void page_posts(const char* label, const std::string& json_text) {
    pages->platform().run_script(
        *pages->find_window(label),
        "window.webkit.messageHandlers.bw.postMessage(JSON.stringify(" + json_text + "));");
  }

  test::TempDir dir_;
  test::ScopedEnv env_;
  std::unique_ptr<test::TestApp> t_;
  UiEventSender events;
  PageHost* pages = nullptr;
  std::vector<PageHandlerRow> table;
  std::vector<std::pair<std::string, json>> seen;
  std::string on_ready_script;
};

TEST_F(WebView, HandshakeStateRoundTripAndForgedWorkerMessages) {
  ASSERT_TRUE(pages->open_or_show_window("settings", "", false).ok());
  ASSERT_TRUE(run_until([&] { return last_seen("state_seen").has_value(); }))
      << "the settings page never reported its full state";
  EXPECT_EQ(seen.front().first, "settings");
  EXPECT_EQ(seen.front().second["win"], "settings");
  EXPECT_EQ((*last_seen("state_seen"))["full"], true);
  // Under a compositor the window comes up once its page has drawn, and only shown pages get the
  // states that follow; its showing brings a full one.
  ASSERT_TRUE(run_until([&] { return pages->is_window_visible("settings"); }));

  // A settings change from the page reaches the commit and comes back as an incremental state
  // (the states of the showing, full or not, may still be on their way: they hold the old volume).
  seen.clear();
  page_posts("settings", "{type: 'set_volume', value: 0.75}");
  const auto changed_seen = [&]() -> std::optional<json> {
    for (const auto& [label, m] : seen) {
      if (message_type(m) == "state_seen" && m["volume"].get<double>() > 0.7) return m;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(run_until([&] { return changed_seen().has_value(); }));
  EXPECT_EQ(g_commits, 1);
  const json incremental = *changed_seen();
  EXPECT_EQ(incremental["full"], false);
  EXPECT_NEAR(incremental["volume"].get<double>(), 0.75, 1e-6);

  // A worker's result forged by page script never reaches its handler.
  page_posts("settings", "{type: 'update_result', generation: 1, release: null}");
  page_posts("settings", "{type: 'set_volume', value: 0.5}");  // a marker that it was handled
  ASSERT_TRUE(run_until([&] { return g_commits == 2; }));
  EXPECT_TRUE(g_updater_results.empty());
  events->send(UiEvent{"", R"({"type":"update_result","release":null})"});
  ASSERT_TRUE(run_until([&] { return !g_updater_results.empty(); }));
  EXPECT_EQ(g_updater_results, std::vector<std::string>{""});
}

// A long word of a page's language is hyphenated in a narrow box (the names of the tray panel's
// tiles): the engine finds the system's hyphenation patterns.
TEST_F(WebView, LongWordsAreHyphenatedInThePagesLanguages) {
  ASSERT_TRUE(pages->open_or_show_window("gallery", "", false).ok());
  ASSERT_TRUE(run_until([&] { return last_seen("state_seen").has_value(); }));
  // A box narrower than the word, and the height of one line of the same font.
  const std::string probe = R"JS((() => {
    const [lang, word] = ARGS;
    const box = document.createElement('div');
    box.lang = lang;
    box.style.cssText = 'position:absolute;width:48px;font:14px sans-serif;-webkit-hyphens:auto;hyphens:auto';
    box.textContent = word;
    const one = document.createElement('div');
    one.style.cssText = 'position:absolute;font:14px sans-serif;white-space:nowrap';
    one.textContent = 'x';
    document.body.append(box, one);
    const lines = Math.round(box.getBoundingClientRect().height / one.getBoundingClientRect().height);
    const fits = box.scrollWidth <= box.clientWidth;
    box.remove();
    one.remove();
    return { type: 'where', lines, fits };
  })())JS";
  for (const auto& [lang, word] : std::vector<std::pair<std::string, std::string>>{
           {"de", "Sternenlichtstrom"}, {"be", "Прызматычная"}, {"fr", "chromatiques"}}) {
    SCOPED_TRACE(lang);
    seen.clear();
    std::string script = probe;
    script.replace(script.find("ARGS"), 4, json::array({lang, word}).dump());
    page_posts("gallery", script);
    ASSERT_TRUE(run_until([&] { return last_seen("where").has_value(); }));
    const json where = *last_seen("where");
    EXPECT_GE(where.value("lines", 0), 2) << where.dump();
    EXPECT_TRUE(where.value("fits", false)) << "not hyphenated: " << where.dump();
  }
}

// In Arabic the close history's times, dates, counts and window sizes are written in the one digit
// system of the language's number format, in the engine that shows the pages (whose own tables
// write Arabic dates in Arabic-Indic digits whatever a page asks of its numbers). Names and
// identifiers keep theirs.
TEST_F(WebView, ArabicPagesWriteEveryNumberInOneDigitSystem) {
  settings().language = "ar";
  CloseEvent close;
  close.exe = "xterm";
  close.rect = {0, 0, 486, 343};
  close.scale = 1.0;
  for (int i = 0; i < 3; ++i) {
    append_close_record(app_history(t_->app), true, close, PlayedOutcome{"tv", "default", true});
  }
  ASSERT_TRUE(pages->open_or_show_window("settings", "route=history", false).ok());
  ASSERT_TRUE(run_until([&] { return last_seen("state_seen").has_value(); }));
  // The texts with digits once the history's rows are in, and those in Latin digits that name
  // nothing (a word without Latin letters).
  const std::string probe = R"JS((() => {
    const lines = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const text = n.textContent.trim();
      if (/\p{Nd}/u.test(text) && !n.parentElement.closest('[translate="no"]')) lines.push(text);
    }
    const latin = lines.filter((l) => l.split(/\s+/).some((w) => /[0-9]/.test(w) && !/[A-Za-z]/.test(w)));
    return { type: 'where', rows: document.querySelectorAll('.hv-row').length, lines, latin };
  })())JS";
  json where = json::object();
  ASSERT_TRUE(run_until([&] {
    seen.clear();
    page_posts("settings", probe);
    pump_for(200ms);
    if (auto w = last_seen("where")) where = *w;
    return where.value("rows", 0) >= 3;
  })) << where.dump();
  EXPECT_EQ(where["latin"], json::array()) << where.dump();
  const std::string all = where["lines"].dump();
  for (const char* arabic : {"\u0664\u0668\u0666", "\u0663\u0664\u0663"}) {
    EXPECT_NE(all.find(arabic), std::string::npos) << "no window size 486 × 343: " << all;
  }
}

// The engine keeps its data only below folders the program made and checked: with links in
// their place the pages still open, the engine keeps what it stores in memory, and the folders
// the links name get nothing.
TEST_F(WebView, LinksInPlaceOfTheEnginesFoldersLeadItNowhere) {
  namespace fs = std::filesystem;
  const fs::path cache = dir_.path() / "cache";
  const fs::path users = dir_.path() / "users";
  fs::create_directories(cache / "webview2-data");
  for (const char* name : {"data", "cache"}) {
    fs::create_directories(users / name);
    fs::create_directory_symlink(users / name, cache / "webview2-data" / name);
  }
  env_.set("BRINDLEWICK_CACHE_DIR", cache.string());
  ASSERT_TRUE(pages->open_or_show_window("settings", "", false).ok());
  ASSERT_TRUE(run_until([&] { return last_seen("state_seen").has_value(); }));
  // What a page keeps, the engine writes where its data lives.
  page_posts("settings", "(localStorage.setItem('k', 'v'), {type: 'where', href: 'stored'})");
  ASSERT_TRUE(run_until([&] { return last_seen("where").has_value(); }));
  pages->close_all_windows();
  pump_main_context();
  for (const char* name : {"data", "cache"}) {
    EXPECT_TRUE(fs::is_symlink(cache / "webview2-data" / name)) << name;
    EXPECT_TRUE(fs::is_empty(users / name)) << name;
  }
}

TEST_F(WebView, PagesStayOnTheirOriginAndOpenNoWindows) {
  ASSERT_TRUE(pages->open_or_show_window("gallery", "", false).ok());
  ASSERT_TRUE(run_until([&] { return last_seen("state_seen").has_value(); }));
  // Navigating away, a look-alike origin and window.open all leave the page where it is.
  const PageWindowId id = *pages->find_window("gallery");
  pages->platform().run_script(id, "window.open('app://brindlewick/index.html?win=panel');");
  pages->platform().run_script(id, "location.href = 'app://brindlewick.evil/x';");
  pages->platform().run_script(id, "location.href = 'https://example.invalid/';");
  seen.clear();
  pump_for(1500ms);
  page_posts("gallery", "{type: 'where', href: location.href}");
  ASSERT_TRUE(run_until([&] { return last_seen("where").has_value(); }));
  EXPECT_EQ((*last_seen("where"))["href"], "app://brindlewick/index.html?win=gallery");
  EXPECT_EQ(pages->windows().size(), 1u);
  EXPECT_TRUE(pages->find_window("gallery"));
}

TEST_F(WebView, AssetsAreServedWithTheirHeaders) {
  ASSERT_TRUE(pages->open_or_show_window("gallery", "", false).ok());
  ASSERT_TRUE(run_until([&] { return last_seen("state_seen").has_value(); }));
  pages->platform().run_script(*pages->find_window("gallery"), R"(
    Promise.all(['/src/core/bridge.js?v=2', '/SRC/core/bridge.js', 'app://brindlewick//index.html#x'].map((p) =>
      fetch(p).then((r) => ({ status: r.status, type: r.headers.get('content-type'),
        cache: r.headers.get('cache-control'), csp: r.headers.get('content-security-policy') }),
        (e) => ({ error: String(e) }))))
    .then((results) => window.webkit.messageHandlers.bw.postMessage(
      JSON.stringify({ type: 'fetched', results })));
  )");
  ASSERT_TRUE(run_until([&] { return last_seen("fetched").has_value(); }));
  const json results = (*last_seen("fetched"))["results"];
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0]["status"], 200);
  EXPECT_EQ(results[0]["type"], "text/javascript; charset=utf-8");
  EXPECT_EQ(results[0]["cache"], "no-cache");
  EXPECT_EQ(results[0]["csp"],
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; "
            "media-src 'self' blob: data:");
  EXPECT_EQ(results[1]["status"], 404);
  EXPECT_EQ(results[2]["status"], 200);
  EXPECT_EQ(results[2]["type"], "text/html; charset=utf-8");
}

// The web engine's page processes among this process's children.
size_t web_process_count() {
  size_t count = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": the name may hold spaces.
    const size_t close = line.rfind(')');
    const size_t open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self && line.substr(open + 1, close - open - 1) == "WebKitWebProces") ++count;
  }
  return count;
}

// A page opened while another has drawn joins that page's web process: it starts without
// launching one. One opened while the others still render their first frame gets its own, so it
// does not wait on their render.
TEST_F(WebView, APageJoinsTheWebProcessOfADrawnPage) {
  using Said = std::set<std::pair<std::string, std::string>>;
  // Who said what, for messages of `type` (with `member` when given).
  const auto said = [&](const char* type, const char* member) {
    Said out;
    for (const auto& [label, m] : seen) {
      if (message_type(m) == type) out.insert({label, member ? m.value(member, "") : ""});
    }
    return out;
  };
  const auto ready = [&](const char* label) { return said("ready", nullptr).count({label, ""}); };
  ASSERT_TRUE(pages->open_or_show_window("settings", "", false).ok());
  ASSERT_TRUE(pages->open_or_show_window("gallery", "", false).ok());
  ASSERT_TRUE(run_until([&] { return ready("settings") && ready("gallery"); }));
  // The gallery's preview stage may have found the settings drawn by the time it opened.
  const size_t before = web_process_count();
  EXPECT_GE(before, 2u);

  // Once every page has drawn, the history page starts in one of their processes.
  ASSERT_TRUE(run_until([&] {
    const Said painted = said("window", "op");
    return painted.count({"settings", "painted"}) && painted.count({"gallery", "painted"}) &&
           painted.count({"preview-stage", "painted"});
  }));
  ASSERT_TRUE(pages->open_or_show_window("history", "", false).ok());
  ASSERT_TRUE(run_until([&] { return ready("history"); }));
  EXPECT_EQ(web_process_count(), before);

  // Each page still talks to its own window.
  seen.clear();
  for (const char* label : {"gallery", "settings", "history"}) {
    page_posts(label, "{type: 'where', href: location.href}");
  }
  ASSERT_TRUE(run_until([&] { return said("where", "href").size() == 3; }));
  EXPECT_EQ(said("where", "href"),
            (Said{{"gallery", "app://brindlewick/index.html?win=gallery"},
                  {"history", "app://brindlewick/index.html?win=history"},
                  {"settings", "app://brindlewick/index.html?win=settings"}}));
}

// On a software rasteriser the pages draw without the engine's GPU compositing, which the page
// sees as no 3D transforms; the theater's ticket keeps it for its 3D sway.
TEST_F(WebView, OnASoftwareRasteriserOnlyFramelessPagesKeepTheEnginesCompositing) {
  pages->platform().set_software_rendering(true);
  for (const char* label : {"gallery", "theater-ticket"}) {
    ASSERT_TRUE(pages->open_or_show_window(label, "", false).ok());
  }
  const auto ready = [&](const char* label) {
    return std::any_of(seen.begin(), seen.end(), [&](const auto& s) {
      return s.first == label && message_type(s.second) == "ready";
    });
  };
  ASSERT_TRUE(run_until([&] { return ready("gallery") && ready("theater-ticket"); }));
  seen.clear();
  for (const char* label : {"gallery", "theater-ticket"}) {
    page_posts(label,
               "{type: 'where', href: String(matchMedia('(-webkit-transform-3d)').matches)}");
  }
  std::map<std::string, std::string> three_d;
  ASSERT_TRUE(run_until([&] {
    for (const auto& [label, m] : seen) {
      if (message_type(m) == "where") three_d[label] = m.value("href", "");
    }
    return three_d.size() == 2;
  }));
  EXPECT_EQ(three_d["gallery"], "false");
  EXPECT_EQ(three_d["theater-ticket"], "true");
}

// On a desktop without the design's interface families the pages' text starts at the desktop's
// own font, which the design's stack fell back to anyway; a language whose stack names fonts of
// its own keeps it.
TEST_F(WebView, PagesStartTheirFontStackAtAFamilyTheDesktopHas) {
  const bool design_installed =
      pango_font_map_get_family(pango_cairo_font_map_get_default(), "Segoe UI") != nullptr;
  ASSERT_TRUE(pages->open_or_show_window("gallery", "", false).ok());
  ASSERT_TRUE(run_until([&] { return last_seen("state_seen").has_value(); }));
  const auto font_for = [&](const std::string& lang) {
    seen.clear();
    page_posts("gallery", "{type: 'where', href: (document.documentElement.lang = '" + lang +
                              "', getComputedStyle(document.body).fontFamily)}");
    EXPECT_TRUE(run_until([&] { return last_seen("where").has_value(); }));
    const auto where = last_seen("where");
    return where ? where->value("href", "") : "";
  };
  const std::string latin = font_for("en");
  if (design_installed) {
    EXPECT_EQ(latin.rfind("\"Segoe UI Variable Text\"", 0), 0u) << latin;
  } else {
    EXPECT_EQ(latin, "system-ui, sans-serif");
  }
  EXPECT_EQ(font_for("zh-Hans").rfind("\"Microsoft YaHei UI\", \"Noto Sans CJK SC\"", 0), 0u);
}

TEST_F(WebView, TestWebviewModeReportsTheLifecycle) {
  ::testing::internal::CaptureStdout();
  const int code = run_test_webview(settings(), *pages, {test::WAIT_LIMIT, 800ms});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "WEBVIEW2_LIFECYCLE: ready_ipc=true destroyed=true\n");
  EXPECT_EQ(code, 0);
}

// Screenshots of the real panel and settings windows for a reviewer: ui-shots/ in the build
// folder. Each page gets a few seconds to draw; an early snapshot can show a stale frame.
class WebViewShots : public WebView {
 protected:
  // A desktop of their own: on the suite's shared display other tests' windows come and go over
  // the places these pictures look at.
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    display_ = std::make_unique<test::PrivateDisplay>(1920, 1080);
    ASSERT_TRUE(display_->ok()) << "Xvfb did not start";
    setenv("DISPLAY", display_->name().c_str(), 1);
    WebView::SetUp();
  }
  void TearDown() override {
    WebView::TearDown();
    display_.reset();
  }

  std::unique_ptr<test::PrivateDisplay> display_;

  GdkPixbuf* shoot(const char* name) {
    const std::filesystem::path dir = std::filesystem::path(BW_BINARY_DIR) / "ui-shots";
    std::filesystem::create_directories(dir);
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                 gdk_window_get_height(root));
    if (!shot) return nullptr;
    const std::string path = (dir / name).string();
    EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr));
    std::printf("screenshot: %s\n", path.c_str());
    return shot;
  }
  // Takes screenshots until `client` shows a drawn page (text and pictures: many shades), the
  // last one kept as `name`.
  ::testing::AssertionResult shoot_once_drawn(const char* name, const ScreenRect& client) {
    return run_until(
        [&] {
          GdkPixbuf* shot = shoot(name);
          const bool drawn = shot && distinct_shades(shot, client) > 8;
          if (shot) g_object_unref(shot);
          return drawn;
        },
        test::WAIT_LIMIT, 250ms);
  }

  // How many different brightness values a row of pixels through the middle of `r` holds.
  static size_t distinct_shades(GdkPixbuf* shot, const ScreenRect& r) {
    std::set<int> shades;
    for (int y = r.top + 8; y < r.bottom; y += std::max(1, r.height() / 12)) {
      for (int x = std::max(0, r.left); x < r.right; x += 3) shades.insert(brightness(shot, x, y));
    }
    return shades.size();
  }
  static int brightness(GdkPixbuf* shot, int x, int y) {
    const guchar* px = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                       x * gdk_pixbuf_get_n_channels(shot);
    return px[0] + px[1] + px[2];
  }
};

TEST_F(WebViewShots, PanelWindow) {
  ASSERT_TRUE(pages->toggle_panel(std::nullopt, false).ok());
  ASSERT_TRUE(run_until([&] { return pages->is_window_visible("panel"); }))
      << "the panel was never shown: no \"rendered\" from its page";
  // The card sits at the work area's bottom right, over the empty (black) root window. Under a
  // compositing manager the strip is transparent and the check says nothing.
  const bool composited = gdk_screen_is_composited(gdk_screen_get_default());
  const ScreenRect card = *pages->record("panel")->placed_rect;
  GdkPixbuf* shot = nullptr;
  const auto card_painted = [&] {
    if (shot) g_object_unref(shot);
    shot = shoot("panel.png");
    return shot && (composited || brightness(shot, card.left + 40, card.bottom - 40) > 0);
  };
  EXPECT_TRUE(run_until(card_painted, test::WAIT_LIMIT, 250ms)) << "the panel's card never showed";
  ASSERT_NE(shot, nullptr);
  if (!composited) {
    EXPECT_EQ(brightness(shot, 40, 40), 0);
  }
  g_object_unref(shot);
}

// The first opening lays the card out once: one height report, and the placement's metrics
// reach the page once, not again with every report.
TEST_F(WebViewShots, TheFirstOpeningOfThePanelLaysItOutOnce) {
  // The heights of the card's three parts, each time they change.
  on_ready_script = R"JS((() => {
    const post = (m) => window.webkit.messageHandlers.bw.postMessage(JSON.stringify(m));
    const parts = () => ['.bw-panel-top', '.bw-panel-content', '.bw-panel-bottom']
      .map((s) => Math.round(document.querySelector(s)?.getBoundingClientRect().height ?? -1));
    let last = '';
    const look = () => {
      const now = parts();
      if (now[1] < 0 || JSON.stringify(now) === last) return;
      last = JSON.stringify(now);
      post({ type: 'where', parts: now });
    };
    new MutationObserver(look).observe(document.body, { childList: true, subtree: true, attributes: true });
    addEventListener('resize', look);
  })())JS";
  ASSERT_TRUE(pages->toggle_panel(std::nullopt, false).ok());
  ASSERT_TRUE(run_until([&] { return pages->is_window_visible("panel"); }))
      << "the panel was never shown: no \"rendered\" from its page";
  pump_for(2s);
  std::vector<double> heights;
  size_t metrics = 0;
  for (const auto& [label, m] : seen) {
    if (label != "panel") continue;
    if (message_type(m) == "metrics_seen") ++metrics;
    if (message_type(m) == "window" && m.value("op", "") == "resize")
      heights.push_back(m.value("height", 0.0));
  }
  std::string reports;
  for (double h : heights) reports += std::to_string(h) + " ";
  EXPECT_EQ(heights.size(), 1u) << "height reports: " << reports;
  EXPECT_EQ(metrics, 1u) << "the same metrics were posted again";
  // Laid out once: no part of the card changes its height after its first layout (a card that
  // scrolls once it is measured must not wrap its titles anew).
  std::vector<std::string> layouts;
  for (const auto& [label, m] : seen) {
    if (label == "panel" && message_type(m) == "where") layouts.push_back(m["parts"].dump());
  }
  ASSERT_FALSE(layouts.empty());
  EXPECT_EQ(std::set<std::string>(layouts.begin(), layouts.end()).size(), 1u)
      << "the card's parts went " << [&] {
           std::string all;
           for (const auto& l : layouts) all += l + " ";
           return all;
         }();

  // A later opening shows the card as it was laid out: nothing in it moves once it is shown.
  pages->hide_window("panel");
  pump_for(1s);
  seen.clear();
  ASSERT_TRUE(pages->toggle_panel(std::nullopt, false).ok());
  ASSERT_TRUE(run_until([&] { return pages->is_window_visible("panel"); }));
  pump_for(2s);
  for (const auto& [label, m] : seen) {
    if (label != "panel") continue;
    EXPECT_NE(message_type(m), "where") << "laid out again when shown: " << m.dump();
    EXPECT_FALSE(message_type(m) == "window" && m.value("op", "") == "resize") << m.dump();
  }
}

TEST_F(WebViewShots, SettingsWindow) {
  settings().appearance = Appearance::Dark;
  ASSERT_TRUE(pages->open_or_show_window("settings", "", true).ok());
  ASSERT_TRUE(run_until([&] { return last_seen("state_seen").has_value(); }));
  const ScreenRect client = pages->platform().client_rect(*pages->find_window("settings"));
  EXPECT_EQ(client.width(), 840);
  EXPECT_EQ(client.height(), 660);
  EXPECT_TRUE(shoot_once_drawn("settings.png", client)) << "the window shows a blank page";
}

// The history window filled from a history.jsonl as the program writes it: every record is a
// row, and the picture shows the chart and the timeline.
TEST_F(WebViewShots, HistoryWindowFromTheHistoryFile) {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  struct Close {
    const char* exe;
    int64_t ago_minutes;
    Outcome outcome;
  };
  const Close closes[] = {
      {"xterm", 3 * 24 * 60, PlayedOutcome{"portal", "astral", true}},
      {"gimp", 2 * 24 * 60 + 30, SkippedOutcome{{SkipReasonKind::Rule, "r1"}}},
      {"firefox", 26 * 60, PlayedOutcome{"scan", "sweep", true}},
      {"xterm", 95, PlayedOutcome{"tv", "default", false}},
      {"mousepad", 12, SkippedOutcome{{SkipReasonKind::FullScreen, ""}}},
      {"xterm", 2, PlayedOutcome{"confetti", "paper", true}},
  };
  std::vector<CloseRecord> records;
  for (const Close& c : closes) {
    CloseRecord r;
    r.id = "id-" + std::to_string(records.size());
    r.closed_at = now - c.ago_minutes * 60'000;
    r.exe = c.exe;
    r.app_name = *app_name_from_exe(c.exe);
    r.width = 640 + 40 * static_cast<double>(records.size());
    r.height = 420;
    r.outcome = c.outcome;
    records.push_back(std::move(r));
  }
  std::filesystem::create_directories(dir_.path() / "data");
  test::write_file(dir_.path() / "data" / "history.jsonl", write_history_lines(records));
  settings().app_skip_rules = {{"r1", "gimp", std::nullopt, true, 480.0, 360.0, true}};

  open_window(t_->app, "history", "");
  auto rows_shown = [&] {
    if (auto id = pages->find_window("history")) {
      pages->platform().run_script(*id, R"(window.webkit.messageHandlers.bw.postMessage(
          JSON.stringify({ type: 'fetched', rows: document.querySelectorAll('.hv-row').length })))");
    }
    auto fetched = last_seen("fetched");
    return fetched && (*fetched)["rows"] == records.size();
  };
  EXPECT_TRUE(run_until(rows_shown)) << "the page never listed every record";
  // The window paints its rows a moment after the page lists them.
  const ScreenRect client = pages->platform().client_rect(*pages->find_window("history"));
  EXPECT_TRUE(shoot_once_drawn("history.png", client)) << "the window shows a blank page";
}

}  // namespace
}  // namespace bw
