// The bridge's history, rule and diagnostics commands on a real history in a temporary folder,
// fake pages and a capture under its own lock.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/os_version.h"
#include "history/diagnostics_report.h"
#include "history/history.h"
#include "overlay/watcher.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "settings/write_queue.h"
#include "support/history_fakes.h"

namespace bw {
namespace {

using json = nlohmann::json;
using test::FakeClock;
using test::FakePages;
using test::TEST_NOW_MS;

SkipRule skip_rule(std::string id, std::string exe, std::optional<std::string> title = "x") {
  SkipRule r;
  r.id = std::move(id);
  r.exe = std::move(exe);
  r.title_contains = std::move(title);
  return r;
}

AppEffectRule app_rule(std::string id, std::string exe) {
  AppEffectRule r;
  r.id = std::move(id);
  r.exe_name = std::move(exe);
  r.effect = EffectKind::Portal;
  return r;
}

class HistoryCommands : public test::HistoryFixture<skip_rule_matches> {
 protected:
  void SetUp() override {
    settings_ = default_settings();
    pages_.show("history");
  }

  // Runs one command from `label`; true when it was taken.
  bool run(const std::string& label, json body, HistoryCommandReplies* replies = nullptr) {
    const std::string type = body.value("type", "");
    const PageMessage m{label, type, body};
    HistoryCommandContext context{block_, settings_, pages_};
    if (watching_) {
      context.capture_lock = &lock_;
      context.capture = &capture_;
    }
    context.now = now_;
    out_ = {};
    const bool taken = handle_history_command(context, m, out_);
    if (replies) *replies = out_;
    return taken;
  }
  // The types posted to a page since the last call, and forgets them.
  std::vector<std::string> take_posts(const std::string& label) {
    std::vector<std::string> types;
    for (const auto& [to, text] : pages_.posts) {
      if (to == label) types.push_back(json::parse(text).value("type", ""));
    }
    pages_.posts.clear();
    return types;
  }
  json last_post() const { return json::parse(pages_.posts.back().second); }

  AppSettings settings_;
  std::mutex lock_;
  DiagnosticCapture capture_;
  bool watching_ = true;
  Instant now_ = Instant{} + std::chrono::hours(2);
  HistoryCommandReplies out_;
};

TEST_F(HistoryCommands, SkipRules) {
  settings_.app_skip_rules = {skip_rule("a", "term.exe"), skip_rule("b", "edit.exe")};
  const std::vector<SkipRule> before = settings_.app_skip_rules;
  struct Case {
    const char* what;
    json body;
    std::vector<std::string> ids;  // the rules' ids afterwards
    bool commit;
  };
  const json no_condition = {{"id", "c"}, {"exe", "x.exe"}, {"enabled", true}};
  const json bad_kind = {{"id", "c"}, {"exe", 5}, {"title_is_empty", true}};
  const json blank_exe = {{"id", "c"}, {"exe", "  "}, {"title_is_empty", true}};
  const Case cases[] = {
      {"an exe and no condition",
       {{"type", "skip_rule_add"}, {"rule", no_condition}},
       {"a", "b"},
       false},
      {"no rule", {{"type", "skip_rule_add"}}, {"a", "b"}, false},
      {"a rule that does not read",
       {{"type", "skip_rule_update"}, {"rule", bad_kind}},
       {"a", "b"},
       false},
      {"no exe", {{"type", "skip_rule_add"}, {"rule", blank_exe}}, {"a", "b"}, false},
      {"delete without id", {{"type", "skip_rule_delete"}}, {"a", "b"}, true},
      {"delete of an unknown id", {{"type", "skip_rule_delete"}, {"id", "zz"}}, {"a", "b"}, true},
      {"enable without id", {{"type", "skip_rule_set_enabled"}}, {"a", "b"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(run("history", c.body));
    std::vector<std::string> ids;
    for (const SkipRule& r : settings_.app_skip_rules) ids.push_back(r.id);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(settings_.app_skip_rules, before);
    EXPECT_EQ(out_.commit, c.commit);
    EXPECT_EQ(take_posts("history"), std::vector<std::string>{"history_update"})
        << "every skip rule command publishes";
  }

  const json added = {
      {"id", "c"}, {"exe", " Notes.EXE "}, {"title_contains", "  draft "}, {"max_width", -3}};
  run("settings", {{"type", "skip_rule_add"}, {"rule", added}});
  ASSERT_EQ(settings_.app_skip_rules.size(), 3u);
  EXPECT_EQ(settings_.app_skip_rules[2].exe, "notes.exe");
  EXPECT_EQ(settings_.app_skip_rules[2].title_contains, "draft");
  EXPECT_EQ(settings_.app_skip_rules[2].max_width, std::nullopt);
  EXPECT_TRUE(out_.commit);
  EXPECT_EQ(last_post()["rule_matches"], (json{{"a", 0}, {"b", 0}, {"c", 0}}));

  run("history", {{"type", "skip_rule_update"},
                  {"rule", {{"id", "a"}, {"exe", "term.exe"}, {"title_is_empty", true}}}});
  EXPECT_TRUE(settings_.app_skip_rules[0].title_is_empty);
  EXPECT_EQ(settings_.app_skip_rules.size(), 3u) << "the same id is replaced in place";

  run("history", {{"type", "skip_rule_set_enabled"}, {"id", "b"}, {"enabled", false}});
  EXPECT_FALSE(settings_.app_skip_rules[1].enabled);
  run("history", {{"type", "skip_rule_set_enabled"}, {"id", "b"}, {"enabled", "no"}});
  EXPECT_TRUE(settings_.app_skip_rules[1].enabled) << "a flag of another kind takes its default";

  settings_.app_skip_rules.push_back(skip_rule("a", "other.exe"));
  run("history", {{"type", "skip_rule_delete"}, {"id", "a"}});
  ASSERT_EQ(settings_.app_skip_rules.size(), 2u) << "every rule of that id goes";
  EXPECT_EQ(settings_.app_skip_rules[0].id, "b");
}

TEST_F(HistoryCommands, AppEffectRules) {
  settings_.app_rules = {app_rule("r1", "term.exe"), app_rule("r2", "edit.exe")};
  HistoryCommandReplies out;

  run("history",
      {{"type", "app_effect_upsert"},
       {"rule", {{"id", "new"}, {"exe_name", " Edit.EXE "}, {"effect", "tv"}, {"style", ""}}}},
      &out);
  ASSERT_EQ(settings_.app_rules.size(), 2u) << "the rule of the same exe is replaced";
  EXPECT_EQ(settings_.app_rules[1].id, "new");
  EXPECT_EQ(settings_.app_rules[1].exe_name, "edit.exe");
  EXPECT_EQ(settings_.app_rules[1].effect, EffectKind::Tv);
  EXPECT_TRUE(out.commit);

  run("history",
      {{"type", "app_effect_upsert"},
       {"rule", {{"id", "  "}, {"exe_name", "calc.exe"}, {"effect", "scan"}, {"style", "SWEEP"}}}});
  ASSERT_EQ(settings_.app_rules.size(), 3u);
  EXPECT_EQ(settings_.app_rules[2].id.size(), 36u) << "a blank id is filled";
  EXPECT_EQ(settings_.app_rules[2].style, "sweep") << "the catalogue's form of the style";

  const json unchanged_cases[] = {
      {{"type", "app_effect_upsert"}, {"rule", "portal"}},
      {{"type", "app_effect_upsert"},
       {"rule", {{"id", "z"}, {"exe_name", "a.exe"}, {"effect", "no-such-effect"}}}},
      {{"type", "app_effect_upsert"},
       {"rule", {{"id", "z"}, {"exe_name", " "}, {"effect", "tv"}, {"style", ""}}}},
      {{"type", "app_effect_upsert"},
       {"rule", {{"id", "z"}, {"exe_name", "a.exe"}, {"effect", "scan"}, {"style", "x"}}}},
      {{"type", "app_effect_upsert"},
       {"rule", {{"id", "z"}, {"exe_name", "a.exe"}, {"effect", "tv"}, {"style", "sweep"}}}},
      {{"type", "app_effect_upsert"},
       {"rule",
        {{"id", "z"}, {"exe_name", std::string(1 << 20, 'a')}, {"effect", "tv"}, {"style", ""}}}},
      {{"type", "app_effect_delete"}},
      {{"type", "app_effect_delete"}, {"id", 1}},
      {{"type", "app_effect_set_enabled"}, {"enabled", false}},
  };
  const std::vector<AppEffectRule> before = settings_.app_rules;
  for (const json& body : unchanged_cases) {
    run("history", body, &out);
    EXPECT_EQ(settings_.app_rules, before) << body;
    EXPECT_FALSE(out.commit) << body;
  }
  EXPECT_TRUE(take_posts("history").empty()) << "application rules do not publish the history";

  run("history", {{"type", "app_effect_set_enabled"}, {"id", "none"}}, &out);
  EXPECT_TRUE(out.commit) << "commits also when no rule matched";
  run("history", {{"type", "app_effect_set_enabled"}, {"id", "r1"}, {"enabled", false}});
  EXPECT_FALSE(settings_.app_rules[0].enabled);
  run("history", {{"type", "app_effect_delete"}, {"id", "r1"}}, &out);
  EXPECT_EQ(settings_.app_rules.size(), 2u);
  EXPECT_TRUE(out.commit);
}

TEST_F(HistoryCommands, ExcludedApps) {
  struct Case {
    json body;
    std::vector<std::string> after;
    bool changed;
  };
  const std::vector<std::string> start = {"notepad.exe", "calc.exe"};
  const Case cases[] = {
      {{{"exe", " Notepad.EXE "}}, {"calc.exe", "notepad.exe"}, true},
      {{{"exe", "NOTEPAD.exe"}, {"excluded", false}}, {"calc.exe"}, true},
      {{{"exe", "new.exe"}, {"excluded", "yes"}}, {"notepad.exe", "calc.exe", "new.exe"}, true},
      {{{"exe", "  "}}, start, false},
      {{{"exe", std::string(256, 'a')}}, start, false},
      {{{"exe", 7}}, start, false},
      {json::object(), start, false},
  };
  for (const Case& c : cases) {
    settings_.excluded_apps = start;
    json body = c.body;
    body["type"] = "history_set_excluded";
    HistoryCommandReplies out;
    EXPECT_TRUE(run("settings", body, &out));
    EXPECT_EQ(settings_.excluded_apps, c.after) << body;
    EXPECT_EQ(out.commit, c.changed) << body;
    EXPECT_EQ(out.update_watcher, c.changed) << body;
  }
}

TEST_F(HistoryCommands, HistoryRequestAndClear) {
  append_close_record(block_, true, CloseEvent{.exe = "term.exe"}, PlayedOutcome{"tv", "", true});
  pages_.windows.insert("settings");  // open but hidden
  run("settings", {{"type", "history_request"}});
  EXPECT_EQ(take_posts("settings"),
            (std::vector<std::string>{"history_update", "diagnostic_update"}))
      << "the asking page gets both, visible or not";

  HistoryCommandReplies out;
  run("history", {{"type", "clear_history"}}, &out);
  EXPECT_TRUE(block_.store->records.empty());
  EXPECT_EQ(last_post()["type"], "history_update");
  EXPECT_EQ(last_post()["records"], json::array());
  EXPECT_TRUE(out.commit);
  writer_.wait_all_writes();
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "history.jsonl"));
}

TEST_F(HistoryCommands, DiagnosticsCapture) {
  pages_.windows.insert("settings");
  run("history", {{"type", "start_diagnostic"}});
  ASSERT_TRUE(capture_.deadline.has_value());
  EXPECT_EQ(*capture_.deadline, now_ + DIAGNOSTIC_CAPTURE_LENGTH);
  ASSERT_EQ(pages_.posts.size(), 2u) << "to the history page, then the settings page";
  EXPECT_EQ(pages_.posts[1].first, "settings");
  EXPECT_EQ(last_post()["capturing"], true);
  EXPECT_EQ(last_post()["seconds_remaining"], 15);
  take_posts("history");

  capture_.events.push_front(DiagnosticEvent{.id = "e1", .exe = "term.exe"});
  run("history", {{"type", "stop_diagnostic"}});
  EXPECT_FALSE(capture_.deadline.has_value());
  EXPECT_EQ(last_post()["capturing"], false);
  EXPECT_EQ(last_post()["events"].size(), 1u) << "stopping keeps the events";
  take_posts("history");

  run("history", {{"type", "start_diagnostic"}});
  pages_.posts.clear();
  EXPECT_FALSE(run("privacy", {{"type", "window_closed"}})) << "left to the privacy stage";
  EXPECT_TRUE(capture_.deadline.has_value());
  EXPECT_TRUE(run("history", {{"type", "window_closed"}}));
  EXPECT_FALSE(capture_.deadline.has_value());
  EXPECT_TRUE(pages_.posts.empty()) << "closing the page publishes nothing";

  run("settings", {{"type", "diagnostic_request"}});
  EXPECT_EQ(take_posts("settings"), std::vector<std::string>{"diagnostic_update"});

  // Before watching starts there is no capture to change, but the pages still get an answer.
  watching_ = false;
  run("history", {{"type", "start_diagnostic"}});
  EXPECT_EQ(last_post()["capturing"], false);
}

TEST_F(HistoryCommands, ReportToClipboardAndFeedback) {
  const std::string empty_report = diagnostics_report_text(settings_, {}, windows_version_string());
  HistoryCommandReplies out;
  run("history", {{"type", "diagnostic_copy"}}, &out);
  EXPECT_EQ(out.clipboard_text, empty_report);
  EXPECT_NE(empty_report.find("Events: 0"), std::string::npos) << empty_report;

  run("history", {{"type", "start_diagnostic"}});
  pages_.posts.clear();
  run("history", {{"type", "diagnostic_to_feedback"}, {"embedded", "yes"}}, &out);
  EXPECT_FALSE(capture_.deadline.has_value()) << "the capture stops";
  ASSERT_EQ(pages_.posts.size(), 2u);
  EXPECT_EQ(json::parse(pages_.posts[0].second)["type"], "diagnostic_update");
  EXPECT_EQ(pages_.posts[1].first, "feedback");
  EXPECT_EQ(last_post(), (json{{"type", "feedback_prefill"}, {"summary", empty_report}}));
  EXPECT_EQ(out.open_feedback_with, empty_report);

  pages_.posts.clear();
  run("settings", {{"type", "diagnostic_to_feedback"}, {"embedded", true}}, &out);
  EXPECT_EQ(pages_.posts.back().first, "settings") << "the inline form gets it";
  EXPECT_EQ(out.open_feedback_with, std::nullopt);
}

TEST_F(HistoryCommands, OtherTypesAreNotTaken) {
  for (const char* type : {"set_history_enabled", "preview", "", "window_shown"}) {
    EXPECT_FALSE(run("history", {{"type", type}})) << type;
  }
}

}  // namespace
}  // namespace bw
