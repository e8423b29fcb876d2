#include "ui/tray_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "persistence_support.h"
#include "ui/tray.h"

namespace bw {
namespace {

uint8_t alpha_at(const TrayIconImage& image, int x, int y) {
  return static_cast<uint8_t>(image.pixels[static_cast<size_t>(y) * image.size + x] >> 24);
}

// Reads a PNG as straight-alpha 0xAARRGGBB pixels.
std::optional<TrayIconImage> load_png(const std::string& path) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!pixbuf) return std::nullopt;
  TrayIconImage image;
  image.size = gdk_pixbuf_get_width(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* bytes = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
    for (int x = 0; x < image.size; ++x) {
      const guchar* p = bytes + y * stride + x * channels;
      const uint32_t a = channels == 4 ? p[3] : 255;
      image.pixels.push_back(a << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
  }
  g_object_unref(pixbuf);
  return image;
}

// Goldens were drawn once, enlarged and looked at; BW_UPDATE_GOLDEN=1 redraws them.
TEST(TrayIcon, MatchesTheGoldenPictures) {
  const bool update = std::getenv("BW_UPDATE_GOLDEN") != nullptr;
  for (int size : {16, 24, 64}) {
    for (bool paused : {false, true}) {
      for (bool dark : {true, false}) {
        const std::string name = tray_icon_file_name(dark, paused, size);
        const std::string path = std::string(BW_TEST_DIR "/fixtures/tray/") + name;
        if (update) {
          ASSERT_TRUE(write_tray_icon_png(path, size, paused, dark).ok());
        }
        const auto golden = load_png(path);
        ASSERT_TRUE(golden) << name;
        const TrayIconImage drawn = draw_tray_icon(size, paused, dark);
        ASSERT_EQ(golden->size, size) << name;
        ASSERT_EQ(golden->pixels.size(), drawn.pixels.size()) << name;
        for (size_t i = 0; i < drawn.pixels.size(); ++i) {
          ASSERT_EQ(golden->pixels[i], drawn.pixels[i])
              << name << " pixel " << i % size << "," << i / size;
        }
      }
    }
  }
}

// The icon and its temporary file are never written through a link planted in the cache: not at
// the icon's name, not at the temporary names an earlier version used, not in place of the
// icons' folder. The user's file keeps every byte.
TEST(TrayIcon, IsNeverWrittenThroughALink) {
  namespace fs = std::filesystem;
  test::TempDir tmp;
  const fs::path victim = tmp.path() / "notes.txt";
  test::write_file(victim, "the user's notes");
  const fs::path tray = tmp.path() / "cache" / "tray";
  fs::create_directories(tray);
  const std::string name = tray_icon_file_name(true, false, 16);
  fs::create_symlink(victim, tray / name);
  fs::create_symlink(victim, tray / (name + "." + std::to_string(::getpid()) + ".tmp"));
  ASSERT_TRUE(write_tray_icon_png(tray / name, 16, false, true).ok());
  EXPECT_FALSE(fs::is_symlink(tray / name));
  EXPECT_EQ(test::read_file(tray / name).substr(1, 3), "PNG");
  EXPECT_EQ(test::read_file(victim), "the user's notes");

  const fs::path docs = tmp.path() / "Docs";
  fs::create_directories(docs);
  fs::create_directory_symlink(docs, tmp.path() / "cache" / "tray2");
  EXPECT_FALSE(write_tray_icon_png(tmp.path() / "cache" / "tray2" / name, 16, false, true).ok());
  EXPECT_TRUE(fs::is_empty(docs));
}

TEST(TrayIcon, SizeFollowsTheSmallIconMetric) {
  EXPECT_EQ(small_icon_metric_for_dpi(96), 16);
  EXPECT_EQ(small_icon_metric_for_dpi(72), 16);  // below 97 counts as 96
  EXPECT_EQ(small_icon_metric_for_dpi(120), 20);
  EXPECT_EQ(small_icon_metric_for_dpi(144), 24);
  EXPECT_EQ(small_icon_metric_for_dpi(192), 32);
  EXPECT_EQ(tray_icon_size(12), 16);
  EXPECT_EQ(tray_icon_size(24), 24);
  EXPECT_EQ(tray_icon_size(96), 64);
  EXPECT_EQ(draw_tray_icon(8, false, true).size, 16);
  EXPECT_EQ(draw_tray_icon(200, false, true).size, 64);
}

TEST(TrayIcon, ColourFollowsThePanelAndAlphaIsStraight) {
  for (bool dark : {true, false}) {
    const TrayIconImage image = draw_tray_icon(24, true, dark);
    const uint32_t rgb = dark ? 0xFFFFFFu : 0x1C1C1Cu;
    bool partial = false;
    for (uint32_t p : image.pixels) {
      EXPECT_EQ(p & 0xFFFFFFu, rgb);  // colour unchanged even where alpha is 0 or partial
      const uint32_t a = p >> 24;
      partial = partial || (a > 0 && a < 255);
    }
    EXPECT_TRUE(partial);
  }
}

TEST(TrayIcon, OutlinesHaveTheirPointCounts) {
  const TrayIconShapes& s = tray_icon_shapes();
  EXPECT_EQ(s.rod.size(), 36u);
  EXPECT_EQ(s.left_drape.size(), 43u);
  EXPECT_EQ(s.right_drape.size(), 43u);
  EXPECT_EQ(s.spark.size(), 81u);
  EXPECT_EQ(s.pause_left.size(), 36u);
  EXPECT_DOUBLE_EQ(s.right_drape[1].x, 20 - 8.6);
  EXPECT_NEAR(s.spark[20].x, 13.3, 1e-12);
  EXPECT_NEAR(s.rod[0].x, 17.1, 1e-12);  // top-right corner starts straight above its centre
  EXPECT_NEAR(s.rod[0].y, 2.0, 1e-12);
}

TEST(TrayIcon, NonZeroWindingCountsEitherDirection) {
  const TrayIconPolygon clockwise = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  const TrayIconPolygon counter = {{0, 0}, {0, 4}, {4, 4}, {4, 0}};
  // Two laps around the same square: winding 2, still inside.
  const TrayIconPolygon twice = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {4, 0}, {4, 4}, {0, 4}};
  for (const auto* poly : {&clockwise, &counter, &twice}) {
    EXPECT_TRUE(tray_icon_inside(*poly, 2, 2));
    EXPECT_FALSE(tray_icon_inside(*poly, 5, 2));
    EXPECT_FALSE(tray_icon_inside(*poly, 2, -0.5));
  }
}

TEST(TrayIcon, PausedPictureDimsAndCutsTheCorner) {
  // At 20 pixels one pixel is one design unit; its samples sit at .125, .375, .625, .875.
  const TrayIconImage active = draw_tray_icon(20, false, true);
  const TrayIconImage paused = draw_tray_icon(20, true, true);
  // The rod at (5, 2): fully covered; 40 % when paused (0.4 x 255 = 102).
  EXPECT_EQ(alpha_at(active, 5, 2), 255);
  EXPECT_EQ(alpha_at(paused, 5, 2), 102);
  // The right drape above the bars lies in the cut-out corner: gone.
  EXPECT_EQ(alpha_at(active, 15, 10), 255);
  EXPECT_EQ(alpha_at(paused, 15, 10), 0);
  // Inside the bars: opaque, where the active picture has nothing.
  EXPECT_EQ(alpha_at(paused, 13, 14), 255);
  EXPECT_EQ(alpha_at(paused, 17, 14), 255);
  EXPECT_EQ(alpha_at(active, 13, 14), 0);
  // Between the bars (x 15.2..16.4) the drape is cut out; at 40 pixels a pixel fits there.
  const TrayIconImage paused40 = draw_tray_icon(40, true, true);
  EXPECT_EQ(alpha_at(draw_tray_icon(40, false, true), 31, 34), 255);
  EXPECT_EQ(alpha_at(paused40, 31, 34), 0);
  EXPECT_EQ(alpha_at(paused40, 27, 28), 255);
  EXPECT_EQ(alpha_at(paused40, 35, 28), 255);
  // The spark's left half stays, dimmed; its right half (x > 11) is cut.
  EXPECT_EQ(alpha_at(active, 9, 12), 255);
  EXPECT_EQ(alpha_at(paused, 9, 12), 102);
  EXPECT_GT(alpha_at(active, 11, 12), 0);
  EXPECT_EQ(alpha_at(paused, 11, 12), 0);
}

}  // namespace
}  // namespace bw
