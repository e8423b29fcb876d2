#pragma once
// A page's message as the dispatcher offers it to each subsystem's command handler, and what a
// command asks of the program once it has run. Handlers change their own state and the settings
// in place and say what should follow; the dispatcher carries that out in a fixed order: the
// posts, then the settings commit, then the state broadcast.

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace bw {

struct PageMessage {
  const std::string& label;  // the page's label; empty for a worker thread's result
  const std::string& type;   // the "type" member, empty when there is none
  const nlohmann::json& body;
};

struct PageReplies {
  // A message to one page each, in order.
  std::vector<std::pair<std::string, nlohmann::json>> posts;
  // The settings changed: queue their save, refresh the tray and send the pages the state.
  bool commit = false;
  // The pages' state changed without the settings: send it.
  bool broadcast = false;
};

}  // namespace bw
