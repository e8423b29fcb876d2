#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "gtk/gtk_preset_clipboard.h"
#include "persistence_support.h"
#include "random/preset_link.h"
#include "random/random_editor.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "support/subprocess.h"
#include "support/x11_test_env.h"

namespace bw {
namespace {

using nlohmann::json;

// Started again as its own process, this test program is another X client of the clipboard:
// "own" puts BW_CLIPBOARD_TEXT on it and serves it until killed, "read" prints what it holds.
int run_clipboard_helper(const std::string& mode) {
  if (!gtk_init_check(nullptr, nullptr)) return 2;
  GtkClipboard* board = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (mode == "own") {
    const char* text = std::getenv("BW_CLIPBOARD_TEXT");
    gtk_clipboard_set_text(board, text ? text : "", -1);
    std::printf("owned\n");
    std::fflush(stdout);
    gtk_main();
    return 0;
  }
  gchar* text = gtk_clipboard_wait_for_text(board);
  std::printf("text:%s\nend\n", text ? text : "(none)");
  g_free(text);
  std::fflush(stdout);  // the caller ends the process without flushing
  return 0;
}

[[maybe_unused]] const bool HELPER_CHECKED = [] {
  if (const char* mode = std::getenv("BW_CLIPBOARD_HELPER")) std::_Exit(run_clipboard_helper(mode));
  return true;
}();

test::Child clipboard_helper(const std::string& mode, const std::string& text = {}) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  return test::Child({self}, {{"BW_CLIPBOARD_HELPER", mode}, {"BW_CLIPBOARD_TEXT", text}});
}

class GtkClipboardTest : public ::testing::Test {
 protected:
  // An X server of the test's own: tests running alongside on the session's server would take
  // the clipboard from under it.
  void SetUp() override {
    BW_REQUIRE_X11();
    display_ = std::make_unique<test::PrivateDisplay>(640, 480);
    ASSERT_TRUE(display_->ok()) << "Xvfb did not start";
    env_.set("DISPLAY", display_->name());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }

  // Runs the main loop until the condition holds.
  static ::testing::AssertionResult pump_until(const std::function<bool()>& done) {
    return test::wait_until(done, test::WAIT_LIMIT,
                            {std::chrono::milliseconds(1), [] {
                               while (g_main_context_iteration(nullptr, FALSE)) {
                               }
                             }});
  }

  // The main loop runs meanwhile, so the program answers the helper's requests for its text.
  static ::testing::AssertionResult pump_until_output(test::Child& child, const std::string& text) {
    return pump_until([&] { return child.poll_out().find(text) != std::string::npos; });
  }

  std::unique_ptr<test::PrivateDisplay> display_;
  test::ScopedEnv env_;
};

TEST_F(GtkClipboardTest, OwnTextReadsBackAndAnotherOwnerBumpsTheSequence) {
  GtkPresetClipboard clipboard;
  const uint64_t at_start = clipboard.sequence();
  ASSERT_TRUE(clipboard.write_text("first \xE2\x9C\x93 text"));
  EXPECT_EQ(clipboard.read_text(), std::string("first \xE2\x9C\x93 text"));

  // Another X client (a second display connection) takes the clipboard.
  GdkDisplay* other = gdk_display_open(gdk_display_get_name(gdk_display_get_default()));
  ASSERT_NE(other, nullptr);
  // Our own owner change is noticed first.
  ASSERT_TRUE(pump_until([&] { return clipboard.sequence() != at_start; }));
  const uint64_t before = clipboard.sequence();
  GtkClipboard* theirs = gtk_clipboard_get_for_display(other, GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(theirs, "from elsewhere", -1);
  EXPECT_TRUE(pump_until([&] { return clipboard.sequence() != before; }));
  EXPECT_EQ(clipboard.read_text(), "from elsewhere");

  // The random editor's check picks a link up from there.
  RandomPreset p;
  p.id = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
  p.name = "Shared";
  p.variants = {"tv", "mower"};
  const uint64_t seen = clipboard.sequence();
  gtk_clipboard_set_text(theirs, ("look: " + encode_preset_link(p)).c_str(), -1);
  ASSERT_TRUE(pump_until([&] { return clipboard.sequence() != seen; }));
  ClipboardWatch watch;
  check_clipboard_for_preset(watch, clipboard, false);
  ASSERT_TRUE(watch.pending_clipboard_preset);
  EXPECT_EQ(*watch.pending_clipboard_preset, p);

  gtk_clipboard_clear(theirs);
  gdk_display_close(other);
}

TEST_F(GtkClipboardTest, TheEditorOffersAnotherProgramsLinkButNotItsOwnCopy) {
  GtkPresetClipboard clipboard;
  AppSettings settings = default_settings();
  RandomPreset stored;
  stored.id = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
  stored.name = "Mine";
  stored.variants = {"tv", "mower"};
  settings.random_presets = {stored};
  RandomWindowState state;
  std::vector<json> posted;
  const auto send = [&](const json& message) {
    RandomEditorReplies out;
    RandomEditorContext ctx{settings, state, clipboard, true, 1733000000000, out};
    handle_random_action(ctx, "random", message["type"].get<std::string>(), message);
    for (const auto& post : out.posts) posted.push_back(post.second);
  };
  const auto offer = [&] { return random_state_json(settings, state)["clipboard_offer"]; };

  RandomPreset shared = stored.clone();
  shared.id = "11111111-2222-4333-8444-555555555555";
  shared.name = "Shared";
  // The clipboard's notices are asked for before another client takes it.
  gdk_display_sync(gdk_display_get_default());
  const uint64_t before = clipboard.sequence();
  test::Child owner = clipboard_helper("own", "look: " + encode_preset_link(shared));
  ASSERT_TRUE(owner.wait_for_output("owned", test::WAIT_LIMIT)) << owner.poll_err();
  ASSERT_TRUE(pump_until([&] { return clipboard.sequence() != before; }));
  send({{"type", "clipboard_check"}});
  ASSERT_FALSE(offer().is_null());
  EXPECT_EQ(offer()["action"], "import_new");
  EXPECT_EQ(offer()["id"], shared.id);
  EXPECT_EQ(offer()["name"], "Shared");

  const uint64_t before_copy = clipboard.sequence();
  send({{"type", "preset_copy"}, {"id", stored.id}});
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["ok"], true);
  test::Child reader = clipboard_helper("read");
  ASSERT_TRUE(pump_until_output(reader, "\nend\n")) << reader.poll_err();
  EXPECT_EQ(reader.poll_out(), "text:" + encode_preset_link(stored) + "\nend\n");

  // The notice of the program's own copy.
  ASSERT_TRUE(pump_until([&] { return clipboard.sequence() != before_copy; }));
  send({{"type", "random_session_begin"}});
  EXPECT_TRUE(offer().is_null()) << offer();
}

}  // namespace
}  // namespace bw
