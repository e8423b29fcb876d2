// The "update" object of the pages' state: a read-only view of the updater's state, built from a
// copy taken under the lock.

#include "base/version.h"
#include "updater/changelog_entries.h"
#include "updater/updater.h"

namespace bw {
namespace {

using nlohmann::json;

json date_json(const std::optional<std::string>& timestamp) {
  auto date = timestamp_date(timestamp);
  return date ? json(*date) : json(nullptr);
}

json text_json(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

// "v1.7.1 (110)". Appended piece by piece: GCC 12 at -O3 misreads a chain of + on a
// temporary as an overlapping copy (-Wrestrict).
std::string version_label() {
  std::string label = "v";
  label += APP_VERSION;
  label += " (";
  label += std::to_string(APP_BUILD);
  label += ")";
  return label;
}

json notes_json(const ChangelogMap& changelog, const SummaryMap& summary,
                std::string_view language) {
  auto entries = release_changelog_for_language(changelog, summary, language);
  return entries ? localized_changelog_to_json(*entries) : json(nullptr);
}

json release_json(const UpdateRelease& r, std::string_view language) {
  return {{"version", r.version},
          {"build", r.build},
          {"published_at", date_json(r.published_at)},
          {"promoted_at", date_json(r.promoted_at)},
          {"summary", text_json(summary_for_language(r.summary, language))},
          {"changelog", notes_json(r.changelog, r.summary, language)},
          {"mode", is_installer_update(r) ? "installer" : "in_place"}};
}

json changelog_view(const ChangelogState& changelog, bool offered, UpdateTrack track,
                    std::string_view language) {
  using Kind = ChangelogState::Kind;
  if (changelog.kind == Kind::Loaded && changelog.feed) {
    const ChangelogFeed& feed = *changelog.feed;
    json releases = json::array();
    for (const ChangelogRelease& r : feed.releases) {
      releases.push_back({{"version", r.version},
                          {"build", r.build},
                          {"track", r.track},
                          {"published_at", date_json(r.published_at)},
                          {"promoted_at", date_json(r.promoted_at)},
                          {"content", notes_json(r.changelog, r.summary, language)}});
    }
    return {{"status", "loaded"},
            {"track", feed.track},
            {"updated_at", date_json(feed.updated_at)},
            {"latest_version", text_json(feed.latest_version)},
            {"stable_version", text_json(feed.stable_version)},
            {"releases", std::move(releases)}};
  }
  // A build that offers no updates never asks for notes: the pages say they are not available.
  const char* status = !offered                          ? "unavailable"
                       : changelog.kind == Kind::Loading ? "loading"
                       : changelog.kind == Kind::Failed  ? "failed"
                                                         : "idle";
  return {{"status", status}, {"track", track_name(track)}, {"releases", json::array()}};
}

}  // namespace

json update_state_json(const UpdaterState& state, std::string_view language) {
  UpdateStatus status;
  UpdateTrack track;
  bool consented, progress_known, offered;
  uint8_t progress_percent;
  ChangelogState changelog;
  std::optional<std::string> just_updated;
  {
    std::lock_guard lock(state.mutex);
    status = state.status;
    track = state.track;
    consented = state.consented;
    progress_known = state.progress_known;
    progress_percent = state.progress_percent;
    changelog = state.changelog;
    just_updated = state.just_updated_version;
    offered = state.offered;
  }
  const bool offering =
      status.code == UpdateStatusCode::Available || status.code == UpdateStatusCode::AheadOfStable;
  return {
      {"status", update_status_name(status.code)},
      {"failure", status.code == UpdateStatusCode::Failed ? update_failure_to_json(status.failure)
                                                          : json(nullptr)},
      {"progress", progress_known ? json(progress_percent) : json(nullptr)},
      {"track", track_name(track)},
      {"current", {{"version", APP_VERSION}, {"build", APP_BUILD}, {"label", version_label()}}},
      {"release",
       offering && status.release ? release_json(*status.release, language) : json(nullptr)},
      {"consented", consented},
      {"just_updated_version", text_json(just_updated)},
      {"changelog", changelog_view(changelog, offered, track, language)},
  };
}

}  // namespace bw
