#pragma once
// The updater's worker threads and what they reach: the update check (one manifest fetch, read
// and signature check), the changelog fetch (the cached feed, then the fresh one), the background
// schedule and the return from "up to date" to idle. Each worker owns copies of its inputs and
// reports only by posting a message with an empty page label on the UI event channel; none
// touches the updater's state. The messages' effects are in updater.h.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/http_client.h"
#include "base/result.h"
#include "base/ui_event.h"
#include "updater/update_release.h"

namespace bw {

inline constexpr std::chrono::seconds FIRST_BACKGROUND_CHECK_DELAY{8};
inline constexpr std::chrono::seconds BACKGROUND_CHECK_INTERVAL{86400};
inline constexpr std::chrono::seconds UP_TO_DATE_RESET_DELAY{4};

// What the updater reaches outside itself. The program's are the defaults; tests replace each,
// so nothing in them waits or goes to the network.
struct UpdaterEdges {
  // "https://" and the download host, no trailing "/"; the manifests and feeds lie below it.
  std::string download_url;
  // The build names a download host and a signing key; without them nothing is ever fetched.
  bool offered = false;
  // The signature check of a fetched manifest.
  std::function<bool(const UpdateRelease&)> verify;
  // One GET with the shell's HTTP client: any status is a response, an error is a text.
  std::function<Result<HttpResponse>(const std::string& url)> get;
  // Starts a worker on a detached thread; false when it could not be started.
  std::function<bool(std::function<void()> body)> start_worker;
  // The clock the workers' sleeps are measured on (the program's one clock), and the sleep
  // itself: blocks the calling worker until that clock reaches the instant. The program's never
  // returns false; a test's returns false to end a worker that would otherwise run for ever.
  const Clock* clock = nullptr;
  std::function<bool(const Clock& clock, Instant until)> sleep_until;
  // The running system's version as manifests state their minimum (the kernel's digits).
  std::function<std::string()> system_version;
  // A line of the developer log.
  std::function<void(std::string_view line)> log;
  // Where changelog-cache.json lies.
  std::function<std::filesystem::path()> cache_folder;
  // Whether the running program is the installed copy (only that copy is updated).
  std::function<bool()> installed_copy;
  // The running program's path as it was at start (a swap renames the file under it); none when
  // it could not be read.
  std::function<std::optional<std::filesystem::path>()> executable;
  // The private folder installers are staged in (see private_base.h).
  std::function<std::filesystem::path()> private_base;
  // The install record, which learns a staged program's digest before the program is named;
  // none: nothing is recorded.
  std::function<std::filesystem::path()> install_record;
};

// The program's edges: its download host and key, the HTTP client, detached threads, the system
// clock, uname, the developer log, the cache folder and the install record.
UpdaterEdges program_updater_edges();

// The manifests tried, in order: the stable track's "win-latest.json"; on the fast track
// "win-fast.json" first.
std::vector<std::string> manifest_urls(std::string_view download_url, bool fast);
// The feeds tried, in order: "win-changelog.json"; on the fast track "win-fast-changelog.json"
// first.
std::vector<std::string> changelog_urls(std::string_view download_url, bool fast);

// One check: the track's manifest (the fast one falling back to the stable one only on 404),
// read as a release and verified. Posts exactly one {"type":"update_result","generation",
// "user","release"} (the release in full, or null without a verified one) and logs at most one
// line on the way.
void update_check_thread(const UpdaterEdges& edges, const UiEventSender& sender,
                         uint64_t generation, bool fast, bool user);

// One changelog fetch: posts the cached feed of the track when changelog-cache.json holds one
// ({"type":"changelog_result","generation","from_cache":true,"feed"}), then fetches the track's
// feed (the fast one falling back to the stable one only on 404), stores a good one in the cache
// under the track's name, and posts it, or null after logging why there is none.
void changelog_fetch_thread(const UpdaterEdges& edges, const UiEventSender& sender,
                            uint64_t generation, bool fast);

// Posts {"type":"update_background_check"} FIRST_BACKGROUND_CHECK_DELAY after it starts, then
// every BACKGROUND_CHECK_INTERVAL, for as long as the program runs.
void update_background_check_thread(const UpdaterEdges& edges, const UiEventSender& sender);

// Posts {"type":"update_reset_up_to_date","generation"} UP_TO_DATE_RESET_DELAY after it starts.
void update_reset_thread(const UpdaterEdges& edges, const UiEventSender& sender,
                         uint64_t generation);

}  // namespace bw
