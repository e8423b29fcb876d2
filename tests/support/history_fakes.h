#pragma once
// What the history and statistics tests share: a clock moved by hand, a page sink that keeps
// what was posted, a time zone set for one test, and a quick close record.

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../persistence_support.h"
#include "base/clock.h"
#include "history/history_pages.h"
#include "history/history_recording.h"
#include "history/records.h"
#include "settings/write_queue.h"
#include "support/fake_clock.h"

namespace bw::test {

class FakePages final : public HistoryPages {
 public:
  std::set<std::string> windows;  // pages with a window
  std::set<std::string> visible;  // of those, the shown ones
  std::vector<std::pair<std::string, std::string>> posts;

  bool has_window(std::string_view label) override { return windows.count(std::string(label)); }
  bool is_visible(std::string_view label) override { return visible.count(std::string(label)); }
  void post_json(std::string_view label, const std::string& json) override {
    posts.emplace_back(label, json);
  }
  void show(const std::string& label) {
    windows.insert(label);
    visible.insert(label);
  }
};

// Sets TZ (a POSIX rule needs no zone files) for the life of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& tz) {
    env_.emplace().set("TZ", tz);
    ::tzset();
  }
  ~ScopedTimeZone() {
    env_.reset();  // the old TZ first, then the library reads it again
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<ScopedEnv> env_;
};

// 2026-03-07 12:00:00 UTC.
inline constexpr int64_t TEST_NOW_MS = 1'772'884'800'000;
inline constexpr int64_t DAY_MS = 86'400'000;

inline CloseRecord test_record(std::string id, int64_t closed_at, std::string exe = "notepad.exe") {
  CloseRecord r;
  r.id = std::move(id);
  r.closed_at = closed_at;
  if (!exe.empty()) r.exe = exe;
  r.app_name = app_name_from_exe(exe).value_or("\u2014");
  r.width = 800;
  r.height = 600;
  r.outcome = PlayedOutcome{"tv", "default", true};
  return r;
}

// A history in a temporary folder in UTC, with the clock at TEST_NOW_MS, its own writer thread
// and fake pages; the skip rules are tested with `Matches`.
template <SkipRuleMatcher Matches>
class HistoryFixture : public ::testing::Test {
 protected:
  ScopedTimeZone tz_{"UTC0"};
  TempDir dir_;
  FakeClock clock_{TEST_NOW_MS};
  WriteQueue writer_;
  HistoryBlock block_ = make_history_block(dir_.path(), clock_, writer_, Matches);
  FakePages pages_;
};

}  // namespace bw::test
