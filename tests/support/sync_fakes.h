#pragma once
// Settings sync on fakes: one device's sync state, settings and account with a host that notes
// what sync asks of the program, on a clock moved by hand. Requests go to a service function
// (a script of answers, or a real local server) on workers that run when the test says so, and
// their results come back through a real UI event channel.

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/ui_event.h"
#include "settings/defaults.h"
#include "support/fake_clock.h"
#include "sync/sync_service.h"

namespace bw::test {

class FakeSyncHost final : public SyncHost {
 public:
  void broadcast_state() override { ++broadcasts; }
  void save_settings_now() override { ++settings_saves; }
  void settings_replaced() override { ++settings_replacements; }
  void save_sync_state(const StoredSyncState& stored) override { saved.push_back(stored); }
  void remove_sync_state() override { ++removals; }

  int broadcasts = 0;
  int settings_saves = 0;
  int settings_replacements = 0;
  std::vector<StoredSyncState> saved;
  int removals = 0;
};

// One request as the service saw it.
struct SentRequest {
  std::string url;
  std::string body;
  nlohmann::json json() const { return nlohmann::json::parse(body); }
};

// A device: what one data folder and its running program hold for sync.
class SyncRig {
 public:
  // `post` answers each request; by default every request gets no answer (status 0).
  explicit SyncRig(ServicePost post = {}) {
    settings = default_settings();
    settings.privacy_notice_version = CURRENT_PRIVACY_NOTICE_VERSION;
    settings.cloud_sync_enabled = true;
    account.set_account(AccountCredentials{"tok-secret-1", "acct-1"});
    (void)account.account_changed();
    service.base_url = "https://sync.test";
    service.post = [this, post = std::move(post)](const std::string& url,
                                                  const std::string& body) -> Result<HttpResponse> {
      {
        std::lock_guard guard(sent_lock);
        sent.push_back({url, body});
      }
      if (post) return post(url, body);
      return Err("connection refused");
    };
    service.start_worker = [this](std::function<void()> work) {
      std::lock_guard guard(sent_lock);
      workers.push_back(std::move(work));
      return true;
    };
  }

  SyncContext ctx() { return SyncContext{state, settings, account, clock, service, events, host}; }

  // Runs the queued workers now, on this thread; their results wait on the channel.
  void run_workers() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard guard(sent_lock);
        if (workers.empty()) return;
        work = std::move(workers.front());
        workers.pop_front();
      }
      work();
    }
  }

  // Hands every result waiting on the channel to the sync, as the dispatcher does.
  int deliver() {
    int n = 0;
    while (auto event = events->try_recv()) {
      dispatch(event->label, nlohmann::json::parse(event->json));
      ++n;
    }
    return n;
  }

  // Workers and results until nothing is in flight or queued any more.
  void settle(int rounds = 20) {
    for (int i = 0; i < rounds; ++i) {
      run_workers();
      if (deliver() == 0) return;
    }
  }

  bool dispatch(const std::string& label, const nlohmann::json& message) {
    const std::string type =
        message.is_object() && message.contains("type") && message["type"].is_string()
            ? message["type"].get<std::string>()
            : std::string();
    SyncContext c = ctx();
    return handle_sync_message(c, PageMessage{label, type, message});
  }
  bool command(const nlohmann::json& message) { return dispatch("settings", message); }

  std::optional<Instant> step() {
    SyncContext c = ctx();
    return sync_main_loop_step(c);
  }

  // The requests that went out since the last call: the queued workers run first, and their
  // results wait on the channel.
  std::vector<SentRequest> sent_requests() {
    run_workers();
    std::lock_guard guard(sent_lock);
    return std::exchange(sent, {});
  }

  // The next result on the channel, taken without handing it to the sync, which then has
  // nothing in flight any more.
  nlohmann::json take_result() {
    run_workers();
    auto event = events->try_recv();
    std::lock_guard guard(state.lock);
    state.request_in_flight = false;
    state.in_flight_op.clear();
    return event ? nlohmann::json::parse(event->json) : nlohmann::json();
  }

  // Every waiting request and result dropped unhandled.
  void drop_results() {
    while (!take_result().is_null()) {
    }
  }

  // Reads under the lock, as the pages' snapshot does.
  template <class F>
  auto read(F f) {
    std::lock_guard guard(state.lock);
    return f(state);
  }
  SyncPhase phase() {
    return read([](SyncState& s) { return s.phase; });
  }
  StoredSyncState stored() {
    return read([](SyncState& s) { return s.stored; });
  }

  SyncState state;
  AppSettings settings;
  MemoryAccountStore account;
  FakeClock clock{1767225600000};  // 2026-01-01 00:00 UTC
  ServiceClient service;
  UiEventSender events = std::make_shared<UiEventChannel>();
  FakeSyncHost host;

  std::mutex sent_lock;
  std::vector<SentRequest> sent;
  std::deque<std::function<void()>> workers;
};

}  // namespace bw::test
