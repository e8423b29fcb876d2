#pragma once
// The message dispatcher: every message the main loop takes off the UI event channel is offered
// to the command handlers in the fixed order of the table (panel, random window, the bridge's own
// commands, preview stage, privacy, feedback, updater, sync, theater, first-run guide, then the
// window-level commands). The first handler that takes a message ends the dispatch.

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "base/page_message.h"

namespace bw {

struct App;

// (app, message) -> taken.
using PageHandler = bool (*)(App& app, const PageMessage& message);

struct PageHandlerRow {
  std::string_view name;
  // The types the row is offered; empty: every type.
  std::span<const std::string_view> types;
  PageHandler handle;
};

// The program's table, in dispatch order.
std::span<const PageHandlerRow> page_handlers();

// Offers the message to the table's rows in order. Worker results that arrive with a page label
// were forged by a page and go nowhere; nothing happens before the settings are loaded.
void dispatch_page_message(App& app, const std::string& label, const nlohmann::json& message);
void dispatch_page_message(App& app, std::span<const PageHandlerRow> table,
                           const std::string& label, const nlohmann::json& message);

}  // namespace bw
