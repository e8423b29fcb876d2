#pragma once
// One message of a page (or a worker's result, with an empty label) on its way to the main loop.

#include <memory>
#include <string>

#include "base/channel.h"

namespace bw {

struct UiEvent {
  std::string label;
  std::string json;
};

using UiEventChannel = Channel<UiEvent>;
// Senders are clones of one shared channel; the main loop is the only receiver.
using UiEventSender = std::shared_ptr<UiEventChannel>;

}  // namespace bw
