#pragma once
// The tests' one way to wait for something to happen. CI runs the suite on a shared machine with
// two busy cores, where a page's first message or a program's start takes ten times what it takes
// on a quiet one: a wait ends as soon as its condition holds and gives up only after a limit far
// beyond that, and a failed wait says how long it waited.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace bw::test {

// The limit of a wait for something that happens: a page's first message takes up to 5 s on a
// quiet machine and has taken more than a minute on two cores beside a busy load and the other
// tests; a program's start or an X client's window takes well under that.
inline constexpr std::chrono::milliseconds WAIT_LIMIT{120'000};

struct WaitTurn {
  std::chrono::milliseconds step{10};
  // Run before each look at the condition: the main context or the events it depends on.
  std::function<void()> each_turn;
};

// Looks at `done` every `turn.step` until it holds or `limit` has passed. A failure reads
// "still not so after 120.0 s"; the caller streams what it waited for and what it saw.
inline ::testing::AssertionResult wait_until(const std::function<bool()>& done,
                                             std::chrono::milliseconds limit = WAIT_LIMIT,
                                             const WaitTurn& turn = {}) {
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + limit;
  for (;;) {
    if (turn.each_turn) turn.each_turn();
    if (done()) return ::testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(turn.step);
  }
  const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
  char text[64];
  std::snprintf(text, sizeof text, "still not so after %.1f s", waited.count());
  return ::testing::AssertionFailure() << text;
}

inline ::testing::AssertionResult wait_until(const std::function<bool()>& done, int limit_ms) {
  return wait_until(done, std::chrono::milliseconds(limit_ms));
}

}  // namespace bw::test
