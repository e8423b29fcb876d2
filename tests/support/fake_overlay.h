#pragma once
// An overlay thread that serves its commands the moment it is woken, on the caller's thread, and
// a sound seam and record seam that note what they were asked.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "overlay/auto_reset_event.h"
#include "overlay/overlay_thread.h"
#include "settings/catalog_lookup.h"
#include "shell/close_handling.h"

namespace bw {

// The overlay thread's side of the link. Commands are served when the wake event was signalled:
// on a thread of its own once `start` ran (a play's requester blocks for its reply), or on the
// caller's thread at `settle`, which makes every signal count as one wake.
struct FakeOverlay {
  struct Play {
    PlayRequest request;
    std::optional<uint64_t> standby_key;
  };
  std::shared_ptr<OverlayCommandQueue> queue = std::make_shared<OverlayCommandQueue>();
  std::shared_ptr<AutoResetEvent> wake = std::make_shared<AutoResetEvent>();
  std::vector<Play> plays;
  std::vector<PrepareTarget> prepares;
  int cancels = 0;
  std::vector<uint64_t> closed_unplayed;  // of the cancels that named a window
  std::vector<uint64_t> pictures_taken_down;  // windows behind the prepared one whose close plays none
  int stand_downs = 0;  // every picture asked to go
  int wakes = 0;
  std::vector<std::string> order;  // "play", "prepare", "cancel" as served
  // What a play replies; by default the effect and style asked for, from the standby surface.
  std::function<PlayResult(const PlayRequest&)> respond = [](const PlayRequest& r) {
    return PlayResult(PlayReply{std::string(effect_id(r.kind)),
                                std::string(find_style(r.kind, r.style_id).id), 12.34f, 40.0f,
                                OverlayPath::Standby});
  };

  FakeOverlay() = default;
  FakeOverlay(const FakeOverlay&) = delete;
  FakeOverlay& operator=(const FakeOverlay&) = delete;
  ~FakeOverlay() {
    stop_ = true;
    if (server_.joinable()) server_.join();
  }

  OverlayLink link() { return OverlayLink{queue, wake, std::make_shared<OverlayShared>(), {}}; }

  void start() {
    server_ = std::thread([this] {
      while (!stop_) {
        wait_readable({wake->fd()}, 5);
        settle();
      }
    });
  }

  // Under the server's lock, for a test that waits on what it served.
  template <typename F>
  auto served(F&& look) {
    std::lock_guard lock(mutex_);
    return look();
  }

  // Serves what a signal asked for, on the calling thread.
  void settle() {
    std::lock_guard lock(mutex_);
    if (!wake->consume()) return;
    ++wakes;
    while (auto command = queue->try_receive()) {
      if (auto* play = std::get_if<overlay_command::Play>(&*command)) {
        order.push_back("play");
        plays.push_back(Play{play->command.request, play->command.standby_key});
        play->command.reply.send(respond(play->command.request));
      } else if (auto* prepare = std::get_if<overlay_command::Prepare>(&*command)) {
        order.push_back("prepare");
        prepares.push_back(prepare->target);
      } else if (auto* cancel = std::get_if<overlay_command::CancelPrepare>(&*command)) {
        order.push_back("cancel");
        ++cancels;
        if (cancel->closed_unplayed != 0) closed_unplayed.push_back(cancel->closed_unplayed);
      } else if (auto* down = std::get_if<overlay_command::TakeDownPicture>(&*command)) {
        order.push_back("take down");
        pictures_taken_down.push_back(down->window);
      } else if (std::holds_alternative<overlay_command::StandDownPictures>(*command)) {
        order.push_back("stand down");
        ++stand_downs;
      }
    }
  }

 private:
  std::mutex mutex_;
  std::atomic<bool> stop_{false};
  std::thread server_;
};

struct FakeSound : CloseSound {
  struct Played {
    std::string id;
    float gain, speed, offset_ms;
  };
  std::vector<Played> played;
  std::vector<std::pair<std::string, float>> prerendered;
  void play(std::string_view id, float gain, float speed, float offset_ms) override {
    played.push_back({std::string(id), gain, speed, offset_ms});
  }
  void prerender(std::string_view id, float speed) override {
    prerendered.emplace_back(std::string(id), speed);
  }
};

struct FakeRecords : CloseRecords {
  struct Appended {
    bool history_enabled;
    CloseEvent close;
    Outcome outcome;
  };
  std::vector<Appended> appended;
  std::vector<std::string> theater;  // effect ids
  std::vector<std::string> usage;    // variant keys
  int broadcasts = 0;
  void append_close_record(bool enabled, const CloseEvent& close, const Outcome& o) override {
    appended.push_back({enabled, close, o});
  }
  void count_theater_play(const std::string& effect, const std::string& date, int hour) override {
    EXPECT_EQ(date.size(), 10u);
    EXPECT_TRUE(hour >= 0 && hour < 24);
    theater.push_back(effect);
  }
  void count_usage(const std::string& key) override { usage.push_back(key); }
  void broadcast_state() override { ++broadcasts; }
};

// Lets the pipeline picture and play closes, with `windows` in the watcher's table (an editor's,
// all at `rect`) and the first of them in front.
inline void watch_windows(ClosePipeline& pipeline, std::initializer_list<WindowHandle> windows,
                          ScreenRect rect = {0, 0, 800, 600}) {
  std::lock_guard<std::mutex> lock(pipeline.watcher->mutex);
  WatcherState& st = pipeline.watcher->state;
  st.capture_enabled = st.watching_enabled = st.notice_accepted = true;
  TrackedWindow tracked;
  tracked.exe = "editor";
  tracked.rect = rect;
  for (const WindowHandle w : windows) st.windows[w] = tracked;
  st.foreground = ForegroundWindow{*windows.begin(), rect};
}

}  // namespace bw
