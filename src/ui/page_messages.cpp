// Page messaging: the main thread's sender slot, window events for the dispatcher, and posts to
// one page or to every visible page.
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "ui/page_window.h"

namespace bw {

namespace {

// The text becomes part of a script in the page: only a JSON object may go there.
bool is_object_text(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string::npos && text[first] == '{' && nlohmann::json::accept(text);
}

}  // namespace

UiEventSender PageHost::set_ui_event_sender(UiEventSender sender) {
  return std::exchange(sender_, std::move(sender));
}

void PageHost::emit_window_event(std::string_view label, std::string_view event) {
  if (!sender_) return;
  std::string json = R"({"type":")";
  json.append(event).append("\"}");
  sender_->send(UiEvent{std::string(label), std::move(json)});
}

void PageHost::post_json_to_window(std::string_view label, const std::string& json) {
  UiWindow* w = find(label);
  if (!w) return;
  if (!is_object_text(json)) return;
  platform_->post_json(w->hwnd, json);
}

void PageHost::broadcast_to_windows(const std::string& json) {
  // The set of pages is fixed before the first post.
  std::vector<PageWindowId> targets;
  for (auto& w : windows_) {
    if (w->label != PAGE_PREVIEW_STAGE && platform_->is_visible(w->hwnd))
      targets.push_back(w->hwnd);
  }
  if (targets.empty() || !is_object_text(json)) return;
  for (PageWindowId id : targets) {
    if (find_by_id(id)) platform_->post_json(id, json);
  }
}

bool PageHost::any_broadcast_reader() {
  for (auto& w : windows_) {
    if (w->label != PAGE_PREVIEW_STAGE && platform_->is_visible(w->hwnd)) return true;
  }
  return false;
}

void PageHost::post_window_params(std::string_view label, std::string_view query) {
  if (query.empty()) return;
  nlohmann::json message;
  message["type"] = "window_params";
  message["query"] = std::string(query);
  post_json_to_window(label, to_compact_json(message));
}

}  // namespace bw
