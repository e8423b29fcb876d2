#pragma once
// Each row of the registry of the program's files (shell/program_files.cpp) with a file as its
// writer leaves it: the path below the row's folder (a concrete name for a row with "*"), and
// the write into a home's data and cache folders. The tests built on the registry take their
// cases from here; a row with no sample fails them, so a new row needs its line here and nowhere
// else.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "history/history_file.h"
#include "persistence_support.h"
#include "render/pipeline_cache.h"
#include "render/shader_cache.h"
#include "settings/defaults.h"
#include "settings/dev_log.h"
#include "settings/install_files.h"
#include "settings/instance_lock.h"
#include "settings/program_file.h"
#include "settings/settings_save.h"
#include "settings/write_queue.h"
#include "setup/setup_log.h"
#include "setup/uninstall.h"
#include "shell/program_files.h"
#include "support/fake_clock.h"
#include "support/history_fakes.h"
#include "sync/file_account_store.h"
#include "sync/sync_state.h"
#include "sync/usage.h"
#include "theater_stats/theater_stats.h"
#include "ui/tray.h"
#include "updater/changelog.h"
#include "updater/update_install.h"

namespace bw::test {

// A home's two program folders.
struct ProgramFolders {
  std::filesystem::path data;
  std::filesystem::path cache;
  const std::filesystem::path& of(ProgramFolder folder) const {
    return folder == ProgramFolder::Data ? data : cache;
  }
};

struct RowSample {
  std::filesystem::path below;
  std::function<void(const ProgramFolders&)> write;
};

inline void put_file(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  write_file(p, bytes);
}

inline std::map<const ProgramFile*, RowSample> row_samples() {
  namespace fs = std::filesystem;
  const auto put_in = [](ProgramFolder folder, const fs::path& below, std::string bytes) {
    return [folder, below, bytes](const ProgramFolders& h) { put_file(h.of(folder) / below, bytes); };
  };
  const auto queued = [](std::function<void(WriteQueue&, const ProgramFolders&)> write) {
    return [write](const ProgramFolders& h) {
      fs::create_directories(h.data);
      WriteQueue queue;
      write(queue, h);
      queue.wait_all_writes();
    };
  };
  const std::string lock = single_instance_file_name(SINGLE_INSTANCE_NAME_BASE);
  return {
      {&SETTINGS_ROW,
       {SETTINGS_FILE_NAME,
        [](const ProgramFolders& h) {
          fs::create_directories(h.data);
          ASSERT_TRUE(save_settings_at(h.data / SETTINGS_FILE_NAME, default_settings()));
        }}},
      {&HISTORY_ROW,
       {HISTORY_FILE_NAME,
        put_in(ProgramFolder::Data, HISTORY_FILE_NAME,
               write_history_lines({test_record("a", 1767225600000)}))}},
      {&LEGACY_HISTORY_ROW,
       {"history.json", put_in(ProgramFolder::Data, "history.json", R"({"records": []})")}},
      {&THEATER_STATS_ROW,
       {THEATER_STATS_FILE_NAME, queued([](WriteQueue& q, const ProgramFolders& h) {
          save_theater_stats(q, h.data, TheaterStatsSnapshot{});
        })}},
      {&SYNC_STATE_ROW,
       {SYNC_STATE_FILE_NAME, queued([](WriteQueue& q, const ProgramFolders& h) {
          save_sync_state(StoredSyncState{}, q, h.data / SYNC_STATE_FILE_NAME);
        })}},
      {&USAGE_QUEUE_ROW,
       {USAGE_QUEUE_FILE_NAME, queued([](WriteQueue& q, const ProgramFolders& h) {
          save_usage_queue({{"tv", 2}}, q, h.data / USAGE_QUEUE_FILE_NAME);
        })}},
      {&ACCOUNT_ROW,
       {ACCOUNT_FILE_NAME,
        [](const ProgramFolders& h) {
          fs::create_directories(h.data);
          FakeClock clock{1767225600000};
          ASSERT_TRUE(FileAccountStore(h.data / ACCOUNT_FILE_NAME, clock).device_id());
        }}},
      {&CHANGELOG_CACHE_ROW,
       {CHANGELOG_CACHE_FILE,
        [](const ProgramFolders& h) {
          fs::create_directories(h.cache);
          ASSERT_TRUE(store_changelog_in_cache(h.cache, UpdateTrack::Stable, {}));
        }}},
      {&INSTANCE_LOCK_ROW, {lock, put_in(ProgramFolder::Cache, lock, "")}},
      {&LOG_ROW,
       {"logs/brindlewick.log",
        [](const ProgramFolders& h) {
          log_line_in(h.cache, "a line", std::chrono::system_clock::now());
        }}},
      {&PREVIOUS_LOG_ROW,
       {"logs/brindlewick.log.1",
        [](const ProgramFolders& h) {
          std::string full;
          while (full.size() <= DEV_LOG_ROTATE_BYTES) full += "[2026-01-31T08:15:02Z] a line\n";
          put_file(h.cache / "logs/brindlewick.log", full);
          log_line_in(h.cache, "the next", std::chrono::system_clock::now());
        }}},
      {&INSTALLER_LOG_ROW,
       {"logs/installer-update.log",
        [](const ProgramFolders& h) {
          const fs::path log = h.cache / "logs/installer-update.log";
          append_log_line(log, SetupLogLine::RunningAppQuit);
          append_log_line(log, SetupLogLine::Unpacking, "/home/me/.local/share/brindlewick");
          append_log_line(log, SetupLogLine::InstallDone);
        }}},
      {&TRAY_ICON_ROW,
       {"tray/tray-dark-active-24.png",
        [](const ProgramFolders& h) {
          ASSERT_TRUE(write_tray_icon_png(h.cache / "tray/tray-dark-active-24.png", 24, false,
                                          true));
        }}},
      {&SHADER_CACHE_ROW,
       {"shader-cache/a.spv",
        [](const ProgramFolders& h) {
          const std::vector<uint8_t> bytes =
              encode_shader_cache_file(std::vector<uint32_t>{0x07230203u, 0x00010000u, 0, 1, 0});
          put_file(h.cache / "shader-cache/a.spv", std::string(bytes.begin(), bytes.end()));
        }}},
      {&PIPELINE_CACHE_ROW,
       {"shader-cache/pipelines.vkpc",
        [](const ProgramFolders& h) {
          set_shader_cache_root(h.cache);
          ASSERT_TRUE(save_pipeline_cache({1, 2, 3, {}}, std::vector<uint8_t>(64, 7)));
          set_shader_cache_root({});
        }}},
      {&STAGED_UPDATE_ROW,
       {"tmp/brindlewick-update-1/brindlewick-setup",
        put_in(ProgramFolder::Cache, "tmp/brindlewick-update-1/brindlewick-setup",
               MAIN_EXE_NAME)}},
      {&UNINSTALL_COPY_ROW,
       {"tmp/" + uninstall_copy_name(1, 2),
        put_in(ProgramFolder::Cache, "tmp/" + uninstall_copy_name(1, 2), UNINSTALLER_NAME)}},
  };
}

// The bytes the row's writer leaves in a fresh pair of folders below `scratch`.
inline std::string row_sample_bytes(const ProgramFile& row, const RowSample& sample,
                                    const std::filesystem::path& scratch) {
  const ProgramFolders h{scratch / "data", scratch / "cache"};
  sample.write(h);
  return read_file(h.of(row.folder) / sample.below);
}

}  // namespace bw::test
