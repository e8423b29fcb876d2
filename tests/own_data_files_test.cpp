// The program's own files at fixed names in its folders are replaced or removed only when what
// stands there reads as that file: a file of the user's of another format at such a name keeps
// its bytes and its inode (at the name, or set aside beside it), and the program's write still
// lands.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/file_change.h"
#include "history/history_store.h"
#include "persistence_support.h"
#include "render/pipeline_cache.h"
#include "render/png.h"
#include "render/shader_cache.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "settings/dev_log.h"
#include "settings/settings_save.h"
#include "settings/write_queue.h"
#include "support/fake_clock.h"
#include "sync/file_account_store.h"
#include "sync/sync_state.h"
#include "sync/usage.h"
#include "theater_stats/theater_stats.h"
#include "ui/tray.h"
#include "updater/changelog.h"

namespace bw {
namespace {

namespace fs = std::filesystem;

const ShaderJob SHADER{"float4 OwnPS(float4 p : SV_Position) : SV_Target { return p; }", "OwnPS",
                       "ps_5_0"};

std::string log_lines(size_t at_least) {
  std::string text;
  while (text.size() <= at_least) text += "[2026-01-31T08:15:02Z] a line of the program's log\n";
  return text;
}

ino_t inode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The file in `p`'s folder, at its name or set aside beside it, that is the very file `ino`.
std::optional<fs::path> same_file_near(const fs::path& p, ino_t ino) {
  for (const std::string& name : test::list_names(p.parent_path())) {
    const fs::path candidate = p.parent_path() / name;
    if ((candidate == p ||
         (name.starts_with(p.filename().string() + ".") && name.ends_with(".bak"))) &&
        inode_of(candidate) == ino) {
      return candidate;
    }
  }
  return std::nullopt;
}

class OwnDataFiles : public ::testing::Test {
 protected:
  void SetUp() override { set_shader_cache_root(cache()); }
  void TearDown() override { set_shader_cache_root({}); }

  fs::path data() const { return dir_.path() / "data"; }
  fs::path cache() const { return dir_.path() / "cache"; }

  test::TempDir dir_;
  test::FakeClock clock_{1767225600000};
  WriteQueue queue_;
};

TEST_F(OwnDataFiles, AFileOfTheUsersAtAProgramsNameKeepsItsBytesAndTheProgramStillWrites) {
  const std::string plain = "my own notes\n";
  const std::string other_json = R"({"name": "mine", "items": [1, 2]})";
  const std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
  const std::string unmarked_png = *encode_png(4, 4, pixels);
  const std::string other_log = "2026-01-31 08:15 my own log line\nand another\n";

  struct Kind {
    const char* what;
    fs::path file;
    std::vector<std::string> users;  // besides plain text and a JSON of other members
    std::function<void()> change;    // the program's write or removal
    // What the program's own file reads as; none for a removal. `must_write`: the program's file
    // takes the name whatever stood there (a file that never reads is left by some writers).
    std::function<bool(const std::string&)> ours = {};
    bool must_write = true;
  };
  const fs::path data_dir = data(), cache_dir = cache();
  const auto queue = [this] { queue_.wait_all_writes(); };
  const Kind kinds[] = {
      {"settings saved at once",
       data_dir / SETTINGS_FILE_NAME,
       {},
       [&] { ASSERT_TRUE(save_settings_at(data_dir / SETTINGS_FILE_NAME, default_settings())); },
       settings_text_reads_as_ours},
      {"settings saved by the writer",
       data_dir / SETTINGS_FILE_NAME,
       {},
       [&] {
         queue_settings_save_at(data_dir / SETTINGS_FILE_NAME, default_settings());
         wait_all_writes();
       },
       settings_text_reads_as_ours},
      {"account file",
       data_dir / ACCOUNT_FILE_NAME,
       {},
       [&] { (void)FileAccountStore(data_dir / ACCOUNT_FILE_NAME, clock_).device_id(); },
       account_text_reads_as_ours,
       false},
      {"usage queue saved",
       data_dir / USAGE_QUEUE_FILE_NAME,
       {},
       [&] {
         save_usage_queue({{"tv", 2}}, queue_, data_dir / USAGE_QUEUE_FILE_NAME);
         queue();
       },
       usage_queue_reads_as_ours},
      {"usage queue emptied",
       data_dir / USAGE_QUEUE_FILE_NAME,
       {},
       [&] {
         save_usage_queue({}, queue_, data_dir / USAGE_QUEUE_FILE_NAME);
         queue();
       }},
      {"usage queue dropped when turned off",
       data_dir / USAGE_QUEUE_FILE_NAME,
       {},
       [&] {
         UsageState state;
         load_usage_queue(state, data_dir / USAGE_QUEUE_FILE_NAME, false);
       }},
      {"sync state",
       data_dir / SYNC_STATE_FILE_NAME,
       {},
       [&] {
         save_sync_state(StoredSyncState{}, queue_, data_dir / SYNC_STATE_FILE_NAME);
         queue();
       },
       [](const std::string& t) { return sync_state_format().reads_as_ours(t); }},
      {"theater statistics",
       data_dir / THEATER_STATS_FILE_NAME,
       {},
       [&] {
         save_theater_stats(queue_, data_dir, TheaterStatsSnapshot{});
         queue();
       },
       theater_stats_reads_as_ours},
      {"history and its legacy file cleared",
       data_dir / "history.jsonl",
       {},
       [&] {
         HistoryStore store;
         store.path = data_dir / "history.jsonl";
         clear_history_store(store, queue_, clock_);
         queue();
       }},
      {"legacy history cleared",
       data_dir / "history.json",
       {},
       [&] {
         HistoryStore store;
         store.path = data_dir / "history.jsonl";
         store.legacy_path = data_dir / "history.json";
         clear_history_store(store, queue_, clock_);
         queue();
       }},
      {"changelog cache",
       cache_dir / CHANGELOG_CACHE_FILE,
       {},
       [&] { ASSERT_TRUE(store_changelog_in_cache(cache_dir, UpdateTrack::Stable, {})); },
       changelog_cache_reads_as_ours},
      {"shader cache file written",
       shader_cache_path(SHADER),
       {},
       [&] { ASSERT_TRUE(compile_hlsl(SHADER).ok()); },
       [](const std::string& t) {
         return decode_shader_cache_file(
                    std::span(reinterpret_cast<const uint8_t*>(t.data()), t.size()))
             .has_value();
       }},
      {"shader cache file dropped",
       shader_cache_path(SHADER),
       {},
       [&] { invalidate_cached_shader(SHADER); }},
      {"pipeline cache",
       pipeline_cache_path(),
       {},
       [&] {
         ASSERT_TRUE(save_pipeline_cache({1, 2, 3, {}}, std::vector<uint8_t>(64, 7)));
       },
       [](const std::string& t) {
         return pipeline_cache_file_reads_as_ours(
             std::span(reinterpret_cast<const uint8_t*>(t.data()), t.size()));
       }},
      {"previous log at a rotation",
       cache_dir / "logs/brindlewick.log.1",
       {other_log},
       [&] {
         fs::create_directories(cache_dir / "logs");
         test::write_file(cache_dir / "logs/brindlewick.log", log_lines(DEV_LOG_ROTATE_BYTES));
         log_line_in(cache_dir, "next", std::chrono::system_clock::now());
       },
       [](const std::string& t) { return t == log_lines(DEV_LOG_ROTATE_BYTES); }},
      {"tray icon",
       cache_dir / "tray/tray-dark-active-24.png",
       {unmarked_png},
       [&] {
         ASSERT_TRUE(
             write_tray_icon_png(cache_dir / "tray/tray-dark-active-24.png", 24, false, true));
       },
       [](const std::string& t) { return png_carries_mark(t, TRAY_ICON_MARK); }},
  };
  for (const Kind& kind : kinds) {
    std::vector<std::string> users = {plain, other_json};
    users.insert(users.end(), kind.users.begin(), kind.users.end());
    for (const std::string& bytes : users) {
      SCOPED_TRACE(std::string(kind.what) + " over " + bytes.substr(0, 24));
      fs::remove_all(data_dir);
      fs::remove_all(cache_dir);
      fs::create_directories(kind.file.parent_path());
      test::write_file(kind.file, bytes);
      const ino_t users_file = inode_of(kind.file);
      kind.change();
      const std::optional<fs::path> kept = same_file_near(kind.file, users_file);
      if (!kept) {
        ADD_FAILURE() << "the user's file is gone";
        continue;
      }
      EXPECT_EQ(test::read_file(*kept), bytes);
      if (!kind.ours) {
        EXPECT_EQ(*kept, kind.file) << "a removal leaves it at its name";
      } else if (kind.must_write || *kept != kind.file) {
        EXPECT_NE(*kept, kind.file);
        EXPECT_TRUE(kind.ours(test::read_file(kind.file))) << test::read_file(kind.file);
      }
    }
  }
}

}  // namespace
}  // namespace bw
