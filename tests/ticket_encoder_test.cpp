// The ticket's export encoder on synthetic frames: each kind's file read back with the library
// that reads it (libpng, giflib, libavformat and libavcodec), the reports the thread posts, and
// the files a failed or dropped export leaves (none but the one that was there before).
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/file_change.h"
#include "persistence_support.h"
#include "render/png.h"
#include "support/killed_writer.h"
#include "support/small_disk.h"
#include "theater_stats/ticket_encoder.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A ticket-like frame: a diagonal gradient face, a red block and a bright bar that moves with
// the frame's phase. Opaque, as the page's canvas is.
std::vector<uint8_t> synthetic_frame(uint32_t w, uint32_t h, uint32_t i, uint32_t n) {
  std::vector<uint8_t> px(size_t{w} * h * 4);
  const uint32_t bar = n > 1 ? (w * i) / n : w / 2;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t{y} * w + x) * 4];
      if (x < w / 4 && y < h / 3) {
        p[0] = 255, p[1] = 0, p[2] = 0;
      } else if (x >= bar && x < bar + w / 16) {
        p[0] = 250, p[1] = 245, p[2] = 230;
      } else {
        p[0] = uint8_t(40 + 180 * x / w);
        p[1] = uint8_t(30 + 150 * y / h);
        p[2] = uint8_t(200 - 120 * (x + y) / (w + h));
      }
      p[3] = 255;
    }
  }
  return px;
}

struct Reports {
  std::vector<json> reports;
  bool done() const { return !reports.empty() && reports.back()["type"] == "theater_export_enc_done"; }
  const json& last() const { return reports.back(); }
  size_t acks() const {
    size_t n = 0;
    for (const json& r : reports) n += r["type"] == "theater_export_enc_ack";
    return n;
  }
};

// Runs the encoder's body on this thread over the frames queued beforehand; `close` drops the
// sending end after them, as a job dropped mid-way does.
Reports encode(ExportKind kind, std::optional<fs::path> path, uint32_t w, uint32_t h,
           std::vector<ExportFrame> frames, bool close = false, uint64_t job = 7) {
  auto events = std::make_shared<UiEventChannel>();
  auto [sender, receiver] = make_export_frame_channel();
  for (ExportFrame& f : frames) EXPECT_TRUE(sender.send(std::move(f)));
  if (close) sender.close();
  ticket_encoder_thread({events, std::move(receiver), std::move(path), job, w, h, kind});
  Reports run;
  while (auto e = events->try_recv()) {
    EXPECT_EQ(e->label, "") << "worker results carry the empty label";
    run.reports.push_back(json::parse(e->json));
    EXPECT_EQ(run.reports.back()["job_id"], job);
  }
  return run;
}

std::vector<ExportFrame> frames_of(uint32_t w, uint32_t h, uint32_t n) {
  std::vector<ExportFrame> out;
  for (uint32_t i = 0; i < n; ++i) out.push_back({synthetic_frame(w, h, i, n), i, i + 1 >= n});
  return out;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(TicketEncoder, PngDecodesBackToTheSourceRgb) {
  const auto spec = export_kind_spec(ExportKind::Png);
  ASSERT_EQ(spec.width, 1440u);
  ASSERT_EQ(spec.height, 540u);
  test::TempDir dir;
  const fs::path target = dir.path() / "brindlewick-ticket-bw-3fa29c.png";
  std::ofstream(target) << "an older poster";
  std::vector<ExportFrame> frames = frames_of(spec.width, spec.height, 1);
  // Alpha is dropped: a frame with a translucent pixel still comes back with its colour.
  frames[0].pixels[3] = 10;
  const std::vector<uint8_t> source = frames[0].pixels;
  const Reports run = encode(ExportKind::Png, target, spec.width, spec.height, std::move(frames));
  ASSERT_TRUE(run.done());
  EXPECT_EQ(run.last(), json({{"type", "theater_export_enc_done"}, {"job_id", 7}, {"ok", true}}));
  EXPECT_EQ(run.acks(), 0u);

  const std::string bytes = read_all(target);
  ASSERT_GT(bytes.size(), 33u);
  EXPECT_EQ(uint8_t(bytes[24]), 8) << "bit depth";
  EXPECT_EQ(uint8_t(bytes[25]), PNG_COLOR_TYPE_RGB) << "24-bit RGB, no alpha";
  auto image = decode_png({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  ASSERT_TRUE(image.ok()) << image.error();
  ASSERT_EQ(image->width, spec.width);
  ASSERT_EQ(image->height, spec.height);
  size_t wrong = 0;
  for (size_t i = 0; i < size_t{spec.width} * spec.height; ++i) {
    const uint8_t* bgra = &image->pixels[i * 4];
    const uint8_t* rgba = &source[i * 4];
    wrong += bgra[2] != rgba[0] || bgra[1] != rgba[1] || bgra[0] != rgba[2] || bgra[3] != 255;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{target.filename().string()});
}

TEST(TicketEncoder, ClipboardKindLeavesTheTicketForItsJob) {
  (void)take_clipboard_ticket();
  const std::vector<ExportFrame> frames = frames_of(8, 4, 1);
  const Reports run = encode(ExportKind::Clipboard, std::nullopt, 8, 4, frames, false, 42);
  ASSERT_TRUE(run.done());
  EXPECT_EQ(run.last()["ok"], true);
  std::optional<ClipboardTicket> ticket = take_clipboard_ticket();
  ASSERT_TRUE(ticket.has_value());
  EXPECT_EQ(ticket->job_id, 42u);
  EXPECT_EQ(ticket->width, 8u);
  EXPECT_EQ(ticket->height, 4u);
  EXPECT_EQ(ticket->pixels, frames[0].pixels);
  auto image = decode_png(ticket->png);
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->width, 8u);
  EXPECT_FALSE(take_clipboard_ticket().has_value()) << "taking empties the slot";
}

// giflib's reading of the file.
struct GifFile {
  GifFileType* gif = nullptr;
  explicit GifFile(const fs::path& p) {
    int err = 0;
    gif = DGifOpenFileName(p.c_str(), &err);
    if (gif && DGifSlurp(gif) != GIF_OK) {
      DGifCloseFile(gif, &err);
      gif = nullptr;
    }
  }
  ~GifFile() {
    int err = 0;
    if (gif) DGifCloseFile(gif, &err);
  }
};

TEST(TicketEncoder, GifLoopsWithOnePaletteAndKeepsTheColours) {
  const auto spec = export_kind_spec(ExportKind::Gif);
  ASSERT_EQ(spec.frames, 36u);
  test::TempDir dir;
  const fs::path target = dir.path() / "ticket.gif";
  std::vector<ExportFrame> frames = frames_of(spec.width, spec.height, spec.frames);
  std::vector<std::vector<uint8_t>> sources;
  for (const ExportFrame& f : frames) sources.push_back(f.pixels);
  const Reports run = encode(ExportKind::Gif, target, spec.width, spec.height, std::move(frames));
  ASSERT_TRUE(run.done());
  EXPECT_EQ(run.last()["ok"], true) << run.last().dump();
  // Every frame but the last is acknowledged, in order.
  ASSERT_EQ(run.acks(), 35u);
  for (uint32_t i = 0; i < 35; ++i) EXPECT_EQ(run.reports[i]["index"], i);

  GifFile file(target);
  ASSERT_NE(file.gif, nullptr);
  GifFileType* gif = file.gif;
  EXPECT_EQ(gif->SWidth, int(spec.width));
  EXPECT_EQ(gif->SHeight, int(spec.height));
  ASSERT_EQ(gif->ImageCount, 36);
  ASSERT_NE(gif->SColorMap, nullptr);
  EXPECT_EQ(gif->SColorMap->ColorCount, 256);

  // NETSCAPE2.0, then the sub-block 1 with loop count 0.
  const SavedImage& first = gif->SavedImages[0];
  bool loops = false;
  for (int i = 0; i + 1 < first.ExtensionBlockCount; ++i) {
    const ExtensionBlock& app = first.ExtensionBlocks[i];
    const ExtensionBlock& data = first.ExtensionBlocks[i + 1];
    if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
        std::memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0) {
      loops = data.ByteCount == 3 && data.Bytes[0] == 1 && data.Bytes[1] == 0 && data.Bytes[2] == 0;
    }
  }
  EXPECT_TRUE(loops) << "no NETSCAPE2.0 loop-for-ever extension";

  // Per pixel, dithering trades exactness for smooth gradients; over 8 × 8 blocks the colours
  // must come out nearly exact.
  constexpr double PIXEL_BOUND = 8.0;  // mean absolute error per channel
  constexpr double BLOCK_BOUND = 2.0;  // mean absolute error of 8 × 8 block averages
  double pixel_error = 0, block_error = 0;
  size_t pixel_samples = 0, block_samples = 0;
  for (int f = 0; f < gif->ImageCount; ++f) {
    const SavedImage& image = gif->SavedImages[f];
    EXPECT_EQ(image.ImageDesc.ColorMap, nullptr) << "frame " << f << " has a palette of its own";
    GraphicsControlBlock control{};
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, f, &control), GIF_OK);
    EXPECT_EQ(control.DelayTime, 6);
    EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
    EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
    const std::vector<uint8_t>& src = sources[size_t(f)];
    const auto colour = [&](uint32_t x, uint32_t y, int c) {
      const GifColorType& g = gif->SColorMap->Colors[image.RasterBits[size_t{y} * spec.width + x]];
      return c == 0 ? g.Red : c == 1 ? g.Green : g.Blue;
    };
    for (uint32_t by = 0; by + 8 <= spec.height; by += 8) {
      for (uint32_t bx = 0; bx + 8 <= spec.width; bx += 8) {
        for (int c = 0; c < 3; ++c) {
          double got = 0, want = 0;
          for (uint32_t y = by; y < by + 8; ++y) {
            for (uint32_t x = bx; x < bx + 8; ++x) {
              const double a = colour(x, y, c), b = src[(size_t{y} * spec.width + x) * 4 + c];
              got += a;
              want += b;
              pixel_error += std::abs(a - b);
              ++pixel_samples;
            }
          }
          block_error += std::abs(got - want) / 64;
          ++block_samples;
        }
      }
    }
  }
  EXPECT_LT(pixel_error / pixel_samples, PIXEL_BOUND);
  EXPECT_LT(block_error / block_samples, BLOCK_BOUND);
}

// libavformat's and libavcodec's reading of the file.
struct MediaFile {
  AVFormatContext* format = nullptr;
  explicit MediaFile(const fs::path& p) {
    if (avformat_open_input(&format, p.c_str(), nullptr, nullptr) < 0) return;
    if (avformat_find_stream_info(format, nullptr) < 0) avformat_close_input(&format);
  }
  ~MediaFile() { avformat_close_input(&format); }
};

TEST(TicketEncoder, Mp4IsThreeSecondsOfBt709HighProfileH264) {
  const auto spec = export_kind_spec(ExportKind::Mp4);
  ASSERT_EQ(spec.frames, 180u);
  test::TempDir dir;
  const fs::path target = dir.path() / "ticket.mp4";
  std::ofstream(target) << "an older video";
  const Reports run = encode(ExportKind::Mp4, target, spec.width, spec.height,
                         frames_of(spec.width, spec.height, spec.frames));
  ASSERT_TRUE(run.done());
  ASSERT_EQ(run.last()["ok"], true) << run.last().dump();
  EXPECT_EQ(run.acks(), 179u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"ticket.mp4"});

  MediaFile file(target);
  ASSERT_NE(file.format, nullptr);
  EXPECT_STREQ(file.format->iformat->name, "mov,mp4,m4a,3gp,3g2,mj2");
  ASSERT_EQ(file.format->nb_streams, 1u);
  AVStream* st = file.format->streams[0];
  const AVCodecParameters* par = st->codecpar;
  EXPECT_EQ(par->codec_id, AV_CODEC_ID_H264);
  EXPECT_EQ(par->profile, FF_PROFILE_H264_HIGH);
  EXPECT_EQ(par->width, 1280);
  EXPECT_EQ(par->height, 720);
  EXPECT_EQ(par->format, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(st->avg_frame_rate.num, 60);
  EXPECT_EQ(st->avg_frame_rate.den, 1);
  EXPECT_EQ(st->nb_frames, 180);
  EXPECT_EQ(file.format->duration, 3 * AV_TIME_BASE);
  EXPECT_EQ(par->color_primaries, AVCOL_PRI_BT709);
  EXPECT_EQ(par->color_trc, AVCOL_TRC_BT709);
  EXPECT_EQ(par->color_space, AVCOL_SPC_BT709);
  EXPECT_EQ(par->color_range, AVCOL_RANGE_MPEG);

  // The first picture: the red block's luma is BT.709's in limited range (16 + 219 × 0.2126),
  // not BT.601's (81) nor full range's (54).
  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  ASSERT_NE(decoder, nullptr);
  AVCodecContext* dec = avcodec_alloc_context3(decoder);
  ASSERT_GE(avcodec_parameters_to_context(dec, par), 0);
  ASSERT_GE(avcodec_open2(dec, decoder, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int frames = 0;
  int red_luma = -1;
  while (av_read_frame(file.format, packet) >= 0) {
    avcodec_send_packet(dec, packet);
    av_packet_unref(packet);
    while (avcodec_receive_frame(dec, frame) >= 0) {
      if (frames++ == 0) red_luma = frame->data[0][(720 / 6) * frame->linesize[0] + 1280 / 8];
    }
  }
  avcodec_send_packet(dec, nullptr);
  while (avcodec_receive_frame(dec, frame) >= 0) ++frames;
  EXPECT_EQ(frames, 180);
  EXPECT_NEAR(red_luma, 63, 3);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&dec);
}

TEST(TicketEncoder, AFailureHalfWayKeepsTheOldFileAndLeavesNoTemporaryFile) {
  struct Case {
    ExportKind kind;
    uint32_t w, h, frames;
    const char* name;
  } cases[] = {
      {ExportKind::Png, 16, 8, 1, "poster.png"},
      {ExportKind::Gif, 16, 8, 4, "ticket.gif"},
      {ExportKind::Mp4, 64, 36, 6, "ticket.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path target = dir.path() / c.name;
    std::ofstream(target) << "kept";
    std::vector<ExportFrame> frames = frames_of(c.w, c.h, c.frames);
    // The middle frame is a byte short.
    ExportFrame& bad = frames[c.frames / 2];
    bad.pixels.pop_back();
    const Reports run = encode(c.kind, target, c.w, c.h, std::move(frames));
    ASSERT_TRUE(run.done());
    const std::string expected = "像素数据长度不对：" + std::to_string(c.w) + "×" +
                                 std::to_string(c.h) + " 应为 " +
                                 std::to_string(c.w * c.h * 4) + " 字节，实际 " +
                                 std::to_string(c.w * c.h * 4 - 1) + " 字节";
    EXPECT_EQ(run.last(), json({{"type", "theater_export_enc_done"},
                                {"job_id", 7},
                                {"ok", false},
                                {"error", expected}}));
    EXPECT_EQ(run.acks(), c.frames / 2);
    EXPECT_EQ(read_all(target), "kept");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{c.name});
  }
}

// The disk fills up while the file is written: the export says so and leaves the folder as it
// was.
TEST(TicketEncoder, AFullDiskFailsTheExportAndLeavesTheFolderAsItWas) {
  struct Case {
    ExportKind kind;
    uint32_t frames;
    const char* name;
  } cases[] = {
      {ExportKind::Png, 1, "poster.png"},
      {ExportKind::Gif, 4, "ticket.gif"},
      {ExportKind::Mp4, 30, "ticket.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FileSizeLimitDisk disk;
    const fs::path target = disk.dir() / c.name;
    test::write_file(target, "kept");
    disk.fill();
    const Reports run = encode(c.kind, target, 256, 144, frames_of(256, 144, c.frames));
    disk.free_space();
    ASSERT_TRUE(run.done());
    EXPECT_EQ(run.last()["ok"], false);
    EXPECT_NE(run.last().value("error", "").find("File too large"), std::string::npos)
        << run.last().dump();
    EXPECT_EQ(read_all(target), "kept");
    EXPECT_EQ(names_in(disk.dir()), std::vector<std::string>{c.name});
  }
}

// The program is killed in the middle of an MP4 export, its encoder thread well into the file:
// nothing of it is in the folder.
TEST(TicketEncoder, AnExportKilledPartWayLeavesNothingInTheFolder) {
  test::TempDir dir;
  const fs::path target = dir.path() / "brindlewick-ticket-1.mp4";
  const int status = test::kill_writer_part_way([&](const test::UnderWay& under_way) {
    auto events = std::make_shared<UiEventChannel>();
    auto [sender, receiver] = make_export_frame_channel();
    constexpr uint32_t W = 256, H = 144, N = 120;
    std::thread encoder(ticket_encoder_thread,
                        TicketEncoderParams{events, std::move(receiver), target, 1, W, H,
                                            ExportKind::Mp4});
    for (uint32_t i = 0; i < N; ++i) sender.send({synthetic_frame(W, H, i, N), i, false});
    // Past the encoder's look-ahead the muxer has written frames into the file. An export that
    // ends instead is no kill part way.
    for (uint32_t acks = 0; acks < N;) {
      while (auto e = events->try_recv()) {
        const json report = json::parse(e->json);
        if (report["type"] != "theater_export_enc_ack") {
          encoder.detach();
          return;
        }
        ++acks;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    under_way();
  });
  ASSERT_TRUE(test::killed_by(status, SIGKILL)) << status;
  EXPECT_TRUE(names_in(dir.path()).empty());
}

// A link planted under each temporary name the export may pick points at another of the user's
// files, and the chosen name itself is a link. Every kind replaces the link at the chosen name
// with a file of its own, never writes through a link, and leaves what the links point to (the
// file, and the name the chosen link named) as they were.
TEST(TicketEncoder, PlantedLinksAreNeverWrittenThrough) {
  struct Case {
    ExportKind kind;
    uint32_t frames;
    const char* name;
    size_t magic_at;
    std::string_view magic;
  } cases[] = {
      {ExportKind::Png, 1, "ticket.png", 1, "PNG"},
      {ExportKind::Gif, 4, "ticket.gif", 0, "GIF89a"},
      {ExportKind::Mp4, 6, "ticket.mp4", 4, "ftyp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
    const fs::path victim = dir.path() / "notes.txt";
    std::ofstream(victim) << "the user's own notes";
    const fs::path real = dir.path() / c.name;
    const fs::path link = dir.path() / "latest";
    fs::create_symlink(real.filename(), link);
    const uint64_t next = TEMP_FILE_COUNTER.load();
    for (uint64_t n = next; n < next + 4; ++n) {
      fs::create_symlink(victim, dir.path() / temp_file_name(real, n, ""));
    }

    const Reports run = encode(c.kind, link, 64, 36, frames_of(64, 36, c.frames));
    ASSERT_TRUE(run.done());
    ASSERT_EQ(run.last()["ok"], true) << run.last().dump();

    EXPECT_EQ(read_all(victim), "the user's own notes");
    EXPECT_FALSE(fs::exists(fs::symlink_status(real)));
    ASSERT_FALSE(fs::is_symlink(link));
    struct stat st;
    ASSERT_EQ(::stat(link.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "an ordinary document of the user's";
    EXPECT_EQ(read_all(link).substr(c.magic_at, c.magic.size()), c.magic);
    for (uint64_t n = next; n < next + 4; ++n) {
      EXPECT_TRUE(fs::is_symlink(dir.path() / temp_file_name(real, n, "")));
    }
    EXPECT_EQ(names_in(dir.path()).size(), 2u + 4u) << "no temporary file is left";
  }
}

// The chosen name is a link into folders that are not there: every kind replaces the link and
// makes none of them.
TEST(TicketEncoder, ALinkIntoAMissingFolderIsReplacedAndMakesNoFolder) {
  struct Case {
    ExportKind kind;
    uint32_t frames;
    const char* name;
  } cases[] = {
      {ExportKind::Png, 1, "ticket.png"},
      {ExportKind::Gif, 4, "ticket.gif"},
      {ExportKind::Mp4, 6, "ticket.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path link = dir.path() / c.name;
    fs::create_symlink(dir.path() / "gone" / "deeper" / c.name, link);
    const Reports run = encode(c.kind, link, 64, 36, frames_of(64, 36, c.frames));
    ASSERT_TRUE(run.done());
    EXPECT_EQ(run.last()["ok"], true) << run.last().dump();
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{c.name});
  }
}

TEST(TicketEncoder, AClosedChannelEndsTheThreadWithoutAReport) {
  for (ExportKind kind : {ExportKind::Gif, ExportKind::Mp4}) {
    test::TempDir dir;
    const fs::path target = dir.path() / "ticket.out";
    std::vector<ExportFrame> frames = frames_of(64, 36, 6);
    frames.resize(2);
    const Reports run = encode(kind, target, 64, 36, std::move(frames), true);
    EXPECT_FALSE(run.done());
    EXPECT_TRUE(names_in(dir.path()).empty()) << "a dropped export leaves nothing behind";
  }
}

TEST(TicketEncoder, SetUpFailuresAreReportedBeforeAnyFrame) {
  struct Case {
    ExportKind kind;
    bool path;
    uint32_t w, h;
    const char* error;
  } cases[] = {
      {ExportKind::Png, false, 16, 8, "缺少导出路径"},
      {ExportKind::Gif, false, 16, 8, "缺少导出路径"},
      {ExportKind::Gif, true, 0, 8, "GIF 尺寸不对：0×8"},
      {ExportKind::Gif, true, 70000, 8, "GIF 尺寸不对：70000×8"},
      {ExportKind::Mp4, true, 1281, 720, "MP4 参数不对：1281×720 @ 60fps"},
      {ExportKind::Mp4, true, 0, 720, "MP4 参数不对：0×720 @ 60fps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    test::TempDir dir;
    std::optional<fs::path> path;
    if (c.path) path = dir.path() / "out";
    const Reports run = encode(c.kind, path, c.w, c.h, {});
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.last()["ok"], false);
    EXPECT_EQ(run.last()["error"], c.error);
    EXPECT_TRUE(names_in(dir.path()).empty());
  }
}

TEST(TicketEncoder, TheSenderLearnsThatTheEncoderHasGone) {
  auto [sender, receiver] = make_export_frame_channel();
  EXPECT_TRUE(sender.send({{1, 2, 3, 4}, 0, false}));
  { ExportFrameReceiver gone = std::move(receiver); }
  EXPECT_FALSE(sender.send({{1, 2, 3, 4}, 1, false}));
}

}  // namespace
}  // namespace bw
