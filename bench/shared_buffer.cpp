// Prints what a frame costs on its way from a page to the host through a shared buffer, paced the
// way a ticket export paces it: the page writes a frame and sends "frame_ready", the host copies
// the bytes and answers with an acknowledgement, then the page writes the next. Frame sizes of the
// preview stage (600 x 375 with margin 34, three frames) and of the GIF and MP4 exports. Needs an
// X display.
#include "ui/shared_buffer.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "gtk/gtk_main.h"
#include "gtk/webview_host.h"
#include "shell/test_webview.h"
#include "ui/page_window.h"

namespace bw {
namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

constexpr const char* PAGE_LOOP = R"(
  (async () => {
    const bridge = await import('/src/core/bridge.js');
    bridge.onSharedBuffer((e) => {
      const bytes = new Uint8Array(e.getBuffer());
      const frames = e.additionalData.frames;
      let index = 0;
      const frame = () => {
        bytes.fill(index & 255);
        bridge.send('b_frame', { index });
      };
      const stop = bridge.on('b_ack', () => {
        index += 1;
        if (index < frames) return frame();
        stop();
        e.release().then(() => bridge.send('b_done'));
      });
      frame();
    });
    bridge.send('b_listening');
  })();
)";

struct Case {
  const char* name;
  size_t bytes;
  int frames;
};

int run() {
  if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) {
    std::printf("no X display: nothing measured\n");
    return 0;
  }
  auto events = std::make_shared<UiEventChannel>();
  PageHost pages(make_webkit_page_platform());
  pages.set_ui_event_sender(events);
  if (!pages.open_or_show_window("gallery", "", false).ok()) return 1;

  // Waits for the first message of `type` from the page, pumping GTK.
  auto wait_for = [&](const std::string& type, std::chrono::seconds limit) -> std::optional<json> {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      pump_main_context();
      while (auto e = events->try_recv()) {
        json m = json::parse(e->json, nullptr, false);
        if (!m.is_object()) continue;
        if (m.value("type", "") == "ready") {
          pages.platform().run_script(*pages.find_window("gallery"), PAGE_LOOP);
        }
        if (m.value("type", "") == type) return m;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::nullopt;
  };
  if (!wait_for("b_listening", std::chrono::seconds(30))) {
    std::printf("the page never started\n");
    return 1;
  }

  const Case cases[] = {
      {"preview stage 600x375+34 (3 frames)", 2 * 668 * 443 * 4 + 600 * 375 * 4, 1},
      {"gif frame 960x420", 960 * 420 * 4, 36},
      {"mp4 frame 1280x720", 1280 * 720 * 4, 60},
  };
  for (const Case& c : cases) {
    std::optional<SharedBuffer> buffer = create_shared_buffer(pages, c.bytes);
    if (!buffer) return 1;
    const auto start = Clock::now();
    if (!post_shared_buffer(pages, "gallery", *buffer, json({{"frames", c.frames}}).dump())) {
      return 1;
    }
    std::vector<uint8_t> copy(c.bytes);
    for (int i = 0; i < c.frames; ++i) {
      if (!wait_for("b_frame", std::chrono::seconds(30))) {
        std::printf("%s: frame %d never came\n", c.name, i);
        return 1;
      }
      std::copy(buffer->bytes().begin(), buffer->bytes().end(), copy.begin());
      pages.post_json_to_window("gallery", R"({"type":"b_ack"})");
    }
    if (!wait_for("b_done", std::chrono::seconds(30))) return 1;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double mb = static_cast<double>(c.bytes) * c.frames / (1 << 20);
    std::printf("%-38s %8.2f ms a frame  %7.1f MiB/s\n", c.name, 1000 * seconds / c.frames,
                mb / seconds);
  }
  pages.close_all_windows();
  pump_main_context();
  return 0;
}

}  // namespace
}  // namespace bw

int main() { return bw::run(); }
