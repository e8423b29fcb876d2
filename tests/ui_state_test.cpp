#include "ui/ui_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "shell/single_instance.h"

namespace bw {
namespace {

using ordered = nlohmann::ordered_json;

// Keys as they appear in the text, checked for ascending byte order at every level.
void expect_sorted(const ordered& v, const std::string& where) {
  if (v.is_object()) {
    std::string previous;
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) {
        EXPECT_LT(previous, it.key()) << where;
      }
      previous = it.key();
      first = false;
      expect_sorted(it.value(), where + "." + it.key());
    }
  } else if (v.is_array()) {
    for (size_t i = 0; i < v.size(); ++i)
      expect_sorted(v[i], where + "[" + std::to_string(i) + "]");
  }
}

class UiState : public ::testing::Test {
 protected:
  UiState() : settings(default_settings()) {
    src.settings = &settings;
    src.other_edition = [] { return std::nullopt; };
  }
  AppSettings settings;
  UiStateSources src;
};

TEST_F(UiState, FullAndIncrementalForms) {
  const ordered full = ordered::parse(ui_state_full_json(src));
  const ordered inc = ordered::parse(ui_state_json(src));
  expect_sorted(full, "full");
  expect_sorted(inc, "incremental");
  const char* full_only[] = {"catalog", "gpu", "pack_meta", "pack_titles", "supported_languages"};
  for (const char* key : full_only) {
    EXPECT_TRUE(full.contains(key)) << key;
    EXPECT_FALSE(inc.contains(key)) << key;
  }
  for (const char* key : {"app_build", "app_version", "catalog_visible_packs", "channel",
                          "concurrent_other_channel", "distribution", "open_tab", "random",
                          "required_privacy_version", "resolved_language", "runtime", "settings",
                          "steam", "sync", "system_language", "type", "update", "visible_packs"}) {
    EXPECT_TRUE(inc.contains(key)) << key;
  }
  EXPECT_EQ(inc.size(), 18u);
  EXPECT_EQ(inc["type"], "state");
  EXPECT_EQ(inc["app_version"], "1.7.1");
  EXPECT_EQ(inc["app_build"], 110);
  EXPECT_EQ(inc["channel"], "release");
  EXPECT_EQ(inc["required_privacy_version"], 9);
  EXPECT_TRUE(inc["steam"].is_null());
  EXPECT_EQ(full["catalog"].size(), 16u);
  EXPECT_EQ(full["catalog"][0]["id"], "tv");
  EXPECT_EQ(full["supported_languages"][13], "ar");
  EXPECT_EQ(full["pack_meta"][3]["symbol"], "wand.and.stars");
  EXPECT_EQ(full["pack_titles"]["cyber"], "Cyber & Kinetic Pack");
  EXPECT_EQ(full["gpu"]["raymarch_steps"], 92);
  // The settings as the file writes them, with every member.
  EXPECT_EQ(inc["settings"].size(), 39u);
  EXPECT_TRUE(inc["settings"]["last_seen_app_version"].is_null());
  EXPECT_EQ(inc["settings"]["language"], "system");
  EXPECT_EQ(inc["settings"]["meeting_quiet_mode"], "pause_all");
}

TEST_F(UiState, GpuDescriptionAndDevChannel) {
  src.gpu = GpuDescription{"llvmpipe", 0, 1.0f, 48, false, GpuQuality::Balanced};
  src.dev_channel = true;
  const auto full = nlohmann::json::parse(ui_state_full_json(src));
  EXPECT_EQ(full["gpu"]["adapter_name"], "llvmpipe");
  EXPECT_EQ(full["gpu"]["resolved_tier"], "balanced");
  EXPECT_EQ(full["channel"], "dev");
}

TEST_F(UiState, SyncPhaseIsDisabledWhileSyncIsOff) {
  src.sync_state = [](const AppSettings&) {
    return nlohmann::json{{"phase", "syncing"}, {"revision", 7}};
  };
  auto sync = build_ui_state(src, false)["sync"];
  EXPECT_EQ(sync["phase"], "disabled");
  EXPECT_EQ(sync["enabled"], false);
  EXPECT_EQ(sync["revision"], 7);
  settings.cloud_sync_enabled = true;
  EXPECT_EQ(build_ui_state(src, false)["sync"]["phase"], "syncing");
  // Without a source, the object of a sync state never loaded: no account, so disabled.
  src.sync_state = nullptr;
  auto resting = build_ui_state(src, false)["sync"];
  EXPECT_EQ(resting["phase"], "disabled");
  EXPECT_EQ(resting["enabled"], true);
  EXPECT_EQ(resting["daily_write_limit"], 50);
  EXPECT_EQ(resting.size(), 14u);
}

TEST_F(UiState, Languages) {
  setenv("BRINDLEWICK_LANG", "fr_FR", 1);
  auto state = build_ui_state(src, false);
  EXPECT_EQ(state["resolved_language"], "fr");
  EXPECT_EQ(state["system_language"], "fr");
  settings.language = "pt_br";
  EXPECT_EQ(build_ui_state(src, false)["resolved_language"], "pt-BR");
  unsetenv("BRINDLEWICK_LANG");
}

TEST_F(UiState, OtherEditionFromItsHeldLock) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("bw-ui-state-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  const char* old = getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  EXPECT_EQ(probe_other_edition(), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_empty(dir));  // probing leaves no files behind

  auto path = single_instance_path("Global\\BrindlewickSteamSingleInstance");
  ASSERT_TRUE(path.ok());
  const int fd = open(path->c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(probe_other_edition(), "steam");
  close(fd);
  EXPECT_EQ(probe_other_edition(), std::nullopt);  // a file without its holder counts as gone

  if (old) {
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace bw
