// Prints what a ticket export costs on the encoder's side, per kind: frames of the kind's size
// go to the real encoder thread paced as the host paces them (the next frame only after the
// acknowledgement of the last), until the file is written. The figures: the time from the first
// frame to the encoder's report, per frame, and the bytes the frames moved. How frames reach the
// host from the page is bench_shared_buffer's.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "theater_stats/ticket_encoder.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A frame with a gradient and a moving bar, so the encoders do real work.
std::vector<uint8_t> frame_of(uint32_t w, uint32_t h, uint32_t i, uint32_t n) {
  std::vector<uint8_t> px(size_t{w} * h * 4);
  const uint32_t bar = n > 1 ? w * i / n : w / 2;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t{y} * w + x) * 4];
      const bool lit = x >= bar && x < bar + w / 12;
      p[0] = lit ? 250 : uint8_t(40 + 180 * x / w);
      p[1] = lit ? 240 : uint8_t(30 + 150 * y / h);
      p[2] = lit ? 230 : uint8_t(200 - 120 * (x + y) / (w + h));
      p[3] = 255;
    }
  }
  return px;
}

nlohmann::json wait_report(const UiEventSender& events) {
  for (;;) {
    if (auto e = events->recv_for(std::chrono::seconds(120))) return nlohmann::json::parse(e->json);
    return {{"type", "timeout"}};
  }
}

void run(ExportKind kind, const fs::path& dir) {
  const ExportKindSpec& spec = export_kind_spec(kind);
  auto events = std::make_shared<UiEventChannel>();
  auto [sender, receiver] = make_export_frame_channel();
  std::optional<fs::path> path;
  if (kind != ExportKind::Clipboard) path = dir / ("bench." + std::string(spec.extension));
  std::vector<std::vector<uint8_t>> frames;
  for (uint32_t i = 0; i < spec.frames; ++i) frames.push_back(frame_of(spec.width, spec.height, i, spec.frames));

  const auto start = Clock::now();
  auto started = start_ticket_encoder(
      {events, std::move(receiver), path, 1, spec.width, spec.height, kind});
  if (!started) {
    std::printf("%-9s the encoder did not start: %s\n", std::string(spec.name).c_str(),
                started.error().c_str());
    return;
  }
  size_t bytes = 0;
  nlohmann::json last;
  for (uint32_t i = 0; i < spec.frames; ++i) {
    bytes += frames[i].size();
    sender.send({std::move(frames[i]), i, i + 1 >= spec.frames});
    last = wait_report(events);
    if (last["type"] != "theater_export_enc_ack") break;
  }
  const std::chrono::duration<double, std::milli> spent = Clock::now() - start;
  const uintmax_t out = path && fs::exists(*path) ? fs::file_size(*path) : 0;
  std::printf("%-9s %3u frames of %ux%u  %8.1f ms  %6.2f ms/frame  moved %7.1f MB  file %7.2f MB  %s\n",
              std::string(spec.name).c_str(), spec.frames, spec.width, spec.height, spent.count(),
              spent.count() / spec.frames, double(bytes) / 1e6, double(out) / 1e6,
              last.value("ok", false) ? "ok" : last.dump().c_str());
  (void)take_clipboard_ticket();
}

}  // namespace
}  // namespace bw

int main() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("bw-bench-export-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::printf("ticket export, encoder side (load %s)\n", bw::load_average().c_str());
  for (bw::ExportKind kind : {bw::ExportKind::Png, bw::ExportKind::Clipboard, bw::ExportKind::Gif,
                              bw::ExportKind::Mp4}) {
    bw::run(kind, dir);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
