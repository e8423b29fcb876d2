#include "overlay/overlay_types.h"

namespace bw {

void PlayReplySlot::put(Result<PlayReply> reply) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || reply_) return;
    reply_ = std::move(reply);
  }
  cv_.notify_all();
}

void PlayReplySlot::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  cv_.notify_all();
}

std::optional<Result<PlayReply>> PlayReplySlot::wait(std::chrono::milliseconds timeout,
                                                     bool* timed_out) {
  std::unique_lock<std::mutex> lock(mutex_);
  const bool done = cv_.wait_for(lock, timeout, [&] { return reply_.has_value() || closed_; });
  if (timed_out) *timed_out = !done;
  if (!reply_) return std::nullopt;
  return std::move(reply_);
}

PlayReplySender& PlayReplySender::operator=(PlayReplySender&& other) {
  if (this != &other) {
    if (slot_) slot_->close();
    slot_ = std::move(other.slot_);
  }
  return *this;
}

PlayReplySender::~PlayReplySender() {
  if (slot_) slot_->close();
}

void PlayReplySender::send(Result<PlayReply> reply) {
  if (!slot_) return;
  slot_->put(std::move(reply));
  slot_->close();
  slot_.reset();
}

bool OverlayCommandQueue::send(OverlayCommand command) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return false;
  items_.push_back(std::move(command));
  return true;
}

std::optional<OverlayCommand> OverlayCommandQueue::try_recv() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (items_.empty()) return std::nullopt;
  OverlayCommand command = std::move(items_.front());
  items_.pop_front();
  return command;
}

void OverlayCommandQueue::close_receiver() {
  std::deque<OverlayCommand> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    dropped.swap(items_);
  }
  // Dropped here, outside the lock: a queued Play closes its reply slot on the way out.
}

bool OverlayCommandQueue::receiver_closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

bool OverlayLink::send(OverlayCommand command) const {
  const bool sent = commands && commands->send(std::move(command));
  if (wake) wake();
  return sent;
}

Result<PlayReply> request_overlay_play(const OverlayLink& link, PlayRequest request,
                                       bool use_standby, uint64_t standby_key,
                                       std::chrono::milliseconds timeout) {
  auto slot = std::make_shared<PlayReplySlot>();
  PlayCommand command{std::move(request), use_standby, standby_key, PlayReplySender(slot)};
  if (!link.send(std::move(command))) return Err(OVERLAY_GONE_TEXT);
  bool timed_out = false;
  auto reply = slot->wait(timeout, &timed_out);
  if (reply) return std::move(*reply);
  if (timed_out) return Err(OVERLAY_STALLED_TEXT);
  return Err(OVERLAY_GONE_TEXT);
}

}  // namespace bw
