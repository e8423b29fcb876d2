// Every page window as the program shows it: real WebKitGTK windows made by the program's page host
// at their own sizes, with the desktop's fonts, fed by the program's own state, history and play
// counts, in each of the 16 languages, with the longest effect, style and sound names of that
// language, long application names and large counts. For each view, the probe
// (tests/support/look_probe.js) measures the ink of every text a person sees and names each text
// cut by a box that clips it, cut short with "…", running out of its box or lying over a control;
// some views are then walked through as a person goes (tests/support/*_walk.js: an arrow pressed,
// the focus moved on, a box made narrower) and each walk names what it found wrong.
// Each case prints its problems by kind and language and how long it took.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/l10n.h"
#include "base/local_date.h"
#include "gtk/gtk_main.h"
#include "gtk/webview_host.h"
#include "history/history_recording.h"
#include "history/history_store.h"
#include "persistence_support.h"
#include "render/png.h"
#include "settings/catalog.h"
#include "settings/catalog_lookup.h"
#include "shell/app.h"
#include "shell/guide_host.h"
#include "shell/main_loop.h"
#include "shell/recording.h"
#include "shell/theater_host.h"
#include "support/export_ink.h"
#include "support/page_look.h"
#include "support/program_pages.h"
#include "support/stage_frames.h"
#include "support/ticket_pictures.h"
#include "support/webkit_desktop.h"
#include "theater_stats/theater_state.h"
#include "theater_stats/ticket_encoder.h"
#include "ui/data_url.h"
#include "ui/onboarding.h"
#include "ui/page_table.h"
#include "ui/page_window.h"
#include "ui/preview_stage.h"
#include "ui/shared_buffer.h"

namespace bw {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// One look at a window: what is done first (route parameters posted as the program posts them, a
// click as a user's), the mark that the view is in, and texts the view must show.
struct LookView {
  std::string name;
  std::string query;   // window parameters, as open_window() posts them to an open window
  std::string script;  // run in the page before the look
  std::string ready;   // a selector the probe waits for
  std::vector<std::string> shows;
  std::string root;                // the part of the page the probe looks at; all of it when empty
  std::function<void()> before;    // done after the script, before the look
  std::string covers;              // marks drawn over boxes (a badge) that no text may lie under
  std::vector<std::string> walks;  // walks through the drawn view after the look
  std::string scrolls;             // boxes scrolled through: what lies below their view is judged
};

struct LookWindow {
  std::string label;
  std::vector<LookView> views;
};

// The interface languages, or those BW_LOOK_LANGS names ("de ru"): a developer's look at a few.
std::vector<std::string> languages() {
  std::vector<std::string> out;
  const char* only = std::getenv("BW_LOOK_LANGS");
  std::string wanted = only ? std::string(" ") + only + " " : "";
  for (char& c : wanted) {
    if (c == ',') c = ' ';
  }
  for (const SupportedLanguage& language : SUPPORTED_LANGUAGES) {
    if (!only || wanted.find(std::string(" ") + language.code + " ") != std::string::npos) {
      out.push_back(language.code);
    }
  }
  return out;
}

// Code points, for comparing the lengths of names within one language.
size_t letters(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// A sound's English title as the pages make it from its id ("precision-iris": "Precision Iris").
std::string sound_title(std::string_view id) {
  std::string out;
  bool start = true;
  for (size_t i = 0; i < id.size(); ++i) {
    if (id[i] == '-') {
      out += ' ';
      start = true;
      continue;
    }
    if (start && id.substr(i, 3) == "rgb" && (i + 3 == id.size() || id[i + 3] == '-')) {
      out += "RGB";
      i += 2;
    } else if (start && id.substr(i, 3) == "rpg" && (i + 3 == id.size() || id[i + 3] == '-')) {
      out += "RPG";
      i += 2;
    } else {
      out += start ? char(std::toupper(static_cast<unsigned char>(id[i]))) : id[i];
    }
    start = false;
  }
  return out;
}

// Window titles and program names as long as real ones get.
constexpr const char* APPS[][2] = {
    {"gimp-2.10", "GNU Image Manipulation Program"},
    {"code-insiders", "Visual Studio Code - Insiders"},
    {"libreoffice", "LibreOffice Impress Presentation"},
    {"xterm", "Xterm diagnostics shell"},
    {"thunderbird", "Mozilla Thunderbird Daily"},
};
// A preset named as a user may name it, and a program known only by its long name.
constexpr const char* LONG_PRESET =
    "Evening calm for the long presentation in the big meeting room";
constexpr const char* LONG_PROGRAM = "Org.gnome.Nautilus.PreferencesDialog";
// One longer than a card in the history window is wide.
constexpr const char* LONGER_PROGRAM =
    "Org.gnome.Nautilus.PreferencesDialog.Extensions.Scripts.OpenWith.Application.Chooser."
    "RecentFolders.Window";
constexpr const char* TITLES[] = {
    "Quarterly report – final draft (2).odp — LibreOffice Impress",
    "Inbox — Unified Folders — Mozilla Thunderbird",
    "pages_look_test.cpp — brindlewick — Visual Studio Code",
    "diagnostics@build-machine: ~/projects/brindlewick/build",
};

class PagesLook : public test::WebKitDesktopTest {
 protected:
  void SetUp() override {
    test::WebKitDesktopTest::SetUp();
    if (!t_) return;
    probe_ = test::read_file(std::filesystem::path(BW_TEST_DIR) / "support" / "look_probe.js");
    ASSERT_FALSE(probe_.empty());
    canvas_texts_ =
        test::read_file(std::filesystem::path(BW_TEST_DIR) / "support" / "canvas_texts.js");
    ASSERT_FALSE(canvas_texts_.empty());
    AppSettings& s = *t_->app.settings;
    s.appearance = Appearance::Light;
    s.random_variants = all_variants();
    fill_history();
    fill_play_counts();
  }

  // The programs running now, as the program lists them for the add menus of the page `label`:
  // the one in front known only by its long name.
  void answer_running_apps(const std::string& page) {
    on_message = [this, page](const std::string& label, const json& m) {
      if (label != page || m.value("type", "") != "running_apps") return false;
      const json apps =
          json::array({{{"exe", "org.gnome.nautilus"}, {"name", LONG_PROGRAM}, {"frontmost", true}},
                       {{"exe", "xterm"}, {"name", "Xterm"}}});
      pages(t_->app).post_json_to_window(label,
                                         json{{"type", "running_apps"}, {"apps", apps}}.dump());
      return true;
    };
  }

  // Saved presets, the chosen one under a long name.
  void save_presets() {
    AppSettings& s = *t_->app.settings;
    const std::vector<std::string> variants = all_variants();
    s.random_presets = {
        RandomPreset{"5b0e6f1c-9a43-4d1e-8f6a-2c7d3b9e1a40", LONG_PRESET, variants},
        RandomPreset{"9c2d4e7a-1b38-4f6c-a5d0-7e8f9a0b1c2d", "Loud", {variants[0], variants[1]}},
    };
    s.active_random_preset_id = s.random_presets.front().id;
  }

  static std::vector<std::string> all_variants() {
    std::vector<std::string> out;
    for (const CatalogEffect& e : effect_catalog()) {
      for (const CatalogStyle& st : e.styles) out.push_back(variant_key(e.kind, st.id));
    }
    return out;
  }

  // Many closes today and over the month, from programs with long names.
  void fill_history() {
    HistoryStore& store = loaded_history(app_history(t_->app));
    const int64_t now = app_utc_ms(t_->app);
    const auto effects = effect_catalog();
    for (int i = 0; i < 1240; ++i) {
      const CatalogEffect& e = effects[size_t(i) % effects.size()];
      const CatalogStyle& st = e.styles[size_t(i / 7) % e.styles.size()];
      CloseRecord r;
      r.id = "look-" + std::to_string(i);
      // Most of them today, the rest spread over the month.
      r.closed_at = i < 1100 ? now - int64_t(i) * 20'000 : now - int64_t(i - 1099) * 19 * 3'600'000;
      r.exe = APPS[i % std::size(APPS)][0];
      r.app_name = APPS[i % std::size(APPS)][1];
      r.width = 2406;
      r.height = 1388;
      r.title = TITLES[i % std::size(TITLES)];
      if (i % 9 == 4) {
        r.outcome = SkippedOutcome{SkipReason{SkipReasonKind::MeetingQuiet, {}}};
      } else {
        r.outcome = PlayedOutcome{std::string(e.id), std::string(st.id), true};
      }
      insert_close_record(store, std::move(r), *t_->app.edges.clock);
    }
  }

  // One played close of a program's preferences window, `ago_ms` before now.
  void add_preferences_close(const std::string& id, const std::string& exe, const std::string& name,
                             int64_t ago_ms) {
    CloseRecord r;
    r.id = id;
    r.closed_at = app_utc_ms(t_->app) - ago_ms;
    r.exe = exe;
    r.app_name = name;
    r.width = 900;
    r.height = 600;
    r.title = "Preferences";
    r.outcome = PlayedOutcome{std::string(effect_catalog().front().id),
                              std::string(effect_catalog().front().styles.front().id), true};
    insert_close_record(loaded_history(app_history(t_->app)), std::move(r), *t_->app.edges.clock);
  }

  // Counts of seven digits on the theater's ticket and in its first row (six in the others), the
  // effects whose names are longest in some language played most: the ticket's rows hold them.
  void fill_play_counts() {
    std::vector<std::pair<size_t, std::string>> by_name;  // the longest of its names, the effect
    for (const CatalogEffect& e : effect_catalog()) {
      size_t longest = 0;
      for (const std::string& code : languages()) {
        longest = std::max(longest, letters(translate(code, effect_title_key(e.id))));
      }
      by_name.emplace_back(longest, std::string(e.id));
    }
    std::stable_sort(by_name.begin(), by_name.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::lock_guard<std::mutex> lock(t_->app.theater_stats.mutex);
    TheaterStatsState& st = t_->app.theater_stats.state;
    const auto today = local_time_of(app_utc_ms(t_->app) / 1000);
    ASSERT_TRUE(today.has_value());
    uint64_t total = 0;
    for (int d = 0; d < 400; ++d) {
      TheaterDayStats day;
      for (size_t rank = 0; rank < by_name.size(); ++rank) {
        uint64_t n = 3700 + uint64_t(d % 11) * 1300 + (by_name.size() - rank) * 7;
        if (rank == 0) n *= 4;
        day.by_effect[by_name[rank].second] = n;
        day.total_played += n;
      }
      for (int h = 0; h < 24; ++h) day.by_hour[std::to_string(h)] = day.total_played / 24;
      total += day.total_played;
      st.days[day_key(add_days(today->date, -d))] = std::move(day);
    }
    st.all_time_total = total;
  }

  // The language `code` with its longest names chosen: the effect and style whose names are the
  // longest, and for every variant the sound with the longest name.
  void speak(const std::string& code) {
    AppSettings& s = *t_->app.settings;
    s.language = code;
    size_t longest = 0;
    for (const CatalogEffect& e : effect_catalog()) {
      for (const CatalogStyle& st : e.styles) {
        std::string name = translate(code, e.title);
        if (e.styles.size() > 1) name += " · " + translate(code, st.title);
        if (letters(name) <= longest) continue;
        longest = letters(name);
        s.effect = e.kind;
        s.styles[std::string(e.id)] = std::string(st.id);
        s.variant_speed_steps.clear();
        if (speed_step_) s.variant_speed_steps[variant_key(e.kind, st.id)] = speed_step_;
      }
      for (const CatalogStyle& st : e.styles) {
        std::string_view chosen;
        for (std::string_view sound : st.sounds) {
          if (chosen.empty() || letters(translate(code, sound_title(sound))) >
                                    letters(translate(code, sound_title(chosen)))) {
            chosen = sound;
          }
        }
        if (!chosen.empty()) s.sounds[variant_key(e.kind, st.id)] = std::string(chosen);
      }
    }
  }

  // Of the effects with styles, the one whose style names hold the longest word in the interface
  // language, chosen as the settings choose it; back once the panel shows its drawer, scrolled to
  // it as a person scrolls the list.
  void choose_effect_with_longest_style_word() {
    AppSettings& s = *t_->app.settings;
    size_t longest = 0;
    std::string id;
    for (const CatalogEffect& e : effect_catalog()) {
      if (e.styles.size() < 2) continue;
      for (const CatalogStyle& st : e.styles) {
        const std::string title = translate(s.language, st.title);
        size_t word = 0;
        for (size_t from = 0; from <= title.size();) {
          const size_t to = std::min(title.find(' ', from), title.size());
          word = std::max(word, letters(title.substr(from, to - from)));
          from = to + 1;
        }
        if (word <= longest) continue;
        longest = word;
        s.effect = e.kind;
        id = e.id;
      }
    }
    broadcast_state(t_->app);
    EXPECT_EQ(in_page("panel", "(async () => { const drawer = '.bw-drawer[data-drawer=\"" + id +
                                   "\"]'; while (!document.querySelector(drawer)) await new "
                                   "Promise((r) => setTimeout(r, 20)); "
                                   "document.querySelector(drawer).scrollIntoView({block: "
                                   "'center'}); return true; })()"),
              json(true))
        << id << ": no drawer";
  }

  // The main loop's share for the page windows, with the probe's reports and the pages' frames
  // taken out of the page messages before the program handles them.
  void pump() {
    pump_main_context();
    while (auto event = t_->app.ui_events->try_recv()) {
      json m = json::parse(event->json, nullptr, false);
      if (!m.is_object()) continue;
      const std::string type = m.value("type", "");
      if (type == "look_report") {
        reports_[m.value("token", 0)] = m;
        continue;
      }
      if (type == "window" && m.value("op", "") == "rendered") ++rendered_[event->label];
      if (type == "window" && m.value("op", "") == "resize") {
        ++resizes_[event->label];
        if (const auto h = m.find("height"); h != m.end() && h->is_number()) {
          asked_height_[event->label] = h->get<double>();
        }
      }
      if (on_message && on_message(event->label, m)) continue;
      dispatch_page_message(t_->app, event->label, m);
    }
    run_theater_step(t_->app);
  }

  ::testing::AssertionResult pump_until(const std::function<bool()>& done,
                                        std::chrono::milliseconds limit = test::WAIT_LIMIT) {
    return test::wait_until(done, limit, {5ms, [&] { pump(); }});
  }

  PageWindowId window(const std::string& label) {
    auto id = pages(t_->app).find_window(label);
    return id ? *id : 0;
  }

  // Loads the open window's page again, as a new window of it would: it says it is ready, gets the
  // program's whole state and draws.
  ::testing::AssertionResult reload(const std::string& label) {
    const int before = rendered_[label];
    pages(t_->app).platform().run_script(window(label), "location.reload();");
    return pump_until([&] { return rendered_[label] > before; });
  }

  ::testing::AssertionResult opened(const std::string& label, const std::function<void()>& open) {
    const int before = rendered_[label];
    open();
    return pump_until([&] { return window(label) != 0 && rendered_[label] > before; });
  }

  // The page last drew a frame at its window's present size.
  bool drawn_at_size(const std::string& label) {
    const UiWindow* w = pages(t_->app).record(label);
    if (!w || !w->painted) return false;
    PagePlatform& platform = pages(t_->app).platform();
    const ScreenRect c = platform.client_rect(window(label));
    if (w->painted->first != c.width() || w->painted->second != c.height()) return false;
    // A window the page asked to grow or shrink is still at its old size until the window
    // manager answers: a look then would find its content cut by a window about to change.
    const auto asked = asked_height_.find(label);
    if (asked == asked_height_.end() || w->descriptor->kind == PageKind::TrayPopup) return true;
    const MonitorArea monitor = platform.monitor_for_window(window(label));
    const ScreenRect frame = platform.frame_rect(window(label));
    const int room = monitor.work.height() - (frame.height() - c.height());
    return c.height() == std::clamp(dip_to_px(asked->second, monitor.scale), 1, std::max(room, 1));
  }

  // The probe's report on the page of `label` as it is drawn now; none when it never came. A page
  // that fits its window to its content asks for a new size while it settles: the report counts
  // once no such request came while it was taken and the page has drawn at the window's size.
  std::optional<json> probe(const std::string& label, const json& options) {
    PagePlatform& platform = pages(t_->app).platform();
    std::optional<json> report;
    for (int attempt = 0; attempt < 3; ++attempt) {
      (void)pump_until([&] { return drawn_at_size(label); }, 10s);
      const int resizes = resizes_[label];
      const int token = ++next_token_;
      platform.run_script(
          window(label), "(" + probe_ + ")(" + std::to_string(token) + "," + options.dump() + ");");
      report = report_of(token);
      if (!report) return std::nullopt;
      if (resizes_[label] == resizes) break;
    }
    return report;
  }

  // The probe's report on one view of `label`; the problems as lines.
  std::vector<std::string> look(const std::string& code, const std::string& label,
                                const LookView& view) {
    PagePlatform& platform = pages(t_->app).platform();
    if (!view.query.empty()) pages(t_->app).post_window_params(label, view.query);
    if (!view.script.empty()) platform.run_script(window(label), view.script);
    if (view.before) view.before();
    const std::string where = code + " " + label + "/" + view.name;
    json options = {{"ready", view.ready}, {"shows", view.shows}};
    if (!view.root.empty()) options["root"] = view.root;
    if (!view.covers.empty()) options["covers"] = view.covers;
    if (!view.scrolls.empty()) options["scrolls"] = view.scrolls;
    const std::optional<json> looked = probe(label, options);
    if (!looked) return {where + ": no report"};
    const json& report = *looked;
    if (report.contains("error"))
      return {where + ": the probe failed: " + report["error"].get<std::string>()};
    std::vector<std::string> out;
    if (report.value("lang", "") != code)
      out.push_back(where + ": the page speaks " + report.value("lang", "?"));
    // One line for a problem that repeats (a name cut in every row of a list), with its count.
    std::map<std::string, int> seen;
    std::vector<std::string> order;
    for (const json& p : report["problems"]) {
      const std::string kind = p.value("kind", "");
      const std::string line =
          kind + " \"" + p.value("text", "") + "\" (" + p.value("where", "") + ")";
      if (seen[line]++ == 0) {
        order.push_back(line);
        ++counts_[kind][code];
        details_[line] = p.value("detail", "");
      }
    }
    for (const std::string& line : order) {
      out.push_back(where + ": " + line + " " + details_[line] +
                    (seen[line] > 1 ? " (" + std::to_string(seen[line]) + " times)" : ""));
    }
    keep_shot(code + "-" + label + "-" + view.name, label);
    looked_ms_ += report.value("ms", 0);
    ++looks_;
    for (const std::string& name : view.walks) {
      for (std::string& p : walk(label, name)) out.push_back(where + ": " + p);
    }
    return out;
  }

  // A walk through the view as it is drawn now (tests/support/<name>.js, with the helpers of
  // walk_lib.js): it acts as a person does and posts what it found wrong; `walked_` keeps the rest
  // of each report by walk.
  std::vector<std::string> walk(const std::string& label, const std::string& name) {
    for (const std::string& file : {std::string("walk_lib"), name}) {
      if (walks_[file].empty()) {
        walks_[file] =
            test::read_file(std::filesystem::path(BW_TEST_DIR) / "support" / (file + ".js"));
      }
      if (walks_[file].empty()) return {"no " + file + ".js"};
    }
    const int token = ++next_token_;
    const auto started = std::chrono::steady_clock::now();
    pages(t_->app).platform().run_script(
        window(label),
        "(" + walks_[name] + ")(" + std::to_string(token) + ",(" + walks_["walk_lib"] + ")());");
    std::optional<json> answer = report_of(token);
    if (!answer) return {name + ": no report"};
    walked_ms_[name] += std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
    json report = std::move(*answer);
    if (report.contains("error")) return {name + " failed: " + report["error"].get<std::string>()};
    std::vector<std::string> out;
    for (const json& p : report["problems"]) out.push_back(name + ": " + p.get<std::string>());
    walked_[name].push_back(std::move(report));
    return out;
  }

  // What the expression `js` comes to in the page of `label`, awaited, as JSON; an object with
  // "error" when it threw or never answered.
  json in_page(const std::string& label, const std::string& js) {
    const int token = ++next_token_;
    pages(t_->app).platform().run_script(window(label), test::posting_script(token, js));
    std::optional<json> report = report_of(token);
    if (!report) return {{"error", "no answer"}};
    return report->contains("error") ? json{{"error", (*report)["error"]}} : (*report)["value"];
  }

  // The report a script posted under `token`, once it came; none if it never did.
  std::optional<json> report_of(int token) {
    if (!pump_until([&] { return reports_.contains(token); })) return std::nullopt;
    json report = std::move(reports_[token]);
    reports_.erase(token);
    return report;
  }

  // Until `condition` (an expression) holds in the page of `label`, re-read every few frames.
  bool until_in_page(const std::string& label, const std::string& condition) {
    return in_page(label,
                   "(async () => { const end = performance.now() + 20000; while (!(" + condition +
                       ")) { if (performance.now() > end) return false; await new Promise((r) => "
                       "setTimeout(r, 20)); } return true; })()") == json(true);
  }

  // The pointer moved over the element `selector` of the page of `label`, `dx` and `dy` px from
  // its centre, as a hand moves it on the screen, and read there by the page (its last pointer
  // event came from that point, or it shows nothing there): that point in the page, or null when
  // the page shows no such element. A busy engine folds motions it has not yet read into the
  // last, so a hand that moves on before the page saw it arrive never left where it was, for the
  // page.
  json point_at(const std::string& label, const std::string& selector, int dx = 0, int dy = 0) {
    json at = in_page(
        label, std::string("(() => { ") + WATCH_POINTER + " const r = document.querySelector('" +
                   selector + "')?.getBoundingClientRect(); return r ? [(r.left + r.right) / 2 + " +
                   std::to_string(dx) + ", (r.top + r.bottom) / 2 + " + std::to_string(dy) +
                   ", devicePixelRatio] : null; })()");
    if (!at.is_array()) return json();
    const ScreenRect c = pages(t_->app).platform().client_rect(window(label));
    const double scale = at[2].get<double>();
    const int x = int(at[0].get<double>() * scale), y = int(at[1].get<double>() * scale);
    xdotool("mousemove " + std::to_string(c.left + x) + " " + std::to_string(c.top + y));
    if (!page_read_pointer(label, x / scale, y / scale, true))
      ADD_FAILURE() << "the page never read the pointer over " << selector;
    return json::array({at[0], at[1]});
  }
  // Notes in the page where its last pointer event came from (window.bwPointerSeen), once.
  static constexpr const char* WATCH_POINTER =
      "if (!window.bwPointerSeen) { window.bwPointerSeen = [NaN, NaN]; "
      "addEventListener('pointermove', (e) => { window.bwPointerSeen = [e.clientX, e.clientY]; "
      "}, true); }";
  // The page's pointer watched from now on; its device pixel ratio.
  double watch_pointer(const std::string& label) {
    const json scale =
        in_page(label, std::string("(() => { ") + WATCH_POINTER + " return devicePixelRatio; })()");
    return scale.is_number() ? scale.get<double>() : 1.0;
  }
  // Once the page's last pointer event came from (x, y) of the page, or (`or_nothing_there`) the
  // page shows nothing at that point.
  bool page_read_pointer(const std::string& label, double x, double y, bool or_nothing_there) {
    const json went = json::array({x, y});
    return until_in_page(
        label, "(() => { const [x, y] = " + went.dump() +
                   "; const [sx, sy] = window.bwPointerSeen; return "
                   "(Math.abs(sx - x) <= 1 && Math.abs(sy - y) <= 1)" +
                   std::string(or_nothing_there ? " || !document.elementFromPoint(x, y)" : "") +
                   "; })()");
  }
  std::string xdotool(const std::string& args) { return test::xdotool(*display_, args); }

  // The header's walk (tests/support/header_room_walk.js) saw the subtitle of `window` on two
  // lines in `code`, when that language was looked at: the title's room was judged beside a
  // subtitle that grows the header.
  void expect_two_line_subtitle(const std::string& window, const std::string& code) {
    const std::vector<std::string> looked = languages();
    if (std::find(looked.begin(), looked.end(), code) == looked.end()) return;
    const std::vector<json>& seen = walked_["header_room_walk"];
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                            [&](const json& r) {
                              return r.value("window", "") == window &&
                                     r.value("lang", "") == code && r.value("lines", 0) > 1;
                            }))
        << "the " << window << " window's subtitle in " << code << " stands on one line";
  }

  // Opens the windows in every language (the first time with `open`, then by loading each page
  // again, or with `close`, closed and opened anew: the theater's ticket slides out once, when it
  // opens) and looks at each of their views.
  void look_through(const std::string& name, const std::function<void()>& open,
                    const std::vector<LookWindow>& windows,
                    const std::function<void()>& close = {}) {
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::string> problems;
    for (const std::string& code : languages()) {
      speak(code);
      if (close && window(windows.front().label)) {
        close();
        ASSERT_TRUE(pump_until([&] {
          for (const LookWindow& w : windows) {
            if (window(w.label)) return false;
          }
          return true;
        })) << name
            << " never closed";
      }
      if (!window(windows.front().label)) {
        std::map<std::string, int> before = rendered_;
        open();
        ASSERT_TRUE(pump_until([&] {
          for (const LookWindow& w : windows) {
            if (!window(w.label) || rendered_[w.label] == before[w.label]) return false;
          }
          return true;
        })) << name
            << " never rendered";
      } else {
        for (const LookWindow& w : windows) {
          ASSERT_TRUE(reload(w.label)) << w.label << " never rendered again in " << code;
        }
      }
      for (const LookWindow& w : windows) {
        for (const LookView& view : w.views) {
          // The tray panel goes when another window takes the focus, as it does for a user; it is
          // opened again as a user would.
          const auto shown = [&] { return pages(t_->app).is_window_visible(w.label); };
          if (!pump_until(shown, 10s)) {
            open();
            (void)pump_until(shown);
          }
          for (std::string& p : look(code, w.label, view)) problems.push_back(std::move(p));
        }
      }
    }
    report(name, problems, started);
  }

  // With BW_LOOK_SHOTS naming a folder, a picture of each view as the screen shows it.
  void keep_shot(std::string name, const std::string& label) {
    const char* dir = std::getenv("BW_LOOK_SHOTS");
    if (!dir) return;
    // A window waits unseen until its page has drawn; one kept unseen (the preview stage, whose
    // frames are kept as they are drawn) has no picture on the screen.
    const UiWindow* record = pages(t_->app).record(label);
    if (!record || (!record->show_when_rendered && !pages(t_->app).is_window_visible(label)))
      return;
    (void)pump_until([&] { return pages(t_->app).is_window_visible(label); });
    pump_for(300ms);
    const std::optional<BgraPicture> screen = framebuffer();
    if (!screen) return;
    const ScreenRect r = pages(t_->app).platform().client_rect(window(label));
    const int left = std::clamp(r.left, 0, int(screen->width)),
              right = std::clamp(r.right, 0, int(screen->width));
    const int top = std::clamp(r.top, 0, int(screen->height)),
              bottom = std::clamp(r.bottom, 0, int(screen->height));
    if (right <= left || bottom <= top) return;
    std::vector<uint8_t> pixels;
    for (int y = top; y < bottom; ++y) {
      const uint8_t* row = &screen->pixels[(size_t(y) * screen->width + size_t(left)) * 4];
      pixels.insert(pixels.end(), row, row + size_t(right - left) * 4);
    }
    for (char& c : name) {
      if (c == ':' || c == '/') c = '-';
    }
    std::filesystem::create_directories(dir);
    (void)write_png_file(in_its_folder(std::filesystem::path(dir) / (name + ".png")),
                         uint32_t(right - left), uint32_t(bottom - top), pixels,
                         bw::OwnProof::chosen_by_user());
  }

  void report(const std::string& label, const std::vector<std::string>& problems,
              std::chrono::steady_clock::time_point started) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s: %d looks in %.1f s (%.1f s of them in the probe), %zu problems\n",
                label.c_str(), looks_, seconds, looked_ms_ / 1000.0, problems.size());
    for (const auto& [walk, ms] : walked_ms_)
      std::printf("  %s: %.1f s\n", walk.c_str(), ms / 1000.0);
    for (const auto& [kind, by_language] : counts_) {
      std::printf("  %-9s", kind.c_str());
      for (const auto& [code, n] : by_language) std::printf(" %s %d", code.c_str(), n);
      std::printf("\n");
    }
    std::string all;
    for (const std::string& p : problems) all += p + "\n";
    EXPECT_TRUE(problems.empty()) << all;
  }

  // One export frame as the theater page draws it for the program, into a buffer lent the way an
  // export lends it: its pixels, R, G, B, A; none when the page never drew it.
  std::optional<std::vector<uint8_t>> draw_export_frame(const ExportKindSpec& e,
                                                        const std::string& code) {
    const auto keep = on_message;
    std::optional<SharedBuffer> buffer =
        create_shared_buffer(pages(t_->app), size_t(e.width) * e.height * 4);
    if (!buffer) {
      ADD_FAILURE() << code << " " << e.name << ": no buffer";
      return std::nullopt;
    }
    const uint64_t job = ++export_jobs_;
    std::optional<std::string> answer;
    on_message = [&](const std::string& label, const json& m) {
      const std::string type = m.value("type", "");
      if (label != "theater" || m.value("job_id", uint64_t(0)) != job)
        return keep && keep(label, m);
      if (type == "theater_export_frame_ready") answer = "ready";
      if (type == "theater_export_abort") answer = m.value("message", "aborted");
      return true;
    };
    EXPECT_TRUE(post_shared_buffer(pages(t_->app), "theater", *buffer,
                                   json{{"job_id", job},
                                        {"kind", e.name},
                                        {"width", e.width},
                                        {"height", e.height},
                                        {"frames", e.frames}}
                                       .dump()));
    EXPECT_TRUE(pump_until([&] { return answer.has_value(); }, 30s))
        << code << ": the " << e.name << " frame was never drawn";
    EXPECT_EQ(answer.value_or(""), "ready") << code << " " << e.name;
    std::optional<std::vector<uint8_t>> pixels;
    if (answer == "ready") pixels.emplace(buffer->bytes().begin(), buffer->bytes().end());
    pages(t_->app).post_json_to_window(
        "theater", json{{"type", "theater_export_end"}, {"job_id", job}}.dump());
    buffer->close();
    on_message = keep;
    return pixels;
  }

  // The frame through the program's own encoder of its kind, as the one frame of a file of that
  // kind, and the file decoded as a viewer shows it (B, G, R, A).
  std::optional<BgraPicture> exported(const ExportKindSpec& e, std::vector<uint8_t> rgba,
                                      const std::filesystem::path& file) {
    auto events = std::make_shared<UiEventChannel>();
    auto [sender, receiver] = make_export_frame_channel();
    const Result<void> started =
        start_ticket_encoder({events, std::move(receiver), file, 1, e.width, e.height, e.kind});
    if (!started) {
      ADD_FAILURE() << e.name << ": the encoder did not start: " << started.error();
      return std::nullopt;
    }
    sender.send({std::move(rgba), 0, true});
    for (;;) {
      const auto event = events->recv_for(60s);
      if (!event) {
        ADD_FAILURE() << e.name << ": the encoder never reported";
        return std::nullopt;
      }
      const json m = json::parse(event->json, nullptr, false);
      if (m.value("type", "") != "theater_export_enc_done") continue;
      if (!m.value("ok", false)) {
        ADD_FAILURE() << e.name << ": " << m.dump();
        return std::nullopt;
      }
      break;
    }
    if (e.kind == ExportKind::Gif) return test::first_gif_picture(file);
    if (e.kind == ExportKind::Mp4) {
      int count = 0;
      std::vector<BgraPicture> stills = test::mp4_pictures(file, {0}, &count);
      if (stills.empty()) return std::nullopt;
      return std::move(stills.front());
    }
    Result<DecodedImage> png = read_png_file(file);
    if (!png) return std::nullopt;
    return BgraPicture{std::move(png->pixels), png->width, png->height};
  }

  // The texts the page of `label` drew on a canvas of w × h since canvas_texts.js began noting.
  json noted_canvas_texts(const std::string& label, uint32_t w, uint32_t h) {
    json texts = in_page(label,
                         "(window.__bwCanvasTexts ?? []).filter((d) => d.box && d.canvas && "
                         "d.canvas.w === " +
                             std::to_string(w) + " && d.canvas.h === " + std::to_string(h) + ")");
    return texts.is_array() ? texts : json::array();
  }

  // The ticket's exports: each kind's first frame as the theater page draws it for the program,
  // through the program's own encoder into a file, decoded as a viewer shows it and read there
  // (tests/support/export_ink.h): the ink of every text the canvas drew lies inside the box the
  // scene fitted it to, each count's ink whole, as wide as the page drew it, and no ink anywhere
  // else. The page notes every text its canvas draws (tests/support/canvas_texts.js) for the
  // look that follows too; with BW_LOOK_SHOTS each decoded picture is kept.
  void draw_exports(const std::string& code) {
    const auto started = std::chrono::steady_clock::now();
    PagePlatform& platform = pages(t_->app).platform();
    platform.run_script(window("theater"), "(" + canvas_texts_ + ")();");
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bw-look-exports-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const ExportKind kind : {ExportKind::Png, ExportKind::Gif, ExportKind::Mp4}) {
      const ExportKindSpec& e = export_kind_spec(kind);
      const std::string where = code + " " + std::string(e.name);
      std::optional<std::vector<uint8_t>> drawn = draw_export_frame(e, code);
      const json texts = noted_canvas_texts("theater", e.width, e.height);
      platform.run_script(window("theater"), "window.__bwCanvasTextsHidden = true;");
      const std::optional<std::vector<uint8_t>> bare = draw_export_frame(e, code);
      platform.run_script(window("theater"), "window.__bwCanvasTextsHidden = false;");
      if (!drawn || !bare) continue;
      EXPECT_FALSE(texts.empty()) << where << ": no text noted on the export's canvas";
      const std::filesystem::path file = dir / (code + "." + std::string(e.extension));
      const std::optional<BgraPicture> decoded = exported(e, *drawn, file);
      if (!decoded) {
        ADD_FAILURE() << where << ": the exported file does not decode";
        continue;
      }
      for (const std::string& p : test::export_ink_problems(*decoded, *drawn, *bare, texts)) {
        export_problems_.push_back(where + ": " + p);
      }
      ++exports_read_;
      if (const char* shots = std::getenv("BW_LOOK_SHOTS")) {
        std::filesystem::create_directories(shots);
        (void)write_png_file(in_its_folder(std::filesystem::path(shots) /
                                           (code + "-export-" + std::string(e.name) + ".png")),
                             decoded->width, decoded->height, decoded->pixels,
                             bw::OwnProof::chosen_by_user());
      }
    }
    std::filesystem::remove_all(dir);
    exports_seconds_ +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }

  std::vector<std::string> export_problems_;
  int exports_read_ = 0;
  double exports_seconds_ = 0;
  std::function<bool(const std::string& label, const json& message)> on_message;
  std::map<std::string, std::string> walks_;
  std::map<std::string, std::vector<json>> walked_;
  std::map<std::string, int64_t> walked_ms_;
  uint8_t speed_step_ = 0;  // the chosen variant's speed step, which its subtitle then names
  std::string probe_;
  std::string canvas_texts_;
  uint64_t export_jobs_ = 1'000'000;
  std::map<int, json> reports_;
  std::map<std::string, int> rendered_;
  std::map<std::string, int> resizes_;
  std::map<std::string, double> asked_height_;  // the height each page last asked for, in dip
  std::map<std::string, std::map<std::string, int>> counts_;
  std::map<std::string, std::string> details_;
  int next_token_ = 0;
  int looks_ = 0;
  int64_t looked_ms_ = 0;
};

// Known faults laid over a real page, each once: a descender below a one-line box that clips, a
// text cut short with "…", a clamp that leaves words out, a text under a button, a word running
// out of its box, a button and an icon wrapped onto lines of their own; beside them the same text
// with room and a plain one, which it leaves alone. The ink it measures for the text with room ends
// where the screen's dark pixels end, below the line box that cut the first copy.
TEST_F(PagesLook, TheProbeNamesEachFaultAndItsInkIsWhereThePixelsAre) {
  speak("en");
  ASSERT_TRUE(opened("feedback", [&] { open_window(t_->app, PAGE_FEEDBACK, ""); }));
  pages(t_->app).platform().run_script(window("feedback"), R"((() => {
    const f = document.createElement('div');
    f.id = 'look-fixture';
    f.style.cssText = 'position: fixed; left: 0; top: 0; width: 330px; padding: 8px; z-index: 9999;'
      + 'background: #fff; color: #000; font: 20px/20px sans-serif;';
    f.innerHTML = `
      <div style="height: 20px; overflow: hidden">Wiedergabe cut</div>
      <div data-ink style="height: 40px">Wiedergabe whole</div>
      <div style="width: 90px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis">An ellipsis here</div>
      <div style="width: 120px; display: -webkit-box; -webkit-line-clamp: 2; -webkit-box-orient: vertical;
        overflow: hidden">one two three four five six seven</div>
      <div style="position: relative; height: 26px"><span>Under a button</span>
        <button style="position: absolute; left: 40px; top: 0; font: inherit; background: #ccc">Go</button></div>
      <div style="width: 60px; height: 26px"><span style="white-space: nowrap">Overflowingwords</span></div>
      <div lang="ja" style="width: 160px">ここを閉じてください</div>
      <div lang="ja" style="width: 160px; word-break: keep-all">ウィンドウを<wbr>閉じてください</div>
      <div lang="ja" style="display: inline-flex; gap: 6px"><span style="white-space: nowrap">アプリに</span><wbr>割り当て</div>
      <div class="rows" style="font: 10px/10px sans-serif">
        <div><span style="width: 40px">A title</span><button>Play</button><button>Edit</button><button>Delete</button></div>
        <div><span style="width: 40px">Another</span>
          <span style="display: flex; gap: 6px"><button>Play</button><button>Edit</button><button>Remove</button></span></div>
        <div><svg width="12" height="12" aria-label="An icon"><rect width="12" height="12"/></svg>
          <span style="width: 140px">Apart from its icon</span></div>
        <div><button style="width: 60px">One</button><button style="width: 60px">Two</button>
          <button style="width: 60px">Three</button></div></div>
      <div style="position: absolute; right: 8px; top: 70px; width: 150px; height: 14px; overflow-y: auto;
        font: 10px/10px sans-serif"><span style="display: flex; flex-wrap: wrap; row-gap: 8px">
        <span class="name" style="width: 140px">Its badge scrolled away</span>
        <span class="badge"><svg width="12" height="12"><rect width="12" height="12"/></svg>7</span></span></div>
      <div style="height: 30px">Plainly readable</div>`;
    document.body.append(f);
    const rows = document.createElement('style');
    rows.textContent = '#look-fixture .rows > div { display: inline-flex; flex-wrap: wrap; gap: 2px 6px; width: 150px;'
      + ' vertical-align: top; margin: 0 6px 2px 0; }'
      + ' #look-fixture .rows button { width: 46px; padding: 0; border: 1px solid; font: inherit; }';
    document.head.append(rows);
  })();)");
  const std::optional<json> report = probe(
      "feedback", {{"root", "#look-fixture"}, {"ready", "#look-fixture"}, {"inks", "[data-ink]"}});
  ASSERT_TRUE(report.has_value()) << "no report";
  ASSERT_FALSE(report->contains("error")) << report->dump();
  std::set<std::pair<std::string, std::string>> found;
  for (const json& p : (*report)["problems"])
    found.emplace(p.value("kind", ""), p.value("text", ""));
  const std::set<std::pair<std::string, std::string>> expected = {
      {"cut", "Wiedergabe cut"},
      {"ellipsis", "An ellipsis here"},
      {"ellipsis", "one two three four five six seven"},
      {"overlap", "Under a button"},
      {"overflow", "Overflowingwords"},
      // "閉じてくだ" over "さい": the phrase fits a line of its own; broken between phrases, fine.
      {"broken", "ここを閉じてください"},
      // A flex item a piece, the gap between them.
      {"gap", "アプリに割り当て"},
      // A control on a line of its own, apart from those it stands with; an icon apart from its
      // words. The controls that wrap together, a list of like chips, and a badge wrapped out of
      // sight below the end of its list are left alone.
      {"alone", "Delete"},
      {"alone", "An icon"},
  };
  EXPECT_EQ(found, expected) << report->dump(1);

  // The word with descenders, drawn whole: the lowest dark pixel under it.
  ASSERT_TRUE(pump_until([&] { return pages(t_->app).is_window_visible("feedback"); }));
  // The word of the line that reaches lowest: "Wiedergabe", not "whole".
  json word;
  for (const json& ink : (*report)["inks"]) {
    if (!word.is_object() || ink["bottom"].get<double>() > word["bottom"].get<double>()) word = ink;
  }
  ASSERT_TRUE(word.is_object()) << report->dump(1);
  const ScreenRect client = pages(t_->app).platform().client_rect(window("feedback"));
  const int left = client.left + int(word["left"].get<double>());
  const int right = client.left + int(word["right"].get<double>());
  const int line_top = client.top + int(std::lround(word["line_top"].get<double>()));
  int lowest = -1;
  // The compositor shows the page a moment after it drew: the look waits for the word's ink.
  EXPECT_TRUE(pump_until([&] {
    const std::optional<BgraPicture> screen = framebuffer();
    if (!screen) return false;
    lowest = -1;
    for (int y = line_top; y < std::min(line_top + 40, int(screen->height)); ++y) {
      for (int x = std::max(left, 0); x < std::min(right, int(screen->width)); ++x) {
        const uint32_t c = test::colour_at(*screen, x, y);
        if ((c & 0xFF) + (c >> 8 & 0xFF) + (c >> 16 & 0xFF) < 3 * 110) lowest = y;
      }
    }
    return lowest >= 0;
  }));
  const double ink_bottom = client.top + word["bottom"].get<double>();
  EXPECT_NEAR(lowest + 1, ink_bottom, 1.5)
      << "the ink measured ends at " << ink_bottom << ", the dark pixels at " << lowest + 1;
  // Below the 20 px line box that holds the first copy: that copy is really cut.
  EXPECT_GT(lowest + 1, line_top + 20);
}

// The fit rule's cases (tests/fixtures/text_fit/cases.json), the same the pages' module is held to
// in Node, drawn by the pages' own FitText in WebKitGTK in each case's language at each of its
// widths, with the engine's fonts and its own word breaking; then the history window's program
// list as drawn in Japanese and German, with the long dotted name of a case among its neighbours.
// Each text is judged by tests/support/fit_judge.js.
TEST_F(PagesLook, TheFitRuleCasesAsThePagesDrawThem) {
  const std::filesystem::path dir(BW_TEST_DIR);
  const json table = json::parse(test::read_file(dir / "fixtures" / "text_fit" / "cases.json"));
  const std::string judge = test::read_file(dir / "support" / "fit_judge.js");
  const std::string runner = test::read_file(dir / "support" / "fit_cases.js");
  ASSERT_FALSE(judge.empty() || runner.empty());
  // One judged look at the page of `label`: the problems, after checking that `expected` texts
  // were judged.
  const auto judged = [&](const std::string& label, const std::string& where, const json& options,
                          size_t expected) {
    const int token = ++next_token_;
    pages(t_->app).platform().run_script(
        window(label), "(" + runner + ")(" + std::to_string(token) + "," + table.dump() + ",(" +
                           judge + ")," + options.dump() + ");");
    const std::optional<json> answer = report_of(token);
    ASSERT_TRUE(answer) << where << ": no report";
    const json& report = *answer;
    ASSERT_FALSE(report.contains("error")) << where << ": " << report.dump();
    EXPECT_EQ(report.value("judged", size_t(0)), expected) << where << ": " << report.dump();
    for (const json& p : report["problems"]) ADD_FAILURE() << where << ": " << p.get<std::string>();
  };

  std::map<std::string, size_t> by_language;
  std::string long_name;
  for (const json& c : table["cases"]) {
    by_language[c["lang"].get<std::string>()] += c["widths"].size();
    if (c.contains("breaks_after") && c["breaks_after"] == ".") long_name = c["name"];
  }
  for (const auto& [code, count] : by_language) {
    speak(code);
    if (!window("feedback")) {
      ASSERT_TRUE(opened("feedback", [&] { open_window(t_->app, PAGE_FEEDBACK, ""); }));
    } else {
      ASSERT_TRUE(reload("feedback")) << code;
    }
    judged("feedback", code + " boxes", json::object(), count);
  }

  // The program whose long name the list shows.
  ASSERT_FALSE(long_name.empty());
  std::string name;
  for (const json& c : table["cases"]) {
    if (c["name"] == long_name) name = c["text"];
  }
  add_preferences_close("look-long-name", "nautilus", name, 60'000);
  for (const std::string code : {"ja", "de"}) {
    speak(code);
    if (!window("history")) {
      ASSERT_TRUE(opened("history", [&] { open_window(t_->app, PAGE_HISTORY, ""); }));
    } else {
      ASSERT_TRUE(reload("history")) << code;
    }
    judged("history", code + " history", {{"history", long_name}}, 1);
  }
}

// A route of the settings window, opened as the program opens it on an open window.
LookView route(const std::string& route, const std::string& name = "", const std::string& more = "",
               std::vector<std::string> shows = {}) {
  return {name.empty() ? route : name, "route=" + route + more, "",
          "[data-route-page=\"" + route + "\"][data-active=\"true\"]", std::move(shows)};
}

// The dashboard's own pages: the overview (with the sidebar, whose shuffle pill names its type),
// random mode, the history and the four packs. Walked through as a person goes
// (tests/support/*_walk.js): the sidebar's titles centred on their icons at its width and
// narrower; the history's row of program chips, which shows an arrow and a fade on each side that
// holds more, brings the last chip whole into view by its end arrow, and each chip given the focus
// in turn whole into view clear of the arrows; random mode's header, whose title keeps its room at
// the top above a subtitle of two lines (Kazakh's) as above one
// (tests/support/header_room_walk.js).
TEST_F(PagesLook, SettingsEffectPages) {
  LookView overview = route("overview", "", "", {".bw-shuffle-type"});
  overview.walks = {"sidebar_walk"};
  LookView history = route("history");
  history.walks = {"chip_row_walk"};
  LookView random = route("random");
  random.walks = {"header_room_walk"};
  std::vector<LookView> views = {overview, random, history};
  for (const char* pack : {"included", "launch", "cyber", "mirage"}) {
    views.push_back(route(std::string("pack:") + pack));
  }
  look_through("settings", [&] { open_window(t_->app, PAGE_SETTINGS, ""); }, {{"settings", views}});
  // The walk saw a row wider than its room: its arrows and the focus were tried.
  const std::vector<json>& rows = walked_["chip_row_walk"];
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const json& r) {
    return r.value("overflows", false);
  })) << "no language's chips overflow the row";
  expect_two_line_subtitle("settings", "kk");
  // Japanese titles as the walk saw them drawn: "Random Shuffle", one phrase, keeps its line, and
  // the long pack's name, where the sidebar is narrow enough to take it over two lines, breaks
  // between its two phrases.
  const std::vector<std::string> looked = languages();
  if (std::find(looked.begin(), looked.end(), "ja") != looked.end()) {
    const std::string shuffle = "ランダムシャッフル";
    const json pack = json::array({"サイバー＆", "キネティックパック"});
    bool whole = false, broken = false;
    for (const json& r : walked_["sidebar_walk"]) {
      if (r.value("lang", "") != "ja") continue;
      const json drawn = r.value("drawn", json::object());
      whole = drawn.value("own", json::object()).value(shuffle, json()) == json::array({shuffle});
      for (const auto& [width, titles] : drawn.items())
        broken = broken || titles.value(pack[0].get<std::string>() + pack[1].get<std::string>(),
                                        json()) == pack;
    }
    EXPECT_TRUE(whole) << shuffle << " does not keep its one line";
    EXPECT_TRUE(broken) << pack.dump() << " is never drawn on two lines between its phrases";
  }

  // Read once, where no reading depends on the language: the language list under its control,
  // right to left in Arabic and left to right in English
  // (tests/support/language_menu_walk.js); then, in English, the history's day header held at the
  // top of its scrolled list (tests/support/day_header_walk.js), the chosen effect's pack row in
  // the accent, the pack grids' columns at two canvas widths, and the splitter dragged to the
  // rail.
  const auto started = std::chrono::steady_clock::now();
  const auto took = [&] {
    std::printf("the dashboard's readings: %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  };
  const std::string settings(PAGE_SETTINGS);
  AppSettings& s = *t_->app.settings;
  for (const std::string code : {"ar", "en"}) {
    speak(code);
    broadcast_state(t_->app);
    pages(t_->app).post_window_params(settings, "route=general");
    ASSERT_TRUE(until_in_page(settings, "document.documentElement.lang === '" + code +
                                            "' && document.querySelector('[data-route-page="
                                            "\"general\"][data-active=\"true\"]')"))
        << code;
    for (const std::string& p : walk(settings, "language_menu_walk"))
      ADD_FAILURE() << code << ": " << p;
  }
  const std::vector<json>& menus = walked_["language_menu_walk"];
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_TRUE(menus[0].value("rtl", false) && !menus[1].value("rtl", true))
      << menus[0].dump() << " " << menus[1].dump();

  pages(t_->app).post_window_params(settings, "route=history");
  ASSERT_TRUE(until_in_page(settings,
                            "document.querySelector('[data-route-page=\"history\"][data-active="
                            "\"true\"] .hv-day-title')"));
  for (const std::string& p : walk(settings, "day_header_walk")) ADD_FAILURE() << p;
  EXPECT_EQ(walked_["day_header_walk"].size(), 1u);

  s.effect = EffectKind::Portal;
  s.random_enabled = false;
  broadcast_state(t_->app);
  ASSERT_TRUE(until_in_page(
      settings,
      "document.querySelector('.bw-side-row-chosen')?.dataset.routeRow === 'pack:launch'"));
  const auto colour = [&](const std::string& pack) {
    return in_page(settings, "getComputedStyle(document.querySelector('[data-route-row=\"pack:" +
                                 pack + "\"] .bw-side-row-main')).color");
  };
  EXPECT_NE(colour("launch"), colour("cyber")) << "the chosen effect's pack row is not in accent";

  // Canvas = window − sidebar (214) − 40: 700 at 954, 740 at 994.
  PagePlatform& platform = pages(t_->app).platform();
  const double scale = platform.monitor_for_window(window(settings)).scale;
  const auto sized = [&](int width) {
    const ScreenRect c = platform.client_rect(window(settings));
    platform.set_client_rect(window(settings),
                             {c.left, c.top, c.left + dip_to_px(width, scale), c.bottom});
    return until_in_page(settings, "innerWidth === " + std::to_string(width));
  };
  // The columns of `grid` on the active page once they are `expected`, or as they stand then.
  const auto columns = [&](const std::string& grid, const std::string& expected) {
    const std::string read =
        "document.querySelector('[data-active=\"true\"] " + grid + "')?.dataset.columns";
    (void)until_in_page(settings, read + " === '" + expected + "'");
    return in_page(settings, read + " ?? null");
  };
  const auto shown = [&](const std::string& pack) {
    pages(t_->app).post_window_params(settings, "route=pack:" + pack);
    return until_in_page(settings, "document.querySelector('[data-route-page=\"pack:" + pack +
                                       "\"][data-active=\"true\"] .bw-pack-grid')");
  };
  ASSERT_TRUE(sized(954));
  ASSERT_TRUE(shown("launch"));
  EXPECT_EQ(columns(".bw-style-grid", "2"), json("2")) << "the style cards at 954";
  struct Grid {
    int width;
    std::string pack, columns;
  };
  for (const Grid& g : {Grid{954, "launch", "3"}, Grid{954, "cyber", "2"}, Grid{994, "cyber", "4"},
                        Grid{994, "mirage", "4"}, Grid{954, "mirage", "2"}}) {
    ASSERT_TRUE(sized(g.width)) << g.width;
    ASSERT_TRUE(shown(g.pack)) << g.pack;
    EXPECT_EQ(columns(".bw-pack-grid", g.columns), g.columns) << g.pack << " at " << g.width;
  }

  // Dragged left by a hand on the screen, 80 px in steps of 8, the splitter snaps the sidebar to
  // the rail as it passes the rail's edge, and its width is told once, on release.
  if (!test::on_path("xdotool")) {
    std::printf("the splitter's drag needs xdotool: not tried\n");
    took();
    return;
  }
  std::vector<json> told;
  on_message = [&](const std::string& label, const json& m) {
    if (label == settings && m.value("type", "") == "set_sidebar_width") told.push_back(m);
    return false;
  };
  ASSERT_FALSE(point_at(settings, "[data-splitter]").is_null());
  xdotool("mousedown 1");
  for (int x = 0; x < 80; x += 8) xdotool("mousemove_relative -- -8 0");
  EXPECT_TRUE(until_in_page(settings,
                            "document.querySelector('[data-sidebar]').dataset.sidebar === 'rail'"))
      << "the sidebar is not a rail while the splitter is held past its edge";
  EXPECT_EQ(json(told), json::array()) << "told before the release";
  xdotool("mouseup 1");
  EXPECT_TRUE(pump_until([&] { return !told.empty(); })) << "the width was never told";
  // Another report would follow at once.
  (void)in_page(settings, "new Promise((r) => requestAnimationFrame(() => setTimeout(r, 100)))");
  EXPECT_EQ(json(told),
            json::array({{{"type", "set_sidebar_width"}, {"width", 76}, {"editing", false}}}));
  on_message = nullptr;
  took();
}

// A click in the page, as a user's, on an element that may not be drawn yet.
std::string click_when_shown(const std::string& selector) {
  return "(function press(n) { const b = document.querySelector('" + selector +
         "'); if (b) b.click(); else if (n > 0) setTimeout(() => press(n - 1), 50); })(200);";
}

// The preference pages, each of their tabs and drawers; last, the menus of running programs that
// the quiet tab's add buttons open, for the excluded programs and for the meeting apps, with a
// program known only by its long name among them. Each menu is looked at alone, the one before
// closed as a person closes it, with Escape.
TEST_F(PagesLook, SettingsPreferencePages) {
  t_->app.settings->excluded_apps = {"obs"};
  answer_running_apps(std::string(PAGE_SETTINGS));
  // The menu a button of the section opens.
  const auto menu_of = [](const std::string& name, const std::string& section,
                          const std::string& button, const std::string& first) {
    LookView view = route("rules", name, "&subtab=quiet", {section + " .bw-menu-title"});
    view.script = first + click_when_shown(section + " " + button);
    view.ready = section + " [data-menu][data-menu-side] .bw-menu-title";
    view.root = section + " [data-menu]";
    return view;
  };
  const LookView excluded = menu_of("running apps", ".bw-gen-excluded", ".bw-gen-split-add", "");
  const LookView meeting =
      menu_of("meeting apps", ".bw-gen-meeting", ".bw-gen-add",
              "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}));");
  // The language list, open under its control as a click opens it.
  LookView languages = route("general", "language menu", "", {".bw-menu-title"});
  languages.script = click_when_shown("[data-item=\"general.language\"]");
  languages.ready = "[data-menu][data-menu-side] .bw-menu-title";
  languages.root = "[data-menu]";
  look_through("settings", [&] { open_window(t_->app, PAGE_SETTINGS, "route=general"); },
               {{"settings",
                 {route("general"), languages, route("rules", "rules-quiet", "&subtab=quiet"),
                  route("rules", "rules-skip", "&subtab=skipRules"),
                  route("rules", "rules-apps", "&subtab=appEffects"), route("sync"), route("about"),
                  route("about", "about-notes", "&expand=changelog"),
                  route("about", "about-privacy", "&expand=privacy"),
                  route("about", "about-feedback", "&expand=feedback"), excluded, meeting}}});
}

// A click in the page, as a user's.
std::string click(const std::string& selector) {
  return "document.querySelector('" + selector + "')?.click();";
}

// The tray panel with the chosen effect sped up, its multiplier in the tile's subtitle, beside the
// tile's check mark, every tile judged as the panel's list is scrolled to it (each effect's name
// whole in its tile, a word broken only where it would not fit a line of its own, and each
// subtitle's letters whole in their line: the engine here hyphenates, as it does for users); the
// library's fold chip walked at the panel's width and squeezed narrower
// (tests/support/fold_chip_walk.js). Then the style chips in the drawer the panel opens under the
// chosen effect, for the effect whose style names hold the language's longest word: chosen as the
// settings choose it, which shows its drawer as a click on its tile does, without playing a
// preview. The drawer is as wide for every effect, so the chip with the longest word and the chosen
// effect's longest name (the first look) bound the rest. The effects tab in random mode shows the
// quick presets, one under a long name; the general tab, a program with a long name among the
// meeting apps and the excluded ones, and the menu of running programs to exclude, the one in front
// under a long name.
TEST_F(PagesLook, Panel) {
  speed_step_ = 5;
  AppSettings& s = *t_->app.settings;
  save_presets();
  s.excluded_apps = {LONG_PROGRAM};
  s.meeting_quiet_custom_apps = {LONG_PROGRAM};
  // The general tab, its list of excluded programs opened as a click opens it.
  const std::string general =
      click("[data-tab=\"general\"]") +
      "(function open(n) { const b = document.querySelector('.bw-gen-split-main');"
      " if (b) { if (b.getAttribute('aria-expanded') !== 'true') b.click(); }"
      " else if (n > 0) setTimeout(() => open(n - 1), 50); })(200);";
  answer_running_apps(std::string(PAGE_PANEL));
  const std::string chips = ".bw-drawer[data-drawer] .bw-drawer-chips";
  const LookView styles{
      "styles", "", click("[data-tab=\"effects\"]"), chips, {chips + " .bw-chip"}, chips, [this] {
        t_->app.settings->random_enabled = false;
        choose_effect_with_longest_style_word();
      }};
  look_through("panel", [&] { ASSERT_TRUE(pages(t_->app).toggle_panel(std::nullopt, false).ok()); },
               {{"panel",
                 {{"effects",
                   "",
                   "",
                   ".bw-random-preset-pills",
                   {},
                   "",
                   [this] {
                     t_->app.settings->random_enabled = true;
                     broadcast_state(t_->app);
                   },
                   ".bw-tile-check",
                   {"fold_chip_walk"},
                   ".bw-panel-middle-scrolls"},
                  {"general",
                   "",
                   general,
                   ".bw-gen-excluded [data-reveal=\"open\"]",
                   {".bw-gen-app-name", ".bw-gen-app-chip-name"}},
                  styles,
                  {"running apps",
                   "",
                   general + click_when_shown(".bw-gen-split-add"),
                   "[data-menu][data-menu-side] .bw-menu-title",
                   {".bw-menu-title"},
                   "[data-menu]"}}}});
}

// The history window; its list's program names, among them the longest, walked for their sizes
// (tests/support/history_names_walk.js); the cards of app effects bound to programs with long
// names: one longer than a card is wide, one as long as a program's name often is; the cards of
// skip rules for programs with names of several words, one excluded too: its card's head holds a
// badge and two buttons; and a program known only by its long dotted name, with closes and a skip
// rule: its row in the list carries the rules' badge beside its count.
TEST_F(PagesLook, History) {
  constexpr const char* NAUTILUS = "org.gnome.Nautilus";
  for (int i = 0; i < 3; ++i) {
    add_preferences_close("look-nautilus-" + std::to_string(i), NAUTILUS, LONG_PROGRAM,
                          90'000 + int64_t(i) * 3'600'000);
  }
  AppSettings& s = *t_->app.settings;
  s.app_rules = {
      AppEffectRule{"3e7a9c1d-2b4f-4a8e-9d6c-5f1b0e2a7c83", LONGER_PROGRAM, EffectKind::Tv, ""},
      AppEffectRule{"8f1e2d3c-4b5a-4c6d-9e7f-0a1b2c3d4e5f", LONG_PROGRAM, EffectKind::Tv, ""}};
  s.app_skip_rules = {
      SkipRule{.id = "6d2c8e1a-5f3b-4c7d-8e9f-1a2b3c4d5e6f",
               .exe = APPS[0][0],
               .title_contains = "Preferences"},
      SkipRule{.id = "0b9a8c7d-6e5f-4a3b-2c1d-0e9f8a7b6c5d", .exe = APPS[1][0], .max_width = 400.0},
      SkipRule{.id = "2a4c6e8f-1b3d-4f5a-8c7e-9d0b2f4a6c8e",
               .exe = NAUTILUS,
               .title_contains = "Preferences"}};
  s.excluded_apps = {APPS[1][0]};
  look_through(
      "history", [&] { open_window(t_->app, PAGE_HISTORY, ""); },
      {{"history",
        {{"closes", "", "", ".hv-row", {}, "", {}, "", {"history_names_walk"}},
         {"app effects", "selection=appEffects", "", "[data-effect-card]", {".hv-card-title"}},
         {"skip rules", "selection=rules", "", "[data-rules-card]", {".hv-card-title"}},
         {"diagnostics", "diagnostics=1", "", ".hv-diag-sheet", {}}}}});
  for (const json& r : walked_["history_names_walk"]) {
    const json names = r.value("names", json::array());
    EXPECT_NE(std::find(names.begin(), names.end(), APPS[0][1]), names.end()) << names.dump();
    const json badged = r.value("badged", json::array());
    EXPECT_NE(std::find(badged.begin(), badged.end(), LONG_PROGRAM), badged.end()) << names.dump();
    // Each program once: the one named by its closes and by its rules, under the closes' name.
    std::set<std::string> listed;
    for (const json& n : names) {
      std::string name = n.get<std::string>();
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return char(std::tolower(c)); });
      EXPECT_TRUE(listed.insert(name).second) << name << " listed twice: " << names.dump();
    }
  }
  EXPECT_FALSE(walked_["history_names_walk"].empty());

  // Once, in the language looked at last (the reading does not depend on it): the diagnostics
  // sheet put away with Escape and every program's closes listed again, the list scrolled into its
  // first day holds that day's header at its top (tests/support/day_header_walk.js).
  const std::string history(PAGE_HISTORY);
  (void)in_page(history,
                "(document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("
                "'keydown', {key: 'Escape', bubbles: true}))");
  ASSERT_TRUE(until_in_page(history, "!document.querySelector('.hv-diag-sheet')"))
      << "the diagnostics sheet stays";
  pages(t_->app).post_window_params(history, "selection=all");
  for (const std::string& p : walk(history, "day_header_walk")) ADD_FAILURE() << p;
  EXPECT_EQ(walked_["day_header_walk"].size(), 1u);
}

// The tray panel's general tab right to left, in Arabic: its language list opens right under its
// row, its left edge on its control's (tests/support/language_menu_walk.js).
TEST_F(PagesLook, PanelLanguageMenuRightToLeft) {
  speak("ar");
  ASSERT_TRUE(
      opened("panel", [&] { ASSERT_TRUE(pages(t_->app).toggle_panel(std::nullopt, false).ok()); }));
  ASSERT_TRUE(pump_until([&] { return pages(t_->app).is_window_visible("panel"); }));
  pages(t_->app).platform().run_script(window("panel"), click("[data-tab=\"general\"]"));
  for (const std::string& p : walk("panel", "language_menu_walk")) ADD_FAILURE() << p;
  const std::vector<json>& seen = walked_["language_menu_walk"];
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.front().value("lang", ""), "ar");
  EXPECT_TRUE(seen.front().value("rtl", false)) << "the panel is not right to left in Arabic";
}

// Random mode with saved presets, the chosen one under a name as long as a user may give it: its
// pill and its row in the manager hold the whole name. Once, loaded again: the window asks for its
// content's height (header, content, the 1 px line and footer) within 420 and the screen less 48,
// rounded, and its middle scrolls, as every variant's pack list is taller than the screen. Then a
// new preset made on the settings page's random route leaves that page where it was.
TEST_F(PagesLook, Random) {
  t_->app.settings->random_enabled = true;
  save_presets();
  look_through("random", [&] { open_window(t_->app, PAGE_RANDOM, ""); },
               {{"random",
                 {{"pool", "", "", ".bw-rv-row", {".bw-rv-pill-name"}},
                  {"manager",
                   "",
                   click("[data-action=\"manage\"]"),
                   "[data-manager-row]",
                   {".bw-rv-manager-name"}}}}});
  const auto fit_from = std::chrono::steady_clock::now();
  ASSERT_TRUE(reload("random"));
  ASSERT_TRUE(pump_until([&] { return drawn_at_size("random"); }));
  const json fit = in_page("random", R"((async () => {
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const h = (sel) => document.querySelector(sel).getBoundingClientRect().height;
    const total = h('.bw-window-header') + document.querySelector('.bw-rw-content').scrollHeight + 1 + h('.bw-rw-footer');
    return { total, target: Math.min(screen.availHeight - 48, Math.max(420, Math.round(total))),
      scrolling: document.querySelector('[data-scrolling]').dataset.scrolling };
  })())");
  ASSERT_TRUE(fit.contains("target")) << fit.dump();
  EXPECT_GT(fit["total"].get<double>(), fit["target"].get<double>())
      << "the pack list is not taller than the screen: " << fit.dump();
  EXPECT_EQ(asked_height_["random"], fit["target"].get<double>()) << fit.dump();
  EXPECT_EQ(fit["scrolling"], "true") << fit.dump();
  std::printf("the height asked for: read in %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - fit_from).count());

  // On the settings page's random route, a preset made with Create and one made with Enter in its
  // name leave the page where it was, scrolled no further, the new preset shown active. What is
  // sent and shown besides is read in the DOM (web/tests/random-dom.test.mjs).
  const auto made_from = std::chrono::steady_clock::now();
  const std::string settings(PAGE_SETTINGS);
  ASSERT_TRUE(opened(settings, [&] { open_window(t_->app, PAGE_SETTINGS, "route=random"); }));
  ASSERT_TRUE(until_in_page(settings,
                            "document.querySelector('[data-route-page=\"random\"][data-active="
                            "\"true\"] [data-action=\"new\"]')"));
  for (const char* how : {"create", "enter"}) {
    const json made = in_page(settings, std::string("(async (how) => {") + R"(
      const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const until = async (ready) => {
        for (const end = performance.now() + 20000; !ready();) {
          if (performance.now() > end) throw new Error(`waited for ${ready}`);
          await new Promise((r) => setTimeout(r, 20));
        }
      };
      const scrolled = () => [...document.querySelectorAll('*')].map((el) => el.scrollTop).reduce((a, b) => a + b, 0);
      const known = new Set([...document.querySelectorAll('[data-preset]')].map((el) => el.dataset.preset));
      const made = () => [...document.querySelectorAll('[data-preset]')].find((el) => !known.has(el.dataset.preset));
      document.querySelector('[data-action="new"]').click();
      await until(() => document.activeElement?.classList.contains('bw-rv-name-field'));
      const field = document.activeElement;
      for (const ch of `Late Night ${how}`) {
        field.value += ch;
        field.dispatchEvent(new InputEvent('input', { bubbles: true, data: ch, inputType: 'insertText' }));
      }
      await frame();
      const before = scrolled();
      if (how === 'enter') field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
      else document.querySelector('[data-action="create"]').click();
      await until(() => made()?.getAttribute('aria-pressed') === 'true');
      await frame();
      return { moved: scrolled() - before, active: made().getAttribute('aria-pressed') };
    })(')" + how + "')");
    EXPECT_EQ(made, json({{"moved", 0}, {"active", "true"}})) << how;
  }
  std::printf("new presets on the settings page: made in %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - made_from).count());
}

// The theater at each period, its exported tickets and the ticket window; the month's header walked
// as the settings' is: its title keeps its room at the top above Kazakh's two-line subtitle.
TEST_F(PagesLook, Theater) {
  const auto period = [](const std::string& id) {
    return LookView{id,
                    "",
                    click("[data-period=\"" + id + "\"]"),
                    "[data-period=\"" + id + "\"][aria-checked=\"true\"]",
                    {}};
  };
  LookView month_header = period("month");
  month_header.walks = {"header_room_walk"};
  look_through(
      "theater",
      [&] {
        dispatch_page_message(
            t_->app, "panel",
            {{"type", "open_window"}, {"win", "theater"}, {"params", json::object()}});
      },
      {{"theater",
        {month_header,
         // The month's ticket exported: the probe looks at what the canvas drew.
         {"exports",
          "",
          "",
          "[data-period=\"month\"][aria-checked=\"true\"]",
          {},
          "[data-period=\"month\"]",
          [&] { draw_exports(t_->app.settings->language); }},
         period("day"),
         period("year"),
         period("custom")}},
       {"theater-ticket", {{"ticket", "", "", "", {".bw-tf-total"}}}}},
      [&] {
        dispatch_page_message(t_->app, "theater", {{"type", "theater_close"}});
      });
  std::printf("exports: %d drawn, encoded and read in %.1f s\n", exports_read_, exports_seconds_);
  EXPECT_EQ(exports_read_, 3 * int(languages().size()));
  expect_two_line_subtitle("theater", "kk");
  std::string all;
  for (const std::string& p : export_problems_) all += p + "\n";
  EXPECT_TRUE(export_problems_.empty()) << all;
}

// The theater under a hand, in English (nothing here depends on the language). With reduced
// motion the pointer over the ticket never tilts it. Without: a pointer at the ticket's top left
// corner tilts it as far as it goes that way and lights its foil and glare there, one over its
// far side tilts it the other way, one off it lets it rest; its shadow is drawn inside the tilting
// layer, never on it, and the layers stand as laid out around the ticket; a press on it drags the
// window, but not while it goes back into its slot. The inspector's question before clearing the
// statistics goes with a click on its backdrop, clearing nothing; the PNG poster it draws has a
// notch, not a bump, at each end of the perforation, the backdrop showing through.
TEST_F(PagesLook, TheTicketUnderTheHand) {
  const auto started = std::chrono::steady_clock::now();
  t_->app.settings->language = "en";
  int drags = 0;
  std::vector<std::string> inspector_said;
  on_message = [&](const std::string& label, const json& m) {
    if (label == "theater" && m.value("type", "").starts_with("theater_"))
      inspector_said.push_back(m.value("type", ""));
    // Taken here: a real drag would hand the pointer to the window manager.
    if (label != "theater-ticket" || m.value("type", "") != "window" || m.value("op", "") != "drag")
      return false;
    ++drags;
    return true;
  };
  const auto open_theater = [&] {
    const std::map<std::string, int> before = rendered_;
    dispatch_page_message(
        t_->app, "panel",
        {{"type", "open_window"}, {"win", "theater"}, {"params", json::object()}});
    ASSERT_TRUE(pump_until([&] {
      for (const char* label : {"theater", "theater-ticket"}) {
        const auto was = before.find(label);
        if (!window(label) || rendered_[label] == (was == before.end() ? 0 : was->second))
          return false;
      }
      return true;
    })) << "the theater never opened";
    ASSERT_TRUE(until_in_page("theater-ticket",
                              "document.querySelector('.bw-tk-canvas')?.dataset.done === 'true'"))
        << "the ticket never came to rest";
  };
  const std::string tilt = "document.querySelector('.bw-tk-tilt').style.transform";
  const std::string rest = "perspective(1752px) rotateX(0deg) rotateY(0deg)";
  const std::string frames =
      "new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))";
  // The pointer moved to (x, y) of the page of `label` as a hand moves it, the last stretch after
  // the program has seen it come (the ticket's window takes the pointer only over the ticket).
  const auto move_hand = [&](const std::string& label, int x, int y) {
    const double s = watch_pointer(label);
    const ScreenRect c = pages(t_->app).platform().client_rect(window(label));
    const auto to = [&](int dx) {
      xdotool("mousemove " + std::to_string(c.left + int((x + dx) * s)) + " " +
              std::to_string(c.top + int(y * s)));
    };
    to(-2);
    pump_for(100ms);
    to(0);
  };
  // The same, and whether the page read the pointer there.
  const auto hand_at = [&](const std::string& label, int x, int y) {
    move_hand(label, x, y);
    return page_read_pointer(label, x, y, false);
  };

  t_->app.theater.edges.reduce_motion = [] { return true; };
  ASSERT_NO_FATAL_FAILURE(open_theater());
  EXPECT_TRUE(hand_at("theater-ticket", 300, 150)) << "the ticket never read the pointer";
  in_page("theater-ticket", frames);
  EXPECT_EQ(in_page("theater-ticket", tilt), json(rest)) << "tilted with reduced motion";
  dispatch_page_message(t_->app, "theater", {{"type", "theater_close"}});
  ASSERT_TRUE(pump_until([&] { return !window("theater") && !window("theater-ticket"); }))
      << "the theater never closed";

  t_->app.theater.edges.reduce_motion = [] { return false; };
  ASSERT_NO_FATAL_FAILURE(open_theater());
  // Off the ticket first: the hand of the look before lies over it.
  move_hand("theater-ticket", 5, 5);
  EXPECT_TRUE(until_in_page("theater-ticket", tilt + " === '" + rest + "'"));
  in_page("theater-ticket",
          "(() => { document.querySelector('.bw-tk-hit').dispatchEvent(new "
          "PointerEvent('pointermove', {bubbles: true, clientX: 82, clientY: 80.5})); return "
          "true; })()");
  EXPECT_TRUE(until_in_page("theater-ticket",
                            tilt + " === 'perspective(1752px) rotateX(7deg) rotateY(-9deg)'"))
      << in_page("theater-ticket", tilt).dump();
  EXPECT_EQ(in_page("theater-ticket", "document.querySelector('.bw-tf-foil').style.opacity"),
            json("0.48"));
  const json glare =
      in_page("theater-ticket", "document.querySelector('.bw-tf-glare').style.background");
  EXPECT_TRUE(glare.is_string() &&
              glare.get<std::string>().find("210px at 0px 0px") != std::string::npos)
      << glare;
  EXPECT_TRUE(hand_at("theater-ticket", 700, 250)) << "the ticket never read the pointer";
  EXPECT_TRUE(until_in_page(
      "theater-ticket", "/rotateX\\(-[\\d.]+deg\\) rotateY\\([\\d.]+deg\\)/.test(" + tilt + ")"))
      << in_page("theater-ticket", tilt).dump();
  move_hand("theater-ticket", 5, 5);
  EXPECT_TRUE(until_in_page("theater-ticket", tilt + " === '" + rest + "'"))
      << "off the ticket it still tilts: " << in_page("theater-ticket", tilt).dump();
  // The shadow is painted with the ticket inside the tilting layer, never on the layer itself
  // (the compositor would blur it again for every frame), and that layer's box leaves it whole.
  EXPECT_EQ(
      in_page("theater-ticket", "getComputedStyle(document.querySelector('.bw-tk-tilt')).filter"),
      json("none"));
  const json shade = in_page("theater-ticket",
                             "document.querySelector('.bw-tk-tilt > .bw-tk-shade').style.filter");
  EXPECT_TRUE(shade.is_string() &&
              std::regex_match(shade.get<std::string>(),
                               std::regex("drop-shadow\\(.+\\) drop-shadow\\(.+\\)")))
      << shade;
  // The boxes as laid out, before the tilt's transform: the shade is the ticket, the tilt around
  // it.
  EXPECT_EQ(in_page("theater-ticket",
                    "['.bw-tk-shade', '.bw-tk-tilt'].map((s) => { const el = "
                    "document.querySelector(s); return [el.offsetLeft, el.offsetTop, "
                    "el.offsetWidth, el.offsetHeight]; })"),
            json::parse("[[128, 128, 736, 199], [-128, -128, 992, 455]]"));
  EXPECT_TRUE(hand_at("theater-ticket", 450, 180)) << "the ticket never read the pointer";
  xdotool("mousedown 1");
  xdotool("mouseup 1");
  EXPECT_TRUE(pump_until([&] { return drags > 0; }, 10s)) << "a press on the ticket did not drag";
  const int dragged = drags;
  // While it goes back into its slot, its clock held 200 ms in, it neither tilts nor drags.
  EXPECT_EQ(in_page("theater-ticket",
                    "(() => { window.__bwNow = performance.now(); performance.now = () => "
                    "window.__bwNow; return true; })()"),
            json(true));
  pages(t_->app).post_json_to_window("theater-ticket",
                                     json{{"type", "theater_exit"}, {"mode", "return"}}.dump());
  EXPECT_TRUE(until_in_page("theater-ticket",
                            "document.querySelector('.bw-tk-canvas').dataset.mode === 'return'"));
  in_page("theater-ticket", "(window.__bwNow += 200, " + frames + ")");
  EXPECT_TRUE(hand_at("theater-ticket", 300, 200)) << "the ticket never read the pointer";
  xdotool("mousedown 1");
  xdotool("mouseup 1");
  in_page("theater-ticket", frames);
  pump_for(300ms);
  EXPECT_EQ(drags, dragged) << "dragged on its way back";
  EXPECT_EQ(in_page("theater-ticket", tilt), json(rest));

  // The question, and a click on its backdrop.
  inspector_said.clear();
  pages(t_->app).platform().run_script(window("theater"), click("[data-clear]"));
  EXPECT_TRUE(until_in_page("theater", "Boolean(document.querySelector('.bw-ti-dialog'))"));
  EXPECT_TRUE(hand_at("theater", 10, 10)) << "the inspector never read the pointer";
  xdotool("click 1");
  EXPECT_TRUE(until_in_page("theater", "!document.querySelector('.bw-ti-dialog')"))
      << "a click on the backdrop left the question";
  pump_for(300ms);
  EXPECT_EQ(inspector_said, std::vector<std::string>{});

  // The poster, read as the gold ticket (1200 × 324, split at 948, notches of 18) scaled by
  // min(w / 1380, h / 500) about the middle: a still neither tilts nor sways. On the face's side
  // of the perforation, inside each notch and just beyond its reach.
  const ExportKindSpec& png = export_kind_spec(ExportKind::Png);
  const std::optional<std::vector<uint8_t>> poster = draw_export_frame(png, "en");
  ASSERT_TRUE(poster.has_value());
  const double scale = std::min(png.width / 1380.0, png.height / 500.0);
  const auto luma = [&](double x, double y) {
    const size_t i = (size_t(std::lround(png.height / 2.0 + scale * y)) * png.width +
                      size_t(std::lround(png.width / 2.0 + scale * x))) *
                     4;
    return int(
        std::lround(0.2126 * (*poster)[i] + 0.7152 * (*poster)[i + 1] + 0.0722 * (*poster)[i + 2]));
  };
  for (const double x : {-600.0 + 948 - 10, -600.0 + 948 - 5}) {
    for (const double d : {3.0, 8.0, 12.0}) {
      EXPECT_LT(luma(x, -162 + d), 80) << "no notch at the top, " << d << " in at x " << x;
      EXPECT_LT(luma(x, 162 - d), 80) << "no notch at the bottom, " << d << " in at x " << x;
    }
    EXPECT_GT(luma(x, -162 + 24), 110) << "no face below the top notch at x " << x;
    EXPECT_GT(luma(x, 162 - 24), 110) << "no face above the bottom notch at x " << x;
  }
  on_message = nullptr;
  std::printf("the ticket under the hand in %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

// The longest texts a user can type in every page that shows them, light and dark: a preset's
// name of 64 wide letters without a space, a title keyword of 120 and a program's name of 72. Each
// stays inside its row, beside the row's other controls, with the whole text in its tooltip where
// it is cut, and no page or box scrolls sideways (tests/support/long_rows.js); the sidebar's
// shuffle pill holds the preset's whole name under a title of one line; the selected tile's title
// keeps clear of its check badge. In English: the texts are a user's, the same in any language.
TEST_F(PagesLook, LongTextsStayInTheirRows) {
  const auto started = std::chrono::steady_clock::now();
  const std::string preset = "W" + std::string(62, 'M') + "W";
  const std::string keyword = "Q" + std::string(118, 'W') + "Q";
  const std::string app = "x" + std::string(70, 'm') + "x";
  const json texts = {preset, keyword, app};
  const std::string rows =
      test::read_file(std::filesystem::path(BW_TEST_DIR) / "support" / "long_rows.js");
  ASSERT_FALSE(rows.empty());
  AppSettings& s = *t_->app.settings;
  s.language = "en";
  // The chosen preset and the variants chosen now differ: the pill says the pool was changed.
  const std::vector<std::string> variants = all_variants();
  s.random_enabled = true;
  s.random_presets = {RandomPreset{
      "5b0e6f1c-9a43-4d1e-8f6a-2c7d3b9e1a40", preset, {variants.begin(), variants.begin() + 3}}};
  s.active_random_preset_id = s.random_presets.front().id;
  s.excluded_apps = {app};
  s.meeting_quiet_custom_apps = {app};
  s.app_skip_rules = {SkipRule{
      .id = "6d2c8e1a-5f3b-4c7d-8e9f-1a2b3c4d5e6f", .exe = "xterm", .title_contains = keyword}};
  std::vector<std::string> problems;
  // The view of `label` once `ready` shows in it and it holds still, judged: what long_rows.js
  // reports; its problems go to `problems` under `view`.
  const auto judge = [&](const std::string& label, const std::string& view,
                         const std::string& ready, bool holds = true) {
    const auto from = std::chrono::steady_clock::now();
    (void)pump_until([&] { return drawn_at_size(label); }, 10s);
    const auto drawn = std::chrono::steady_clock::now();
    const json found =
        in_page(label, "(" + rows + ")(" + texts.dump() + ", " + json(ready).dump() + ")");
    std::printf("  %s: %.1f s to draw, %.1f s judged\n", view.c_str(),
                std::chrono::duration<double>(drawn - from).count(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - drawn).count());
    if (!found.contains("problems")) {
      problems.push_back(view + ": " + found.dump());
      return json::object();
    }
    for (const json& p : found["problems"]) problems.push_back(view + ": " + p.get<std::string>());
    if (holds && found.value("held", json::array()).empty())
      problems.push_back(view + ": no long text shown to judge");
    return found;
  };
  // The panel shown, as a user opens it; it goes when another window takes the focus.
  const auto panel = [&] {
    if (!window("panel") || !pages(t_->app).is_window_visible("panel")) {
      ASSERT_TRUE(pages(t_->app).toggle_panel(std::nullopt, false).ok());
    }
    ASSERT_TRUE(pump_until([&] { return pages(t_->app).is_window_visible("panel"); }));
  };
  const auto shown = [&](const std::string& label, std::string_view page, const std::string& params,
                         const std::string& theme) {
    if (window(label)) {
      open_window(t_->app, page, params);
    } else {
      ASSERT_TRUE(opened(label, [&] { open_window(t_->app, page, params); }))
          << label << " never rendered";
    }
    ASSERT_TRUE(until_in_page(label, "document.documentElement.dataset.theme === '" + theme + "'"))
        << label << " is not " << theme;
  };
  for (const Appearance appearance : {Appearance::Light, Appearance::Dark}) {
    const std::string theme = appearance == Appearance::Dark ? "dark" : "light";
    s.appearance = appearance;
    broadcast_state(t_->app);
    ASSERT_NO_FATAL_FAILURE(panel());
    ASSERT_TRUE(
        until_in_page("panel", "document.documentElement.dataset.theme === '" + theme + "'"));
    pages(t_->app).platform().run_script(window("panel"), click("[data-tab=\"effects\"]"));
    judge("panel", "panel " + theme, ".bw-random-preset-pills");
    // The general tab, its list of excluded programs opened as a click opens it.
    pages(t_->app).platform().run_script(
        window("panel"),
        click("[data-tab=\"general\"]") +
            "(function open(n) { const b = document.querySelector('.bw-gen-split-main');"
            " if (b) { if (b.getAttribute('aria-expanded') !== 'true') b.click(); }"
            " else if (n > 0) setTimeout(() => open(n - 1), 50); })(200);");
    judge("panel", "panel general " + theme, ".bw-gen-excluded [data-reveal=\"open\"]");
    for (const std::string route : {"overview", "random", "rules"}) {
      // The rules' quiet tab lists the excluded programs and the meeting apps.
      ASSERT_NO_FATAL_FAILURE(shown("settings", PAGE_SETTINGS,
                                    "route=" + route + (route == "rules" ? "&subtab=quiet" : ""),
                                    theme));
      const json found = judge("settings", "settings " + route + " " + theme,
                               "[data-route-page=\"" + route + "\"][data-active=\"true\"]");
      if (route != "overview") continue;
      const json pill = found.value("pill", json());
      EXPECT_EQ(pill.value("lines", 0), 1) << theme << ": the \"Random Shuffle\" title wraps";
      EXPECT_EQ(pill.value("type", ""), preset) << theme;
      EXPECT_EQ(pill.value("cut", true), false) << theme << ": the preset's name is cut";
      EXPECT_GE(pill.value("width", 0.0), 28) << theme << ": the type is this narrow";
    }
    ASSERT_NO_FATAL_FAILURE(shown("random", PAGE_RANDOM, "", theme));
    // Its pill fits the name in at a size too small to be judged.
    judge("random", "random " + theme, ".bw-rv-row", false);
    ASSERT_NO_FATAL_FAILURE(shown("history", PAGE_HISTORY, "selection=rules", theme));
    judge("history", "history skip rules " + theme, "[data-rules-card]");
  }
  // Each effect chosen in turn, with the title that comes nearest the badge among them.
  s.random_enabled = false;
  s.appearance = Appearance::Light;
  for (const char* effect : {"portal", "tv", "confetti"}) {
    s.effect = effect_kind_from_json(json(effect)).value();
    broadcast_state(t_->app);
    ASSERT_NO_FATAL_FAILURE(panel());
    pages(t_->app).platform().run_script(window("panel"), click("[data-tab=\"effects\"]"));
    const json found = judge("panel", std::string("panel ") + effect,
                             std::string(".bw-tile-selected[data-effect=\"") + effect + "\"]");
    EXPECT_GE(found.value("badge", -1.0), 4)
        << effect << ": the title comes this near the badge (px)";
  }
  report("long texts", problems, started);
}

// The preview stage's sample window as the program asks for it when the panel shows, at the
// smallest size it asks for beside a window and at the smallest it asks for at all, in every
// language. The page notes every text its canvas draws (tests/support/canvas_texts.js) and the
// probe judges each inside the box the window's layout fitted it to, and whole.
TEST_F(PagesLook, PreviewStage) {
  PreviewStageState& stage = t_->app.preview_stage;
  stage.edges.animations_enabled = [] { return true; };
  const std::string label(PAGE_PREVIEW_STAGE);
  pages(t_->app).prewarm_window(label, false);
  ASSERT_TRUE(pump_until([&] { return stage.page_ready; })) << "the stage's page never got ready";
  pages(t_->app).platform().run_script(window(label), test::STAGE_KEEP_ERRORS);
  // Beside a window the stage is at least 300 wide, in its aspect of 1.6; with no room beside it,
  // at least 240.
  constexpr uint32_t SMALL_SIZES[][2] = {{300, 188}, {240, 150}};
  uint64_t small_token = uint64_t(1) << 40;
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> problems;
  for (const std::string& code : languages()) {
    speak(code);
    pages(t_->app).platform().run_script(window(label), "(" + canvas_texts_ + ")();");
    // Each language asks for frames of its own.
    const uint64_t before = stage.frames ? stage.frames->token : 0;
    const std::string lang = resolve_ui_language(code);
    dispatch_page_message(t_->app, std::string(PAGE_PANEL), {{"type", "panel_shown"}});
    ASSERT_TRUE(pump_until([&] {
      return stage.frames && stage.frames->token != before && stage.frames->key.lang == lang &&
             !stage.frame_request;
    })) << code
        << ": the stage's frames were never drawn";
    const StagePlacement& key = stage.frames->key;
    EXPECT_FALSE(noted_canvas_texts(label, uint32_t(key.width), uint32_t(key.height)).empty())
        << code << ": no text noted on the " << key.width << "x" << key.height << " snapshot";
    for (std::string& p : look(code, label, {"frames", "", "", "", {}}))
      problems.push_back(std::move(p));
    // The smallest the program draws it: as the program asks, without a buffer.
    for (const auto& SMALLEST : SMALL_SIZES) {
      pages(t_->app).platform().run_script(window(label), "(" + canvas_texts_ + ")();");
      const uint64_t token = ++small_token;
      bool answered = false;
      on_message = [&](const std::string& from, const json& m) {
        if (from != label || m.value("type", "") != "stage_frames") return false;
        const bool ours = m.value("token", uint64_t(0)) == token;
        answered = answered || ours;
        if (const char* shots = std::getenv("BW_LOOK_SHOTS"); shots && ours) {
          if (const std::optional<BgraPicture> drawn = decode_data_url_image(m, "snapshot")) {
            std::filesystem::create_directories(shots);
            (void)write_png_file(in_its_folder(std::filesystem::path(shots) /
                                               (code + "-stage-" + std::to_string(SMALLEST[0]) +
                                                "x" + std::to_string(SMALLEST[1]) + ".png")),
                                 drawn->width, drawn->height, drawn->pixels,
                                 bw::OwnProof::chosen_by_user());
          }
        }
        return true;
      };
      pages(t_->app).post_json_to_window(label, json{{"type", "stage_render"},
                                                     {"token", token},
                                                     {"width", SMALLEST[0]},
                                                     {"height", SMALLEST[1]},
                                                     {"scale", 1.0},
                                                     {"margin", 34},
                                                     {"dark", false},
                                                     {"lang", lang}}
                                                    .dump());
      ASSERT_TRUE(pump_until([&] { return answered; }))
          << code << ": the smallest frames never came";
      on_message = {};
      EXPECT_FALSE(noted_canvas_texts(label, SMALLEST[0], SMALLEST[1]).empty()) << code;
      // Each text at the size the window lays it out at or down to the pages' floor
      // (web/src/core/text-fit.js), beside the probe's reading against the box it was fitted to.
      for (const std::string& p : test::stage_compact_text_problems(
               code, in_page(label, "(window.__bwCanvasTexts ?? []).filter((d) => d.canvas)"),
               SMALLEST[1], 0.85)) {
        problems.push_back(code + " " + label + "/" + std::to_string(SMALLEST[0]) + "x" +
                           std::to_string(SMALLEST[1]) + ": " + p);
      }
      const std::string view =
          "smallest " + std::to_string(SMALLEST[0]) + "x" + std::to_string(SMALLEST[1]);
      for (std::string& p : look(code, label, {view, "", "", "", {}}))
        problems.push_back(std::move(p));
    }
  }
  EXPECT_EQ(in_page(label, "window.__bwStageErrors"), json::array()) << "the stage's page erred";
  report("preview stage", problems, started);
}

// The stage's frames as the program takes them from the page: in a buffer it lends (the bytes in
// place before the answer that names them), or as PNG images without one, read pixel by pixel. The
// first request comes right after "ready", before the state, as the program sends it. Only the
// close button changes when pressed, the snapshot is the pressed window without its shadow, the
// corners are clear and the shadow is black and falls below; each theme, size, scale and language
// is drawn as asked; in Arabic the window is mirrored but its photo is not; a buffer that cannot
// be drawn into is released unanswered and the next one is drawn.
TEST_F(PagesLook, PreviewStageFramesAsTheProgramTakesThem) {
  speak("en");
  PreviewStageState& stage = t_->app.preview_stage;
  stage.edges.animations_enabled = [] { return true; };
  const std::string label(PAGE_PREVIEW_STAGE);
  // Tokens of the test's own, apart from the program's.
  constexpr uint64_t T = uint64_t(1) << 41;
  const auto request = [&](const json& over) {
    json r = {{"type", "stage_render"}, {"token", T + 7}, {"width", 600},  {"height", 375},
              {"scale", 1.0},           {"margin", 34},   {"dark", false}, {"lang", "en"}};
    if (over.is_object()) r.update(over);
    return r;
  };
  std::map<std::string, SharedBuffer> lent;
  std::map<uint64_t, json> answers;
  std::map<uint64_t, bool> released_before;  // the buffer back when its answer came
  std::map<uint64_t, std::string> lent_for;
  const auto lend = [&](const std::string& name, const json& r, size_t size) {
    std::optional<SharedBuffer> made = create_shared_buffer(pages(t_->app), size);
    ASSERT_TRUE(made.has_value()) << name;
    lent.emplace(name, std::move(*made));
    if (r.contains("token")) lent_for[r["token"].get<uint64_t>()] = name;
    ASSERT_TRUE(post_shared_buffer(pages(t_->app), label, lent.at(name), r.dump())) << name;
  };
  const auto lend_for = [&](const std::string& name, const json& r) {
    lend(name, r,
         stage_buffer_size(r["width"].get<int>(), r["height"].get<int>(), r["margin"].get<int>()));
  };
  on_message = [&](const std::string& from, const json& m) {
    if (from != label) return false;
    const std::string type = m.value("type", "");
    if (type == "ready" && !lent.contains("first")) {
      // The page's errors, kept from its start.
      pages(t_->app).platform().run_script(window(label), test::STAGE_KEEP_ERRORS);
      lend_for("first", request({}));
      return false;
    }
    const uint64_t token = m.value("token", uint64_t(0));
    if ((type != "stage_frames_buf" && type != "stage_frames") || token < T) return false;
    answers[token] = m;
    if (const auto name = lent_for.find(token); name != lent_for.end())
      released_before[token] = lent.at(name->second).released_by_page();
    return true;
  };
  const auto answer = [&](uint64_t token) {
    EXPECT_TRUE(pump_until([&] { return answers.contains(token); }))
        << "no answer to " << token - T;
    return answers.contains(token) ? answers[token] : json();
  };
  const auto errors = [&] { return in_page(label, "window.__bwStageErrors ?? ['none kept']"); };
  const auto started = std::chrono::steady_clock::now();
  pages(t_->app).prewarm_window(label, false);
  ASSERT_TRUE(pump_until([&] { return stage.page_ready; })) << "the stage's page never got ready";

  {
    ASSERT_EQ(stage_buffer_size(600, 375, 34), 3'267'392u);
    EXPECT_EQ(
        answer(T + 7),
        (json{{"type", "stage_frames_buf"}, {"token", T + 7}, {"dark", false}, {"lang", "en"}}));
    EXPECT_TRUE(released_before[T + 7]) << "the answer came before the bytes";
    const test::StageFrames f = test::stage_frames(lent.at("first").bytes(), 600, 375, 34);
    const int m = 34;
    // Only the close button (40 x 30 at the top right) changes when pressed.
    const test::ChangedBox box = test::changed_box(f.idle, f.pressed);
    EXPECT_TRUE(box.left >= m + 560 && box.right < m + 600 && box.top >= m && box.bottom < m + 30)
        << test::describe(box);
    const auto close_pressed = f.pressed.px(m + 566, m + 6), close_idle = f.idle.px(m + 566, m + 6);
    EXPECT_TRUE(close_pressed[0] > 170 && close_pressed[1] < 80 && close_pressed[3] == 255)
        << json(close_pressed).dump();
    EXPECT_TRUE(close_idle[0] > 240 && close_idle[1] > 240) << json(close_idle).dump();
    // Every opaque snapshot pixel is the pressed frame's inside the margin (gradients are
    // dithered by position on the canvas, so within 2).
    int opaque = 0, mismatched = 0;
    for (int y = 0; y < 375; ++y) {
      for (int x = 0; x < 600; ++x) {
        const auto sp = f.snapshot.px(x, y);
        if (sp[3] != 255) continue;
        ++opaque;
        const auto pp = f.pressed.px(x + m, y + m);
        for (int i = 0; i < 4; ++i) {
          if (std::abs(sp[size_t(i)] - pp[size_t(i)]) > 2) {
            ++mismatched;
            break;
          }
        }
      }
    }
    EXPECT_EQ(mismatched, 0);
    EXPECT_GT(opaque, 0.98 * 600 * 375);
    // Rounded corners are clear; the shadow is black and falls more below the window than above.
    EXPECT_EQ(json::array({f.idle.px(0, 0)[3], f.snapshot.px(0, 0)[3], f.snapshot.px(599, 374)[3]}),
              json::array({0, 0, 0}));
    EXPECT_EQ(json(f.snapshot.px(141, 45)), json::array({251, 251, 253, 255}));
    const auto below = f.idle.px(m + 300, m + 375 + 14), above = f.idle.px(m + 300, m - 14);
    EXPECT_TRUE(below[3] > above[3] && above[3] > 0)
        << json(below).dump() << " / " << json(above).dump();
    EXPECT_TRUE(below[0] < 8 && below[2] < 8) << json(below).dump();
  }

  // Each theme, size, scale and language asked for: the window's background at (sidebar + 6, 45).
  const std::array<int, 3> light = {251, 251, 253}, dark = {33, 36, 43};
  const std::vector<std::tuple<std::string, json, std::array<int, 3>>> cases = {
      {"regular-dark", request({{"token", T + 11}, {"dark", true}}), dark},
      {"compact-light", request({{"token", T + 12}, {"width", 440}, {"height", 275}}), light},
      {"compact-dark",
       request({{"token", T + 13}, {"width", 440}, {"height", 275}, {"dark", true}}), dark},
      {"japanese-light", request({{"token", T + 14}, {"lang", "ja"}}), light},
      {"japanese-dark", request({{"token", T + 15}, {"lang", "ja"}, {"dark", true}}), dark},
      {"compact-japanese-dark",
       request(
           {{"token", T + 16}, {"width", 440}, {"height", 275}, {"lang", "ja"}, {"dark", true}}),
       dark},
      {"scale-150-light",
       request(
           {{"token", T + 17}, {"width", 900}, {"height", 563}, {"scale", 1.5}, {"margin", 51}}),
       light},
  };
  for (const auto& [name, r, background] : cases) {
    lend_for(name, r);
    const uint64_t token = r["token"].get<uint64_t>();
    EXPECT_EQ(answer(token), (json{{"type", "stage_frames_buf"},
                                   {"token", token},
                                   {"dark", r["dark"]},
                                   {"lang", r["lang"]}}))
        << name;
    EXPECT_EQ(in_page(label, "document.documentElement.lang"), r["lang"]) << name;
    const int width = r["width"], height = r["height"], margin = r["margin"];
    const double scale = r["scale"];
    const test::StageFrames f = test::stage_frames(lent.at(name).bytes(), width, height, margin);
    const int sidebar = std::max(112, int(std::lround(width / scale * 0.225)));
    EXPECT_EQ(f.snapshot.rgb(int(std::lround((sidebar + 6) * scale)), int(std::lround(45 * scale))),
              background)
        << name;
  }

  // The guide's sample window is mirrored in Arabic; so is the stage's: the sidebar on the right,
  // the close button pressed at the top left, the photo card on the left. Pictures and words are
  // not mirror images: the photo reads as in English.
  {
    lend_for("en", request({{"token", T + 41}}));
    lend_for("ar", request({{"token", T + 42}, {"lang", "ar"}}));
    answer(T + 41);
    answer(T + 42);
    const test::StageFrames a = test::stage_frames(lent.at("ar").bytes(), 600, 375, 34);
    const test::StageFrames e = test::stage_frames(lent.at("en").bytes(), 600, 375, 34);
    const test::ChangedBox box = test::changed_box(a.idle, a.pressed);
    EXPECT_TRUE(box.left >= 34 && box.right < 34 + 40 && box.top >= 34 && box.bottom < 34 + 30)
        << "the pressed close button is at " << test::describe(box);
    EXPECT_EQ(a.snapshot.rgb(594, 200), (std::array<int, 3>{238, 240, 245}));
    EXPECT_EQ(a.snapshot.rgb(6, 200), light);
    // Rows across the photo's picture, through its sun: at 374 + 9 in English, at 22 + 9
    // mirrored. The rows hold the picture's many colours, not a plain part of the card.
    int differs = 0;
    std::set<std::array<int, 4>> colours;
    for (int y = 90; y <= 210; ++y) {
      for (int x = 0; x < 180; ++x) {
        const auto p = a.snapshot.px(22 + 9 + x, y), q = e.snapshot.px(374 + 9 + x, y);
        colours.insert(q);
        for (size_t i = 0; i < 4; ++i) {
          if (std::abs(p[i] - q[i]) > 3) {
            ++differs;
            break;
          }
        }
      }
    }
    EXPECT_GT(colours.size(), 100u) << "the rows miss the photo's picture";
    EXPECT_EQ(differs, 0) << "the photo is not drawn as in English";
  }

  // Without a buffer the frames come back as PNG data URLs (decoded as the program decodes them,
  // to B, G, R, A).
  {
    pages(t_->app).post_json_to_window(label, request({{"token", T + 21}, {"dark", true}}).dump());
    const json reply = answer(T + 21);
    EXPECT_EQ(reply.value("type", ""), "stage_frames");
    EXPECT_EQ(json::array({reply.value("dark", false), reply.value("lang", "")}),
              json::array({true, "en"}));
    std::map<std::string, std::optional<BgraPicture>> images;
    for (const char* kind : {"idle", "pressed", "snapshot"}) {
      EXPECT_EQ(reply.value(kind, "").rfind("data:image/png;base64,", 0), 0u) << kind;
      images[kind] = decode_data_url_image(reply, kind);
      ASSERT_TRUE(images[kind].has_value()) << kind << " does not decode";
    }
    const auto at = [&](const char* kind, int x, int y) {
      const BgraPicture& p = *images[kind];
      const uint8_t* px = &p.pixels[(size_t(y) * p.width + size_t(x)) * 4];
      return std::array<int, 4>{px[2], px[1], px[0], px[3]};
    };
    EXPECT_EQ(json::array({images["idle"]->width, images["idle"]->height, images["pressed"]->width,
                           images["pressed"]->height, images["snapshot"]->width,
                           images["snapshot"]->height}),
              json::array({668, 443, 668, 443, 600, 375}));
    for (const char* kind : {"idle", "pressed", "snapshot"})
      EXPECT_EQ(at(kind, 0, 0)[3], 0) << kind;
    EXPECT_GT(at("pressed", 600, 40)[0], 170);
    EXPECT_GT(at("snapshot", 566, 6)[0], 170);
    EXPECT_LT(at("idle", 600, 40)[0], 100);
  }
  EXPECT_EQ(errors(), json::array());

  // A buffer that cannot be drawn into is released unanswered, one the program gives up on while
  // the page is busy with those before gets no answer, and the next request is drawn.
  {
    lend("wrong-size", request({{"token", T + 31}}), 3'267'391);
    lend("not-a-request", {{"type", "something_else"}, {"token", T + 32}}, 64);
    lend_for("given-up", request({{"token", T + 33}}));
    lent.at("given-up").close();
    lend_for("good", request({{"token", T + 34}}));
    EXPECT_EQ(answer(T + 34).value("type", ""), "stage_frames_buf");
    EXPECT_TRUE(released_before[T + 34]);
    for (const uint64_t token : {T + 31, T + 32, T + 33})
      EXPECT_FALSE(answers.contains(token)) << token - T << " was answered";
    EXPECT_TRUE(lent.at("wrong-size").released_by_page());
    EXPECT_TRUE(lent.at("not-a-request").released_by_page());
    const json seen = errors();
    ASSERT_TRUE(seen.is_array() && seen.size() == 2) << seen.dump();
    EXPECT_NE(seen[0].get<std::string>().find("buffer of 3267391 bytes for frames of 3267392"),
              std::string::npos)
        << seen.dump();
    EXPECT_NE(seen[1].get<std::string>().find("unreadable frame request"), std::string::npos)
        << seen.dump();
  }
  on_message = {};
  std::printf("preview stage frames: %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

// A language chosen while a page is open reaches it as it reaches a page opened in that language.
// The views whose texts take a shorter form where the longer one does not fit their room, a choice
// made by measuring (the panel's footer and tabs, its general tab's choices, the settings'
// overview, random mode's header), are opened in one language and sent the program's state in
// another: each reads as the same page loaded anew in that language (web/tests/support/reading.js:
// every text, the names and tips elements carry, the window's title).
TEST_F(PagesLook, AChosenLanguageReachesAnOpenPageAsItReachesANewOne) {
  const std::string read = test::read_file(std::filesystem::path(BW_SOURCE_DIR) / "web" / "tests" /
                                           "support" / "reading.js");
  ASSERT_FALSE(read.empty());
  // What the page of `label` reads once it speaks `code` and holds still: the same reading over a
  // second (a panel builds its hidden tab a moment after its window shows) and no entrance running.
  const auto reading = [&](const std::string& label, const std::string& code) -> json {
    return in_page(
        label,
        "(async () => { const read = (" + read +
            "); const started = performance.now(); const late = () => performance.now() - "
            "started > 20000; while (document.documentElement.lang !== '" +
            code +
            "' && !late()) await new Promise((r) => setTimeout(r, 50)); let texts = read(true); "
            "for (;;) { await new Promise((r) => setTimeout(() => requestAnimationFrame(r), "
            "1000)); const now = read(true); if (JSON.stringify(now) === JSON.stringify(texts) && "
            "!document.getAnimations().some((a) => a.playState === 'running' && "
            "a.effect?.getComputedTiming().endTime !== Infinity)) break; texts = now; if (late()) "
            "throw new Error('the page never held still'); } return {texts}; })()");
  };
  const auto open_panel = [&] {
    if (!pages(t_->app).is_window_visible("panel")) {
      ASSERT_TRUE(pages(t_->app).toggle_panel(std::nullopt, false).ok());
    }
  };
  struct Switched {
    std::string name, label;
    std::function<void()> open;
    std::string script;  // run once the page is loaded
  };
  const std::vector<Switched> views = {
      {"panel", "panel", open_panel, ""},
      {"panel-general", "panel", open_panel, click("[data-tab=\"general\"]")},
      {"settings-overview", "settings",
       [&] { open_window(t_->app, PAGE_SETTINGS, "route=overview"); }, ""},
      {"random", "random", [&] { open_window(t_->app, PAGE_RANDOM, ""); }, ""},
  };
  for (const auto& [from, to] : {std::pair{"en", "de"}, std::pair{"de", "ar"}}) {
    for (const Switched& view : views) {
      const std::string where = view.name + " from " + from + " to " + to;
      speak(from);
      // The page loaded anew in `from`, then sent `to` by the program's state alone.
      const auto load = [&] {
        if (!window(view.label)) {
          ASSERT_TRUE(opened(view.label, view.open)) << where << ": never rendered";
        } else if (!pages(t_->app).is_window_visible(view.label)) {
          view.open();
          ASSERT_TRUE(pump_until([&] { return pages(t_->app).is_window_visible(view.label); }))
              << where << ": never shown";
        }
        ASSERT_TRUE(reload(view.label)) << where << ": never rendered again";
        // Told its window shows, as a window shown anew: what it builds once shown is built.
        pages(t_->app).post_json_to_window(view.label, R"({"type":"window_shown"})");
        if (!view.script.empty())
          pages(t_->app).platform().run_script(window(view.label), view.script);
      };
      load();
      const json before = reading(view.label, from);
      t_->app.settings->language = to;
      broadcast_state(t_->app);
      const json switched = reading(view.label, to);
      load();
      const json fresh = reading(view.label, to);
      for (const json* r : {&before, &switched, &fresh})
        ASSERT_FALSE(r->contains("error")) << where << ": " << r->dump();
      EXPECT_NE(before["texts"], fresh["texts"]) << where << ": the page reads the same in both";
      // The lines that differ, at most a few.
      std::string differences;
      const json& got = switched["texts"];
      const json& want = fresh["texts"];
      for (size_t i = 0, shown = 0; i < std::max(got.size(), want.size()) && shown < 6; ++i) {
        const json g = i < got.size() ? got[i] : json();
        const json w = i < want.size() ? want[i] : json();
        if (g == w) continue;
        differences +=
            "\n#" + std::to_string(i) + ": shows " + g.dump() + ", should read " + w.dump();
        ++shown;
      }
      EXPECT_TRUE(differences.empty()) << where << ":" << differences;
    }
  }
}

// The page's hover bubble under a real pointer on the screen, where the engine finds what lies
// under it. In the history window a title shows as the page's bubble, which goes when its control
// is pressed and does not come back over the dialog the press opened, although the view changed
// under a pointer at rest; once the dialog is gone, a hand that moves gets bubbles again. In the
// tray panel the bubble of the channel's badge ends with a press, a key, a scroll, a turn of the
// wheel and the pointer leaving.
TEST_F(PagesLook, TheBubbleFollowsAHandOnTheScreen) {
  if (!test::on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  speak("en");
  t_->app.settings->update_track = UpdateTrack::Fast;
  const std::string bubble = "document.querySelector('[data-tooltip-shown]')";
  const auto shown = [&](const std::string& label) {
    return in_page(label, bubble + "?.dataset.tooltipShown ?? null");
  };

  const std::string history(PAGE_HISTORY);
  const std::string diagnose = "[data-action=\"diagnose\"]";
  ASSERT_TRUE(opened(history, [&] { open_window(t_->app, PAGE_HISTORY, ""); }));
  ASSERT_TRUE(pump_until([&] { return pages(t_->app).is_window_visible(history); }));
  ASSERT_TRUE(until_in_page(history, "document.querySelector('" + diagnose + "')"));
  (void)point_at(history, diagnose, -80, 80);
  const json at = point_at(history, diagnose);
  ASSERT_TRUE(until_in_page(history, bubble)) << "no bubble over the button";
  EXPECT_EQ(in_page(history, bubble + ".textContent.trim()"),
            "Inspect why a closing window did or didn\u2019t animate");
  // The press opens the dialog over the button: the bubble goes and stays gone.
  xdotool("click 1");
  ASSERT_TRUE(until_in_page(history, "document.querySelector('.hv-diag-sheet')"));
  EXPECT_EQ(shown(history), json()) << "the bubble outlived the press";
  // What the engine does when the view changes under a pointer at rest: it sends the hover events
  // again from where the pointer is.
  in_page(history, "(() => { const [x, y] = " + at.dump() +
                       "; const el = document.elementFromPoint(x, y); for (const type of "
                       "['pointerover', 'pointerenter', 'mouseover']) el?.dispatchEvent(new "
                       "PointerEvent(type, {bubbles: type !== 'pointerenter', clientX: x, clientY: "
                       "y})); })()");
  // Longer than the bubble's delay (160 ms): a bubble on its way would be up.
  pump_for(600ms);
  EXPECT_EQ(shown(history), json()) << "the bubble came back over the dialog";
  xdotool("key Escape");
  ASSERT_TRUE(until_in_page(history, "!document.querySelector('.hv-diag-sheet')"));
  (void)point_at(history, diagnose, -80, 80);
  (void)point_at(history, diagnose);
  EXPECT_TRUE(until_in_page(history, bubble)) << "no bubble once the dialog has gone";

  const std::string panel(PAGE_PANEL);
  const std::string badge = "[data-tooltip=\"channel-early\"]";
  ASSERT_TRUE(
      opened(panel, [&] { ASSERT_TRUE(pages(t_->app).toggle_panel(std::nullopt, false).ok()); }));
  ASSERT_TRUE(pump_until([&] { return pages(t_->app).is_window_visible(panel); }));
  ASSERT_TRUE(until_in_page(panel, "document.querySelector('" + badge + "')"));
  const std::vector<std::pair<std::string, std::function<void()>>> ends = {
      {"press", [&] { xdotool("click 1"); }},
      {"key", [&] { xdotool("key Shift_L"); }},
      {"scroll",
       [&] {
         in_page(panel,
                 "document.querySelector('.bw-panel-middle').dispatchEvent(new Event('scroll'))");
       }},
      {"wheel", [&] { xdotool("click 5"); }},
      {"leave", [&] { (void)point_at(panel, ".bw-panel-line"); }},
  };
  for (const auto& [name, end] : ends) {
    (void)point_at(panel, ".bw-panel-line");
    ASSERT_FALSE(point_at(panel, badge).is_null());
    ASSERT_TRUE(until_in_page(panel, bubble + "?.dataset.tooltipShown === 'channel-early'"))
        << "no bubble over the channel's badge before \"" << name << "\"";
    end();
    // Each end acts at once; the wait only covers a loaded machine's slow frames.
    (void)until_in_page(panel, "!" + bubble);
    EXPECT_EQ(shown(panel), json()) << "the bubble outlived \"" << name << "\"";
  }
}

TEST_F(PagesLook, PrivacyNotice) {
  // As a new user sees it, asked to agree.
  t_->app.settings->privacy_notice_version = 0;
  look_through("privacy", [&] { open_window(t_->app, PAGE_PRIVACY, ""); },
               {{"privacy", {{"notice", "", "", "", {}}}}});
}

TEST_F(PagesLook, Feedback) {
  t_->app.feedback.config.support_email = "help@maker.invalid";
  look_through("feedback", [&] { open_window(t_->app, PAGE_FEEDBACK, ""); },
               {{"feedback",
                 {{"send", "", "", "", {}},
                  {"email",
                   "",
                   click("[data-tab=\"channels\"]"),
                   "[data-tab=\"channels\"][aria-selected=\"true\"]",
                   {}}}}});
}

// The first-run guide over the whole screen, at each of its steps: each a fresh load of the page,
// started where the program would start it there. In the first language, where the card stands:
// the paused card 300 wide with the window cut down to it and its shadow, the consent card 440
// wide, the done card by a tray icon at the bottom and under one at the top right; a long Use
// title above Skip Demo. In the last, a click on the spotlit tray icon finishes the guide and opens
// the panel.
TEST_F(PagesLook, Guide) {
  AppSettings& s = *t_->app.settings;
  s.onboarding_completed = false;
  s.privacy_notice_version = 0;
  // Each step is a fresh load of the page, but the paused card, which folds the step before.
  struct Step {
    LookView view;
    int step;
    bool consented;
    bool fresh = true;
  };
  const std::string pause = "window.__bwHostMessage({type: 'onboarding_pause'});";
  // The mower chosen, its sound's badge pulsing at its largest over the tile's corner; the look
  // waits for the mark set once the pulse is held there. The program is not asked to play it: the
  // badge shows until the play ends.
  const std::string play = R"((async () => {
    document.querySelector('[data-effect="mower"]').click();
    while (!document.querySelector('[data-playing-badge]')) await new Promise((r) => setTimeout(r, 20));
    document.getAnimations().forEach((a) => {
      if (a.animationName === 'bw-ob-pulse') {
        a.pause();
        a.currentTime = 450;
      }
    });
    document.documentElement.dataset.lookHeld = 'playing';
  })();)";
  const std::vector<Step> steps = {
      {{"sample", "", "", ".bw-ob-page[data-step=\"1\"][data-phase=\"ready\"]", {}}, 1, false},
      {{"paused", "", pause, ".bw-ob-page[data-mode=\"paused\"]", {}}, 1, false, false},
      {{"choose", "", "", ".bw-ob-page[data-step=\"2\"][data-phase=\"ready\"]", {}}, 2, false},
      {{"playing", "", play, "[data-look-held]", {}, "", {}, "[data-playing-badge]"},
       2,
       false,
       false},
      {{"consent", "", "", ".bw-ob-step[data-step=\"3\"][data-consented=\"false\"]", {}}, 3, false},
      {{"done", "", "", ".bw-ob-step[data-step=\"3\"][data-consented=\"true\"]", {}}, 3, true},
  };
  const Step* current = &steps.front();
  const std::string guide(PAGE_ONBOARDING);
  json geometry, region, completed;
  ScreenRect region_window{};
  // The program's own start of the guide, moved to the step looked at. The window's cut and the
  // guide's end are noted; the end is not the program's, for the next language's looks.
  on_message = [&](const std::string& label, const json& m) {
    if (label != PAGE_ONBOARDING) return false;
    if (m.value("type", "") == "onboarding_play") return current->view.name == "playing";
    if (m.value("type", "") == "onboarding_region") {
      region = m.value("rect", json());
      region_window = pages(t_->app).platform().client_rect(window(guide));
      return false;
    }
    if (m.value("type", "") == "onboarding_complete") {
      completed = m;
      return true;
    }
    if (m.value("type", "") != "onboarding_ready") return false;
    json init = onboarding_init_json(guide_context(t_->app, t_->app.edges.clock->steady_now()));
    geometry = init["geometry"];
    init["step"] = current->step;
    init["consented"] = current->consented;
    pages(t_->app).post_json_to_window(PAGE_ONBOARDING, init.dump());
    return true;
  };
  // The card once it has held its place over a few frames: {x, y, w, h, right, bottom}.
  const auto still_card = [&] {
    return in_page(guide, R"((async () => {
      const box = () => {
        const r = document.querySelector('[data-card]')?.getBoundingClientRect();
        return r ? { x: r.x, y: r.y, w: r.width, h: r.height, right: r.right, bottom: r.bottom } : null;
      };
      const moving = () => document.querySelector('[data-card]')?.getAnimations().some((a) => a.playState === 'running');
      let last = null;
      for (let i = 0; i < 100; ++i) {
        await new Promise((r) => setTimeout(() => requestAnimationFrame(r), 100));
        const now = box();
        if (now && JSON.stringify(now) === JSON.stringify(last) && !moving()) return now;
        last = now;
      }
      return last;
    })())");
  };
  const auto near = [](const json& v, double want) {
    return v.is_number() && std::abs(v.get<double>() - want) < 1;
  };
  // A tray icon below the work area at the bottom right, a panel's 40 px under it; one at the top
  // right inside a work area of the whole screen, from a panel that reserves no room.
  const auto tray_at_bottom = [&] {
    json g = geometry;
    const double w = g["width"].get<double>(), h = g["height"].get<double>();
    g["work"] = {{"x", 0}, {"y", 0}, {"w", w}, {"h", h - 40}};
    g["tray"] = {{"x", w - 80}, {"y", h - 28}, {"w", 24}, {"h", 24}};
    return g;
  };
  const auto tray_at_top = [&] {
    json g = geometry;
    const double w = g["width"].get<double>(), h = g["height"].get<double>();
    g["work"] = {{"x", 0}, {"y", 0}, {"w", w}, {"h", h}};
    g["tray"] = {{"x", w - 36}, {"y", 4}, {"w", 24}, {"h", 24}};
    return g;
  };
  const auto tray_middle = [](const json& g) {
    const json& t = g["tray"];
    return json::array({t["x"].get<double>() + t["w"].get<double>() / 2,
                        t["y"].get<double>() + t["h"].get<double>() / 2});
  };
  // The host's word that the tray icon moved; the card once it stands where it goes: by the
  // icon's corner, 36 right of its middle (kept 12 inside the screen), 14 from its edge.
  const auto move_tray = [&](const json& g) {
    pages(t_->app).post_json_to_window(
        guide, json{{"type", "onboarding_geometry"}, {"geometry", g}}.dump());
    const json& t = g["tray"];
    const double right = std::min(t["x"].get<double>() + t["w"].get<double>() / 2 + 36,
                                  g["width"].get<double>() - 12);
    json card;
    const bool placed = pump_until([&] {
      card = still_card();
      if (!card.is_object() || card["right"] != right) return false;
      const double top = t["y"].get<double>() + t["h"].get<double>();
      return t["y"].get<double>() < g["work"]["h"].get<double>()
                 ? near(card["y"], top + 14)
                 : near(card["bottom"], g["work"]["h"].get<double>() - 14);
    });
    EXPECT_TRUE(placed) << "the done card stands away from the tray icon at " << t.dump() << ": "
                        << card.dump();
    return placed ? card : json();
  };
  // Where the card stands at the step `name` looked at, in the first language.
  const auto guide_card_places = [&](const std::string& name) {
    if (name == "paused") {
      // Cut down to the card and its shadow: 24 beside it, 16 above and 36 below, where it stood.
      ASSERT_TRUE(pump_until([&] { return region.is_object(); })) << "the window was never cut";
      json card;
      ScreenRect now{};
      const auto cut = [&] {
        card = still_card();
        now = pages(t_->app).platform().client_rect(window(guide));
        return card.is_object() && card["w"] == 300 &&
               card["x"] == region["x"].get<double>() + 24 + region_window.left - now.left &&
               card["y"] == region["y"].get<double>() + 16 + region_window.top - now.top &&
               region["w"] == std::ceil(card["w"].get<double>()) + 48 &&
               region["h"] == std::ceil(card["h"].get<double>()) + 52;
      };
      EXPECT_TRUE(pump_until(cut)) << "the paused card " << card.dump() << " in the window at "
                                   << now.left << "," << now.top << ", cut to " << region.dump()
                                   << " from " << region_window.left << "," << region_window.top;
      // Continue brings the stage back with the sample shown again.
      in_page(guide, "document.querySelector('[data-action=\"resume\"]').click()");
      EXPECT_TRUE(until_in_page(guide,
                                "document.querySelector('[data-mode]').dataset.mode === 'stage' && "
                                "getComputedStyle(document.querySelector('[data-sample]'))."
                                "visibility === 'visible'"))
          << "the sample did not come back";
    } else if (name == "choose") {
      // A long Use title goes above Skip Demo.
      const json tops = in_page(guide, R"((async () => {
        const use = document.querySelector('[data-actions] [data-action="confirm"]');
        const words = document.createTreeWalker(use, NodeFilter.SHOW_TEXT);
        let text = words.nextNode();
        while (text && !text.data.trim()) text = words.nextNode();
        const was = text.data;
        text.data = 'Use An Effect With A Very Long Name Indeed';
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const [skip, confirm] = [...document.querySelectorAll('[data-actions] > button')]
          .map((b) => b.getBoundingClientRect().top);
        text.data = was;
        return { skip, use: confirm };
      })())");
      EXPECT_LT(tops.value("use", 0.0), tops.value("skip", 0.0)) << tops.dump();
    } else if (name == "consent") {
      const json card = still_card();
      EXPECT_TRUE(card.is_object() && card["w"] == 440) << card.dump();
    } else if (name == "done") {
      EXPECT_TRUE(move_tray(tray_at_bottom()).is_object());
      EXPECT_TRUE(move_tray(tray_at_top()).is_object());
    }
  };
  const auto started = std::chrono::steady_clock::now();
  double places_seconds = 0;
  std::vector<std::string> problems;
  for (const std::string& code : languages()) {
    speak(code);
    for (const Step& step : steps) {
      current = &step;
      if (!step.fresh) {
      } else if (!window(std::string(PAGE_ONBOARDING))) {
        ASSERT_TRUE(opened(std::string(PAGE_ONBOARDING),
                           [&] { open_window(t_->app, PAGE_ONBOARDING, ""); }));
      } else {
        ASSERT_TRUE(reload(std::string(PAGE_ONBOARDING))) << code << " " << step.view.name;
      }
      for (std::string& p : look(code, std::string(PAGE_ONBOARDING), step.view))
        problems.push_back(std::move(p));
      if (code == languages().front()) {
        const auto read_from = std::chrono::steady_clock::now();
        ASSERT_NO_FATAL_FAILURE(guide_card_places(step.view.name));
        places_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - read_from).count();
      }
    }
  }
  report("guide", problems, started);
  // The spotlit tray icon at the bottom, clicked where the page shows it.
  const auto click_from = std::chrono::steady_clock::now();
  ASSERT_TRUE(move_tray(tray_at_bottom()).is_object());
  in_page(guide,
          "(() => { const [x, y] = " + tray_middle(tray_at_bottom()).dump() +
              "; const el = document.elementFromPoint(x, y); for (const type of ['pointerdown', "
              "'mousedown', 'pointerup', 'mouseup', 'click']) el?.dispatchEvent(new "
              "(type.startsWith('pointer') ? PointerEvent : MouseEvent)(type, {bubbles: "
              "true, cancelable: true, button: 0, clientX: x, clientY: y})); })()");
  EXPECT_TRUE(pump_until([&] { return completed.is_object(); }))
      << "the tray icon's click did nothing";
  EXPECT_EQ(completed, json({{"type", "onboarding_complete"}, {"then", "panel"}}));
  EXPECT_EQ(in_page(guide, "document.querySelector('[data-mode]').dataset.mode"), "hidden");
  std::printf("the card's places: read in %.1f s, the tray icon's click in %.1f s\n",
              places_seconds,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - click_from).count());
}

}  // namespace
}  // namespace bw
