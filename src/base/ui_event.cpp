#include "base/ui_event.h"

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace bw {

void post_ui_event(const UiEventSender& sender, const nlohmann::json& value) {
  if (!sender) return;
  sender->send(UiEvent{"", to_compact_json(value)});
}

}  // namespace bw
