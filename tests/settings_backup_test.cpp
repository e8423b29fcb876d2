// The settings backup file: the bytes an export writes, the import's verdict on every kind of
// file, and both commands in the running program with a fake dialog and a fixed clock.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>

#include "persistence_support.h"
#include "settings/defaults.h"
#include "settings/write_queue.h"
#include "support/killed_writer.h"
#include "support/test_app.h"
#include "sync/profile_mapping.h"
#include "sync/settings_backup.h"
#include "sync/sync_state.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr int64_t MARCH_1_0905 = 1772355900000;  // 2026-03-01T09:05:00Z

TEST(SettingsBackupFile, ExportTextMatchesTheFixtureAndReadsBack) {
  SyncProfile p;
  p.sounds = {{"tv.classic", "chime"}};
  p.variant_speed_steps = {{"tv.classic", 3}};
  p.random_presets.push_back({"p1", "Café \"night\"", {"tv.classic", "portal.vortex"}, {}, {}, {},
                              {}, {{"tv.classic", 2}}});
  p.extra_fields["zeta"] = json{{"b", 1.5}, {"a", json::array()}, {"c", json::object()}};
  const auto text = settings_backup_text(p, MARCH_1_0905);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, test::read_file(std::string(BW_TEST_DIR) + "/fixtures/sync/backup.brindlewick"));

  const BackupContent back = read_backup_content(*text);
  ASSERT_TRUE(back.profile) << back.refusal;
  EXPECT_EQ(*back.profile, p);
  EXPECT_EQ(backup_default_file_name(MARCH_1_0905), "brindlewick-settings-2026-03-01.brindlewick");
  EXPECT_EQ(backup_default_file_name(MARCH_1_0905 + (14 * 60 + 55) * 60000LL - 1),
            "brindlewick-settings-2026-03-01.brindlewick");
  EXPECT_EQ(backup_default_file_name(MARCH_1_0905 + (14 * 60 + 55) * 60000LL),
            "brindlewick-settings-2026-03-02.brindlewick");
}

TEST(SettingsBackupFile, ReaderNamesTheMissingOrWrongField) {
  const json good = {{"format", "brindlewick-settings"},
                     {"schemaVersion", 1},
                     {"exportedAt", "x"},
                     {"profile", {{"schemaVersion", 1}}}};
  const auto read = read_local_settings_backup(good);
  EXPECT_TRUE(read.ok()) << read.error();
  for (const char* key : {"format", "schemaVersion", "exportedAt", "profile"}) {
    json v = good;
    v.erase(key);
    const auto r = read_local_settings_backup(v);
    ASSERT_FALSE(r.ok()) << key;
    EXPECT_EQ(r.error(), std::string("missing field `") + key + "`");
  }
  for (auto [key, value] : {std::pair{"schemaVersion", json(4294967296)},
                            std::pair{"schemaVersion", json(-1)},
                            std::pair{"schemaVersion", json(1.0)},
                            std::pair{"exportedAt", json(0)}, std::pair{"format", json(nullptr)},
                            std::pair{"profile", json::array()}}) {
    json v = good;
    v[key] = value;
    EXPECT_FALSE(read_local_settings_backup(v).ok()) << key << " = " << value;
  }
}

class SettingsBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("BRINDLEWICK_DATA_DIR", (dir_.path() / "data").string());
    std::lock_guard guard(sync_state().lock);
    reset_sync_state(sync_state());
    AppSettings s = default_settings();
    s.onboarding_completed = true;
    t_.load(s);
    t_.fake_time();
    ASSERT_TRUE(pages(t_.app).open_or_show_window("settings", "", false).ok());
  }
  void TearDown() override { wait_all_writes(); }

  std::optional<SyncNotice> notice() {
    std::lock_guard guard(t_.app.sync.lock);
    return t_.app.sync.notice;
  }
  void clear_notice() {
    std::lock_guard guard(t_.app.sync.lock);
    t_.app.sync.notice.reset();
  }
  // The profile of settings that differ from the defaults by one speed step.
  static SyncProfile tuned_profile() {
    AppSettings other = default_settings();
    other.variant_speed_steps["tv"] = 4;
    return settings_to_sync_profile(other, {});
  }
  static json tuned_file() {
    return json::parse(*settings_backup_text(tuned_profile(), MARCH_1_0905));
  }
  bool tuned() { return t_.app.settings->variant_speed_steps.count("tv") == 1; }
  size_t posted() { return t_.window("settings")->posted.size(); }

  test::TempDir dir_;
  test::ScopedEnv env_;
  test::TestApp t_;
};

TEST_F(SettingsBackup, ImportTakesOrRefusesEachKindOfFile) {
  const std::string wrapped = tuned_file().dump(2);
  auto edit = [](auto change) {
    json v = tuned_file();
    change(v);
    return v.dump(2);
  };
  json bare_value = tuned_file()["profile"];
  auto bare = [&](auto change) {
    json v = bare_value;
    change(v);
    return v.dump();
  };
  const std::string accepted;
  auto nested = [](int depth) {
    json v = json::array();
    for (int i = 1; i < depth; ++i) v = json::array({std::move(v)});
    return v;
  };
  const std::string padded_to_limit = wrapped + std::string(BACKUP_IMPORT_LIMIT - wrapped.size(), ' ');
  struct Case {
    const char* what;
    std::string bytes;
    std::string_view notice;
  } cases[] = {
      {"exactly the limit", padded_to_limit, accepted},
      {"one byte over the limit", padded_to_limit + " ", BACKUP_TOO_LARGE},
      {"byte-order mark", "\xEF\xBB\xBF" + wrapped, BACKUP_UNREADABLE},
      {"two values", wrapped + "\n{}", BACKUP_UNREADABLE},
      {"not JSON", "format: brindlewick-settings", BACKUP_UNREADABLE},
      {"an array", "[" + wrapped + "]", BACKUP_UNREADABLE},
      {"schemaVersion 2", edit([](json& v) { v["schemaVersion"] = 2; }), BACKUP_TOO_NEW},
      {"no schemaVersion", edit([](json& v) { v.erase("schemaVersion"); }), BACKUP_TOO_NEW},
      {"schemaVersion as text", edit([](json& v) { v["schemaVersion"] = "1"; }), BACKUP_TOO_NEW},
      {"format in other case", edit([](json& v) { v["format"] = "Brindlewick-Settings"; }),
       BACKUP_UNREADABLE},
      {"format with a trailing space", edit([](json& v) { v["format"] = "brindlewick-settings "; }),
       BACKUP_UNREADABLE},
      {"profile of schema 3", edit([](json& v) { v["profile"]["schemaVersion"] = 3; }),
       BACKUP_TOO_NEW},
      {"bare profile", bare([](json&) {}), accepted},
      {"bare profile of schema 0", bare([](json& v) { v["schemaVersion"] = 0; }), BACKUP_TOO_NEW},
      {"bare profile without schema", bare([](json& v) { v.erase("schemaVersion"); }),
       BACKUP_UNREADABLE},
      {"bare profile with a non-text format", bare([](json& v) { v["format"] = 5; }), accepted},
      {"a local-only key deep down",
       edit([](json& v) { v["notes"] = {{"more", {{"history", json::array()}}}}; }),
       BACKUP_LOCAL_DATA},
      {"a local-only key in a bare profile",
       bare([](json& v) { v["extra"] = json::array({{{"deviceName", "pc"}}}); }),
       BACKUP_LOCAL_DATA},
      {"no exportedAt", edit([](json& v) { v.erase("exportedAt"); }), BACKUP_UNREADABLE},
      {"exportedAt 0", edit([](json& v) { v["exportedAt"] = 0; }), BACKUP_UNREADABLE},
      {"no profile", edit([](json& v) { v.erase("profile"); }), BACKUP_UNREADABLE},
      {"an extra top-level key", edit([](json& v) { v["comment"] = "mine"; }), accepted},
      // Unknown keys are kept in sync-state.json two levels deeper than in the profile.
      {"a profile as deep as sync-state.json can hold",
       edit([&](json& v) { v["profile"]["future"] = nested(SYNC_PROFILE_MAX_DEPTH - 1); }),
       accepted},
      {"a profile one level deeper",
       edit([&](json& v) { v["profile"]["future"] = nested(SYNC_PROFILE_MAX_DEPTH); }),
       BACKUP_UNREADABLE},
      // Deep enough to overflow a recursive reader's stack, small enough to be read at all.
      {"a hundred thousand levels",
       "{\"format\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
       BACKUP_UNREADABLE},
  };
  const fs::path file = dir_.path() / "in.json";
  t_.page_platform().open_answer = file.string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_file(file, c.bytes);
    t_.app.settings->variant_speed_steps.clear();
    clear_notice();
    const size_t before = posted();
    t_.dispatch("settings", {{"type", "sync_import_local"}});
    const auto n = notice();
    ASSERT_TRUE(n);
    EXPECT_GT(posted(), before) << "the pages are told";
    if (c.notice.empty()) {
      EXPECT_EQ(n->tone, "success");
      EXPECT_EQ(n->key, BACKUP_IMPORTED);
      EXPECT_EQ(n->arg, "in.json");
      EXPECT_TRUE(tuned());
    } else {
      EXPECT_EQ(n->tone, "error");
      EXPECT_EQ(n->key, c.notice);
      EXPECT_EQ(n->arg, std::nullopt);
      EXPECT_FALSE(tuned()) << "a refused file changes nothing";
    }
  }
  // The dialog: over the settings window, one type with both patterns.
  const auto& dialogs = t_.page_platform().open_dialogs;
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialogs[0].first, t_.app.page_host->find_window("settings"));
  ASSERT_EQ(dialogs[0].second.types.size(), 1u);
  EXPECT_EQ(dialogs[0].second.types[0].name, "Brindlewick Settings");
  EXPECT_EQ(dialogs[0].second.types[0].patterns,
            (std::vector<std::string>{"*.brindlewick", "*.json"}));
}

TEST_F(SettingsBackup, ExportWritesTheSettingsAndTheFileImportsAgain) {
  t_.app.settings->variant_speed_steps["tv"] = 4;
  {
    std::lock_guard guard(t_.app.sync.lock);
    t_.app.sync.stored.preserved.extra_fields["fromPhone"] = json{{"x", 1}};
  }
  const fs::path out = dir_.path() / "mine.brindlewick";
  t_.page_platform().save_answer = out.string();
  const size_t before = posted();
  t_.dispatch("settings", {{"type", "sync_export_local"}});

  const auto& dialogs = t_.page_platform().save_dialogs;
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].first, t_.app.page_host->find_window("settings"));
  const SaveDialogRequest& r = dialogs[0].second;
  EXPECT_EQ(r.file_name, "brindlewick-settings-2026-01-01.brindlewick");
  EXPECT_EQ(r.file_type_name, "Brindlewick Settings");
  EXPECT_EQ(r.pattern, "*.brindlewick");
  ASSERT_EQ(r.more_types.size(), 1u);
  EXPECT_EQ(r.more_types[0].name, "JSON File");
  EXPECT_EQ(r.more_types[0].patterns, (std::vector<std::string>{"*.json"}));

  SyncPreservedData preserved;
  preserved.extra_fields["fromPhone"] = json{{"x", 1}};
  const std::string bytes = test::read_file(out);
  EXPECT_EQ(bytes,
            *settings_backup_text(settings_to_sync_profile(*t_.app.settings, preserved),
                                  1767225600000));
  EXPECT_NE(bytes.find("\"exportedAt\": \"2026-01-01T00:00:00Z\""), std::string::npos);
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  auto n = notice();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->tone, "success");
  EXPECT_EQ(n->key, BACKUP_EXPORTED);
  EXPECT_EQ(n->arg, "mine.brindlewick");
  ASSERT_GT(posted(), before);
  EXPECT_NE(t_.window("settings")->posted.back().find("Settings exported to %@"),
            std::string::npos);

  // The notice is gone 5 s later, and the pages hear of it.
  t_.desktop.quit_when_script_ends = false;
  t_.run_turns_for(5s);
  EXPECT_EQ(sync_state_json(t_.app.sync, *t_.app.settings, t_.desktop.clock.steady_now())
                .at("local_backup_notice"),
            nullptr);
  EXPECT_EQ(t_.window("settings")->posted.back().find("Settings exported"), std::string::npos);

  // Imported again after a change: the settings and the preserved data come back.
  t_.app.settings->variant_speed_steps.clear();
  {
    std::lock_guard guard(t_.app.sync.lock);
    t_.app.sync.stored.preserved = {};
  }
  t_.page_platform().open_answer = out.string();
  t_.dispatch("settings", {{"type", "sync_import_local"}});
  n = notice();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->key, BACKUP_IMPORTED);
  EXPECT_EQ(n->arg, "mine.brindlewick");
  EXPECT_TRUE(tuned());
  std::lock_guard guard(t_.app.sync.lock);
  EXPECT_EQ(t_.app.sync.stored.preserved.extra_fields.at("fromPhone"), (json{{"x", 1}}));
}

// A name typed without the backup's extension gets it, so the import's filter shows the file.
TEST_F(SettingsBackup, ExportAddsTheExtensionTheImportLooksFor) {
  struct Case {
    const char* typed;
    const char* written;
  } cases[] = {
      {"mine", "mine.brindlewick"}, {"mine.brindlewick", "mine.brindlewick"},
      {"mine.json", "mine.json"},   {"notes.txt", "notes.txt.brindlewick"},
      {"v1.2", "v1.2.brindlewick"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    test::TempDir dir;
    t_.page_platform().save_answer = (dir.path() / c.typed).string();
    t_.dispatch("settings", {{"type", "sync_export_local"}});
    auto n = notice();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->key, BACKUP_EXPORTED);
    EXPECT_EQ(n->arg, c.written);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{c.written});
    const BackupContent read = read_backup_content(test::read_file(dir.path() / c.written));
    EXPECT_TRUE(read.profile.has_value()) << read.refusal;
  }
}

// The dialog asked about the name as typed: a file the added extension names is asked about
// before it is replaced, and stays when the answer is no.
TEST_F(SettingsBackup, ExportAsksBeforeReplacingTheFileTheExtensionNames) {
  struct Case {
    const char* typed;
    bool answer;
    bool asked;
    bool replaced;
  } cases[] = {
      {"x", false, true, false},
      {"x", true, true, true},
      {"x.brindlewick", false, false, true},  // the dialog's own question covered it
      {"y", false, false, true},              // y.brindlewick does not exist
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.answer ? " replace" : " keep"));
    test::TempDir dir;
    const fs::path existing = dir.path() / "x.brindlewick";
    test::write_file(existing, "mine");
    clear_notice();
    auto& platform = t_.page_platform();
    platform.replace_questions.clear();
    platform.replace_answer = c.answer;
    platform.save_answer = (dir.path() / c.typed).string();
    t_.dispatch("settings", {{"type", "sync_export_local"}});
    EXPECT_EQ(platform.replace_questions,
              c.asked ? std::vector<std::string>{existing.string()} : std::vector<std::string>{});
    const std::string written = backup_export_path(dir.path() / c.typed).string();
    if (c.replaced) {
      EXPECT_TRUE(read_backup_content(test::read_file(written)).profile.has_value());
      ASSERT_TRUE(notice());
      EXPECT_EQ(notice()->key, BACKUP_EXPORTED);
    } else {
      EXPECT_EQ(test::read_file(existing), "mine");
      EXPECT_FALSE(notice()) << "a declined replacement is no export";
    }
  }
}

// The program is ended in the middle of the backup's write, by the signal of the file size limit
// it runs into (which, like SIGKILL, gives it no chance to clean up): nothing is in the folder.
TEST_F(SettingsBackup, AnExportKilledPartWayLeavesNothingInTheFolder) {
  const fs::path folder = dir_.path() / "backups";
  fs::create_directory(folder);
  t_.page_platform().save_answer = (folder / "mine.brindlewick").string();
  const pid_t child = ::fork();
  if (child == 0) {
    const struct rlimit small {200, 200};
    ::setrlimit(RLIMIT_FSIZE, &small);
    ::signal(SIGXFSZ, SIG_DFL);
    t_.dispatch("settings", {{"type", "sync_export_local"}});
    ::_exit(3);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(test::killed_by(status, SIGXFSZ)) << status;
  EXPECT_TRUE(test::list_names(folder).empty());
}

TEST_F(SettingsBackup, CancelAndFailuresAfterTheDialog) {
  // Cancelled dialogs: no file, no notice, nothing posted.
  const size_t before = posted();
  t_.dispatch("settings", {{"type", "sync_export_local"}});
  t_.dispatch("settings", {{"type", "sync_import_local"}});
  EXPECT_EQ(t_.page_platform().save_dialogs.size(), 1u);
  EXPECT_EQ(t_.page_platform().open_dialogs.size(), 1u);
  EXPECT_FALSE(notice());
  EXPECT_EQ(posted(), before);

  // A folder that cannot be made: the export fails with its notice.
  test::write_file(dir_.path() / "plain", "x");
  t_.page_platform().save_answer = (dir_.path() / "plain" / "out.brindlewick").string();
  t_.dispatch("settings", {{"type", "sync_export_local"}});
  auto n = notice();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->tone, "error");
  EXPECT_EQ(n->key, BACKUP_EXPORT_FAILED);
  EXPECT_EQ(n->arg, std::nullopt);

  // The chosen name is a link into folders that are not there: they are not made, and the link
  // is replaced by the backup, never written through.
  clear_notice();
  const fs::path link = dir_.path() / "linked.brindlewick";
  fs::create_symlink(dir_.path() / "gone" / "deeper" / "out.brindlewick", link);
  t_.page_platform().save_answer = link.string();
  t_.dispatch("settings", {{"type", "sync_export_local"}});
  n = notice();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->key, BACKUP_EXPORTED);
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_FALSE(fs::exists(dir_.path() / "gone"));

  // A file that is gone, or a folder: the import cannot read it. A device or a FIFO is no
  // backup: refused at once, never opened or waited on.
  const fs::path fifo = dir_.path() / "pipe.brindlewick";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& p :
       {dir_.path() / "missing.brindlewick", dir_.path(), fs::path("/dev/zero"), fifo}) {
    clear_notice();
    t_.page_platform().open_answer = p.string();
    t_.dispatch("settings", {{"type", "sync_import_local"}});
    n = notice();
    ASSERT_TRUE(n) << p;
    EXPECT_EQ(n->key, BACKUP_UNREADABLE) << p;
  }

  // A regular file past the limit is said to be too large, whatever its size.
  const fs::path huge = dir_.path() / "huge.brindlewick";
  test::write_file(huge, "{}");
  fs::resize_file(huge, 64u << 20);
  clear_notice();
  t_.page_platform().open_answer = huge.string();
  t_.dispatch("settings", {{"type", "sync_import_local"}});
  n = notice();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->key, BACKUP_TOO_LARGE);

  // Without the page's window the dialog has no owner.
  t_.page_platform().open_answer.reset();
  t_.dispatch("panel", {{"type", "sync_import_local"}});
  EXPECT_EQ(t_.page_platform().open_dialogs.back().first, std::nullopt);
}

}  // namespace
}  // namespace bw
