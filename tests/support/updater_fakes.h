#pragma once
// The updater on fakes: edges whose HTTP answers come from a table, whose workers are kept to be
// run by the test (never on a thread of their own), whose sleeps move a hand-driven clock, and
// whose log lines are kept; the UI event channel is read back as parsed messages.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/clock.h"
#include "persistence_support.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "support/fake_clock.h"
#include "updater/updater.h"

namespace bw::test {

struct FakeUpdater {
  UpdaterState state;
  AppSettings settings = [] {
    AppSettings s = default_settings();
    s.privacy_notice_version = CURRENT_PRIVACY_NOTICE_VERSION;
    s.onboarding_completed = true;
    return s;
  }();
  UpdaterEdges edges;
  UiEventSender events = std::make_shared<UiEventChannel>();

  // HTTP: the answer per address (an error text, or a status and body); unknown addresses get
  // a 404. Every address asked for, in order.
  struct Answer {
    uint16_t status = 200;
    std::string body;
    std::string error;  // not empty: no answer, this error
  };
  std::map<std::string, Answer> web;
  std::vector<std::string> requests;
  std::vector<std::string> log;
  // Started workers, waiting for the test to run them.
  std::deque<std::function<void()>> workers;
  bool workers_start = true;
  // Moves only when a worker sleeps.
  FakeClock clock{1767225600000};
  // How long each worker's sleep was, measured on the clock it was given; a sleep past this many
  // ends the worker instead.
  std::vector<std::chrono::seconds> sleeps;
  size_t sleep_budget = 100;
  std::string system_version = "6.1.0";
  // Where changelog-cache.json goes.
  TempDir cache;

  explicit FakeUpdater(const std::string& download_url = "https://dl.test") {
    edges.download_url = download_url;
    edges.offered = true;
    edges.verify = [](const UpdateRelease&) { return true; };
    edges.get = [this](const std::string& url) -> Result<HttpResponse> {
      requests.push_back(url);
      auto it = web.find(url);
      if (it == web.end()) return HttpResponse{404, "not here"};
      if (!it->second.error.empty()) return Err(it->second.error);
      return HttpResponse{it->second.status, it->second.body};
    };
    edges.start_worker = [this](std::function<void()> body) {
      if (!workers_start) return false;
      workers.push_back(std::move(body));
      return true;
    };
    edges.clock = &clock;
    edges.sleep_until = [this](const Clock& on, Instant until) {
      if (sleeps.size() >= sleep_budget) return false;
      const auto wait =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - on.steady_now());
      sleeps.push_back(std::chrono::duration_cast<std::chrono::seconds>(wait));
      if (&on == &clock) clock.advance(wait);
      return true;
    };
    edges.system_version = [this] { return system_version; };
    edges.log = [this](std::string_view line) { log.emplace_back(line); };
    edges.cache_folder = [this] { return cache.path(); };
    edges.installed_copy = [] { return true; };
  }

  // One operation in its context; what it asked to follow.
  UpdaterReplies run(const std::function<void(UpdaterContext&)>& operation) {
    UpdaterReplies out;
    UpdaterContext ctx{state, settings, edges, events, out};
    operation(ctx);
    return out;
  }
  UpdaterReplies send(const nlohmann::json& message) {
    const std::string type = message.value("type", "");
    return run(
        [&](UpdaterContext& ctx) { EXPECT_TRUE(handle_update_message(ctx, type, message)); });
  }

  // Runs the workers started so far (and those they start), oldest first.
  void run_workers() {
    while (!workers.empty()) {
      auto body = std::move(workers.front());
      workers.pop_front();
      body();
    }
  }

  // The messages posted since the last call, parsed; each with an empty page label.
  std::vector<nlohmann::json> posted() {
    std::vector<nlohmann::json> out;
    while (auto e = events->try_recv()) {
      EXPECT_EQ(e->label, "");
      out.push_back(nlohmann::json::parse(e->json));
    }
    return out;
  }

  // Hands every posted message back to the updater, as the main loop does.
  void deliver() {
    for (const nlohmann::json& m : posted()) send(m);
  }

  UpdateStatusCode code() {
    std::lock_guard lock(state.mutex);
    return state.status.code;
  }
  nlohmann::json view(std::string_view language = "en") {
    return update_state_json(state, language);
  }
};

}  // namespace bw::test
