#pragma once
// The updater's one state for the whole run: what the pages are told about updates (the status
// with the release on offer or the failure, the download progress, the track, the release notes)
// and the two generation counters that let late worker results be recognised and dropped.
//
// Everything that changes it runs on the main thread. Its mutex is still taken for every read and
// write, and never held while anything else runs (a broadcast reads the state again), so each
// operation decides under the lock, lets go, and only then saves, broadcasts or starts workers.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "settings/enums.h"
#include "updater/changelog.h"
#include "updater/update_release.h"

namespace bw {

// Codes in this order; the JSON form is the name.
enum class UpdateStatusCode : uint8_t {
  Unavailable = 0,   // this copy is not updated here: checks and installs are refused
  StoreManaged = 1,  // passive: another channel updates this copy
  SteamManaged = 2,  // passive: another channel updates this copy
  DevChannel = 3,    // passive: a local development build
  Idle = 4,
  Checking = 5,       // a check the user asked for is running
  UpToDate = 6,       // the user's last check found nothing newer; back to idle 4 s later
  Available = 7,      // holds the newer release on offer
  AheadOfStable = 8,  // holds the stable release, offered as the way back
  Installing = 9,
  Failed = 10,  // holds the failure of the user's last check or install
};

enum class UpdateFailure : uint8_t { Offline = 0, VerificationFailed = 1, Unwritable = 2 };

// A status with what it carries: the release of available and ahead_of_stable, the failure of
// failed. Replacing the status drops what the old one held.
struct UpdateStatus {
  UpdateStatusCode code = UpdateStatusCode::Idle;
  std::optional<UpdateRelease> release;
  UpdateFailure failure = UpdateFailure::Offline;

  static UpdateStatus of(UpdateStatusCode code) { return {code, std::nullopt, {}}; }
  static UpdateStatus offering(UpdateStatusCode code, UpdateRelease release) {
    return {code, std::move(release), {}};
  }
  static UpdateStatus failed(UpdateFailure failure) {
    return {UpdateStatusCode::Failed, std::nullopt, failure};
  }
  // Unavailable, store_managed, steam_managed and dev_channel: no background checks.
  bool passive() const { return code <= UpdateStatusCode::DevChannel; }
  bool operator==(const UpdateStatus&) const = default;
};

// The release notes held for the pages.
struct ChangelogState {
  enum class Kind : uint8_t { NotLoaded, Loading, Loaded, Failed };
  Kind kind = Kind::NotLoaded;
  std::optional<ChangelogFeed> feed;  // only while loaded

  static ChangelogState loaded(ChangelogFeed feed) { return {Kind::Loaded, std::move(feed)}; }
  bool operator==(const ChangelogState&) const = default;
};

// What start_update_install handed its worker: only a ready message naming exactly these is
// acted on, and the file must still have `sha256` when it is started or moved.
struct InstallHandOver {
  bool installer = true;
  std::filesystem::path folder;
  std::filesystem::path file;
  std::string version;
  std::string sha256;
  bool operator==(const InstallHandOver&) const = default;
};

struct UpdaterState {
  mutable std::mutex mutex;

  // Set at start-up when this run is the first of a newer version; shown until dismissed.
  std::optional<std::string> just_updated_version;
  ChangelogState changelog;
  UpdateStatus status;
  // Numbers of the newest check and changelog fetch: a result with another number is stale.
  uint64_t check_generation = 0;
  uint64_t changelog_generation = 0;
  // The download's percentage (0..100), meaningful only while known.
  bool progress_known = false;
  uint8_t progress_percent = 0;
  UpdateTrack track = UpdateTrack::Stable;
  // Network use is allowed in this run (the privacy notice is accepted).
  bool consented = false;
  bool background_checks_started = false;
  // The install in progress, from its start until its worker fails or its hand-over ran.
  std::optional<InstallHandOver> install;
  // The build names a download host and a signing key; without them no update or release note is
  // ever asked for.
  bool offered = true;
};

std::string_view update_status_name(UpdateStatusCode code);
std::string_view update_failure_name(UpdateFailure failure);
nlohmann::json update_failure_to_json(UpdateFailure failure);
// "verification_failed" and "unwritable" exactly; any other text is offline.
UpdateFailure update_failure_from_name(std::string_view name);
std::string_view track_name(UpdateTrack track);

// Replaces the status (dropping a held release) and forgets the progress. Broadcasts nothing.
void set_update_status(UpdaterState& state, UpdateStatus status);
// A full copy of the status, its release included.
UpdateStatus copy_update_status(const UpdaterState& state);

}  // namespace bw
