#include "random/random_editor.h"

#include <gtest/gtest.h>

#include "persistence_support.h"
#include "random/preset_link.h"
#include "random/random_pick.h"
#include "settings/app_settings.h"
#include "settings/catalog_lookup.h"
#include "settings/defaults.h"
#include "settings/variant_keys.h"

namespace bw {
namespace {

using Keys = std::vector<std::string>;
using nlohmann::json;

class FakeClipboard : public PresetClipboard {
 public:
  uint64_t sequence() override { return seq; }
  std::optional<std::string> read_text() override {
    ++reads;
    return text;
  }
  bool write_text(const std::string& t) override {
    if (!writable) return false;
    text = t;
    ++seq;
    return true;
  }

  uint64_t seq = 1;
  std::optional<std::string> text;
  bool writable = true;
  int reads = 0;
};

// What the commands read of the program, and what they asked of it as the calls the dispatcher
// makes in its order: posts, commit, broadcast, then the test play and the preview.
struct FakeHost {
  void record(const RandomEditorReplies& out) {
    for (const auto& [label, message] : out.posts) {
      calls.push_back("post " + label);
      posted.push_back(message);
    }
    if (out.commit) calls.push_back("commit");
    if (out.broadcast) calls.push_back("push");
    if (out.play_test) calls.push_back("play_test");
    if (out.preview) {
      calls.push_back("preview " + variant_key(out.preview->effect, out.preview->style) + " " +
                      out.preview->sound);
    }
  }

  std::vector<std::string> calls;
  std::vector<json> posted;
  bool random_visible = false;
  FakeClipboard board;
};

RandomPreset preset(std::string id, Keys variants) {
  RandomPreset p;
  p.id = std::move(id);
  p.name = "Preset " + p.id;
  p.variants = std::move(variants);
  return p;
}

class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = default_settings();
    settings.random_variants = {"tv", "mower"};
    settings.random_presets.clear();
    settings.active_random_preset_id.reset();
    settings.variant_weights.clear();
    settings.variant_speed_steps.clear();
    settings.follow_cursor_variants.clear();
    settings.random_enabled = false;
  }

  // Whether the command was taken; what it asked for is in host.calls.
  bool send(const json& message, const std::string& label = "random") {
    host.calls.clear();
    const std::string type = message.contains("type") ? message["type"].get<std::string>() : "";
    RandomEditorReplies out;
    RandomEditorContext ctx{settings, state, host.board, host.random_visible, 1733000000000, out};
    const bool taken = handle_random_action(ctx, label, type, message);
    host.record(out);
    return taken;
  }

  AppSettings settings;
  RandomWindowState state;
  FakeHost host;
};

using Calls = std::vector<std::string>;

TEST_F(Editor, UnknownTypesAreNotTaken) {
  EXPECT_FALSE(send({{"type", "set_volume"}}));
  EXPECT_FALSE(send({{"type", "Random_Select_All"}}));
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(Editor, MovingPresets) {
  settings.random_presets = {preset("A", {"tv", "mower"}), preset("B", {"tv", "mower"}),
                             preset("C", {"tv", "mower"})};
  auto order = [&] {
    std::string ids;
    for (const auto& p : settings.random_presets) ids += p.id;
    return ids;
  };
  struct Case {
    json message;
    std::string order;
    Calls calls;
  };
  const Case cases[] = {
      {{{"type", "preset_move"}, {"id", "A"}, {"delta", -1}}, "ABC", {"commit"}},
      {{{"type", "preset_move"}, {"id", "C"}, {"delta", 1}}, "ABC", {"commit"}},
      {{{"type", "preset_move"}, {"id", "A"}, {"delta", 2}}, "CBA", {"commit"}},
      {{{"type", "preset_move"}, {"id", "A"}, {"delta", 4294967295u}}, "CAB", {"commit"}},
      {{{"type", "preset_move"}, {"id", "A"}, {"delta", 1.0}}, "CAB", {"commit"}},  // no delta
      {{{"type", "preset_move"}, {"id", "Z"}, {"delta", 1}}, "CAB", {"commit"}},
      {{{"type", "preset_move"}, {"delta", 1}}, "CAB", {}},
      {{{"type", "preset_move"}, {"id", 7}, {"delta", 1}}, "CAB", {}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(send(c.message));
    EXPECT_EQ(order(), c.order) << c.message;
    EXPECT_EQ(host.calls, c.calls) << c.message;
  }
}

TEST_F(Editor, TogglesKeepAtLeastTwoVariants) {
  EXPECT_TRUE(send({{"type", "random_toggle_variant"}, {"key", "tv"}}));
  EXPECT_EQ(settings.random_variants, (Keys{"tv", "mower"}));
  EXPECT_EQ(host.calls, Calls{"commit"});
  send({{"type", "random_toggle_variant"}, {"effect", "SCAN"}, {"style", "pulse"}});
  EXPECT_EQ(settings.random_variants, (Keys{"tv", "mower", "scan.pulse"}));
  send({{"type", "random_toggle_variant"}, {"key", "tv"}});
  EXPECT_EQ(settings.random_variants, (Keys{"mower", "scan.pulse"}));
  send({{"type", "random_toggle_variant"}, {"key", "portal"}});  // does not parse
  EXPECT_EQ(settings.random_variants, (Keys{"mower", "scan.pulse"}));
  EXPECT_TRUE(send({{"type", "random_toggle_variant"}}));
  EXPECT_TRUE(host.calls.empty());

  // An effect of three styles, all selected, among five: removed. Among four: kept.
  settings.random_variants = {"portal.vortex", "portal.astral", "portal.celestial", "tv", "mower"};
  send({{"type", "random_toggle_group"}, {"effect", "portal"}});
  EXPECT_EQ(settings.random_variants, (Keys{"tv", "mower"}));
  settings.random_variants = {"portal.vortex", "portal.astral", "portal.celestial", "tv"};
  send({{"type", "random_toggle_group"}, {"effect", "Portal"}});
  EXPECT_EQ(settings.random_variants.size(), 4u);
  EXPECT_TRUE(send({{"type", "random_toggle_group"}, {"effect", "nope"}}));
  EXPECT_TRUE(host.calls.empty());

  // A pack with one variant missing is completed in catalogue order.
  settings.random_variants = {"abyss.comet", "made.up", "tv"};
  Keys mirage = pack_variant_keys(EffectPack::Mirage);
  for (const auto& k : mirage) {
    if (k != "bloom.prismfur") settings.random_variants.push_back(k);
  }
  send({{"type", "random_toggle_pack"}, {"pack", "mirage"}});
  Keys want = {"tv"};
  want.insert(want.end(), mirage.begin(), mirage.end());
  want.push_back("made.up");
  EXPECT_EQ(settings.random_variants, want);
  send({{"type", "random_toggle_pack"}, {"pack", "mirage"}});
  EXPECT_EQ(settings.random_variants, want) << "it would leave one variant selected";
  settings.random_variants = {"tv", "mower", "scan.pulse"};
  for (const auto& k : mirage) settings.random_variants.push_back(k);
  send({{"type", "random_toggle_pack"}, {"pack", "mirage"}});
  EXPECT_EQ(settings.random_variants, (Keys{"tv", "mower", "scan.pulse"}));
  EXPECT_TRUE(send({{"type", "random_toggle_pack"}, {"pack", "Mirage"}}));
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(Editor, QuickPoolTurnsRandomModeOnAndPlays) {
  settings.active_random_preset_id = "gone";
  EXPECT_TRUE(send({{"type", "random_quick_pool"}}));
  EXPECT_EQ(settings.random_variants, all_variant_keys());
  EXPECT_TRUE(settings.random_enabled);
  EXPECT_FALSE(settings.active_random_preset_id);
  EXPECT_EQ(host.calls, (Calls{"commit", "play_test"}));

  settings.random_enabled = false;
  send({{"type", "random_quick_pool"}, {"pack", "cyber"}});
  EXPECT_EQ(settings.random_variants, pack_variant_keys(EffectPack::Cyber));
  EXPECT_TRUE(settings.random_enabled);

  settings.random_enabled = false;
  EXPECT_TRUE(send({{"type", "random_quick_pool"}, {"pack", "nope"}}));
  EXPECT_TRUE(host.calls.empty());
  EXPECT_FALSE(settings.random_enabled);
}

TEST_F(Editor, WeightsWhileDraggingAreOnlyPushed) {
  settings.random_variants = {"tv", "mower", "portal.vortex"};
  reset_random_pick_state();
  ASSERT_TRUE(pick_random_variant(settings, 1));
  const RandomPickState before = process_shuffle_bag().state;

  send({{"type", "random_set_weight"}, {"key", "tv"}, {"weight", 9}, {"editing", true}});
  EXPECT_EQ(settings.variant_weights.at("tv"), 9);
  EXPECT_EQ(host.calls, Calls{"push"});
  EXPECT_EQ(process_shuffle_bag().state, before);

  send({{"type", "random_set_weight"}, {"key", "tv"}, {"weight", 12}, {"editing", "yes"}});
  EXPECT_EQ(settings.variant_weights.at("tv"), 12);
  EXPECT_EQ(host.calls, Calls{"commit"});
  EXPECT_EQ(process_shuffle_bag().state, RandomPickState{});

  send({{"type", "random_set_weight"}, {"key", "tv"}});  // default weight 4
  EXPECT_FALSE(settings.variant_weights.count("tv"));

  send({{"type", "random_set_group_weight"}, {"effect", "portal"}, {"weight", 30}});
  EXPECT_EQ(settings.variant_weights, (decltype(settings.variant_weights){{"portal.vortex", 30}}));
  send({{"type", "random_set_pack_weight"}, {"pack", "included"}, {"weight", 0}});
  EXPECT_EQ(settings.variant_weights.at("tv"), 1);
  EXPECT_EQ(settings.variant_weights.at("mower"), 1);
  EXPECT_TRUE(send({{"type", "random_set_pack_weight"}, {"pack", "Included"}, {"weight", 9}}));
  EXPECT_TRUE(host.calls.empty());
  send({{"type", "random_reset_weights"}});
  EXPECT_TRUE(settings.variant_weights.empty());
  EXPECT_EQ(host.calls, Calls{"commit"});
}

TEST_F(Editor, PresetCommands) {
  settings.random_presets = {preset("P", {"tv", "scan.pulse"}), preset("ONE", {"tv", "made.up"})};

  EXPECT_TRUE(send({{"type", "preset_apply"}, {"id", "ONE"}}));
  EXPECT_TRUE(send({{"type", "preset_activate"}, {"id", "ONE"}}));
  EXPECT_TRUE(host.calls.empty());
  EXPECT_FALSE(settings.random_enabled);

  send({{"type", "preset_activate"}, {"id", "P"}});
  EXPECT_EQ(host.calls, (Calls{"commit", "play_test"}));
  EXPECT_TRUE(settings.random_enabled);
  EXPECT_EQ(settings.random_variants, (Keys{"tv", "scan.pulse"}));
  EXPECT_EQ(settings.active_random_preset_id, "P");

  send({{"type", "preset_rename"}, {"id", "P"}, {"name", "   "}});
  EXPECT_EQ(host.calls, Calls{"commit"});
  EXPECT_EQ(settings.random_presets[0].name, "Preset P");
  send({{"type", "preset_rename"}, {"id", "P"}, {"name", " Dusk "}});
  EXPECT_EQ(settings.random_presets[0].name, "Dusk");
  send({{"type", "preset_rename"}, {"id", "P"}});
  EXPECT_TRUE(host.calls.empty());

  send({{"type", "preset_duplicate"}, {"id", "P"}});
  ASSERT_EQ(settings.random_presets.size(), 3u);
  EXPECT_EQ(settings.random_presets[1].name.rfind("Dusk ", 0), 0u);

  send({{"type", "preset_save_new"}, {"name", "Fresh"}, {"start_minimal", true}});
  EXPECT_EQ(host.calls, Calls{"commit"});
  ASSERT_EQ(settings.random_presets.size(), 4u);
  EXPECT_EQ(settings.random_variants, (Keys{"tv", "mower"}));
  send({{"type", "preset_save_new"}});
  EXPECT_TRUE(host.calls.empty()) << "an empty name saves nothing";

  settings.random_variants = {"tv", "mower", "dust.gust"};
  send({{"type", "preset_update_active"}});
  EXPECT_EQ(host.calls, Calls{"commit"});
  EXPECT_EQ(settings.random_presets[3].variants, (Keys{"tv", "mower", "dust.gust"}));

  send({{"type", "preset_delete"}, {"id", settings.random_presets[3].id}});
  EXPECT_EQ(settings.random_presets.size(), 3u);
  EXPECT_FALSE(settings.active_random_preset_id);
  send({{"type", "preset_update_active"}});
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(Editor, PresetCopyAnswersTheAskingPageOnly) {
  settings.random_presets = {preset("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", {"tv", "mower"})};
  const std::string id = settings.random_presets[0].id;
  send({{"type", "preset_copy"}, {"id", id}}, "settings");
  EXPECT_EQ(host.calls, (Calls{"post settings", "push"}));
  ASSERT_EQ(host.posted.size(), 1u);
  EXPECT_EQ(host.posted[0].dump(), R"({"id":")" + id + R"(","ok":true,"type":"preset_copied"})");
  EXPECT_EQ(host.board.text, encode_preset_link(settings.random_presets[0]));
  EXPECT_EQ(state.clipboard.clipboard_sequence, host.board.seq);
  EXPECT_TRUE(
      random_state_json(settings, state.clipboard, false, false)["clipboard_offer"].is_null());

  send({{"type", "preset_copy"}, {"id", "missing"}});
  EXPECT_EQ(host.posted[1].dump(), R"({"id":"missing","ok":false,"type":"preset_copied"})");
  send({{"type", "preset_copy"}});
  EXPECT_EQ(host.posted[2].dump(), R"({"id":null,"ok":false,"type":"preset_copied"})");
  host.board.writable = false;
  send({{"type", "preset_copy"}, {"id", id}});
  EXPECT_EQ(host.posted[3]["ok"], false);
}

TEST_F(Editor, SessionBaselineAndDiscard) {
  settings.random_presets = {preset("P", {"tv", "mower"})};
  settings.active_random_preset_id = "P";
  settings.sounds["tv"] = "click";
  send({{"type", "random_session_begin"}});
  EXPECT_EQ(host.calls, Calls{"push"});
  ASSERT_TRUE(state.session_baseline);
  const SelectionSnapshot first = *state.session_baseline;
  EXPECT_FALSE(session_has_unsaved_changes(settings, state));

  // Edits of every kind, then a second begin that keeps the first baseline.
  send({{"type", "random_toggle_variant"}, {"key", "portal.vortex"}});
  send({{"type", "random_set_weight"}, {"key", "tv"}, {"weight", 20}});
  settings.variant_speed_steps["mower"] = 5;
  settings.sounds["tv"] = "zap";
  settings.follow_cursor_variants = {"portal.vortex"};
  send({{"type", "random_session_begin"}});
  EXPECT_EQ(*state.session_baseline, first);
  EXPECT_TRUE(session_has_unsaved_changes(settings, state));
  EXPECT_TRUE(random_state_json(settings, state.clipboard, true, true)["has_changes"]);

  // Ending without force keeps a session with changes; the discard returns everything.
  send({{"type", "random_session_end"}});
  EXPECT_TRUE(state.session_baseline);
  EXPECT_TRUE(host.calls.empty());
  send({{"type", "random_discard"}});
  EXPECT_EQ(host.calls, Calls{"commit"});
  EXPECT_EQ(settings.random_variants, (Keys{"tv", "mower"}));
  EXPECT_TRUE(settings.variant_weights.empty());
  EXPECT_TRUE(settings.variant_speed_steps.empty());
  EXPECT_EQ(settings.sounds.at("tv"), "click");
  EXPECT_TRUE(settings.follow_cursor_variants.empty());
  EXPECT_EQ(settings.active_random_preset_id, "P");
  EXPECT_FALSE(session_has_unsaved_changes(settings, state));

  // Forced end: only while the random window is not showing.
  host.random_visible = true;
  send({{"type", "random_session_end"}, {"force", true}});
  EXPECT_TRUE(state.session_baseline);
  send({{"type", "window_hidden"}}, "settings");
  EXPECT_TRUE(state.session_baseline);
  host.random_visible = false;
  EXPECT_FALSE(send({{"type", "window_hidden"}}, "settings"));
  EXPECT_FALSE(state.session_baseline);
  EXPECT_EQ(host.calls, Calls{"push"});

  // window_closed ends it only from the random window, and is never taken.
  send({{"type", "random_session_begin"}});
  EXPECT_FALSE(send({{"type", "window_closed"}}, "history"));
  EXPECT_TRUE(state.session_baseline);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_FALSE(send({{"type", "window_closed"}}, "random"));
  EXPECT_FALSE(state.session_baseline);
  EXPECT_EQ(host.calls, Calls{"push"});
}

TEST_F(Editor, RandomSaveUpdatesAnEditedActivePresetAndKeepsTheSession) {
  settings.random_presets = {preset("P", {"tv", "mower"})};
  settings.active_random_preset_id = "P";
  send({{"type", "random_session_begin"}});
  send({{"type", "random_toggle_variant"}, {"key", "scan.pulse"}});
  ASSERT_TRUE(session_has_unsaved_changes(settings, state));

  EXPECT_TRUE(send({{"type", "random_save"}}));
  EXPECT_EQ(host.calls, Calls{"commit"});
  EXPECT_EQ(settings.random_presets[0].variants, (Keys{"tv", "mower", "scan.pulse"}));
  EXPECT_EQ(settings.active_random_preset_id, "P");
  ASSERT_TRUE(state.session_baseline);
  EXPECT_EQ(*state.session_baseline, selection_snapshot(settings));
  EXPECT_FALSE(session_has_unsaved_changes(settings, state));

  // Without an active preset the selection is kept as it is and no preset changes.
  settings.active_random_preset_id.reset();
  send({{"type", "random_toggle_variant"}, {"key", "portal.vortex"}});
  send({{"type", "random_save"}});
  EXPECT_EQ(host.calls, Calls{"commit"});
  EXPECT_EQ(settings.random_presets[0].variants, (Keys{"tv", "mower", "scan.pulse"}));
  EXPECT_EQ(settings.random_variants, (Keys{"tv", "mower", "portal.vortex", "scan.pulse"}));
  EXPECT_FALSE(session_has_unsaved_changes(settings, state));
}

TEST_F(Editor, SelectAllAndResetDefaults) {
  settings.random_presets = {preset("P", {"tv", "mower"})};
  settings.active_random_preset_id = "P";
  settings.variant_weights["tv"] = 9;
  settings.sounds["tv"] = "zap";

  EXPECT_TRUE(send({{"type", "random_select_all"}}));
  EXPECT_EQ(host.calls, Calls{"commit"});
  EXPECT_EQ(settings.random_variants, all_variant_keys());
  EXPECT_FALSE(settings.active_random_preset_id) << "the selection left the preset";
  EXPECT_EQ(settings.variant_weights.at("tv"), 9) << "weights stay";
  EXPECT_EQ(settings.sounds.at("tv"), "zap");

  settings.random_variants = {"tv", "mower"};
  ASSERT_TRUE(pick_random_variant(settings, 7));
  ASSERT_NE(process_shuffle_bag().state, RandomPickState{});
  EXPECT_TRUE(send({{"type", "random_reset_defaults"}}));
  EXPECT_EQ(host.calls, Calls{"commit"});
  EXPECT_EQ(settings.random_variants, all_variant_keys());
  EXPECT_TRUE(settings.variant_weights.empty());
  for (const std::string& key : all_variant_keys()) {
    const auto parsed = parse_variant_key(key);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(settings.sounds.at(key), parsed->style->default_sound) << key;
  }
  EXPECT_EQ(process_shuffle_bag().state, RandomPickState{}) << "a fresh bag";
  EXPECT_EQ(settings.random_presets[0].variants, (Keys{"tv", "mower"}));
}

TEST_F(Editor, ClipboardSaveAsNewStoresAnActiveCopyUnderANewId) {
  RandomPreset shared = preset("11111111-2222-4333-8444-555555555555", {"tv", "scan.pulse"});
  settings.random_presets = {shared.clone()};
  shared.name = "Changed elsewhere";
  host.board.text = encode_preset_link(shared);
  host.board.seq = 4;
  send({{"type", "random_session_begin"}});
  ASSERT_EQ(random_state_json(settings, state)["clipboard_offer"]["action"], "update_existing");

  EXPECT_TRUE(send({{"type", "clipboard_save_as_new"}}));
  EXPECT_EQ(host.calls, Calls{"commit"});
  ASSERT_EQ(settings.random_presets.size(), 2u);
  EXPECT_EQ(settings.random_presets[0].name, "Preset " + shared.id) << "the stored one stays";
  const RandomPreset& added = settings.random_presets[1];
  EXPECT_NE(added.id, shared.id);
  EXPECT_EQ(added.name, "Changed elsewhere");
  EXPECT_EQ(added.variants, shared.variants);
  EXPECT_EQ(settings.active_random_preset_id, added.id);
  EXPECT_EQ(settings.random_variants, (Keys{"tv", "scan.pulse"}));
  EXPECT_EQ(*state.session_baseline, selection_snapshot(settings));
  EXPECT_TRUE(random_state_json(settings, state)["clipboard_offer"].is_null())
      << "the saved link is not offered again";

  EXPECT_TRUE(send({{"type", "clipboard_save_as_new"}}));
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(settings.random_presets.size(), 2u);
}

TEST_F(Editor, DuplicatesAreNamedInTheInterfaceLanguage) {
  test::ScopedEnv env;
  env.unset("BRINDLEWICK_LANG");
  env.set("LANG", "de_DE.UTF-8");
  env.unset("LC_ALL");
  env.unset("LC_MESSAGES");
  env.unset("LANGUAGE");
  // The copy's name is a noun where the language's "Copy" button is a verb, and may lead.
  const std::pair<const char*, const char*> cases[] = {
      {"system", "Dusk Kopie"},
      {"en", "Dusk Copy"},
      {"fr", "Dusk (copie)"},
      {"ar", "نسخة من \u2068Dusk\u2069"},
  };
  for (const auto& [language, name] : cases) {
    settings.language = language;
    settings.random_presets = {preset("P", {"tv", "mower"})};
    settings.random_presets[0].name = "Dusk";
    send({{"type", "preset_duplicate"}, {"id", "P"}});
    EXPECT_EQ(host.calls, Calls{"commit"});
    ASSERT_EQ(settings.random_presets.size(), 2u);
    EXPECT_EQ(settings.random_presets[1].name, name) << language;
  }
}

TEST_F(Editor, DiscardWithoutASessionReappliesTheEditedPreset) {
  RandomPreset p = preset("P", {"tv", "mower", "scan.pulse"});
  p.weights = {{"scan.pulse", 12}};
  settings.random_presets = {p};
  ASSERT_TRUE(send({{"type", "preset_apply"}, {"id", "P"}}));
  send({{"type", "random_toggle_variant"}, {"key", "scan.pulse"}});
  EXPECT_EQ(settings.random_variants, (Keys{"tv", "mower"}));
  send({{"type", "random_discard"}});
  EXPECT_EQ(settings.random_variants, (Keys{"tv", "mower", "scan.pulse"}));
  EXPECT_EQ(settings.variant_weights.at("scan.pulse"), 12);
  ASSERT_TRUE(state.session_baseline);
  EXPECT_EQ(*state.session_baseline, selection_snapshot(settings));
}

TEST_F(Editor, RestoringASnapshotDropsAVanishedPreset) {
  settings.random_presets = {preset("P", {"tv", "mower"})};
  settings.active_random_preset_id = "P";
  settings.follow_cursor_variants = {"dust.gust", "portal.vortex", "dust.gust"};
  const SelectionSnapshot snap = selection_snapshot(settings);
  EXPECT_EQ(snap.follow_cursor_variants, (Keys{"dust.gust", "dust.gust", "portal.vortex"}));
  settings.random_presets.clear();
  restore_selection_snapshot(settings, snap);
  EXPECT_FALSE(settings.active_random_preset_id);
  EXPECT_EQ(settings.follow_cursor_variants, (Keys{"portal.vortex", "dust.gust"}));
}

TEST_F(Editor, Previews) {
  settings.sounds["tv"] = "zap";
  send({{"type", "random_preview"}, {"key", "tv"}});
  EXPECT_EQ(host.calls, Calls{"preview tv zap"});
  send({{"type", "random_preview"}, {"effect", "tv"}, {"sound", "soft"}});
  EXPECT_EQ(host.calls, Calls{"preview tv soft"});
  EXPECT_TRUE(send({{"type", "random_preview"}, {"key", "portal"}}));
  EXPECT_TRUE(host.calls.empty());
  settings.random_variants = {"mower"};
  send({{"type", "random_preview_shuffle"}});
  EXPECT_EQ(host.calls, Calls{"preview mower mowing"});
}

TEST_F(Editor, ReadVariantParam) {
  struct Case {
    json message;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {{{"key", "anything at all"}}, "anything at all"},
      {{{"key", 5}, {"effect", "tv"}}, "tv"},
      {{{"effect", "PORTAL"}, {"style", "astral"}}, "portal.astral"},
      {{{"effect", "portal"}}, "portal.vortex"},
      {{{"effect", "portal"}, {"style", 3}}, "portal.vortex"},
      {{{"effect", " tv"}}, std::nullopt},
      {{{"style", "astral"}}, std::nullopt},
      {json::array({"tv"}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_variant_param(c.message), c.want) << c.message;
}

TEST_F(Editor, ClipboardCommands) {
  RandomPreset shared = preset("11111111-2222-4333-8444-555555555555", {"tv", "scan.pulse"});
  host.board.text = "see " + encode_preset_link(shared);
  host.board.seq = 9;
  send({{"type", "random_session_begin"}});
  EXPECT_EQ(host.board.reads, 1);
  EXPECT_EQ(random_state_json(settings, state.clipboard, false, true)["clipboard_offer"]["action"],
            "import_new");
  send({{"type", "clipboard_check"}});
  EXPECT_EQ(host.board.reads, 1) << "unchanged clipboard";
  EXPECT_EQ(host.calls, Calls{"push"});

  send({{"type", "clipboard_import"}});
  EXPECT_EQ(host.calls, Calls{"commit"});
  ASSERT_EQ(settings.random_presets.size(), 1u);
  EXPECT_EQ(settings.random_variants, (Keys{"tv", "scan.pulse"}));
  EXPECT_EQ(*state.session_baseline, selection_snapshot(settings));
  EXPECT_TRUE(send({{"type", "clipboard_import"}}));
  EXPECT_TRUE(host.calls.empty()) << "no offer left";
  EXPECT_TRUE(send({{"type", "clipboard_dismiss"}}));
  EXPECT_TRUE(host.calls.empty());

  shared.name = "Changed";
  host.board.text = encode_preset_link(shared);
  host.board.seq = 10;
  send({{"type", "clipboard_check"}});
  send({{"type", "clipboard_dismiss"}});
  EXPECT_EQ(host.calls, Calls{"push"});
  EXPECT_TRUE(
      random_state_json(settings, state.clipboard, false, true)["clipboard_offer"].is_null());
}

TEST_F(Editor, TheEditorsStateFeedsTheRandomObject) {
  RandomWindowState mine;
  EXPECT_EQ(random_state_json(settings, mine)["baseline"], false);
  mine.session_baseline = selection_snapshot(settings);
  settings.random_variants.push_back("scan.pulse");
  const json j = random_state_json(settings, mine);
  EXPECT_EQ(j["baseline"], true);
  EXPECT_EQ(j["has_changes"], true);
  mine = RandomWindowState{};
}

}  // namespace
}  // namespace bw
