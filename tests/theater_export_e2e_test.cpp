// Exporting the ticket through real page windows (WebKitGTK under the test session's X server):
// the inspector's buttons, the desktop's save dialog (answered here by filling it in), the
// frames drawn by the page and uploaded through the shared buffer, and the encoder thread. The
// GIF and the MP4 are read back, and a few of their pictures are kept in build/ui-shots.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "gtk/gtk_main.h"
#include "gtk/webview_host.h"
#include "persistence_support.h"
#include "settings/defaults.h"
#include "settings/write_queue.h"
#include "shell/main_loop.h"
#include "shell/theater_host.h"
#include "support/program_pages.h"
#include "support/ticket_pictures.h"
#include "support/test_app.h"
#include "support/webkit_desktop.h"
#include "ui/page_window.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fills in the save dialog once it shows (the folder, the name) and presses Save a moment later,
// once the dialog has read the folder; notes the name the dialog proposed.
struct DialogAnswer {
  fs::path folder;
  std::string name;
  std::string proposed;
  int ticks_since_filled = -1;
  bool answered = false;

  static gboolean poll(gpointer data) {
    auto* self = static_cast<DialogAnswer*>(data);
    GtkWidget* dialog = test::shown_file_chooser();
    if (!dialog) {
      // Gone after Save was pressed: answered.
      self->answered = self->ticks_since_filled >= 0;
      return self->answered ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (self->ticks_since_filled < 0) {
      if (!test::file_chooser_settled(dialog)) return G_SOURCE_CONTINUE;
      gchar* current = gtk_file_chooser_get_current_name(chooser);
      self->proposed = current ? current : "";
      g_free(current);
      gtk_file_chooser_set_current_folder(chooser, self->folder.c_str());
      gtk_file_chooser_set_current_name(chooser, self->name.c_str());
      self->ticks_since_filled = 0;
    } else if (++self->ticks_since_filled % 10 == 0) {
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    }
    return G_SOURCE_CONTINUE;
  }
};

class TheaterExportPages : public test::WebKitPagesTest {
 protected:
  void SetUp() override {
    test::WebKitPagesTest::SetUp();
    // The main loop's share: the page messages, then the theater's step.
    each_turn = [this] { run_theater_step(t_->app); };
  }

  const TheaterState* state() const {
    return t_->app.theater.state ? &*t_->app.theater.state : nullptr;
  }

  // Presses an export button of the inspector and waits until the export has ended.
  fs::path export_through_page(const char* button, const std::string& name,
                               std::chrono::milliseconds limit, std::string* proposed) {
    DialogAnswer answer{dir_.path(), name};
    g_timeout_add(50, DialogAnswer::poll, &answer);
    PageHost& host = pages(t_->app);
    host.platform().run_script(
        *host.find_window("theater"),
        std::string("document.querySelector('[data-export=") + button + "]').click();");
    const ::testing::AssertionResult ended = run_until(
        [&] {
          const TheaterState* st = state();
          return answer.answered && st && !st->export_job &&
                 (st->export_status.kind == ExportStatus::Kind::Done ||
                  st->export_status.kind == ExportStatus::Kind::Failed);
        },
        limit);
    g_source_remove_by_user_data(&answer);
    EXPECT_TRUE(answer.answered) << "the save dialog never showed";
    EXPECT_TRUE(ended) << "the export did not end";
    if (state()) {
      EXPECT_EQ(state()->export_status.kind, ExportStatus::Kind::Done);
    }
    *proposed = answer.proposed;
    return dir_.path() / name;
  }
};

// The ticket's gold face: red well above blue, somewhere in the middle of the picture.
bool shows_gold_face(const BgraPicture& p) {
  int gold = 0;
  for (uint32_t y = p.height / 3; y < 2 * p.height / 3; y += 4) {
    for (uint32_t x = p.width / 4; x < p.width / 2; x += 4) {
      const uint8_t* px = &p.pixels[(size_t{y} * p.width + x) * 4];
      gold += px[2] > 180 && px[2] > px[0] + 60;
    }
  }
  return gold > 200;
}

TEST_F(TheaterExportPages, TheInspectorExportsAGifAndAnMp4) {
  t_->dispatch("panel", {{"type", "open_window"}, {"win", "theater"}});
  ASSERT_TRUE(run_until([&] {
    return state() && state()->inspector_ready && state()->ticket_ready;
  })) << "the theater's pages never said hello";

  std::string proposed;
  const fs::path gif_path = export_through_page("gif", "ticket.gif", 240s, &proposed);
  EXPECT_TRUE(proposed.starts_with("brindlewick-ticket-bw-") && proposed.ends_with(".gif"))
      << proposed;
  int err = 0;
  GifFileType* gif = DGifOpenFileName(gif_path.c_str(), &err);
  ASSERT_NE(gif, nullptr) << "no GIF at " << gif_path;
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  EXPECT_EQ(gif->SWidth, 960);
  EXPECT_EQ(gif->SHeight, 420);
  EXPECT_EQ(gif->ImageCount, 36);
  for (int i : {0, 9}) {
    auto picture = test::gif_picture(gif, i);
    ASSERT_TRUE(picture.has_value());
    EXPECT_TRUE(shows_gold_face(*picture)) << "GIF frame " << i;
    test::keep_screenshot("theater-export-gif-" + std::to_string(i), picture);
  }
  DGifCloseFile(gif, &err);

  const fs::path mp4_path = export_through_page("mp4", "ticket.mp4", 480s, &proposed);
  EXPECT_TRUE(proposed.ends_with(".mp4")) << proposed;
  int frames = 0;
  const std::vector<BgraPicture> stills = test::mp4_pictures(mp4_path, {0, 45}, &frames);
  EXPECT_EQ(frames, 180);
  ASSERT_EQ(stills.size(), 2u);
  EXPECT_EQ(stills[0].width, 1280u);
  EXPECT_EQ(stills[0].height, 720u);
  for (size_t i = 0; i < stills.size(); ++i) {
    EXPECT_TRUE(shows_gold_face(stills[i])) << "MP4 still " << i;
    test::keep_screenshot("theater-export-mp4-" + std::to_string(i), stills[i]);
  }
  // The status line says so, and the buttons are back.
  EXPECT_EQ(state()->export_status.text, "Saved 60fps 3D MP4 video.");
}

}  // namespace
}  // namespace bw
