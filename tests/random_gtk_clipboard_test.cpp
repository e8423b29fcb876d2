#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "gtk/gtk_preset_clipboard.h"
#include "random/preset_link.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"

namespace bw {
namespace {

class GtkClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs DISPLAY (scripts/test-session.sh)";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }

  // Runs the main loop until the condition holds or two seconds pass.
  static bool pump_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done() && std::chrono::steady_clock::now() < end) {
      g_main_context_iteration(nullptr, FALSE);
    }
    return done();
  }

  static void pump_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
  }
};

TEST_F(GtkClipboardTest, OwnTextReadsBackAndAnotherOwnerBumpsTheSequence) {
  GtkPresetClipboard clipboard;
  ASSERT_TRUE(clipboard.write_text("first \xE2\x9C\x93 text"));
  EXPECT_EQ(clipboard.read_text(), std::string("first \xE2\x9C\x93 text"));

  // Another X client (a second display connection) takes the clipboard.
  GdkDisplay* other = gdk_display_open(gdk_display_get_name(gdk_display_get_default()));
  ASSERT_NE(other, nullptr);
  pump_for(std::chrono::milliseconds(200));  // our own owner change settles first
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

}  // namespace
}  // namespace bw
