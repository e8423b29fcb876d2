#include "settings/settings_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "base/file_change.h"
#include "persistence_support.h"
#include "settings/defaults.h"
#include "support/small_disk.h"

namespace bw {
namespace {

namespace fs = std::filesystem;

std::string fixture(const std::string& name) {
  return test::read_file(fs::path(BW_TEST_DIR) / "fixtures" / "settings_load" / name);
}

AppSettings with(const std::function<void(AppSettings&)>& change) {
  AppSettings s = default_settings();
  change(s);
  return s;
}

// A salvaged record: what the salvage found nothing of is a new install's.
AppSettings repaired(const std::function<void(AppSettings&)>& change) {
  AppSettings s = new_install_settings();
  change(s);
  return s;
}

TEST(ParseSettings, FixtureFilesLoadWhatCanBeReadAndFlagTheRest) {
  struct Case {
    const char* file;
    bool needs_backup;
    AppSettings want;
  };
  const Case cases[] = {
      // One mark at the start is dropped; the file reads strictly.
      {"bom_one.json", false, with([](AppSettings& s) {
         s.enabled = false;
         s.volume = 0.5f;
       })},
      // The second mark is neither JSON nor Unicode white space: nothing can be read.
      {"bom_two.json", true, new_install_settings()},
      {"lossy_byte.json", true, with([](AppSettings& s) {
         s.language = "de\xEF\xBF\xBD";
         s.enabled = false;
       })},
      {"wrong_type.json", true, repaired([](AppSettings& s) { s.enabled = false; })},
      // The cut-off last member goes; the complete ones before it stay.
      {"truncated.json", true, repaired([](AppSettings& s) {
         s.enabled = false;
         s.language = "de";
       })},
      // The two members around the missing comma form one piece that does not parse.
      {"missing_comma.json", true, repaired([](AppSettings& s) { s.volume = 0.5f; })},
      {"trailing_comma.json", true, repaired([](AppSettings& s) {
         s.enabled = false;
         s.language = "de";
       })},
      {"text_after.json", true, repaired([](AppSettings& s) {
         s.enabled = false;
         s.language = "de";
       })},
      // A NUL byte after the object is trailing text like any other, not the end of the file.
      {"nul_after.json", true, repaired([](AppSettings& s) { s.language = "de"; })},
      // A positional form with a bad element keeps none of its values.
      {"bad_positional.json", true, new_install_settings()},
      {"empty.json", true, new_install_settings()},
  };
  for (const Case& c : cases) {
    const LoadedSettings loaded = parse_settings(fixture(c.file));
    EXPECT_EQ(loaded.needs_backup, c.needs_backup) << c.file;
    EXPECT_EQ(loaded.settings, c.want) << c.file;
  }
}

TEST(ParseSettings, TextsThatAreNotAnObject) {
  for (const char* text : {" \t\r\n", "null", "5", "\"settings\"", "[]x", "{", "}"}) {
    const LoadedSettings loaded = parse_settings(text);
    EXPECT_TRUE(loaded.needs_backup) << text;
    EXPECT_EQ(loaded.settings, new_install_settings()) << text;
  }
  // An empty array is a complete positional form: every field at its default.
  const LoadedSettings empty_array = parse_settings("[]");
  EXPECT_FALSE(empty_array.needs_backup);
  EXPECT_EQ(empty_array.settings.volume, default_settings().volume);

  const LoadedSettings positional = parse_settings("[false, \"scan\"]");
  EXPECT_FALSE(positional.needs_backup);
  EXPECT_FALSE(positional.settings.enabled);
  EXPECT_EQ(positional.settings.effect, EffectKind::Scan);
}

TEST(ParseSettings, SalvageFiltersOneLevelDown) {
  struct Case {
    const char* text;
    bool needs_backup;
    std::function<void(const AppSettings&)> check;
  };
  const Case cases[] = {
      {R"({"sounds": {"portal.vortex": "breeze", "tv": 7, "mower": "chime"}})", true,
       [](const AppSettings& s) {
         EXPECT_EQ(s.sounds, (std::unordered_map<std::string, std::string>{
                                 {"portal.vortex", "breeze"}, {"mower", "chime"}}));
       }},
      {R"({"app_rules": [{"id": "a", "exe_name": "a.exe", "effect": "tv"},
                         {"id": "b", "effect": "tv"},
                         {"id": "c", "exe_name": "c.exe", "effect": "scan"}]})",
       true,
       [](const AppSettings& s) {
         ASSERT_EQ(s.app_rules.size(), 2u);
         EXPECT_EQ(s.app_rules[0].id, "a");
         EXPECT_EQ(s.app_rules[1].id, "c");
       }},
      {R"({"skip_rules": {"min_width_px": "wide", "skip_meetings": true}})", true,
       [](const AppSettings& s) {
         EXPECT_TRUE(s.skip_rules.skip_meetings);
         EXPECT_EQ(s.skip_rules.min_width_px, default_skip_rules().min_width_px);
       }},
      // Inside a kept member nothing is repaired: one bad entry costs the whole recent history.
      {R"({"stats": {"recent_history": [[1, "a.exe", "", 1, 1, "tv", "default", null],
                                        [2, "b.exe"]]}, "enabled": false})",
       true,
       [](const AppSettings& s) {
         EXPECT_TRUE(s.stats.recent_history.empty());
         EXPECT_FALSE(s.enabled);
       }},
      // A repeated name fails the strict read; the last one counts and nothing was lost.
      {R"({"volume": 0.2, "volume": 0.7})", false,
       [](const AppSettings& s) { EXPECT_EQ(s.volume, 0.7f); }},
      {R"({"volume": "loud", "enabled": false})", true,
       [](const AppSettings& s) {
         EXPECT_EQ(s.volume, default_settings().volume);
         EXPECT_FALSE(s.enabled);
       }},
      {R"({"unknown": {"deep": [1, 2]}, "enabled": false} trailing)", true,
       [](const AppSettings& s) { EXPECT_FALSE(s.enabled); }},
  };
  for (const Case& c : cases) {
    const LoadedSettings loaded = parse_settings(c.text);
    EXPECT_EQ(loaded.needs_backup, c.needs_backup) << c.text;
    c.check(loaded.settings);
  }
}

// What the repair drops from the lists of excluded and meeting programs comes back as a new
// install has it, so the desktop's panels and lockers stay quiet; what it keeps stays.
TEST(ParseSettings, RepairedSkipListsAreANewInstalls) {
  const SkipRules fresh = new_install_settings().skip_rules;
  const std::vector<std::string> mine = {"mine"};
  struct Case {
    const char* text;
    std::vector<std::string> excluded, meeting;
  };
  const Case cases[] = {
      {R"({"skip_rules": 5, "enabled": false})", fresh.excluded_exes, fresh.meeting_exes},
      {R"({"skip_rules": {"excluded_exes": "x", "meeting_exes": ["mine"]}})", fresh.excluded_exes,
       mine},
      {R"({"skip_rules": {"excluded_exes": ["mine", 7], "meeting_exes": ["mine"]}})",
       fresh.excluded_exes, mine},
      {R"({"skip_rules": {"excluded_exes": ["mine"], "meeting_exes": {"a": 1}}})", mine,
       fresh.meeting_exes},
      {R"({"skip_rules": {"excluded_exes": ["mine"], "meeting_exes": [null]}})", mine,
       fresh.meeting_exes},
      // Another member of the object is damaged: both lists are the file's own.
      {R"({"skip_rules": {"excluded_exes": ["mine"], "meeting_exes": ["mine"], "min_width_px": "w"}})",
       mine, mine},
      // The file is cut off inside the lists.
      {R"({"enabled": false, "skip_rules": {"excluded_exes": ["mine"], "meeting_exes": ["mi)",
       fresh.excluded_exes, fresh.meeting_exes},
      {"", fresh.excluded_exes, fresh.meeting_exes},
      {"null", fresh.excluded_exes, fresh.meeting_exes},
      {"[true, 5]", fresh.excluded_exes, fresh.meeting_exes},
  };
  for (const Case& c : cases) {
    const LoadedSettings loaded = parse_settings(c.text);
    EXPECT_TRUE(loaded.needs_backup) << c.text;
    EXPECT_EQ(loaded.settings.skip_rules.excluded_exes, c.excluded) << c.text;
    EXPECT_EQ(loaded.settings.skip_rules.meeting_exes, c.meeting) << c.text;
  }
  // A file without the lists that reads strictly keeps the defaults every absent key takes.
  const LoadedSettings strict = parse_settings(R"({"skip_rules": {"min_width_px": 200}})");
  EXPECT_FALSE(strict.needs_backup);
  EXPECT_EQ(strict.settings.skip_rules.excluded_exes, default_skip_rules().excluded_exes);
}

TEST(ParseSettings, WrittenSettingsReadBackStrictly) {
  AppSettings s = default_settings();
  s.language = "fr";
  s.volume = 0.65f;
  s.last_seen_app_version = "1.7.1";
  const LoadedSettings loaded = parse_settings(*settings_to_json(s));
  EXPECT_FALSE(loaded.needs_backup);
  EXPECT_EQ(loaded.settings, s);
}

class SettingsBackup : public ::testing::Test {
 protected:
  fs::path settings() const { return dir_.path() / "settings.json"; }
  std::vector<fs::path> backups() const { return test::set_asides(dir_.path(), "settings.json"); }
  // The one backup's content; empty when there is not exactly one.
  std::string backup_text() const {
    const auto all = backups();
    return all.size() == 1 ? test::read_file(all[0]) : std::string();
  }
  test::TempDir dir_;
};

TEST_F(SettingsBackup, CopiedOnceAndOnlyWhenMarked) {
  test::write_file(settings(), "{broken");
  EXPECT_TRUE(backup_unreadable_settings(settings()));  // not marked: nothing to do
  EXPECT_TRUE(backups().empty());

  mark_settings_for_backup(settings());
  mark_settings_for_backup(dir_.path() / "." / "settings.json");  // the same file, once
  EXPECT_TRUE(settings_backup_pending(dir_.path().string() + "//settings.json"));
  EXPECT_TRUE(backup_unreadable_settings(settings()));
  EXPECT_EQ(backup_text(), "{broken");
  EXPECT_FALSE(settings_backup_pending(settings()));

  // Later saves of the same run leave the backup alone.
  test::write_file(settings(), "{\"enabled\": true}");
  EXPECT_TRUE(backup_unreadable_settings(settings()));
  EXPECT_EQ(backup_text(), "{broken");
}

// A file that fails to read at a later start is set aside under a name of its own: the first
// backup keeps every byte.
TEST_F(SettingsBackup, ASecondBackupNeverReplacesTheFirst) {
  for (const std::string text : {"{first broken", "{second broken", "{third broken"}) {
    test::write_file(settings(), text);
    mark_settings_for_backup(settings());
    const SettingsBackupAttempt attempt = attempt_settings_backup(settings());
    ASSERT_EQ(attempt.outcome, SettingsBackupAttempt::Outcome::Copied) << attempt.error;
    EXPECT_EQ(test::read_file(attempt.backup), text);
  }
  std::vector<std::string> kept;
  for (const fs::path& p : backups()) kept.push_back(test::read_file(p));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"{first broken", "{second broken", "{third broken"}));
}

TEST_F(SettingsBackup, FailedCopyBlocksTheWriteAndIsTriedAgain) {
  test::write_file(settings(), std::string(200, 'x'));
  mark_settings_for_backup(settings());
  {
    // A full disk makes the copy fail.
    test::FileSizeLimitDisk disk;
    disk.fill();
    EXPECT_FALSE(backup_unreadable_settings(settings()));
    EXPECT_TRUE(settings_backup_pending(settings()));
    EXPECT_FALSE(attempt_settings_backup(settings()).may_write());
  }
  EXPECT_TRUE(backups().empty());

  const SettingsBackupAttempt attempt = attempt_settings_backup(settings());
  EXPECT_EQ(attempt.outcome, SettingsBackupAttempt::Outcome::Copied);
  EXPECT_EQ(backups(), std::vector<fs::path>{attempt.backup});
  EXPECT_EQ(backup_text(), std::string(200, 'x'));
  EXPECT_EQ(attempt_settings_backup(settings()).outcome,
            SettingsBackupAttempt::Outcome::NotPending);
  // No temporary file is left beside them; the set-aside is noted as the program's.
  EXPECT_EQ(test::list_names(dir_.path()),
            (std::vector<std::string>{SET_ASIDE_RECORD, "settings.json",
                                      attempt.backup.filename().string()}));
}

TEST_F(SettingsBackup, VanishedFileNeedsNoBackup) {
  mark_settings_for_backup(settings());
  EXPECT_TRUE(backup_unreadable_settings(settings()));
  EXPECT_FALSE(settings_backup_pending(settings()));
  EXPECT_TRUE(backups().empty());
}

}  // namespace
}  // namespace bw
