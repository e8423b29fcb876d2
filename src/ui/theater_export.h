#pragma once
// Exporting the ticket, the main thread's side: the inspector page draws every frame on a canvas
// and hands it back through a shared buffer; the host copies each frame out, queues it for the
// job's encoder thread (theater_stats/ticket_encoder.h) and lets the page draw the next one only
// once the encoder has taken it, so at most one frame is in the buffer and one on its way.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/page_message.h"
#include "theater_stats/ticket_encoder.h"
#include "ui/shared_buffer.h"
#include "ui/theater.h"

namespace bw {

// The export in flight, kept in TheaterState::export_job.
struct ExportJob {
  ExportFrameSender frames;
  std::optional<Instant> last_progress_at;
  SharedBuffer buffer;  // width × height × 4 bytes, lent to the inspector
  uint64_t job_id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frame_count = 0;
  ExportKind kind = ExportKind::Png;
};

// Progress reaches the page at most this often.
inline constexpr std::chrono::milliseconds EXPORT_PROGRESS_EVERY{66};

// "theater_export" and "theater_copy_png": asks for the file (not for the clipboard), lends the
// page the frame buffer and starts the encoder. Nothing while a job runs or the theater is closed.
void start_ticket_export(const TheaterContext& ctx, ExportKind kind);
// "theater_export_frame_ready": the page's frame goes to the encoder.
void on_export_frame_ready(const TheaterContext& ctx, uint64_t job_id, uint32_t index);
// "theater_export_enc_ack": the encoder took a frame; the page may draw the next.
void send_export_progress(const TheaterContext& ctx, uint64_t job_id, uint32_t index);
// The end of the job with that id: the encoder's report, the page's abort or a failed frame.
// A clipboard job puts its PNG on the clipboard here.
void finish_ticket_export(const TheaterContext& ctx, uint64_t job_id,
                          const std::optional<std::string>& failure);

// The export messages: the inspector's (from its label) and the encoder's (with the empty label
// of worker results). True when the message was one of them.
bool handle_export_command(const TheaterContext& ctx, const PageMessage& message);

}  // namespace bw
