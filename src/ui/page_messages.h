#pragma once
// Worker threads report to the main loop on the UI event channel, with the empty page label that
// marks a message as coming from the host side.

#include <nlohmann/json_fwd.hpp>

#include "base/ui_event.h"

namespace bw {

// Sends the value as compact JSON text with an empty label; safe from any thread. Nothing
// happens without a sender.
void post_ui_event(const UiEventSender& sender, const nlohmann::json& value);

}  // namespace bw
