#include "audio/pulse_backend.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>
#include <functional>

#include "audio/dsp.h"

namespace bw {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto CONNECT_TIMEOUT = std::chrono::seconds(2);
constexpr auto REQUEST_TIMEOUT = std::chrono::seconds(1);
constexpr pa_usec_t TARGET_BUFFER_USEC = 10'000;
constexpr uint32_t BYTES_PER_FRAME = 8;

std::string pulse_error_text(int code) {
  return std::string(pa_strerror(code)) + " (" + std::to_string(code) + ")";
}

class PulseBackend;

class PulseStream : public AudioOutputStream {
 public:
  PulseStream(PulseBackend& backend, pa_stream* stream, std::string device_id);
  ~PulseStream() override;

  Result<void> wait_ready();

  const std::string& device_id() const override { return device_id_; }
  uint32_t buffer_frames() const override { return buffer_frames_; }
  Result<uint32_t> padding() override;
  Result<void> write(std::span<const float> interleaved, uint32_t frames) override;
  Result<void> start() override { return cork(false); }
  Result<void> stop() override { return cork(true); }
  Result<void> reset() override;
  void wait(std::chrono::milliseconds timeout) override;

 private:
  static void on_write(pa_stream*, size_t, void* self) {
    static_cast<PulseStream*>(self)->event_ = true;
  }
  static void on_underflow(pa_stream*, void* self) {
    static_cast<PulseStream*>(self)->drained_ = true;
  }
  Result<void> healthy();
  Result<void> cork(bool on);
  Result<void> finish(pa_operation* op);

  PulseBackend& backend_;
  pa_stream* stream_;
  std::string device_id_;
  uint32_t buffer_frames_ = 0;
  bool event_ = false;
  // The server said the stream ran dry after our last write: everything written has played.
  bool drained_ = true;
};

class PulseBackend : public AudioBackend {
 public:
  explicit PulseBackend(pa_mainloop* loop) : loop_(loop) {}
  ~PulseBackend() override {
    drop_context();
    pa_mainloop_free(loop_);
  }

  std::optional<std::string> default_device_id() override {
    // A dead connection is only renewed between streams; an open stream fails on its own.
    if (!context_ready() && (live_streams_ > 0 || !connect())) return std::nullopt;
    return query_default_sink();
  }

  Result<std::unique_ptr<AudioOutputStream>> open_default() override {
    if (!context_ready()) {
      if (auto r = connect(); !r) return Err(r.error());
    }
    auto sink = query_default_sink();
    if (!sink) return Err(context_error());
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(SAMPLE_RATE), 2};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    pa_stream* raw = pa_stream_new(context_, "Brindlewick", &spec, &map);
    if (!raw) return Err(context_error());
    auto stream = std::make_unique<PulseStream>(*this, raw, *sink);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(TARGET_BUFFER_USEC, &spec));
    // No pre-buffering: a sound shorter than the buffer must still start and drain.
    attr.prebuf = 0;
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    // The stream stays on its sink: following the default device is the output thread's job.
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_playback(raw, sink->c_str(), &attr, flags, nullptr, nullptr) < 0) {
      return Err(context_error());
    }
    if (auto r = stream->wait_ready(); !r) return Err(r.error());
    std::unique_ptr<AudioOutputStream> result = std::move(stream);
    return result;
  }

  bool take_device_hint() override {
    pa_mainloop_iterate(loop_, 0, nullptr);
    return std::exchange(hint_, false);
  }

  // Runs the main loop until done() holds or the deadline passes; false on the deadline.
  bool iterate_until(const std::function<bool()>& done, Clock::time_point deadline) {
    while (!done()) {
      const auto now = Clock::now();
      if (now >= deadline) return false;
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
      if (pa_mainloop_prepare(loop_, static_cast<int>(left.count())) < 0) return false;
      if (pa_mainloop_poll(loop_) < 0) return false;
      if (pa_mainloop_dispatch(loop_) < 0) return false;
    }
    return true;
  }

  Result<void> finish(pa_operation* op) {
    if (!op) return Err(context_error());
    const bool done =
        iterate_until([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; },
                      Clock::now() + REQUEST_TIMEOUT);
    if (!done) pa_operation_cancel(op);
    pa_operation_unref(op);
    if (!done) return Err(pulse_error_text(PA_ERR_TIMEOUT));
    return {};
  }

  std::string context_error() const {
    return pulse_error_text(context_ ? pa_context_errno(context_) : PA_ERR_CONNECTIONREFUSED);
  }
  bool context_ready() const {
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
  }
  pa_mainloop* loop() { return loop_; }

  int live_streams_ = 0;

 private:
  Result<void> connect() {
    drop_context();
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "Brindlewick");
    if (!context_) return Err(pulse_error_text(PA_ERR_INTERNAL));
    pa_context_set_subscribe_callback(context_, on_event, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return Err(context_error());
    }
    const bool settled = iterate_until(
        [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) || context_ready(); },
        Clock::now() + CONNECT_TIMEOUT);
    if (!context_ready()) {
      return Err(settled ? context_error() : pulse_error_text(PA_ERR_TIMEOUT));
    }
    auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER |
                                                    PA_SUBSCRIPTION_MASK_SINK);
    if (pa_operation* op = pa_context_subscribe(context_, mask, nullptr, nullptr)) {
      pa_operation_unref(op);
    }
    return {};
  }

  void drop_context() {
    if (!context_) return;
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }

  std::optional<std::string> query_default_sink() {
    struct Answer {
      bool done = false;
      std::optional<std::string> sink;
    } answer;
    auto on_info = [](pa_context*, const pa_server_info* info, void* data) {
      auto* a = static_cast<Answer*>(data);
      if (info && info->default_sink_name && *info->default_sink_name) {
        a->sink = info->default_sink_name;
      }
      a->done = true;
    };
    if (auto r = finish(pa_context_get_server_info(context_, on_info, &answer)); !r) {
      return std::nullopt;
    }
    return answer.sink;
  }

  static void on_event(pa_context*, pa_subscription_event_type_t type, uint32_t, void* self) {
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER || facility == PA_SUBSCRIPTION_EVENT_SINK) {
      static_cast<PulseBackend*>(self)->hint_ = true;
    }
  }

  pa_mainloop* loop_;
  pa_context* context_ = nullptr;
  bool hint_ = false;
};

PulseStream::PulseStream(PulseBackend& backend, pa_stream* stream, std::string device_id)
    : backend_(backend), stream_(stream), device_id_(std::move(device_id)) {
  pa_stream_set_write_callback(stream_, on_write, this);
  pa_stream_set_underflow_callback(stream_, on_underflow, this);
  backend_.live_streams_++;
}

PulseStream::~PulseStream() {
  pa_stream_set_write_callback(stream_, nullptr, nullptr);
  pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  backend_.live_streams_--;
}

Result<void> PulseStream::wait_ready() {
  const bool settled = backend_.iterate_until(
      [&] {
        auto state = pa_stream_get_state(stream_);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
      },
      Clock::now() + CONNECT_TIMEOUT);
  if (!settled) return Err(pulse_error_text(PA_ERR_TIMEOUT));
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) return Err(backend_.context_error());
  const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_);
  if (!attr || attr->tlength < BYTES_PER_FRAME) return Err(backend_.context_error());
  buffer_frames_ = attr->tlength / BYTES_PER_FRAME;
  return {};
}

Result<void> PulseStream::healthy() {
  pa_mainloop_iterate(backend_.loop(), 0, nullptr);
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
    int code = backend_.context_ready() ? PA_ERR_KILLED : PA_ERR_CONNECTIONTERMINATED;
    return Err(pulse_error_text(code));
  }
  return {};
}

Result<uint32_t> PulseStream::padding() {
  if (auto r = healthy(); !r) return Err(r.error());
  if (drained_) return 0u;
  const size_t writable = pa_stream_writable_size(stream_);
  if (writable == static_cast<size_t>(-1)) return Err(backend_.context_error());
  const auto free_frames =
      static_cast<uint32_t>(std::min<size_t>(writable / BYTES_PER_FRAME, buffer_frames_));
  return buffer_frames_ - free_frames;
}

Result<void> PulseStream::write(std::span<const float> interleaved, uint32_t frames) {
  if (frames == 0) return {};
  if (pa_stream_write(stream_, interleaved.data(), size_t{frames} * BYTES_PER_FRAME, nullptr, 0,
                      PA_SEEK_RELATIVE) < 0) {
    return Err(backend_.context_error());
  }
  drained_ = false;
  return {};
}

Result<void> PulseStream::finish(pa_operation* op) {
  if (auto r = backend_.finish(op); !r) return r;
  return healthy();
}

Result<void> PulseStream::cork(bool on) {
  return finish(pa_stream_cork(stream_, on ? 1 : 0, nullptr, nullptr));
}

Result<void> PulseStream::reset() {
  if (auto r = finish(pa_stream_flush(stream_, nullptr, nullptr)); !r) return r;
  drained_ = true;
  return {};
}

void PulseStream::wait(std::chrono::milliseconds timeout) {
  backend_.iterate_until([&] { return event_ || pa_stream_get_state(stream_) != PA_STREAM_READY; },
                         Clock::now() + timeout);
  event_ = false;
}

}  // namespace

Result<std::unique_ptr<AudioBackend>> create_pulse_backend() {
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return Err(pulse_error_text(PA_ERR_INTERNAL));
  std::unique_ptr<AudioBackend> backend = std::make_unique<PulseBackend>(loop);
  return backend;
}

}  // namespace bw
