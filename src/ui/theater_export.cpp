#include "ui/theater_export.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "base/json.h"
#include "base/l10n.h"
#include "base/text.h"
#include "theater_stats/theater_state.h"
#include "ui/page_window.h"
#include "ui/ui_bridge.h"

namespace bw {
namespace {

std::optional<uint64_t> unsigned_member(const nlohmann::json& m, const char* key) {
  if (!m.is_object()) return std::nullopt;
  auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return uint64_t(it->get<int64_t>());
  return std::nullopt;
}

void report_failure(const std::string& text) {
  std::fprintf(stderr, "戏票导出失败：%s\n", text.c_str());
}

void set_status(TheaterState& st, ExportStatus::Kind kind, std::string_view text, Instant at) {
  st.export_status = ExportStatus{kind, std::string(text), 0.0, at};
}

void fail_at_start(const TheaterContext& ctx) {
  if (auto& st = ctx.theater.state)
    set_status(*st, ExportStatus::Kind::Failed, THEATER_EXPORT_FAILED, ctx.now);
  push_theater_state(ctx);
}

// The running job when its id is `job_id`; stale messages of an earlier job find nothing.
ExportJob* job_with_id(const TheaterContext& ctx, uint64_t job_id) {
  auto& st = ctx.theater.state;
  if (!st || !st->export_job || st->export_job->job_id != job_id) return nullptr;
  return st->export_job.get();
}

std::string_view export_title(ExportKind kind) {
  switch (kind) {
    case ExportKind::Gif:
      return "Export 3D GIF";
    case ExportKind::Mp4:
      return "Export 3D MP4";
    case ExportKind::Png:
    case ExportKind::Clipboard:
      break;
  }
  return "Export PNG";
}

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

// The clipboard job's PNG, checked against the job, onto the clipboard; the failure's text.
std::optional<std::string> hand_over_clipboard(const TheaterContext& ctx, uint64_t job_id) {
  std::optional<ClipboardTicket> ticket = take_clipboard_ticket();
  if (!ticket || ticket->job_id != job_id) return std::string("未收到编码后的 PNG");
  if (auto wrong = pixel_length_error(ticket->width, ticket->height, ticket->pixels.size())) {
    return wrong;
  }
  const auto& copy = ctx.theater.edges.copy_png;
  if (!copy || !copy(ticket->png)) return std::string("剪贴板没有接受 PNG 图片");
  return std::nullopt;
}

}  // namespace

void start_ticket_export(const TheaterContext& ctx, ExportKind kind) {
  auto& st = ctx.theater.state;
  if (!st || st->export_job) return;
  const ExportKindSpec& spec = export_kind_spec(kind);
  const std::string label = lower_ascii(ticket_serial(theater_summary(ctx)));

  std::optional<std::filesystem::path> path;
  if (kind != ExportKind::Clipboard) {
    SaveDialogRequest request;
    request.title = translate(ctx.settings.language, export_title(kind));
    request.file_type_name = translate(ctx.settings.language, spec.file_type_name);
    request.pattern = "*." + std::string(spec.extension);
    request.file_name = "brindlewick-ticket-" + label + "." + std::string(spec.extension);
    auto chosen =
        ctx.pages.platform().choose_save_path(ctx.pages.find_window(PAGE_THEATER), request);
    // Cancelled: no trace at all.
    if (!chosen || chosen->empty()) return;
    path = std::move(*chosen);
    // The dialog ran the desktop's events; the theater may have gone meanwhile.
    if (!st || st->export_job) return;
  }

  std::optional<SharedBuffer> buffer =
      create_shared_buffer(ctx.pages, size_t{spec.width} * spec.height * 4);
  if (!buffer) {
    fail_at_start(ctx);
    return;
  }
  const uint64_t job_id = st->next_job_id++;
  if (!spec.working_label.empty()) {
    set_status(*st, ExportStatus::Kind::Working, spec.working_label, ctx.now);
  }

  auto [sender, receiver] = make_export_frame_channel();
  TicketEncoderParams params{ctx.events, std::move(receiver), path, job_id,
                             spec.width, spec.height,         kind};
  const auto& start = ctx.theater.edges.start_encoder;
  Result<void> started = start ? start(std::move(params)) : start_ticket_encoder(std::move(params));
  if (!started) {
    report_failure("启动导出线程失败：" + started.error());
    buffer->close();
    fail_at_start(ctx);
    return;
  }

  const nlohmann::json additional = {{"job_id", job_id},
                                     {"kind", spec.name},
                                     {"width", spec.width},
                                     {"height", spec.height},
                                     {"frames", spec.frames}};
  if (!post_shared_buffer(ctx.pages, PAGE_THEATER, *buffer, to_compact_json(additional))) {
    // Dropping the sender below stops the encoder without a report.
    buffer->close();
    fail_at_start(ctx);
    return;
  }
  st->export_job =
      std::make_shared<ExportJob>(ExportJob{std::move(sender), std::nullopt, std::move(*buffer),
                                            job_id, spec.width, spec.height, spec.frames, kind});
  push_theater_state(ctx);
}

void on_export_frame_ready(const TheaterContext& ctx, uint64_t job_id, uint32_t index) {
  ExportJob* job = job_with_id(ctx, job_id);
  if (!job) return;
  const std::span<const uint8_t> bytes = job->buffer.bytes();
  const size_t expected = size_t{job->width} * job->height * 4;
  if (bytes.size() != expected) {
    finish_ticket_export(ctx, job_id, std::string("读取共享帧缓冲失败"));
    return;
  }
  ExportFrame frame{{bytes.begin(), bytes.end()}, index, uint64_t{index} + 1 >= job->frame_count};
  if (!job->frames.send(std::move(frame))) {
    finish_ticket_export(ctx, job_id, std::string("导出线程已退出"));
  }
}

void send_export_progress(const TheaterContext& ctx, uint64_t job_id, uint32_t index) {
  if (ExportJob* job = job_with_id(ctx, job_id)) {
    const double p = (double(index) + 1.0) / double(job->frame_count);
    ExportStatus& status = ctx.theater.state->export_status;
    if (status.kind == ExportStatus::Kind::Working) status.progress = p;
    if (!job->last_progress_at || ctx.now - *job->last_progress_at >= EXPORT_PROGRESS_EVERY) {
      job->last_progress_at = ctx.now;
      nlohmann::json progress = nullptr;
      if (std::isfinite(p)) progress = p;
      ctx.pages.post_json_to_window(
          PAGE_THEATER,
          to_compact_json({{"type", "theater_export_progress"}, {"progress", progress}}));
    }
  }
  // Also for an old job: the page ignores acknowledgements that are not its own.
  ctx.pages.post_json_to_window(PAGE_THEATER, to_compact_json({{"type", "theater_export_frame_ack"},
                                                               {"job_id", job_id},
                                                               {"index", index}}));
}

void finish_ticket_export(const TheaterContext& ctx, uint64_t job_id,
                          const std::optional<std::string>& failure_in) {
  if (!job_with_id(ctx, job_id)) return;
  auto& st = ctx.theater.state;
  std::shared_ptr<ExportJob> job = std::move(st->export_job);
  st->export_job.reset();
  std::optional<std::string> failure = failure_in;
  if (!failure && job->kind == ExportKind::Clipboard) failure = hand_over_clipboard(ctx, job_id);

  const ExportKind kind = job->kind;
  job->buffer.close();
  job.reset();  // closes the frame channel
  ctx.pages.post_json_to_window(
      PAGE_THEATER, to_compact_json({{"type", "theater_export_end"}, {"job_id", job_id}}));
  if (!st) return;
  if (failure) {
    report_failure(*failure);
    set_status(*st, ExportStatus::Kind::Failed, THEATER_EXPORT_FAILED, ctx.now);
  } else {
    set_status(*st, ExportStatus::Kind::Done, export_kind_spec(kind).done_message, ctx.now);
  }
  if (st->phase == TheaterPhase::Parked) {
    close_theater_windows(ctx);
  } else {
    push_theater_state(ctx);
  }
}

bool handle_export_command(const TheaterContext& ctx, const PageMessage& m) {
  const std::string& type = m.type;
  if (m.label.empty()) {
    // The encoder's reports.
    const auto job_id = unsigned_member(m.body, "job_id");
    if (type == "theater_export_enc_ack") {
      const auto index = unsigned_member(m.body, "index");
      if (job_id && index && *index <= UINT32_MAX)
        send_export_progress(ctx, *job_id, uint32_t(*index));
      return true;
    }
    if (type == "theater_export_enc_done") {
      if (!job_id) return true;
      auto ok = m.body.find("ok");
      if (ok != m.body.end() && ok->is_boolean() && ok->get<bool>()) {
        finish_ticket_export(ctx, *job_id, std::nullopt);
      } else {
        finish_ticket_export(ctx, *job_id, string_member(m.body, "error").value_or("导出失败"));
      }
      return true;
    }
    return false;
  }
  if (type == "theater_export") {
    const std::string format = string_member(m.body, "format").value_or("");
    if (format == "png") start_ticket_export(ctx, ExportKind::Png);
    if (format == "gif") start_ticket_export(ctx, ExportKind::Gif);
    if (format == "mp4") start_ticket_export(ctx, ExportKind::Mp4);
  } else if (type == "theater_copy_png") {
    start_ticket_export(ctx, ExportKind::Clipboard);
  } else if (type == "theater_export_frame_ready") {
    const auto job_id = unsigned_member(m.body, "job_id");
    const auto index = unsigned_member(m.body, "index");
    if (job_id && index && *index <= UINT32_MAX)
      on_export_frame_ready(ctx, *job_id, uint32_t(*index));
  } else if (type == "theater_export_abort") {
    const auto job_id = unsigned_member(m.body, "job_id");
    // An abort without a text still ends the job: otherwise every export button stays disabled.
    const std::string message = string_member(m.body, "message").value_or("页面中止了导出");
    if (job_id) finish_ticket_export(ctx, *job_id, message);
  } else {
    return false;
  }
  return true;
}

}  // namespace bw
