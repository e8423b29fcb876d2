#include "base/ui_event.h"

#include <nlohmann/json.hpp>

namespace bw {

void post_ui_event(const UiEventSender& sender, const nlohmann::json& value) {
  if (!sender) return;
  sender->send(UiEvent{"", value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
}

}  // namespace bw
