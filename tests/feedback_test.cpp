// The feedback exchange: the environment line, the request body, the consent gate, the worker's
// result reaching only the page that asked, a send to a local HTTPS service, the diagnostics
// link and which pages may open a mail link.

#include "ui/feedback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/http_client.h"
#include "persistence_support.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "shell/app.h"
#include "support/https_server.h"
#include "support/test_app.h"
#include "ui/page_window.h"

namespace bw {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

TEST(FeedbackEnvironment, SummaryNamesLinuxAndTheArchitecture) {
  AppSettings s = default_settings();
  EXPECT_EQ(environment_summary(s, "6.1.0", "x64"),
            "v1.7.1 (110) [stable] \u00b7 Linux 6.1.0 \u00b7 x64");
  s.update_track = UpdateTrack::Fast;
  EXPECT_EQ(environment_summary(s, "6.12.3", "arm64"),
            "v1.7.1 (110) [fast] \u00b7 Linux 6.12.3 \u00b7 arm64");
  const std::pair<const char*, const char*> arch[] = {
      {"x86_64", "x64"}, {"aarch64", "arm64"}, {"riscv64", "riscv64"}};
  for (const auto& [machine, want] : arch) EXPECT_EQ(feedback_arch(machine), want) << machine;
  // The running system: a kernel release of digits and dots.
  EXPECT_TRUE(std::regex_match(environment_summary(s),
                               std::regex(R"(v1\.7\.1 \(110\) \[fast\] · Linux [0-9.]+ · \S+)")))
      << environment_summary(s);
}

TEST(FeedbackBody, CategoriesTrimmingLocaleAndEnvironment) {
  AppSettings s = default_settings();
  s.language = "pt-br";
  struct Case {
    json submit;
    json want;
  } cases[] = {
      {{{"category", "idea"},
        {"message", "  \u3000more stars\n"},
        {"email", " a@b.c "},
        {"include_environment", true}},
       {{"category", "idea"},
        {"email", "a@b.c"},
        {"environment", "ENV"},
        {"locale", "pt-BR"},
        {"message", "more stars"}}},
      {{{"category", "praise"}, {"message", "hi"}, {"include_environment", false}},
       {{"category", "other"},
        {"email", ""},
        {"environment", ""},
        {"locale", "pt-BR"},
        {"message", "hi"}}},
      // Wrongly typed members count as absent; a non-boolean flag as off.
      {{{"category", 3}, {"message", json::array()}, {"include_environment", "yes"}},
       {{"category", "other"},
        {"email", ""},
        {"environment", ""},
        {"locale", "pt-BR"},
        {"message", ""}}},
      {{{"category", "bug"}},
       {{"category", "bug"},
        {"email", ""},
        {"environment", ""},
        {"locale", "pt-BR"},
        {"message", ""}}},
      // Only the exact lower-case names count; the flag absent means no environment.
      {{{"category", "BUG"}, {"message", "x"}},
       {{"category", "other"},
        {"email", ""},
        {"environment", ""},
        {"locale", "pt-BR"},
        {"message", "x"}}},
      {{{"category", "Idea"}, {"message", "x"}, {"include_environment", true}},
       {{"category", "other"},
        {"email", ""},
        {"environment", "ENV"},
        {"locale", "pt-BR"},
        {"message", "x"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(feedback_body(s, c.submit, "ENV"), c.want) << c.submit;
  // Keys in byte order in the text sent.
  EXPECT_EQ(feedback_body(s, cases[1].submit, "").dump(),
            R"({"category":"other","email":"","environment":"","locale":"pt-BR","message":"hi"})");
}

TEST(FeedbackOutcome, AnyTwoHundredIsOkOnlyTooManyRequestsIsRateLimited) {
  const std::pair<uint16_t, const char*> cases[] = {{200, "ok"},       {201, "ok"},
                                               {299, "ok"},       {429, "rate_limited"},
                                               {403, "offline"},  {400, "offline"},
                                               {500, "offline"},  {302, "offline"}};
  for (auto [status, outcome] : cases) {
    EXPECT_EQ(feedback_outcome(HttpResponse{status, "{}"}), outcome) << status;
  }
  EXPECT_EQ(feedback_outcome(Err("connection refused")), "offline");
}

TEST(FeedbackMailLinks, OnlyTheFeedbackFormAndOnlyToSupport) {
  struct Case {
    const char* label;
    const char* url;
    bool allowed;
  } cases[] = {
      {"feedback", "mailto:help@maker.invalid?subject=Brindlewick%20%C2%B7%20Bug", true},
      {"settings", "mailto:HELP@maker.invalid?subject=x&body=y", true},
      {"feedback", "mailto:help@maker.invalid", true},
      {"panel", "mailto:help@maker.invalid?subject=x", false},
      {"history", "mailto:help@maker.invalid", false},
      {"feedback", "mailto:someone@else.invalid?subject=x", false},
      {"feedback", "mailto:help@maker.invalid,someone@else.invalid", false},
      {"feedback", "https://maker.invalid", false},
      // Only a subject and a body, in the encoded form the page writes.
      {"feedback",
       "mailto:help@maker.invalid?subject=Brindlewick%20%C2%B7%20Bug&body=Is%20it%3F%20a%3Db%20%26"
       "%0D%0A---",
       true},
      {"feedback", "mailto:help@maker.invalid?cc=someone@else.invalid", false},
      {"feedback", "mailto:help@maker.invalid?subject=x&bcc=someone@else.invalid", false},
      {"feedback", "mailto:help@maker.invalid?to=someone@else.invalid&subject=x", false},
      {"feedback", "mailto:help@maker.invalid?CC=someone@else.invalid", false},
      {"feedback", "mailto:help@maker.invalid?%63%63=someone@else.invalid", false},
      {"feedback", "mailto:help@maker.invalid?subject=x%26cc=someone@else.invalid", false},
      {"feedback", "mailto:help@maker.invalid?subject=x?cc=someone@else.invalid", false},
      {"feedback", "mailto:help@maker.invalid?subject=x&body=y?cc=a@b.invalid", false},
      {"feedback", "mailto:help@maker.invalid%3Fcc%3Dsomeone@else.invalid", false},
      {"feedback", "mailto:help%40maker.invalid?subject=x", false},
      {"feedback", "mailto:help@maker.invalid?subject=x%2", false},
      {"feedback", "mailto:help@maker.invalid?subject=x#cc=a@b.invalid", false},
      {"feedback", "mailto:help@maker.invalid?subject", false},
      {"feedback", "mailto:help@maker.invalid?subject=x&", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mail_link_allowed(c.label, c.url, "help@maker.invalid"), c.allowed)
        << c.label << " " << c.url;
  }
  EXPECT_FALSE(mail_link_allowed("feedback", "mailto:", ""));
}

class Feedback : public ::testing::Test {
 protected:
  void SetUp() override {
    test::use_private_folders(env_, dir_.path(), false);
    AppSettings s = default_settings();
    s.privacy_notice_version = 9;
    s.language = "en";
    t.load(s);
    t.app.feedback.config = {"https://127.0.0.1:1", "help@maker.invalid"};
    // Workers run on threads the test joins.
    t.app.feedback.run_worker = [this](std::function<void()> work) {
      workers_.emplace_back(std::move(work));
    };
    pages(t.app).set_ui_event_sender(t.app.ui_events);
    open_window(t.app, "feedback", "");
    open_window(t.app, "settings", "");
  }
  void TearDown() override { join(); }

  void join() {
    for (std::thread& w : workers_) w.join();
    workers_.clear();
  }

  // The messages of one type a page received.
  std::vector<json> received(const std::string& label, const std::string& type) {
    std::vector<json> out;
    if (const test::FakeWindow* w = t.window(label)) {
      for (const std::string& text : w->posted) {
        json m = json::parse(text, nullptr, false);
        if (m.is_object() && m.value("type", "") == type) out.push_back(m);
      }
    }
    return out;
  }

  json submit(std::string category = "bug") {
    return {{"type", "feedback_submit"},
            {"category", category},
            {"message", " it flickers "},
            {"email", ""},
            {"include_environment", true}};
  }

  test::TempDir dir_;
  test::ScopedEnv env_;
  test::TestApp t;
  std::vector<std::thread> workers_;
};

TEST_F(Feedback, HelloAnswersTheAskingPageWithTheSummaryAndTheSupportAddress) {
  t.dispatch("settings", {{"type", "feedback_hello"}});
  EXPECT_TRUE(received("feedback", "feedback_env").empty());
  auto env = received("settings", "feedback_env");
  ASSERT_EQ(env.size(), 1u);
  EXPECT_EQ(env[0]["summary"], environment_summary(*t.app.settings));
  EXPECT_EQ(env[0]["support_email"], "help@maker.invalid");
}

TEST_F(Feedback, BeforeConsentOrWithoutAServiceNothingIsSentAndThePageLearnsWhy) {
  test::HttpsServer server("IP:127.0.0.1");
  ASSERT_TRUE(server.ready());
  set_http_ca_file_for_tests(server.cert());
  struct Case {
    int notice_version;
    std::string base;
    const char* outcome;
  } cases[] = {
      {8, server.url("https", "/log"), "consent_required"},
      {9, "", "unavailable"},
      {8, "", "unavailable"},
  };
  for (const Case& c : cases) {
    t.app.settings->privacy_notice_version = c.notice_version;
    t.app.feedback.config.api_base_url = c.base;
    t.dispatch("feedback", submit());
    EXPECT_TRUE(workers_.empty()) << "nothing may be sent";
    t.drain();
    auto results = received("feedback", "feedback_result");
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back()["outcome"], c.outcome) << c.outcome;
  }
  set_http_ca_file_for_tests("");
  EXPECT_EQ(server.output().find("/v1/feedback"), std::string::npos) << "the service heard nothing";

  // The page hears whether this build sends feedback at all.
  for (const std::string base : {"", "https://127.0.0.1:1"}) {
    t.app.feedback.config.api_base_url = base;
    t.dispatch("feedback", {{"type", "feedback_hello"}});
    EXPECT_EQ(received("feedback", "feedback_env").back()["sends"], !base.empty());
  }
}

TEST_F(Feedback, TheResultReachesOnlyTheCapturedLabelAndForgedResultsAreDropped) {
  // A worker's result names its page; the loop delivers it there alone.
  t.app.ui_events->send(
      {"", R"({"type":"feedback_submit_done","outcome":"ok","label":"settings"})"});
  // A page cannot pose as the worker, whatever it names.
  t.app.ui_events->send(
      {"feedback", R"({"type":"feedback_submit_done","outcome":"ok","label":"feedback"})"});
  // A result without an outcome text is a failure.
  t.app.ui_events->send({"", R"({"type":"feedback_submit_done","outcome":7,"label":"feedback"})"});
  t.drain();
  auto settings = received("settings", "feedback_result");
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0]["outcome"], "ok");
  auto feedback = received("feedback", "feedback_result");
  ASSERT_EQ(feedback.size(), 1u);
  EXPECT_EQ(feedback[0]["outcome"], "offline");
}

TEST_F(Feedback, SendsToTheServiceOverHttpsAndReportsEachOutcome) {
  test::HttpsServer server("IP:127.0.0.1");
  ASSERT_TRUE(server.ready());
  set_http_ca_file_for_tests(server.cert());
  struct Case {
    std::string base;
    const char* label;
    const char* outcome;
  } cases[] = {
      {server.url("https", "/log"), "feedback", "ok"},
      {server.url("https", "/status/201"), "feedback", "ok"},
      {server.url("https", "/status/429"), "settings", "rate_limited"},
      {server.url("https", "/status/500"), "feedback", "offline"},
      {server.url("https", "/status/403"), "feedback", "offline"},
      {"https://127.0.0.1:1", "settings", "offline"},
  };
  for (const Case& c : cases) {
    t.app.feedback.config.api_base_url = c.base;
    const size_t before = received(c.label, "feedback_result").size();
    ::testing::internal::CaptureStdout();
    t.dispatch(c.label, submit("idea"));
    join();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              std::string("反馈发送结果：") + c.outcome + "\n");
    t.drain();
    auto results = received(c.label, "feedback_result");
    ASSERT_EQ(results.size(), before + 1) << c.base;
    EXPECT_EQ(results.back()["outcome"], c.outcome) << c.base;
  }
  set_http_ca_file_for_tests("");

  // What the service received: the path and the body, environment included.
  const std::string out = server.output();
  const size_t line = out.find("{\"");
  ASSERT_NE(line, std::string::npos) << out;
  json request = json::parse(out.substr(line, out.find('\n', line) - line));
  EXPECT_EQ(request["method"], "POST");
  EXPECT_EQ(request["path"], "/log/v1/feedback");
  json body = json::parse(request["body"].get<std::string>());
  EXPECT_EQ(body,
            feedback_body(*t.app.settings, submit("idea"), environment_summary(*t.app.settings)));
  EXPECT_EQ(body["message"], "it flickers");
}

TEST_F(Feedback, DiagnosticsLinkHidesThePageStartsACaptureAndOpensTheHistory) {
  create_watcher(t.app);
  ASSERT_NE(t.app.watcher.cell, nullptr);
  t.dispatch("feedback", {{"type", "feedback_open_diagnostics"}});
  EXPECT_EQ(t.window("feedback"), nullptr) << "the feedback page keeps no window when hidden";
  const test::FakeWindow* history = t.window("history");
  ASSERT_NE(history, nullptr);
  EXPECT_NE(history->url.find("diagnostics=1"), std::string::npos) << history->url;
  std::lock_guard<std::mutex> lock(t.app.watcher.cell->mutex);
  const auto& capture = t.app.watcher.cell->state.diagnostics;
  ASSERT_TRUE(capture.deadline.has_value());
  EXPECT_GT(*capture.deadline, std::chrono::steady_clock::now() + 14s);
}

TEST_F(Feedback, MailLinksOpenOnlyFromTheFeedbackFormToSupport) {
  const std::string mail = "mailto:help@maker.invalid?subject=Brindlewick%20%C2%B7%20Bug";
  const std::pair<const char*, std::string> sends[] = {{"panel", mail},
                                                       {"feedback", "mailto:x@y.invalid"},
                                                       {"feedback", mail},
                                                       {"settings", mail},
                                                       {"panel", "https://maker.invalid/"}};
  for (const auto& [label, url] : sends) t.dispatch(label, {{"type", "open_url"}, {"url", url}});
  EXPECT_EQ(t.desktop.opened_uris,
            (std::vector<std::string>{mail, mail, "https://maker.invalid/"}));
}

}  // namespace
}  // namespace bw
