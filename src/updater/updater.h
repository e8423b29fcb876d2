#pragma once
// The updater as the rest of the program reaches it: its state, its start-up steps, its page
// commands and its part of the pages' state. Looking for, checking and installing updates are
// not built yet: the steps keep what they are told and start nothing.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/page_message.h"
#include "base/ui_event.h"

namespace bw {

struct AppSettings;

struct UpdaterState {
  // Start-up saw an upgrade to this version; the what's-new notice names it.
  std::optional<std::string> just_updated;
  // The privacy notice is accepted: update checks may use the network.
  bool network_allowed = false;
};

// Deletes what an earlier in-place update left beside the running executable (none: unknown).
void start_leftover_cleanup(const std::optional<std::filesystem::path>& exe);

// The update track from the settings; idle for the installed copy, else unavailable.
void init_updater_state(UpdaterState& state, const AppSettings& settings);

void set_just_updated(UpdaterState& state, const std::string& version);

// Network use is allowed from now on; the checks report through `sender`.
void start_update_checks(UpdaterState& state, const UiEventSender& sender);

// The updater's page commands; true when the message was one of them.
bool handle_updater_command(UpdaterState& state, AppSettings& settings, const PageMessage& message,
                            PageReplies& out);

// The "update" object of the pages' state, its texts in the resolved language.
nlohmann::json update_state_json(const UpdaterState& state, std::string_view language);

}  // namespace bw
