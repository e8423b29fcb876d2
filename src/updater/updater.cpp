#include "updater/updater.h"

namespace bw {

void start_leftover_cleanup(const std::optional<std::filesystem::path>&) {}

void init_updater_state(UpdaterState&, const AppSettings&) {}

void set_just_updated(UpdaterState& state, const std::string& version) {
  state.just_updated = version;
}

void start_update_checks(UpdaterState& state, const UiEventSender&) {
  state.network_allowed = true;
}

bool handle_updater_command(UpdaterState&, AppSettings&, const PageMessage&, PageReplies&) {
  return false;
}

nlohmann::json update_state_json(const UpdaterState&, std::string_view) {
  return nlohmann::json::object();
}

}  // namespace bw
