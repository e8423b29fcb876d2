#pragma once
// "--test-webview": opens the settings page, waits for its "ready", answers with the full state,
// closes every page window and prints whether the page host worked end to end.

#include <chrono>

namespace bw {

struct AppSettings;
class PageHost;

struct TestWebviewTimes {
  std::chrono::milliseconds ready_wait{12000};
  std::chrono::milliseconds settle{800};
};

// Prints "WEBVIEW2_LIFECYCLE: ready_ipc=… destroyed=…"; the exit code (0 when both are true).
int run_test_webview(const AppSettings& settings, PageHost& pages, TestWebviewTimes times = {});

// The mode as the command line starts it: the stored settings (defaults when unreadable) and the
// main thread's page host.
int run_test_webview_mode();

}  // namespace bw
