// Prints what each state file read at start-up costs at its largest: the largest file the program
// itself writes under heavy use, a file just under the reader's cap (the most a start can be held
// up by a file it still reads), and the refusal of a 50 MB file.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/clock.h"
#include "base/file_change.h"
#include "base/file_read.h"
#include "bench_timing.h"
#include "history/history_file.h"
#include "history/history_store.h"
#include "settings/catalog.h"
#include "settings/defaults.h"
#include "settings/settings_load.h"
#include "settings/variant_keys.h"
#include "settings/write_queue.h"
#include "shell/state_loading.h"
#include "theater_stats/theater_stats.h"

namespace bw {
namespace {

namespace fs = std::filesystem;

constexpr int64_t NOW = 1'760'000'000;

std::string long_name(int i, size_t length) {
  std::string name = "program-" + std::to_string(i) + "-";
  name.resize(length, 'x');
  return name + ".exe";
}

// 64 presets over every style with a sound, speed and weight each; hundreds of excluded
// programs, title keywords and rules; and `legacy` entries of an old version's close list.
AppSettings heavy_settings(size_t legacy) {
  AppSettings s = default_settings();
  const std::vector<std::string> keys = all_variant_keys();
  for (int p = 0; p < 64; ++p) {
    RandomPreset preset;
    preset.id = "00000000-0000-4000-8000-0000000000" + std::to_string(10 + p);
    preset.name = std::string(80, 'p');
    preset.variants = keys;
    preset.follow_cursor_variants = keys;
    for (const std::string& key : keys) {
      preset.sounds[key] = "click";
      preset.speed_steps[key] = 7;
      preset.haptics_steps[key] = 3;
      preset.weights[key] = 9;
    }
    s.random_presets.push_back(std::move(preset));
  }
  for (int i = 0; i < 500; ++i) {
    s.excluded_apps.push_back(long_name(i, 40));
    s.skip_rules.excluded_exes.push_back(long_name(i, 40));
    s.skip_rules.excluded_title_keywords.push_back("keyword " + std::to_string(i));
    s.meeting_quiet_custom_apps.push_back(long_name(i, 40));
    SkipRule rule;
    rule.id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + i);
    rule.exe = long_name(i, 40);
    rule.title_contains = "title " + std::to_string(i);
    s.app_skip_rules.push_back(rule);
    AppEffectRule app;
    app.id = rule.id;
    app.exe_name = rule.exe;
    app.style = "default";
    s.app_rules.push_back(app);
  }
  for (size_t i = 0; i < legacy; ++i) {
    s.stats.recent_history.push_back(
        {NOW - int64_t(i), long_name(int(i), 30), "", 1280, 720, "portal", "vortex", std::nullopt});
  }
  return s;
}

// The largest `legacy` whose settings text stays under `bytes`.
std::string settings_under(uint64_t bytes) {
  size_t lo = 0, hi = 200000;
  std::string best = *settings_to_json(heavy_settings(0));
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    std::string text = *settings_to_json(heavy_settings(mid));
    if (text.size() < bytes) {
      lo = mid;
      best = std::move(text);
    } else {
      hi = mid - 1;
    }
  }
  return best;
}

CloseRecord record(int i, size_t exe_length) {
  CloseRecord r;
  r.id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + i);
  r.closed_at = NOW * 1000 - int64_t(i) * 1000;
  r.exe = long_name(i, exe_length);
  r.app_name = *r.exe;
  r.width = 1280;
  r.height = 720;
  r.outcome = SkippedOutcome{{SkipReasonKind::Rule, "00000000-0000-4000-8000-000000000001"}};
  return r;
}

std::string history_lines(size_t lines, size_t exe_length) {
  std::vector<CloseRecord> records;
  for (size_t i = 0; i < lines; ++i) records.push_back(record(int(i), exe_length));
  return write_history_lines(records);
}

// Every effect at every hour of every day for `days` days.
std::string theater_days(int days) {
  TheaterStatsSnapshot snapshot;
  for (int d = 0; d < days; ++d) {
    const LocalDate date = add_days(LocalDate{2000, 1, 1}, d);
    TheaterDayStats& day = snapshot.days[day_key(date)];
    for (const CatalogEffect& effect : effect_catalog())
      day.by_effect[std::string(effect.id)] = 123;
    for (int h = 0; h < 24; ++h) day.by_hour[std::to_string(h)] = 99;
    day.total_played = 9999;
  }
  return write_theater_stats_json(snapshot);
}

void print_row(const char* what, size_t bytes, double micros) {
  std::printf("%-46s %9.1f KiB %9.2f ms\n", what, double(bytes) / 1024, micros / 1000);
}

int run() {
  const fs::path dir =
      fs::temp_directory_path() / ("bw-bench-state-files-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The bench writes only into its own folder.
  const bw::OwnProof bench_file = bw::OwnProof::chosen_by_user();
  const auto quiet = [](const std::string&) {};
  std::printf("load: %s\n", load_average().c_str());

  const fs::path settings = dir / "settings.json";
  for (const auto& [what, text] :
       {std::pair{"settings.json, heavy use", *settings_to_json(heavy_settings(0))},
        std::pair{"settings.json, heavy use and 5000 old closes",
                  *settings_to_json(heavy_settings(5000))},
        std::pair{"settings.json, just under the cap", settings_under(SETTINGS_FILE_MAX_BYTES)},
        std::pair{
            "settings.json, damaged, just under the cap",
            "{\"volume\": \"loud\"," + settings_under(SETTINGS_FILE_MAX_BYTES - 32).substr(1)}}) {
    if (!write_file_atomically(in_its_folder(settings), text, bench_file)) return 1;
    const double micros =
        micros_per_call(3, [&](int) { (void)load_settings_file(settings, quiet); });
    print_row(what, text.size(), micros);
  }

  const fs::path history = dir / "history.jsonl";
  for (const auto& [what, text] :
       {std::pair{"history.jsonl, 9000 lines", history_lines(9000, 20)},
        std::pair{"history.jsonl, 9000 lines of 255-byte names", history_lines(9000, 251)},
        std::pair{"history.jsonl, just under the cap",
                  history_lines(HISTORY_FILE_MAX_BYTES / 740, 251)}}) {
    if (!write_file_atomically(in_its_folder(history), text, bench_file)) return 1;
    const double micros =
        micros_per_call(3, [&](int) { (void)read_history_file(history, system_clock()); });
    print_row(what, text.size(), micros);
  }

  WriteQueue writer;
  for (const auto& [what, text] :
       {std::pair{"theater-stats.json, 20 years of every effect", theater_days(7305)},
        std::pair{"theater-stats.json, just under the cap",
                  theater_days(int(THEATER_STATS_FILE_MAX_BYTES / 460))}}) {
    if (!write_file_atomically({dir, THEATER_STATS_FILE_NAME}, text, bench_file)) return 1;
    const double micros = micros_per_call(3, [&](int) {
      TheaterStatsCell cell;
      load_theater_stats(cell, dir, {}, writer);
    });
    print_row(what, text.size(), micros);
  }

  const fs::path large = dir / "large";
  if (!write_file_atomically(in_its_folder(large), "", bench_file)) return 1;
  fs::resize_file(large, 50u << 20);
  const double refused = micros_per_call(10, [&](int) {
    if (read_regular_file(large, SETTINGS_FILE_MAX_BYTES).ok()) std::abort();
  });
  print_row("a 50 MB file, refused", size_t(50u << 20), refused);

  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}

}  // namespace
}  // namespace bw

int main() { return bw::run(); }
