// Shared buffers through real page windows: WebKitGTK under the test session's Xvfb, the page's
// bridge writing into the lent buffer and handing the bytes back over the page scheme, and the
// host refusing every upload that does not belong to the buffer.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "gtk/gtk_main.h"
#include "gtk/webview_host.h"
#include "shell/test_webview.h"
#include "support/wait.h"
#include "ui/page_window.h"
#include "ui/shared_buffer.h"

namespace bw {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Loads the page's own bridge module and keeps every lent buffer's event for later steps; the
// page reports with messages whose type starts with "t_".
constexpr const char* PAGE_HELPER = R"(
  (async () => {
    const bridge = await import('/src/core/bridge.js');
    const post = (m) => window.webkit.messageHandlers.bw.postMessage(JSON.stringify(m));
    const events = [];
    bridge.onSharedBuffer((e) => {
      events.push(e);
      post({ type: 't_buffer', additional: e.additionalData, size: e.getBuffer().byteLength });
    });
    const fill = (e, seed) => {
      const b = new Uint8Array(e.getBuffer());
      for (let i = 0; i < b.length; i++) b[i] = (i * 31 + seed) & 255;
    };
    // The bridge's own kind of body (bytes typed as such), or another kind.
    const body = (size, kind) => {
      const bytes = new Uint8Array(size).fill(0xee);
      if (kind === 'form') {
        const form = new FormData();
        form.append('bytes', new Blob([bytes]));
        return form;
      }
      if (kind === 'blob') return new Blob([bytes]);
      if (kind === 'text') return 'x'.repeat(size);
      return bytes;
    };
    const request = (path, method, size, kind) =>
      fetch(path, { method, body: method === 'POST' ? body(size, kind) : undefined,
        headers: kind ? {} : { 'Content-Type': 'application/octet-stream' } })
        .then((r) => r.status, (e) => 'failed: ' + e);
    window.__t = { bridge, post, events, fill, request };
    post({ type: 't_listening' });
  })();
)";

uint8_t pattern(size_t i, int seed) { return static_cast<uint8_t>((i * 31 + seed) & 255); }

bool holds_pattern(std::span<const uint8_t> bytes, int seed) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != pattern(i, seed)) return false;
  }
  return true;
}

bool all_zero(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) {
    if (b != 0) return false;
  }
  return true;
}

class SharedBufferPages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) {
      GTEST_SKIP() << "no X display";
    }
    pages = std::make_unique<PageHost>(make_webkit_page_platform());
    pages->set_ui_event_sender(events);
  }

  void TearDown() override {
    if (!pages) return;
    pages->close_all_windows();
    pump_main_context();
    pages.reset();
  }

  // Pumps GTK and collects the pages' test messages until `done` holds.
  ::testing::AssertionResult run_until(const std::function<bool()>& done) {
    return test::wait_until(done, test::WAIT_LIMIT, {5ms, [&] { pump(); }});
  }

  void pump() {
    pump_main_context();
    while (auto e = events->try_recv()) {
      json m = json::parse(e->json, nullptr, false);
      if (m.is_object() && m.contains("type") && m["type"].is_string()) {
        seen.push_back({e->label, m});
        if (m["type"] == "ready") run(e->label, PAGE_HELPER);
      }
    }
  }

  std::optional<json> take(const std::string& label, const std::string& type) {
    for (auto it = seen.begin(); it != seen.end(); ++it) {
      if (it->first == label && it->second["type"] == type) {
        json m = it->second;
        seen.erase(it);
        return m;
      }
    }
    return std::nullopt;
  }

  json wait_for(const std::string& label, const std::string& type) {
    std::optional<json> m;
    EXPECT_TRUE(run_until([&] { return (m = take(label, type)).has_value(); }))
        << ": no " << type << " from " << label << "; unread: " << unread();
    return m.value_or(json::object());
  }

  std::string unread() const {
    std::string out;
    for (const auto& [label, m] : seen) out += (out.empty() ? "" : ", ") + label + " " + m.dump();
    return out.empty() ? "nothing" : out;
  }

  void run(const std::string& label, const std::string& script) {
    pages->platform().run_script(*pages->find_window(label), script);
  }

  void open_page(const char* label) {
    ASSERT_TRUE(pages->open_or_show_window(label, "", false).ok());
    wait_for(label, "t_listening");
  }

  // Lends a buffer to the page and waits until the page's listener has it.
  SharedBuffer lend(const char* label, size_t size, const std::string& additional = "{}") {
    std::optional<SharedBuffer> buffer = create_shared_buffer(*pages, size);
    EXPECT_TRUE(buffer.has_value());
    EXPECT_TRUE(post_shared_buffer(*pages, label, *buffer, additional));
    wait_for(label, "t_buffer");
    return std::move(*buffer);
  }

  // Requests from page `label`: each entry is (path, method, body size[, body kind]); returns the
  // statuses.
  json requests(const std::string& label, const json& list) {
    run(label, "Promise.all(" + list.dump() +
                   ".map(([p, m, n, k]) => __t.request(p, m, n, k)))"
                   ".then((statuses) => __t.post({ type: 't_statuses', statuses }));");
    return wait_for(label, "t_statuses")["statuses"];
  }

  UiEventSender events = std::make_shared<UiEventChannel>();
  std::unique_ptr<PageHost> pages;
  std::vector<std::pair<std::string, json>> seen;
};

TEST_F(SharedBufferPages, PageWritesAndTheHostReadsBeforeEachMessageAndOnRelease) {
  // No web runtime runs before the first page window.
  EXPECT_FALSE(create_shared_buffer(*pages, 64).has_value());
  open_page("gallery");

  EXPECT_FALSE(create_shared_buffer(*pages, 0).has_value());
  EXPECT_FALSE(create_shared_buffer(*pages, SHARED_BUFFER_MAX_BYTES + 1).has_value());

  // An odd size well above a page of memory, so that lengths and offsets are exact.
  constexpr size_t SIZE = (1 << 20) + 3;
  std::optional<SharedBuffer> made = create_shared_buffer(*pages, SIZE);
  ASSERT_TRUE(made.has_value());
  SharedBuffer buffer = std::move(*made);
  EXPECT_FALSE(post_shared_buffer(*pages, "settings", buffer, "{}")) << "no settings window";
  EXPECT_FALSE(post_shared_buffer(*pages, "gallery", buffer, "{not json"));
  ASSERT_TRUE(post_shared_buffer(*pages, "gallery", buffer,
                                 R"({"type":"stage_render","token":7,"lang":"zh-Hans"})"));
  EXPECT_FALSE(post_shared_buffer(*pages, "gallery", buffer, "{}")) << "posted once";
  const json lent = wait_for("gallery", "t_buffer");
  EXPECT_EQ(lent["size"], SIZE);
  EXPECT_EQ(lent["additional"],
            json::parse(R"({"type":"stage_render","token":7,"lang":"zh-Hans"})"));
  EXPECT_TRUE(all_zero(buffer.bytes()));

  // Each message the page sends while holding the buffer finds the bytes written before it, the
  // way the ticket export hands over one frame after another.
  for (int seed : {1, 2}) {
    run("gallery", "__t.fill(__t.events[0], " + std::to_string(seed) +
                       "); __t.bridge.send('t_written', { seed: " + std::to_string(seed) + " });");
    EXPECT_EQ(wait_for("gallery", "t_written")["seed"], seed);
    ASSERT_EQ(buffer.bytes().size(), SIZE);
    EXPECT_TRUE(holds_pattern(buffer.bytes(), seed)) << "frame " << seed;
    EXPECT_FALSE(buffer.released_by_page());
  }

  // The release hands the last bytes back; a second release sends nothing.
  run("gallery", R"(
    const e = __t.events[0];
    __t.fill(e, 3);
    e.release().then((first) => e.close().then((second) =>
      __t.post({ type: 't_released', first, second, detached: e.getBuffer().byteLength })));
  )");
  const json released = wait_for("gallery", "t_released");
  EXPECT_EQ(released["first"], true);
  EXPECT_EQ(released["second"], false);
  EXPECT_EQ(released["detached"], 0);
  EXPECT_TRUE(buffer.released_by_page());
  EXPECT_TRUE(holds_pattern(buffer.bytes(), 3));

  // After the release the token takes nothing more, even from its own page.
  const std::string path = "/__shared-buffer/" + buffer.token() + "/write";
  EXPECT_EQ(requests("gallery", json::array({json::array({path, "POST", SIZE})})),
            json::array({404}));
  EXPECT_TRUE(holds_pattern(buffer.bytes(), 3));

  buffer.close();
  EXPECT_FALSE(buffer.is_open());
  EXPECT_TRUE(buffer.bytes().empty());
  buffer.close();
}

TEST_F(SharedBufferPages, ForgedUploadsAreRefusedAndStoreNothing) {
  open_page("gallery");
  open_page("settings");
  constexpr size_t SIZE = 4096;
  SharedBuffer buffer = lend("gallery", SIZE);
  const std::string base = "/__shared-buffer/" + buffer.token();
  const std::string other_token(64, 'a');

  const json from_gallery = requests(
      "gallery", json::array({
                     json::array({"/__shared-buffer/" + other_token + "/write", "POST", SIZE}),
                     json::array({base + "/write", "POST", SIZE - 1}),
                     json::array({base + "/write", "POST", SIZE + 1}),
                     json::array({base + "/release", "POST", 0}),
                     json::array({base + "/other", "POST", SIZE}),
                     json::array({base + "/write", "GET", 0}),
                     json::array({"/__shared-buffer/", "GET", 0}),
                     json::array({base, "POST", SIZE}),
                     json::array({base + "/write", "POST", SIZE, "form"}),
                     json::array({base + "/write", "POST", SIZE, "blob"}),
                     json::array({base + "/write", "POST", SIZE, "text"}),
                 }));
  EXPECT_EQ(from_gallery, json::array({404, 400, 400, 400, 404, 405, 405, 404, 415, 415, 415}));
  // Another page that learnt the token still cannot write into this page's buffer.
  EXPECT_EQ(requests("settings", json::array({json::array({base + "/write", "POST", SIZE})})),
            json::array({404}));
  EXPECT_TRUE(all_zero(buffer.bytes()));
  EXPECT_FALSE(buffer.released_by_page());

  // The right upload still works after all of that.
  EXPECT_EQ(requests("gallery", json::array({json::array({base + "/write", "POST", SIZE})})),
            json::array({204}));
  ASSERT_EQ(buffer.bytes().size(), SIZE);
  EXPECT_EQ(buffer.bytes()[0], 0xee);
  EXPECT_EQ(buffer.bytes()[SIZE - 1], 0xee);

  // Once the host closes the buffer, uploads are refused and the page's release sends nothing.
  buffer.close();
  EXPECT_EQ(requests("gallery", json::array({json::array({base + "/write", "POST", SIZE})})),
            json::array({404}));
  run("gallery", R"(
    __t.bridge.send('t_after_close');
    __t.events[0].release().then((ok) => __t.post({ type: 't_released', ok }));
  )");
  EXPECT_EQ(wait_for("gallery", "t_released")["ok"], false);
  wait_for("gallery", "t_after_close");
  EXPECT_TRUE(buffer.bytes().empty());
}

TEST_F(SharedBufferPages, ABufferBelongsToThePageWindowItWasPostedTo) {
  open_page("gallery");
  SharedBuffer buffer = lend("gallery", 256);
  const std::string path = "/__shared-buffer/" + buffer.token() + "/write";
  // The same page label in a new window is another page: it never got the buffer.
  pages->destroy_window("gallery");
  open_page("gallery");
  EXPECT_EQ(requests("gallery", json::array({json::array({path, "POST", 256})})),
            json::array({404}));
  EXPECT_TRUE(all_zero(buffer.bytes()));
}

}  // namespace
}  // namespace bw
