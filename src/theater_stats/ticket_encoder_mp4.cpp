#include "theater_stats/ticket_encoder_mp4.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "base/system_library.h"
#include "base/unseen_file.h"
#include "theater_stats/ticket_encoder.h"

namespace bw {

namespace fs = std::filesystem;

namespace {

// FFmpeg's functions, taken when the first MP4 is written: from libavformat and the libraries it
// depends on (libavcodec, libavutil), and from libswscale.
// clang-format off
#define BW_AVFORMAT_FUNCTIONS(X)                                                              \
  X(avcodec_find_encoder_by_name) X(avcodec_alloc_context3) X(avcodec_open2)                  \
  X(avcodec_parameters_from_context) X(avcodec_send_frame) X(avcodec_receive_packet)          \
  X(avcodec_free_context) X(av_packet_alloc) X(av_packet_free) X(av_packet_rescale_ts)        \
  X(avformat_alloc_output_context2) X(avformat_new_stream) X(avformat_write_header)           \
  X(av_interleaved_write_frame) X(av_write_trailer) X(avio_alloc_context) X(avio_flush)       \
  X(avio_context_free) X(av_malloc) X(av_free) X(av_freep)                                    \
  X(avformat_free_context) X(av_strerror) X(av_log_set_level) X(av_opt_set) X(av_frame_alloc) \
  X(av_frame_free) X(av_frame_get_buffer) X(av_frame_make_writable)
#define BW_SWSCALE_FUNCTIONS(X)                                                           \
  X(sws_getContext) X(sws_freeContext) X(sws_getCoefficients) X(sws_setColorspaceDetails) \
  X(sws_scale)
// clang-format on

struct AvApi {
#define BW_DECLARE(fn) decltype(&::fn) fn = nullptr;
  BW_AVFORMAT_FUNCTIONS(BW_DECLARE)
  BW_SWSCALE_FUNCTIONS(BW_DECLARE)
#undef BW_DECLARE
};

Result<AvApi> load_av_api() {
  auto format = SystemLibrary::open(BW_AVFORMAT_SONAME);
  if (!format) return Err("无法导出 MP4：" + format.error());
  auto scale = SystemLibrary::open(BW_SWSCALE_SONAME);
  if (!scale) return Err("无法导出 MP4：" + scale.error());
  AvApi api;
  // A library's handle also finds the functions of the libraries it depends on.
  SymbolTableLoader from_format(*format), from_scale(*scale);
#define BW_FROM_FORMAT(fn) from_format(#fn, api.fn);
#define BW_FROM_SCALE(fn) from_scale(#fn, api.fn);
  BW_AVFORMAT_FUNCTIONS(BW_FROM_FORMAT)
  BW_SWSCALE_FUNCTIONS(BW_FROM_SCALE)
#undef BW_FROM_FORMAT
#undef BW_FROM_SCALE
  for (const SymbolTableLoader* loader : {&from_format, &from_scale}) {
    if (auto loaded = loader->finish(); !loaded) return Err("无法导出 MP4：" + loaded.error());
  }
  return api;
}

// Loaded once, by whichever export thread comes first.
const Result<AvApi>& av_api() {
  static const Result<AvApi> api = load_av_api();
  return api;
}

// The table of a loaded FFmpeg: only called once Mp4Writer::open has loaded it.
const AvApi& av() { return *av_api(); }

std::string av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av().av_strerror(code, text, sizeof text);
  return text;
}

Err step_failed(const std::string& step, int code) { return Err(step + "失败：" + av_text(code)); }
Err step_empty(const std::string& step) { return Err(step + "失败：返回为空"); }

// The muxer writes and seeks in the export's unseen file, never through a path it would open
// (with truncation, following links) itself: its position is kept here.
struct MuxerOutput {
  std::optional<UnseenFile> file;
  uint64_t position = 0;
};

int write_to_file(void* opaque, uint8_t* bytes, int length) {
  auto& out = *static_cast<MuxerOutput*>(opaque);
  if (length < 0 || !out.file) return AVERROR(EINVAL);
  const int err =
      out.file->write_at(out.position, {reinterpret_cast<const char*>(bytes), size_t(length)});
  if (err != 0) return AVERROR(err);
  out.position += uint64_t(length);
  return length;
}

int64_t seek_file(void* opaque, int64_t offset, int whence) {
  auto& out = *static_cast<MuxerOutput*>(opaque);
  if (!out.file) return AVERROR(EINVAL);
  const int64_t size = int64_t(out.file->size());
  if (whence & AVSEEK_SIZE) return size;
  int64_t at = offset;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      at += int64_t(out.position);
      break;
    case SEEK_END:
      at += size;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (at < 0) return AVERROR(EINVAL);
  out.position = uint64_t(at);
  return at;
}

constexpr int IO_BUFFER_SIZE = 64 * 1024;

}  // namespace

struct Mp4Writer::State {
  MuxerOutput output;
  uint32_t width = 0;
  uint32_t height = 0;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  AVIOContext* io = nullptr;
  bool finished = false;

  ~State() {
    free_io();
    av().sws_freeContext(scaler);
    av().av_frame_free(&frame);
    av().av_packet_free(&packet);
    av().avcodec_free_context(&codec);
    av().avformat_free_context(format);
  }

  // The unseen file, with the muxer's output going to it.
  Result<void> create_file(const fs::path& target, mode_t mode) {
    auto created = UnseenFile::create(target, mode);
    if (!created) return Err("创建 " + target.string() + "失败：" + created.error());
    output.file.emplace(std::move(*created));
    auto* buffer = static_cast<unsigned char*>(av().av_malloc(IO_BUFFER_SIZE));
    if (buffer) {
      io = av().avio_alloc_context(buffer, IO_BUFFER_SIZE, 1, &output, nullptr, write_to_file,
                                   seek_file);
    }
    if (!io) {
      av().av_free(buffer);
      return step_empty("创建 " + target.string());
    }
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    return {};
  }

  // Writes out what the muxer still buffers; its first write error.
  int flush_io() {
    if (!io) return 0;
    av().avio_flush(io);
    return io->error;
  }

  void free_io() {
    if (!io) return;
    av().av_freep(&io->buffer);
    av().avio_context_free(&io);
    if (format) format->pb = nullptr;
  }

  // Hands every packet the encoder has ready to the muxer.
  int drain() {
    for (;;) {
      int got = av().avcodec_receive_packet(codec, packet);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return 0;
      if (got < 0) return got;
      if (packet->duration == 0) packet->duration = 1;
      av().av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const int written = av().av_interleaved_write_frame(format, packet);
      if (written < 0) return written;
    }
  }
};

Mp4Writer::Mp4Writer(std::unique_ptr<State> state) : state_(std::move(state)) {}
Mp4Writer::Mp4Writer(Mp4Writer&&) noexcept = default;
Mp4Writer& Mp4Writer::operator=(Mp4Writer&&) noexcept = default;
Mp4Writer::~Mp4Writer() = default;

Result<Mp4Writer> Mp4Writer::open(const fs::path& target, uint32_t width, uint32_t height,
                                  mode_t mode) {
  if (const Result<AvApi>& loaded = av_api(); !loaded) return Err(loaded.error());
  // The libraries' own chatter (x264's statistics) stays out of the program's output.
  av().av_log_set_level(AV_LOG_ERROR);
  const AVCodec* h264 = av().avcodec_find_encoder_by_name("libx264");
  if (!h264) return Err("系统缺少 H.264 编码器（libavcodec 没有 libx264），无法导出 MP4");

  auto s = std::make_unique<State>();
  s->width = width;
  s->height = height;

  int rc = av().avformat_alloc_output_context2(&s->format, nullptr, "mp4", target.c_str());
  if (rc < 0 || !s->format) return step_failed("设置 MP4 容器", rc);
  s->codec = av().avcodec_alloc_context3(h264);
  if (!s->codec) return step_empty("创建 H.264 编码器");
  AVCodecContext* c = s->codec;
  c->width = int(width);
  c->height = int(height);
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = {1, MP4_FPS};
  c->framerate = {MP4_FPS, 1};
  c->sample_aspect_ratio = {1, 1};
  c->bit_rate = MP4_BIT_RATE;
  c->profile = FF_PROFILE_H264_HIGH;
  c->color_range = AVCOL_RANGE_MPEG;
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_BT709;
  c->colorspace = AVCOL_SPC_BT709;
  if (s->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  rc = av().av_opt_set(c->priv_data, "profile", "high", 0);
  if (rc < 0) return step_failed("设置 High Profile", rc);
  // The user waits for the export: at this rate a faster search costs little quality.
  rc = av().av_opt_set(c->priv_data, "preset", "veryfast", 0);
  if (rc < 0) return step_failed("设置编码速度", rc);
  rc = av().avcodec_open2(c, h264, nullptr);
  if (rc < 0) return Err("系统没有可用的 H.264 编码器：" + av_text(rc));

  s->stream = av().avformat_new_stream(s->format, nullptr);
  if (!s->stream) return step_empty("添加 H.264 视频流");
  rc = av().avcodec_parameters_from_context(s->stream->codecpar, c);
  if (rc < 0) return step_failed("添加 H.264 视频流", rc);
  s->stream->time_base = c->time_base;
  s->stream->avg_frame_rate = c->framerate;

  s->scaler = av().sws_getContext(int(width), int(height), AV_PIX_FMT_RGBA, int(width), int(height),
                             AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr,
                             nullptr, nullptr);
  if (!s->scaler) return step_empty("创建颜色转换");
  // Full-range RGB in, BT.709 limited-range Y'CbCr out.
  const int* bt709 = av().sws_getCoefficients(SWS_CS_ITU709);
  if (av().sws_setColorspaceDetails(s->scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16) < 0) {
    return Err("设置色彩矩阵失败：libswscale 不接受 BT.709");
  }
  s->frame = av().av_frame_alloc();
  s->packet = av().av_packet_alloc();
  if (!s->frame || !s->packet) return step_empty("创建帧缓冲");
  s->frame->format = c->pix_fmt;
  s->frame->width = c->width;
  s->frame->height = c->height;
  s->frame->color_range = c->color_range;
  s->frame->color_primaries = c->color_primaries;
  s->frame->color_trc = c->color_trc;
  s->frame->colorspace = c->colorspace;
  rc = av().av_frame_get_buffer(s->frame, 0);
  if (rc < 0) return step_failed("创建帧缓冲", rc);

  if (auto created = s->create_file(target, mode); !created) return Err(created.error());
  rc = av().avformat_write_header(s->format, nullptr);
  if (rc < 0) return step_failed("开始写 MP4", rc);
  return Mp4Writer(std::move(s));
}

Result<void> Mp4Writer::write_frame(std::span<const uint8_t> rgba, uint32_t index) {
  if (!state_ || state_->finished) return Err("MP4 已经写完");
  State& s = *state_;
  if (auto wrong = pixel_length_error(s.width, s.height, rgba.size())) return Err(*wrong);
  const std::string step = "编码第 " + std::to_string(index) + " 帧";
  // The encoder may still hold the previous frame's buffer.
  int rc = av().av_frame_make_writable(s.frame);
  if (rc < 0) return step_failed(step, rc);
  const uint8_t* src[1] = {rgba.data()};
  const int stride[1] = {int(s.width) * 4};
  av().sws_scale(s.scaler, src, stride, 0, int(s.height), s.frame->data, s.frame->linesize);
  s.frame->pts = index;
  rc = av().avcodec_send_frame(s.codec, s.frame);
  if (rc >= 0) rc = s.drain();
  if (rc < 0) return step_failed(step, rc);
  return {};
}

Result<void> Mp4Writer::finish() {
  if (!state_ || state_->finished) return Err("MP4 已经写完");
  State& s = *state_;
  int rc = av().avcodec_send_frame(s.codec, nullptr);
  if (rc >= 0) rc = s.drain();
  if (rc >= 0) rc = av().av_write_trailer(s.format);
  const int flushed = s.flush_io();
  if (rc >= 0) rc = flushed;
  if (rc < 0) return step_failed("写完 MP4", rc);
  s.free_io();
  if (auto published = s.output.file->publish(); !published) {
    return Err("写完 MP4失败：" + published.error());
  }
  s.finished = true;
  return {};
}

void Mp4Writer::abandon() {
  if (!state_ || state_->finished) return;
  state_.reset();
}

}  // namespace bw
