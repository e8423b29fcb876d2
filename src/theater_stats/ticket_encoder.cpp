#include "theater_stats/ticket_encoder.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/file_change.h"
#include "base/thread.h"
#include "base/unseen_file.h"
#include "theater_stats/ticket_encoder_mp4.h"

namespace bw {

namespace fs = std::filesystem;

namespace {

constexpr ExportKindSpec KINDS[] = {
    {ExportKind::Png, "png", 1440, 540, 1, "PNG Image", "png", "", "Saved PNG poster."},
    {ExportKind::Clipboard, "clipboard", 1440, 540, 1, "", "", "",
     "Copied high-res PNG ticket to clipboard."},
    {ExportKind::Gif, "gif", 960, 420, 36, "GIF Image", "gif", "Rendering 3D GIF…",
     "Saved animated 3D GIF."},
    {ExportKind::Mp4, "mp4", 1280, 720, 180, "MP4 Video", "mp4", "Rendering 60fps MP4…",
     "Saved 60fps 3D MP4 video."},
};

// Exported files are the user's documents: readable by others as any file they save.
constexpr mode_t EXPORT_FILE_MODE = 0644;

std::string dims(uint32_t w, uint32_t h) { return std::to_string(w) + "×" + std::to_string(h); }

void report(const UiEventSender& events, nlohmann::json value) { post_ui_event(events, value); }

// What each kind does with the frames; one per job, owned by the encoder thread.
class KindEncoder {
 public:
  virtual ~KindEncoder() = default;
  virtual Result<void> add(const ExportFrame& frame) = 0;
  virtual Result<void> finish() = 0;
  // The job ended early: whatever was begun on disk goes.
  virtual void abandon() {}
};

// Nothing of the file shows in the user's folder until it is whole.
Result<void> write_export_file(const fs::path& path, std::span<const uint8_t> bytes) {
  return write_file_unseen(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()},
                           EXPORT_FILE_MODE);
}

class PngFileEncoder final : public KindEncoder {
 public:
  PngFileEncoder(fs::path path, uint32_t w, uint32_t h) : path_(std::move(path)), w_(w), h_(h) {}
  Result<void> add(const ExportFrame& frame) override {
    auto png = encode_png(frame.pixels, w_, h_);
    if (!png) return Err(png.error());
    if (auto written = write_export_file(path_, *png); !written) {
      return Err("写入失败：" + written.error());
    }
    return {};
  }
  Result<void> finish() override { return {}; }

 private:
  fs::path path_;
  uint32_t w_, h_;
};

class ClipboardEncoder final : public KindEncoder {
 public:
  ClipboardEncoder(uint64_t job_id, uint32_t w, uint32_t h) : job_id_(job_id), w_(w), h_(h) {}
  Result<void> add(const ExportFrame& frame) override {
    auto png = encode_png(frame.pixels, w_, h_);
    if (!png) return Err(png.error());
    store_clipboard_ticket({std::move(*png), frame.pixels, job_id_, w_, h_});
    return {};
  }
  Result<void> finish() override { return {}; }

 private:
  uint64_t job_id_;
  uint32_t w_, h_;
};

// GIF frames stay in memory as R, G, B: the palette is made from all of them before the file
// is written.
class GifFileEncoder final : public KindEncoder {
 public:
  GifFileEncoder(fs::path path, uint32_t w, uint32_t h) : path_(std::move(path)), w_(w), h_(h) {}
  Result<void> add(const ExportFrame& frame) override {
    const size_t pixels = size_t{w_} * h_;
    const size_t at = rgb_.size();
    rgb_.resize(at + pixels * 3);
    uint8_t* out = rgb_.data() + at;
    const uint8_t* in = frame.pixels.data();
    for (size_t i = 0; i < pixels; ++i, in += 4, out += 3) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    }
    ++frames_;
    return {};
  }
  Result<void> finish() override {
    auto gif = encode_gif(rgb_, w_, h_, frames_);
    if (!gif) return Err(gif.error());
    auto written = write_export_file(path_, *gif);
    if (!written) return Err("写不了 " + path_.string() + "：" + written.error());
    return {};
  }

 private:
  fs::path path_;
  uint32_t w_, h_;
  uint32_t frames_ = 0;
  std::vector<uint8_t> rgb_;
};

class Mp4FileEncoder final : public KindEncoder {
 public:
  explicit Mp4FileEncoder(Mp4Writer writer) : writer_(std::move(writer)) {}
  Result<void> add(const ExportFrame& frame) override {
    return writer_.write_frame(frame.pixels, frame.index);
  }
  Result<void> finish() override { return writer_.finish(); }
  void abandon() override { writer_.abandon(); }

 private:
  Mp4Writer writer_;
};

Result<std::unique_ptr<KindEncoder>> make_encoder(const TicketEncoderParams& p) {
  if (p.kind == ExportKind::Clipboard) {
    return std::unique_ptr<KindEncoder>(
        std::make_unique<ClipboardEncoder>(p.job_id, p.width, p.height));
  }
  if (!p.path || p.path->empty()) return Err("缺少导出路径");
  switch (p.kind) {
    case ExportKind::Png:
      return std::unique_ptr<KindEncoder>(
          std::make_unique<PngFileEncoder>(*p.path, p.width, p.height));
    case ExportKind::Gif:
      if (p.width < 1 || p.width > 65535 || p.height < 1 || p.height > 65535) {
        return Err("GIF 尺寸不对：" + dims(p.width, p.height));
      }
      return std::unique_ptr<KindEncoder>(
          std::make_unique<GifFileEncoder>(*p.path, p.width, p.height));
    case ExportKind::Mp4: {
      if (p.width == 0 || p.height == 0 || p.width % 2 || p.height % 2) {
        return Err("MP4 参数不对：" + dims(p.width, p.height) + " @ " + std::to_string(MP4_FPS) +
                   "fps");
      }
      auto writer = Mp4Writer::open(*p.path, p.width, p.height, EXPORT_FILE_MODE);
      if (!writer) return Err(writer.error());
      return std::unique_ptr<KindEncoder>(std::make_unique<Mp4FileEncoder>(std::move(*writer)));
    }
    case ExportKind::Clipboard:
      break;
  }
  return Err("缺少导出路径");
}

// libpng reports through longjmp; the message is kept for the error text.
struct PngWriteState {
  std::vector<uint8_t> out;
  std::string error;
};

void on_png_write_error(png_structp png, png_const_charp message) {
  static_cast<PngWriteState*>(png_get_error_ptr(png))->error = message ? message : "";
  png_longjmp(png, 1);
}

void on_png_write_warning(png_structp, png_const_charp) {}

void append_png_bytes(png_structp png, png_bytep data, size_t length) {
  auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
  state->out.insert(state->out.end(), data, data + length);
}

void flush_png(png_structp) {}

// Kept out of encode_png so that no object with a destructor lives across setjmp.
bool write_png_rows(png_structp png, png_infop info, const std::vector<uint8_t>& rgb, uint32_t w,
                    uint32_t h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t stride = size_t{w} * 3;
  for (uint32_t y = 0; y < h; ++y) png_write_row(png, rgb.data() + y * stride);
  png_write_end(png, info);
  return true;
}

}  // namespace

const ExportKindSpec& export_kind_spec(ExportKind kind) {
  return KINDS[static_cast<size_t>(kind) < std::size(KINDS) ? static_cast<size_t>(kind) : 0];
}

// --- the frame channel ---

ExportFrameSender& ExportFrameSender::operator=(ExportFrameSender&& other) noexcept {
  if (this != &other) {
    close();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

bool ExportFrameSender::send(ExportFrame frame) {
  if (!queue_) return false;
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    if (queue_->receiver_gone || queue_->sender_closed) return false;
    queue_->frames.push_back(std::move(frame));
  }
  queue_->ready.notify_one();
  return true;
}

void ExportFrameSender::close() {
  if (!queue_) return;
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    queue_->sender_closed = true;
  }
  queue_->ready.notify_one();
  queue_.reset();
}

ExportFrameReceiver& ExportFrameReceiver::operator=(ExportFrameReceiver&& other) noexcept {
  if (this != &other) {
    leave();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

ExportFrameReceiver::~ExportFrameReceiver() { leave(); }

void ExportFrameReceiver::leave() {
  if (!queue_) return;
  std::lock_guard<std::mutex> lock(queue_->mutex);
  queue_->receiver_gone = true;
  queue_->frames.clear();
}

std::optional<ExportFrame> ExportFrameReceiver::recv() {
  if (!queue_) return std::nullopt;
  std::unique_lock<std::mutex> lock(queue_->mutex);
  queue_->ready.wait(lock, [&] { return queue_->sender_closed || !queue_->frames.empty(); });
  if (queue_->sender_closed) return std::nullopt;
  ExportFrame frame = std::move(queue_->frames.front());
  queue_->frames.pop_front();
  return frame;
}

std::pair<ExportFrameSender, ExportFrameReceiver> make_export_frame_channel() {
  auto queue = std::make_shared<ExportFrameQueue>();
  return {ExportFrameSender(queue), ExportFrameReceiver(queue)};
}

// --- the clipboard slot ---

namespace {

struct ClipboardSlot {
  std::mutex mutex;
  std::optional<ClipboardTicket> ticket;
};

ClipboardSlot& clipboard_slot() {
  static ClipboardSlot slot;
  return slot;
}

}  // namespace

void store_clipboard_ticket(ClipboardTicket ticket) {
  ClipboardSlot& slot = clipboard_slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.ticket = std::move(ticket);
}

std::optional<ClipboardTicket> take_clipboard_ticket() {
  ClipboardSlot& slot = clipboard_slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  std::optional<ClipboardTicket> out = std::move(slot.ticket);
  slot.ticket.reset();
  return out;
}

// --- encoding ---

std::optional<std::string> pixel_length_error(uint32_t width, uint32_t height, size_t actual) {
  const uint64_t expected = uint64_t{width} * height * 4;
  if (width != 0 && height != 0 && actual == expected) return std::nullopt;
  return "像素数据长度不对：" + dims(width, height) + " 应为 " + std::to_string(expected) +
         " 字节，实际 " + std::to_string(actual) + " 字节";
}

Result<std::vector<uint8_t>> encode_png(std::span<const uint8_t> rgba, uint32_t width,
                                        uint32_t height) {
  if (auto wrong = pixel_length_error(width, height, rgba.size())) return Err(*wrong);
  std::vector<uint8_t> rgb(size_t{width} * height * 3);
  for (size_t i = 0, o = 0; i < rgba.size(); i += 4, o += 3) {
    rgb[o] = rgba[i];
    rgb[o + 1] = rgba[i + 1];
    rgb[o + 2] = rgba[i + 2];
  }
  PngWriteState state;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_png_write_error,
                                            on_png_write_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return Err("创建 PNG 编码器失败：内存不足");
  }
  png_set_write_fn(png, &state, append_png_bytes, flush_png);
  const bool ok = write_png_rows(png, info, rgb, width, height);
  png_destroy_write_struct(&png, &info);
  if (!ok) return Err("写出 PNG失败：" + state.error);
  return std::move(state.out);
}

// --- the thread ---

void ticket_encoder_thread(TicketEncoderParams p) {
  const auto done = [&](const Result<void>& result) {
    nlohmann::json value = {
        {"type", "theater_export_enc_done"}, {"job_id", p.job_id}, {"ok", result.ok()}};
    if (!result.ok()) value["error"] = result.error();
    report(p.events, std::move(value));
  };
  auto made = make_encoder(p);
  if (!made) {
    done(Err(made.error()));
    return;
  }
  KindEncoder& encoder = **made;
  for (;;) {
    std::optional<ExportFrame> frame = p.frames.recv();
    if (!frame) {
      // The job was dropped: nobody waits for a report.
      encoder.abandon();
      return;
    }
    Result<void> added;
    if (auto wrong = pixel_length_error(p.width, p.height, frame->pixels.size())) {
      added = Err(*wrong);
    } else {
      added = encoder.add(*frame);
    }
    if (!added) {
      encoder.abandon();
      done(added);
      return;
    }
    if (frame->last) break;
    report(p.events,
           {{"type", "theater_export_enc_ack"}, {"job_id", p.job_id}, {"index", frame->index}});
  }
  Result<void> finished = encoder.finish();
  if (!finished) encoder.abandon();
  done(finished);
}

Result<void> start_ticket_encoder(TicketEncoderParams params) {
  auto shared = std::make_shared<TicketEncoderParams>(std::move(params));
  errno = 0;
  if (!start_detached_thread(TICKET_ENCODER_THREAD,
                             [shared] { ticket_encoder_thread(std::move(*shared)); })) {
    return Err(os_error_text(errno ? errno : EAGAIN));
  }
  return {};
}

}  // namespace bw
