// Prints the cost of recording one close and publishing it to an open history page while the
// store holds 8000 records, of a full rewrite of history.jsonl, and of loading it.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "base/clock.h"
#include "base/file_change.h"
#include "bench_timing.h"
#include "history/history_file.h"
#include "history/history_recording.h"
#include "overlay/watcher.h"
#include "settings/write_queue.h"

namespace bw {
namespace {

class OpenPage final : public HistoryPages {
 public:
  bool has_window(std::string_view) override { return true; }
  bool is_visible(std::string_view label) override { return label == HISTORY_PAGE; }
  void post_json(std::string_view, const std::string& json) override { bytes += json.size(); }
  size_t bytes = 0;
};

CloseEvent sample_close(int i) {
  CloseEvent c;
  c.exe = i % 3 ? "notepad.exe" : "Chrome.EXE";
  c.title = "Document " + std::to_string(i) + " - Editor";
  c.rect = {100, 100, 1380, 820};
  c.scale = 1.25;
  return c;
}

int run() {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bw-bench-history-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  WriteQueue writer;
  HistoryBlock block = make_history_block(dir, system_clock(), writer, skip_rule_matches);
  std::vector<SkipRule> rules(3);
  for (size_t i = 0; i < rules.size(); ++i) {
    rules[i].id = "rule-" + std::to_string(i);
    rules[i].exe = "notepad.exe";
  }
  rules[0].title_is_empty = true;
  rules[1].title_contains = "draft";
  rules[2].max_width = 640;

  for (int i = 0; i < static_cast<int>(HISTORY_MAX_RECORDS); ++i) {
    append_close_record(block, true, sample_close(i), PlayedOutcome{"portal", "vortex", true});
  }
  OpenPage page;
  publish_history(block, page, false, rules);  // the first send is full
  const size_t full_bytes = page.bytes;

  page.bytes = 0;
  const int calls = 2000;
  const double append = micros_per_call(calls, [&](int i) {
    append_close_record(block, true, sample_close(i), SkippedOutcome{{SkipReasonKind::Paused, ""}});
    publish_history(block, page, false, rules);
  });
  const double append_bytes = static_cast<double>(page.bytes) / calls;
  const std::vector<SkipRule> no_rules;
  const double append_no_rules = micros_per_call(calls, [&](int i) {
    append_close_record(block, true, sample_close(i), SkippedOutcome{{SkipReasonKind::Paused, ""}});
    publish_history(block, page, false, no_rules);
  });
  const double update =
      micros_per_call(50, [&](int) { publish_history(block, page, true, rules); });

  const std::vector<CloseRecord> records(block.store->records.begin(), block.store->records.end());
  std::string lines;
  const double serialise = micros_per_call(50, [&](int) { lines = write_history_lines(records); });
  const auto path = dir / HISTORY_FILE_NAME;
  const double rewrite = micros_per_call(10, [&](int) {
    const bw::OwnProof bench_file = bw::OwnProof::chosen_by_user();
    if (!write_file_atomically(in_its_folder(path), write_history_lines(records), bench_file)) {
      std::abort();
    }
  });
  const double load = micros_per_call(10, [&](int) {
    if (read_history_file(path, system_clock()).records.size() != records.size()) std::abort();
  });

  std::printf("records in store:                          %zu\n", block.store->records.size());
  std::printf("append_close_record + publish (append):    %.1f us  (%.0f bytes posted)\n", append,
              append_bytes);
  std::printf("the same without skip rules:               %.1f us\n", append_no_rules);
  std::printf("full history_update:                       %.1f us  (%zu bytes)\n", update,
              full_bytes);
  std::printf("write_history_lines, 8000 records:         %.1f us  (%zu bytes)\n", serialise,
              lines.size());
  std::printf("full rewrite to disk (atomic):             %.1f us\n", rewrite);
  std::printf("read_history_file, 8000 lines:             %.1f us\n", load);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}

}  // namespace
}  // namespace bw

int main() { return bw::run(); }
