#pragma once
// What the install and uninstall workers tell the setup window, over an unbounded channel the
// window drains on its timer. A worker never touches the window; a send after the window is gone
// fails, and the worker goes on as if it had succeeded.

#include <cstdint>
#include <memory>
#include <string>

#include "base/channel.h"

namespace bw {

struct WorkerMessage {
  enum class Kind : uint8_t { Progress, Done, Failed, Close };
  Kind kind = Kind::Progress;
  uint8_t percent = 0;  // Progress: 12, 34, 52, 74, 86, 100
  std::string text;     // Done: the installed program's path; Failed: the failure text

  static WorkerMessage progress(uint8_t percent) { return {Kind::Progress, percent, {}}; }
  static WorkerMessage done(std::string program) { return {Kind::Done, 0, std::move(program)}; }
  static WorkerMessage failed(std::string text) { return {Kind::Failed, 0, std::move(text)}; }
  static WorkerMessage close() { return {Kind::Close, 0, {}}; }
};

using WorkerChannel = Channel<WorkerMessage>;

// A worker's sending end: it holds the window's channel weakly, so a send after the window has
// dropped the channel fails.
class WorkerSender {
 public:
  explicit WorkerSender(std::weak_ptr<WorkerChannel> channel) : channel_(std::move(channel)) {}

  bool send(WorkerMessage message) const {
    std::shared_ptr<WorkerChannel> channel = channel_.lock();
    if (!channel) return false;
    channel->send(std::move(message));
    return true;
  }

 private:
  std::weak_ptr<WorkerChannel> channel_;
};

}  // namespace bw
