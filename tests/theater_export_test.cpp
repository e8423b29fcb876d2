// Ticket export on the program with fake pages and a fake encoder: the save dialog, the frame
// buffer lent to the inspector, the pacing frame by frame, progress, the end of a job with the
// clipboard hand-over, stale and forged messages, failures, and parking while an export runs.
// One PNG export runs the real encoder thread.
#include "ui/theater_export.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "persistence_support.h"
#include "render/png.h"
#include "settings/defaults.h"
#include "settings/write_queue.h"
#include "shell/main_loop.h"
#include "shell/theater_host.h"
#include "support/history_fakes.h"
#include "support/test_app.h"
#include "support/wait.h"
#include "theater_stats/theater_layout.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using test::FakeClock;
using test::FakeWindow;
using test::TEST_NOW_MS;

// The body of one upload as the page's bridge sends it.
class BytesBody final : public SharedBufferBody {
 public:
  explicit BytesBody(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::string content_type() override { return std::string(SHARED_BUFFER_CONTENT_TYPE); }
  std::optional<uint64_t> declared_length() override { return bytes_.size(); }
  std::optional<size_t> read(uint8_t* dest, size_t max) override {
    const size_t n = std::min(max, bytes_.size() - at_);
    std::copy_n(bytes_.begin() + long(at_), n, dest);
    at_ += n;
    return n;
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
};

std::vector<uint8_t> frame_bytes(uint32_t w, uint32_t h, uint32_t seed) {
  std::vector<uint8_t> px(size_t{w} * h * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 7 + seed * 13) & 255);
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  return px;
}

class TheaterExport : public ::testing::Test {
 public:
  void SetUp() override {
    test::use_private_folders(env_, dir_.path());
    AppSettings s = default_settings();
    s.privacy_notice_version = 9;
    s.onboarding_completed = true;
    s.sound_enabled = false;
    t.load(s);
    TheaterEdges& e = t.app.theater.edges;
    e.clock = &clock;
    e.reduce_motion = [] { return false; };
    e.sound = [](const std::string&, float) {};
    e.copy_text = [](const std::string&) { return true; };
    e.copy_png = [this](const std::vector<uint8_t>& png) {
      clipboard.push_back(png);
      return clipboard_ok;
    };
    e.open_uri = [](const std::string&) {};
    e.pointer = [] { return std::optional<ScreenPoint>(); };
    e.number_locale = [] { return std::string("en-US"); };
    e.save_settings = [](const AppSettings&) {};
    e.save_stats = [](TheaterStatsSnapshot) {};
    e.site_host = "example.org";
    e.start_encoder = [this](TicketEncoderParams p) -> Result<void> {
      if (!start_ok) return Err("Resource temporarily unavailable (os error 11)");
      encoders.push_back(std::move(p));
      return {};
    };
    t.desktop.quit_when_script_ends = false;
    platform().carries_buffers = true;
    send("panel", {{"type", "open_window"}, {"win", "theater"}, {"params", json::object()}});
    send("theater-ticket", {{"type", "theater_hello"}});
    send("theater", {{"type", "theater_hello"}});
  }
  void TearDown() override { wait_all_writes(); }

  test::FakePagePlatform& platform() { return t.page_platform(); }
  void send(const std::string& label, json message) { t.dispatch(label, message); }
  // The encoder's report, as its thread posts it.
  void report(json message) { t.dispatch("", message); }
  FakeWindow* inspector() { return platform().by_label("theater"); }
  PageWindowId inspector_id() { return *t.app.page_host->find_window("theater"); }
  TheaterState* state() { return t.app.theater.state ? &*t.app.theater.state : nullptr; }

  std::vector<json> posted_since(size_t from, const std::string& type = "") {
    std::vector<json> out;
    for (size_t i = from; i < inspector()->posted.size(); ++i) {
      json j = json::parse(inspector()->posted[i]);
      if (type.empty() || j.value("type", "") == type) out.push_back(j);
    }
    return out;
  }
  size_t mark() { return inspector()->posted.size(); }
  json last_state() { return posted_since(0, "theater_state").back(); }

  // The buffer the inspector was lent last: its token and additional data.
  json lent() { return posted_since(0, "shared_buffer").back(); }
  // The page writes a frame into the lent buffer and says so.
  void page_frame(uint64_t job, uint32_t index, const std::vector<uint8_t>& bytes) {
    BytesBody body(bytes);
    const std::string path =
        std::string(SHARED_BUFFER_PATH) + lent()["token"].get<std::string>() + "/write";
    ASSERT_EQ(platform().buffers.accept_upload("POST", path, inspector_id(), body).status, 204);
    send("theater", {{"type", "theater_export_frame_ready"}, {"job_id", job}, {"index", index}});
  }

  test::TempDir dir_;
  test::ScopedEnv env_;
  test::TestApp t;
  FakeClock clock{TEST_NOW_MS};
  bool start_ok = true;
  bool clipboard_ok = true;
  std::vector<TicketEncoderParams> encoders;
  std::vector<std::vector<uint8_t>> clipboard;
};

TEST_F(TheaterExport, AGifIsPacedFrameByFrameWithProgressAtMostEvery66Ms) {
  platform().save_answer = "/home/someone/ticket.gif";
  send("theater", {{"type", "theater_export"}, {"format", "gif"}});
  // The dialog: over the inspector, one file type, the ticket's serial in the proposed name.
  ASSERT_EQ(platform().save_dialogs.size(), 1u);
  const auto& [owner, request] = platform().save_dialogs[0];
  EXPECT_EQ(owner, inspector_id());
  EXPECT_EQ(request.file_type_name, "GIF Image");
  EXPECT_EQ(request.pattern, "*.gif");
  const std::string serial = last_state()["summary"]["serial"];
  std::string lower = serial;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(request.file_name, "brindlewick-ticket-" + lower + ".gif");
  EXPECT_TRUE(request.file_name.starts_with("brindlewick-ticket-bw-"));

  EXPECT_EQ(
      lent()["additional"],
      json({{"job_id", 1}, {"kind", "gif"}, {"width", 960}, {"height", 420}, {"frames", 36}}));
  EXPECT_EQ(lent()["size"], 960 * 420 * 4);
  ASSERT_EQ(encoders.size(), 1u);
  TicketEncoderParams& enc = encoders[0];
  EXPECT_EQ(enc.path, fs::path("/home/someone/ticket.gif"));
  EXPECT_EQ(enc.job_id, 1u);
  EXPECT_EQ(enc.kind, ExportKind::Gif);
  EXPECT_EQ(last_state()["model"]["exporting"], true);
  EXPECT_EQ(last_state()["model"]["export"],
            json({{"kind", "working"}, {"label_key", "Rendering 3D GIF…"}, {"progress", 0.0}}));

  // A second export while this one runs does nothing.
  const size_t before_second = mark();
  send("theater", {{"type", "theater_export"}, {"format", "gif"}});
  send("theater", {{"type", "theater_copy_png"}});
  EXPECT_EQ(platform().save_dialogs.size(), 1u);
  EXPECT_EQ(encoders.size(), 1u);
  EXPECT_TRUE(posted_since(before_second).empty());

  const size_t from = mark();
  std::vector<Instant> progress_at;
  for (uint32_t i = 0; i < 36; ++i) {
    const std::vector<uint8_t> bytes = frame_bytes(960, 420, i);
    page_frame(1, i, bytes);
    std::optional<ExportFrame> frame = enc.frames.recv();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->index, i);
    EXPECT_EQ(frame->last, i == 35);
    EXPECT_TRUE(frame->pixels == bytes) << "frame " << i;
    if (frame->last) break;
    clock.advance(25ms);
    const size_t before = mark();
    report({{"type", "theater_export_enc_ack"}, {"job_id", 1}, {"index", i}});
    if (!posted_since(before, "theater_export_progress").empty()) {
      progress_at.push_back(clock.steady_now());
    }
  }
  const std::vector<json> acks = posted_since(from, "theater_export_frame_ack");
  ASSERT_EQ(acks.size(), 35u);
  for (uint32_t i = 0; i < 35; ++i)
    EXPECT_EQ(acks[i], json({{"type", "theater_export_frame_ack"}, {"job_id", 1}, {"index", i}}));
  const std::vector<json> progress = posted_since(from, "theater_export_progress");
  ASSERT_EQ(progress.size(), progress_at.size());
  ASSERT_GE(progress.size(), 2u);
  EXPECT_DOUBLE_EQ(progress[0]["progress"].get<double>(), 1.0 / 36);
  for (size_t i = 1; i < progress_at.size(); ++i)
    EXPECT_GE(progress_at[i] - progress_at[i - 1], 66ms);
  // The status carries the last acknowledgement's progress; the state was not pushed for it.
  EXPECT_DOUBLE_EQ(state()->export_status.progress, 35.0 / 36);
  EXPECT_TRUE(posted_since(from, "theater_state").empty());

  report({{"type", "theater_export_enc_done"}, {"job_id", 1}, {"ok", true}});
  EXPECT_EQ(posted_since(from, "theater_export_end").back(),
            json({{"type", "theater_export_end"}, {"job_id", 1}}));
  EXPECT_EQ(last_state()["model"]["exporting"], false);
  EXPECT_EQ(last_state()["model"]["export"],
            json({{"kind", "done"}, {"message_key", "Saved animated 3D GIF."}}));
  EXPECT_EQ(state()->export_job, nullptr);
  // The page's view of the buffer is released with the end; the host closed its side.
  EXPECT_FALSE(enc.frames.recv().has_value()) << "the channel closes with the job";
  // The notice goes back to idle 3 s later.
  clock.advance(3000ms);
  run_turn(t.app);
  EXPECT_EQ(last_state()["model"]["export"], json({{"kind", "idle"}}));
}

TEST_F(TheaterExport, StaleMessagesOfAnEarlierJob) {
  platform().save_answer = "/tmp/a.png";
  send("theater", {{"type", "theater_export"}, {"format", "png"}});
  report({{"type", "theater_export_enc_done"}, {"job_id", 1}, {"ok", true}});
  send("theater", {{"type", "theater_export"}, {"format", "mp4"}});
  ASSERT_EQ(encoders.size(), 2u);
  EXPECT_EQ(encoders[1].job_id, 2u);

  // An old frame_ready is ignored; job 2's own frame is the first the encoder gets.
  const size_t from = mark();
  send("theater", {{"type", "theater_export_frame_ready"}, {"job_id", 1}, {"index", 5}});
  page_frame(2, 0, frame_bytes(1280, 720, 0));
  EXPECT_EQ(encoders[1].frames.recv()->index, 0u);
  // An old acknowledgement is still answered (the page ignores it), without progress.
  report({{"type", "theater_export_enc_ack"}, {"job_id", 1}, {"index", 3}});
  EXPECT_EQ(
      posted_since(from, "theater_export_frame_ack"),
      std::vector<json>{json({{"type", "theater_export_frame_ack"}, {"job_id", 1}, {"index", 3}})});
  EXPECT_TRUE(posted_since(from, "theater_export_progress").empty());
  // An old end changes nothing.
  report({{"type", "theater_export_enc_done"}, {"job_id", 1}, {"ok", false}, {"error", "x"}});
  ASSERT_NE(state()->export_job, nullptr);
  EXPECT_EQ(state()->export_status.kind, ExportStatus::Kind::Working);
  // Encoder reports that a page sends are forged and dropped before any handler.
  send("theater", {{"type", "theater_export_enc_done"}, {"job_id", 2}, {"ok", true}});
  send("theater", {{"type", "theater_export_enc_ack"}, {"job_id", 2}, {"index", 0}});
  ASSERT_NE(state()->export_job, nullptr);
  EXPECT_EQ(posted_since(from, "theater_export_frame_ack").size(), 1u);
}

TEST_F(TheaterExport, ACancelledDialogChangesNothing) {
  const size_t from = mark();
  const uint64_t next = state()->next_job_id;
  for (const char* format : {"png", "gif", "mp4"}) {
    send("theater", {{"type", "theater_export"}, {"format", format}});
  }
  // Neither do formats that are not exports of a file.
  send("theater", {{"type", "theater_export"}, {"format", "clipboard"}});
  send("theater", {{"type", "theater_export"}, {"format", 3}});
  EXPECT_EQ(platform().save_dialogs.size(), 3u);
  EXPECT_TRUE(posted_since(from).empty());
  EXPECT_TRUE(encoders.empty());
  EXPECT_EQ(state()->next_job_id, next);
  EXPECT_EQ(state()->export_status.kind, ExportStatus::Kind::Idle);
}

// The dialog speaks the interface language, its file types too.
TEST_F(TheaterExport, TheDialogNamesItsFileTypeInTheInterfaceLanguage) {
  t.app.settings->language = "de";
  for (const char* format : {"png", "gif", "mp4"}) {
    send("theater", {{"type", "theater_export"}, {"format", format}});
  }
  ASSERT_EQ(platform().save_dialogs.size(), 3u);
  EXPECT_EQ(platform().save_dialogs[0].second.file_type_name, "PNG-Bild");
  EXPECT_EQ(platform().save_dialogs[1].second.file_type_name, "GIF-Bild");
  EXPECT_EQ(platform().save_dialogs[2].second.file_type_name, "MP4-Video");
}

TEST_F(TheaterExport, ClosingDuringAnExportParksTheWindowsUntilItEnds) {
  platform().save_answer = "/tmp/t.mp4";
  send("theater", {{"type", "theater_export"}, {"format", "mp4"}});
  ASSERT_EQ(encoders.size(), 1u);
  for (int i = 0; i < 8; ++i) run_turn(t.app);
  send("theater", {{"type", "theater_close"}});
  for (int i = 0; i < 80; ++i) {
    clock.advance(8ms);
    run_turn(t.app);
  }
  ASSERT_NE(state(), nullptr);
  EXPECT_EQ(state()->phase, TheaterPhase::Parked);
  ASSERT_TRUE(inspector() && platform().by_label("theater-ticket"));
  EXPECT_FALSE(inspector()->visible);
  EXPECT_FALSE(platform().by_label("theater-ticket")->visible);

  // The hidden inspector keeps rendering; the end of the export closes the windows.
  page_frame(1, 0, frame_bytes(1280, 720, 1));
  report({{"type", "theater_export_enc_ack"}, {"job_id", 1}, {"index", 0}});
  report({{"type", "theater_export_enc_done"}, {"job_id", 1}, {"ok", true}});
  EXPECT_EQ(state(), nullptr);
  EXPECT_EQ(inspector(), nullptr);
  EXPECT_EQ(platform().by_label("theater-ticket"), nullptr);
}

TEST_F(TheaterExport, AClosedPageDropsTheJobAndStopsTheEncoder) {
  send("theater", {{"type", "theater_copy_png"}});
  ASSERT_EQ(encoders.size(), 1u);
  send("theater", {{"type", "window_closed"}});
  EXPECT_EQ(state(), nullptr);
  EXPECT_FALSE(encoders[0].frames.recv().has_value());
}

TEST_F(TheaterExport, TheClipboardHandOver) {
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 1, 2, 3};
  struct Case {
    const char* name;
    std::optional<ClipboardTicket> ticket;  // what the encoder left (job ids count from 1)
    bool clipboard_takes;
    const char* failure;  // none: success
  } cases[] = {
      {"copied", ClipboardTicket{png, std::vector<uint8_t>(1440 * 540 * 4, 9), 0, 1440, 540}, true,
       nullptr},
      {"nothing left", std::nullopt, true, "未收到编码后的 PNG"},
      {"another job's", ClipboardTicket{png, std::vector<uint8_t>(16, 9), 99, 2, 2}, true,
       "未收到编码后的 PNG"},
      {"short pixels", ClipboardTicket{png, std::vector<uint8_t>(15, 9), 0, 2, 2}, true,
       "像素数据长度不对：2×2 应为 16 字节，实际 15 字节"},
      {"no size", ClipboardTicket{png, {}, 0, 0, 540}, true,
       "像素数据长度不对：0×540 应为 0 字节，实际 0 字节"},
      {"clipboard refuses", ClipboardTicket{png, std::vector<uint8_t>(16, 9), 0, 2, 2}, false,
       "剪贴板没有接受 PNG 图片"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)take_clipboard_ticket();
    clipboard.clear();
    clipboard_ok = c.clipboard_takes;
    const size_t from = mark();
    send("theater", {{"type", "theater_copy_png"}});
    ASSERT_FALSE(encoders.empty());
    const uint64_t job = encoders.back().job_id;
    EXPECT_EQ(encoders.back().kind, ExportKind::Clipboard);
    EXPECT_FALSE(encoders.back().path.has_value());
    // The clipboard kind asks for no file and leaves the status line as it was.
    EXPECT_EQ(state()->export_status.kind == ExportStatus::Kind::Working, false);
    if (c.ticket) {
      if (c.ticket->job_id == 0) c.ticket->job_id = job;
      store_clipboard_ticket(*c.ticket);
    }
    ::testing::internal::CaptureStderr();
    report({{"type", "theater_export_enc_done"}, {"job_id", job}, {"ok", true}});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(posted_since(from, "theater_export_end").size(), 1u);
    if (!c.failure) {
      EXPECT_EQ(clipboard, std::vector<std::vector<uint8_t>>{png});
      EXPECT_EQ(
          last_state()["model"]["export"],
          json({{"kind", "done"}, {"message_key", "Copied high-res PNG ticket to clipboard."}}));
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(last_state()["model"]["export"],
                json({{"kind", "failed"}, {"message_key", "Export failed."}}));
      EXPECT_EQ(err, std::string("戏票导出失败：") + c.failure + "\n");
    }
  }
  EXPECT_TRUE(platform().save_dialogs.empty());
}

TEST_F(TheaterExport, FailuresEndTheJobWithExportFailed) {
  struct Case {
    const char* name;
    std::function<void(TheaterExport&)> act;  // after the export started, job 1
    const char* stderr_line;
  } cases[] = {
      {"the page cannot render",
       [](TheaterExport& f) {
         f.send("theater", {{"type", "theater_export_abort"}, {"job_id", 1}, {"message", "boom"}});
       },
       "戏票导出失败：boom\n"},
      {"the page aborts without a text",
       [](TheaterExport& f) {
         f.send("theater", {{"type", "theater_export_abort"}, {"job_id", 1}});
       },
       "戏票导出失败：页面中止了导出\n"},
      {"the page aborts with a text that is not one",
       [](TheaterExport& f) {
         f.send("theater", {{"type", "theater_export_abort"}, {"job_id", 1}, {"message", nullptr}});
       },
       "戏票导出失败：页面中止了导出\n"},
      {"the encoder fails",
       [](TheaterExport& f) {
         f.report({{"type", "theater_export_enc_done"},
                   {"job_id", 1},
                   {"ok", false},
                   {"error", "写 GIF 像素失败：磁盘已满"}});
       },
       "戏票导出失败：写 GIF 像素失败：磁盘已满\n"},
      {"the encoder fails without a text",
       [](TheaterExport& f) {
         f.report({{"type", "theater_export_enc_done"}, {"job_id", 1}, {"ok", false}});
       },
       "戏票导出失败：导出失败\n"},
      {"the encoder has gone",
       [](TheaterExport& f) {
         { ExportFrameReceiver gone = std::move(f.encoders.back().frames); }
         f.page_frame(1, 0, frame_bytes(960, 420, 0));
       },
       "戏票导出失败：导出线程已退出\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.app.theater.state->next_job_id = 1;
    platform().save_answer = "/tmp/t.gif";
    send("theater", {{"type", "theater_export"}, {"format", "gif"}});
    ASSERT_NE(state()->export_job, nullptr);
    const size_t from = mark();
    ::testing::internal::CaptureStderr();
    c.act(*this);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_line);
    EXPECT_EQ(state()->export_job, nullptr);
    EXPECT_EQ(posted_since(from, "theater_export_end").size(), 1u);
    EXPECT_EQ(last_state()["model"]["export"],
              json({{"kind", "failed"}, {"message_key", "Export failed."}}));
  }
}

TEST_F(TheaterExport, FailuresBeforeTheJobStarts) {
  struct Case {
    const char* name;
    bool buffers, encoder_starts, post_fails;
    const char* stderr_line;
  } cases[] = {
      {"no shared buffer", false, true, false, ""},
      {"no encoder thread", true, false, false,
       "戏票导出失败：启动导出线程失败：Resource temporarily unavailable (os error 11)\n"},
      {"the buffer cannot be posted", true, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform().carries_buffers = c.buffers;
    start_ok = c.encoder_starts;
    platform().buffer_posts_fail = c.post_fails;
    encoders.clear();
    ::testing::internal::CaptureStderr();
    send("theater", {{"type", "theater_copy_png"}});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_line);
    EXPECT_EQ(state()->export_job, nullptr);
    EXPECT_EQ(state()->export_status.kind, ExportStatus::Kind::Failed);
    EXPECT_EQ(state()->export_status.text, "Export failed.");
    // An encoder that did start stops without reporting: its channel is closed.
    for (TicketEncoderParams& p : encoders) EXPECT_FALSE(p.frames.recv().has_value());
  }
}

TEST_F(TheaterExport, APngPosterThroughTheRealEncoder) {
  t.app.theater.edges.start_encoder = nullptr;
  const fs::path target = dir_.path() / "poster.png";
  platform().save_answer = target.string();
  send("theater", {{"type", "theater_export"}, {"format", "png"}});
  ASSERT_NE(state()->export_job, nullptr);
  // A still leaves the status line alone while it runs.
  EXPECT_EQ(state()->export_status.kind, ExportStatus::Kind::Idle);
  const std::vector<uint8_t> bytes = frame_bytes(1440, 540, 3);
  page_frame(1, 0, bytes);
  test::wait_until([&] { return !state()->export_job; }, test::WAIT_LIMIT,
                   {10ms, [&] { t.drain(); }});
  ASSERT_EQ(state()->export_job, nullptr) << "the encoder never reported";
  EXPECT_EQ(state()->export_status.text, "Saved PNG poster.");
  auto image = read_png_file(target);
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->width, 1440u);
  EXPECT_EQ(image->height, 540u);
  // R, G, B of the first pixel, read back as B, G, R, A.
  EXPECT_EQ(image->pixels[0], bytes[2]);
  EXPECT_EQ(image->pixels[1], bytes[1]);
  EXPECT_EQ(image->pixels[2], bytes[0]);
}

}  // namespace
}  // namespace bw
