#pragma once
// The updater as the rest of the program reaches it: its start-up steps, the one entry of every
// updater message (the pages' commands and the workers' results), the user's check-or-install,
// the track switch, the update checks with their results, the release notes, and its part of the
// pages' state.
//
// Everything here runs on the main thread, with the updater's state, the live settings, its
// edges and the UI event channel in an UpdaterContext. The operations decide under the state's
// lock and start their workers after letting go; what else follows (saving the settings, the
// commit, the broadcast, the privacy page) they leave in UpdaterReplies for the program to carry
// out afterwards, in that order.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/page_message.h"
#include "base/ui_event.h"
#include "updater/update_release.h"
#include "updater/update_workers.h"
#include "updater/updater_state.h"

namespace bw {

struct AppSettings;

struct UpdaterReplies : PageReplies {
  // Write settings.json at once; a failed write is ignored (the next save writes it).
  bool save_settings_now = false;
  // Open the privacy page and keep it on top: network use waits for its consent.
  bool open_privacy = false;
  // A verified file is staged: start the installer or swap the program (the program's part,
  // since it needs the history, the windows and the tray).
  std::optional<InstallHandOver> hand_over;
};

struct UpdaterContext {
  UpdaterState& state;
  AppSettings& settings;
  const UpdaterEdges& edges;
  // The loop's channel; every worker posts on its own clone.
  const UiEventSender& events;
  UpdaterReplies& out;
};

// The updater's message types: six page commands ("check_update", "update_check_or_install",
// "changelog_load", "update_set_track", "update_switch_to_stable", "dismiss_just_updated") and
// eight worker results ("update_background_check", "update_result", "update_reset_up_to_date",
// "changelog_result", "update_progress", "update_install_ready", "update_in_place_ready",
// "update_install_failed").
bool is_update_message(std::string_view type);

// Deletes what an earlier in-place update left beside the running executable (none: unknown).
void start_leftover_cleanup(const std::optional<std::filesystem::path>& exe);

// Start-up: the track from the settings; the status idle for the installed copy of a build that
// offers updates, else unavailable; no progress.
void init_updater_state(UpdaterState& state, const AppSettings& settings,
                        const UpdaterEdges& edges);

// Start-up found this run to be the first of a newer version.
void set_just_updated(UpdaterState& state, const std::string& version);

// Network use is allowed from now on. The first call of the run starts the background checks,
// unless the status is a passive one; later calls start nothing.
void start_update_checks(UpdaterState& state, const UpdaterEdges& edges,
                         const UiEventSender& events);

// Hands one updater message to the operation that owns it; false for any other type. Worker
// results reach here only with an empty page label (the dispatcher drops them from pages).
bool handle_update_message(UpdaterContext& ctx, std::string_view type, const nlohmann::json& body);

// The user's one button: before consent the privacy page; with a release available its install;
// otherwise a check.
void check_or_install_update(UpdaterContext& ctx);

// Switches the track (saved at once): pending results become stale, the notes are dropped (and
// fetched again when they had been asked for), and an offer or failure gives way to idle and a
// fresh check. Nothing happens on the track in force or while installing.
void set_update_track(UpdaterContext& ctx, bool fast);

// Starts one check, numbered with a new check generation, unless the status is unavailable,
// dev_channel or installing or network use is not allowed. A user check shows checking; a
// background check changes no status and is skipped while a user check runs.
void request_update_check(UpdaterContext& ctx, bool user);

// An "update_result": applied only when its generation is the newest. A verified release becomes
// available or ahead_of_stable by decide_update; nothing newer makes a user check up_to_date
// (idle again UP_TO_DATE_RESET_DELAY later) and withdraws an offer on a background check; no
// release fails a user check as offline and leaves a background check's status alone.
void handle_update_result(UpdaterContext& ctx, const nlohmann::json& message);

// The pages asked for release notes: fetched when none of the current track is held or loading,
// or always with `force`. Never before consent, never in a build that offers no updates.
void request_changelog(UpdaterContext& ctx, bool force);

// Installs a release (a copy of the one on offer), unless the status is unavailable, dev_channel
// or installing: checks the signature again, that the download comes from the download host,
// that this is the installed copy and that its folder is writable, makes the staging folder,
// sets installing (pending check results become stale) and starts the install worker. A failed
// check sets failed (verification_failed or unwritable).
void start_update_install(UpdaterContext& ctx, UpdateRelease release);

// A hand-over that could not be carried out: the status becomes failed with unwritable.
void fail_hand_over(UpdaterState& state);

// The "update" object of the pages' state, its notes in the interface language (the resolved
// code, "zh-Hans" and the like).
nlohmann::json update_state_json(const UpdaterState& state, std::string_view language);

}  // namespace bw
