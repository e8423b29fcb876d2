#pragma once
// One message of a page (or a worker's result, with an empty label) on its way to the main loop.

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>

#include "base/channel.h"
#include "base/main_wake.h"

namespace bw {

struct UiEvent {
  std::string label;
  std::string json;
};

// Workers send from their own threads: each send wakes the main loop's wait.
class UiEventChannel : public Channel<UiEvent> {
 public:
  void send(UiEvent event) {
    Channel<UiEvent>::send(std::move(event));
    wake_main_loop();
  }
};
// Senders are clones of one shared channel; the main loop is the only receiver.
using UiEventSender = std::shared_ptr<UiEventChannel>;

// A worker's report: the value as compact JSON text with the empty label that marks a message as
// coming from the host side. Safe from any thread; nothing happens without a sender.
void post_ui_event(const UiEventSender& sender, const nlohmann::json& value);

}  // namespace bw
