#include "updater/updater_state.h"

#include <array>

namespace bw {

std::string_view update_status_name(UpdateStatusCode code) {
  // Indexed by the code.
  static constexpr std::array<std::string_view, 11> NAMES = {
      "unavailable", "store_managed", "steam_managed",   "dev_channel", "idle",  "checking",
      "up_to_date",  "available",     "ahead_of_stable", "installing",  "failed"};
  return NAMES[static_cast<size_t>(code)];
}

std::string_view update_failure_name(UpdateFailure failure) {
  switch (failure) {
    case UpdateFailure::VerificationFailed:
      return "verification_failed";
    case UpdateFailure::Unwritable:
      return "unwritable";
    case UpdateFailure::Offline:
      break;
  }
  return "offline";
}

nlohmann::json update_failure_to_json(UpdateFailure failure) {
  return std::string(update_failure_name(failure));
}

UpdateFailure update_failure_from_name(std::string_view name) {
  if (name == "verification_failed") return UpdateFailure::VerificationFailed;
  if (name == "unwritable") return UpdateFailure::Unwritable;
  return UpdateFailure::Offline;
}

std::string_view track_name(UpdateTrack track) {
  return track == UpdateTrack::Fast ? "fast" : "stable";
}

void set_update_status(UpdaterState& state, UpdateStatus status) {
  std::lock_guard lock(state.mutex);
  state.status = std::move(status);
  state.progress_known = false;
}

UpdateStatus copy_update_status(const UpdaterState& state) {
  std::lock_guard lock(state.mutex);
  return state.status;
}

}  // namespace bw
