#pragma once
// The ticket's export encoder: one thread per export job turns the frames the main thread sends
// into a PNG poster, a PNG kept for the clipboard, a looping GIF or an H.264 MP4, and reports to
// the main loop through the UI event channel with the empty label of worker results. Files are
// written beside the target under a temporary name and renamed only when complete, so a failed
// export never leaves half a file nor spoils the one it was to replace.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/ui_event.h"

namespace bw {

enum class ExportKind : uint8_t { Png = 0, Clipboard = 1, Gif = 2, Mp4 = 3 };

// The fixed output of each kind.
struct ExportKindSpec {
  ExportKind kind;
  std::string_view name;  // "png", "clipboard", "gif", "mp4"
  uint32_t width;
  uint32_t height;
  uint32_t frames;
  std::string_view file_type_name;  // empty: no file
  std::string_view extension;
  std::string_view working_label;  // empty: the status line stays as it is while it runs
  std::string_view done_message;
};

const ExportKindSpec& export_kind_spec(ExportKind kind);

inline constexpr uint32_t GIF_FRAME_DELAY_CS = 6;  // hundredths of a second
inline constexpr int MP4_FPS = 60;
inline constexpr int64_t MP4_BIT_RATE = 4'800'000;
inline constexpr const char* TICKET_ENCODER_THREAD = "bw-theater-enc";

// One frame on its way to the encoder: width × height × 4 bytes R, G, B, A, rows top to bottom.
struct ExportFrame {
  std::vector<uint8_t> pixels;
  uint32_t index = 0;
  bool last = false;
};

// The frame channel of one job: unbounded, one sender (the job) and one receiver (the encoder).
// Dropping the sender closes it, which ends the encoder without a report; a send after the
// receiver has gone fails.
struct ExportFrameQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<ExportFrame> frames;
  bool sender_closed = false;
  bool receiver_gone = false;
};

class ExportFrameSender {
 public:
  ExportFrameSender() = default;
  explicit ExportFrameSender(std::shared_ptr<ExportFrameQueue> queue) : queue_(std::move(queue)) {}
  ExportFrameSender(ExportFrameSender&&) noexcept = default;
  ExportFrameSender& operator=(ExportFrameSender&& other) noexcept;
  ExportFrameSender(const ExportFrameSender&) = delete;
  ExportFrameSender& operator=(const ExportFrameSender&) = delete;
  ~ExportFrameSender() { close(); }

  // False when the encoder has gone (or the channel was closed); the frame is then dropped.
  bool send(ExportFrame frame);
  void close();

 private:
  std::shared_ptr<ExportFrameQueue> queue_;
};

class ExportFrameReceiver {
 public:
  ExportFrameReceiver() = default;
  explicit ExportFrameReceiver(std::shared_ptr<ExportFrameQueue> queue) : queue_(std::move(queue)) {}
  ExportFrameReceiver(ExportFrameReceiver&&) noexcept = default;
  ExportFrameReceiver& operator=(ExportFrameReceiver&& other) noexcept;
  ExportFrameReceiver(const ExportFrameReceiver&) = delete;
  ExportFrameReceiver& operator=(const ExportFrameReceiver&) = delete;
  ~ExportFrameReceiver();

  // The next frame, waiting for it; none once the sender has closed the channel (frames still
  // queued then belong to a job that no longer exists).
  std::optional<ExportFrame> recv();

 private:
  void leave();
  std::shared_ptr<ExportFrameQueue> queue_;
};

std::pair<ExportFrameSender, ExportFrameReceiver> make_export_frame_channel();

// What the encoder of a clipboard job leaves for the main thread.
struct ClipboardTicket {
  std::vector<uint8_t> png;
  std::vector<uint8_t> pixels;  // R, G, B, A
  uint64_t job_id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The process-wide slot between the encoder (which stores, replacing any earlier ticket) and
// the main thread (which takes it out).
void store_clipboard_ticket(ClipboardTicket ticket);
std::optional<ClipboardTicket> take_clipboard_ticket();

struct TicketEncoderParams {
  UiEventSender events;
  ExportFrameReceiver frames;
  std::optional<std::filesystem::path> path;  // none for the clipboard kind
  uint64_t job_id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  ExportKind kind = ExportKind::Png;
};

// The encoder thread's body: encodes frames until the last one (posting
// "theater_export_enc_ack" after every other), then "theater_export_enc_done" with ok true, or
// with ok false and the error at the first failure. Returns without a report when the channel
// closes first.
void ticket_encoder_thread(TicketEncoderParams params);

// Starts the body on a detached thread named TICKET_ENCODER_THREAD; on failure the system's
// text for why.
Result<void> start_ticket_encoder(TicketEncoderParams params);

// "像素数据长度不对：{w}×{h} 应为 {expected} 字节，实际 {actual} 字节" unless the length is
// width × height × 4 with both non-zero.
std::optional<std::string> pixel_length_error(uint32_t width, uint32_t height, size_t actual);

// An 8-bit RGB PNG (no alpha: the canvas is opaque) of R, G, B, A pixels.
Result<std::vector<uint8_t>> encode_png(std::span<const uint8_t> rgba, uint32_t width,
                                        uint32_t height);

// A GIF of `frame_count` frames of 8-bit R, G, B (3 bytes a pixel, frame after frame) sharing
// one 256-colour palette made by median cut over all of them, each frame dithered with
// Floyd–Steinberg error diffusion, looping forever with GIF_FRAME_DELAY_CS per frame and frames
// left in place (disposal 1).
Result<std::vector<uint8_t>> encode_gif(std::span<const uint8_t> rgb_frames, uint32_t width,
                                        uint32_t height, uint32_t frame_count);

}  // namespace bw
