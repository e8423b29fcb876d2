#pragma once
// An overlay thread that serves its commands the moment it is woken, on the caller's thread, and
// a sound seam and record seam that note what they were asked.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/catalog_lookup.h"
#include "shell/close_handling.h"

namespace bw {

struct FakeOverlay {
  struct Play {
    PlayRequest request;
    bool use_standby = false;
    uint64_t standby_key = 0;
  };
  std::shared_ptr<OverlayCommandQueue> queue = std::make_shared<OverlayCommandQueue>();
  std::vector<Play> plays;
  std::vector<StandbyTarget> prepares;
  int cancels = 0;
  int wakes = 0;
  std::vector<std::string> order;  // "play", "prepare", "cancel" as served
  // What a play replies; by default the effect and style asked for, from the standby surface.
  std::function<Result<PlayReply>(const PlayRequest&)> respond = [](const PlayRequest& r) {
    return Result<PlayReply>(PlayReply{std::string(effect_id(r.effect)),
                                       std::string(find_style(r.effect, r.style).id), 12.34f, 40.0f,
                                       OverlayPath::Standby});
  };

  OverlayLink link() {
    return OverlayLink{queue, [this] {
                         ++wakes;
                         serve();
                       }};
  }

  void serve() {
    while (auto command = queue->try_recv()) {
      if (auto* play = std::get_if<PlayCommand>(&*command)) {
        order.push_back("play");
        plays.push_back(Play{play->request, play->use_standby, play->standby_key});
        play->reply.send(respond(play->request));
      } else if (auto* prepare = std::get_if<PrepareCommand>(&*command)) {
        order.push_back("prepare");
        prepares.push_back(prepare->target);
      } else if (std::holds_alternative<CancelPrepareCommand>(*command)) {
        order.push_back("cancel");
        ++cancels;
      }
    }
  }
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

}  // namespace bw
