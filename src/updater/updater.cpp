#include "updater/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/file_change.h"
#include "base/thread.h"
#include "base/version.h"
#include "settings/app_settings.h"
#include "settings/install_record.h"
#include "updater/private_base.h"
#include "updater/update_decision.h"
#include "updater/update_download.h"
#include "updater/update_install.h"

namespace bw {
namespace {

using nlohmann::json;
using Lock = std::lock_guard<std::mutex>;

constexpr std::array<std::string_view, 14> UPDATE_MESSAGE_TYPES = {
    "check_update",
    "update_check_or_install",
    "changelog_load",
    "update_set_track",
    "update_switch_to_stable",
    "dismiss_just_updated",
    "update_background_check",
    "update_result",
    "update_reset_up_to_date",
    "changelog_result",
    "update_progress",
    "update_install_ready",
    "update_in_place_ready",
    "update_install_failed",
};

// Message fields, looked up by exact key; a message that is not an object has none.
const json* field(const json& body, const char* key) {
  if (!body.is_object()) return nullptr;
  auto it = body.find(key);
  return it == body.end() ? nullptr : &*it;
}

// A JSON integer of zero or more that fits 64 bits; none for anything else (12.5 included).
std::optional<uint64_t> count_field(const json& body, const char* key) {
  const json* v = field(body, key);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer() && v->get<int64_t>() >= 0) return uint64_t(v->get<int64_t>());
  return std::nullopt;
}

bool flag_field(const json& body, const char* key) {
  const json* v = field(body, key);
  return v && v->is_boolean() && v->get<bool>();
}

std::string text_field(const json& body, const char* key) {
  const json* v = field(body, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// A record member counts when it is an object or an array that reads as the record.
template <class T, class Read>
std::optional<T> record_field(const json& body, const char* key, Read read) {
  const json* v = field(body, key);
  if (!v || !(v->is_object() || v->is_array())) return std::nullopt;
  auto parsed = read(*v);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

// Every started check ends in one "update_result": when no worker could start, the check ends
// here without a release.
void start_check(const UpdaterEdges& edges, const UiEventSender& events, uint64_t generation,
                 bool fast, bool user) {
  UiEventSender sender = events;
  const bool started = edges.start_worker([edges, sender, generation, fast, user] {
    update_check_thread(edges, sender, generation, fast, user);
  });
  if (!started) {
    post_ui_event(events, {{"type", "update_result"},
                           {"generation", generation},
                           {"user", user},
                           {"release", nullptr}});
  }
}

void start_changelog_fetch(const UpdaterEdges& edges, const UiEventSender& events,
                           uint64_t generation, bool fast) {
  UiEventSender sender = events;
  const bool started = edges.start_worker([edges, sender, generation, fast] {
    changelog_fetch_thread(edges, sender, generation, fast);
  });
  if (!started) {
    post_ui_event(events, {{"type", "changelog_result"},
                           {"generation", generation},
                           {"from_cache", false},
                           {"feed", nullptr}});
  }
}

bool holds_offer(UpdateStatusCode code) {
  return code == UpdateStatusCode::Available || code == UpdateStatusCode::AheadOfStable;
}

void replace_status(UpdaterState& state, UpdateStatus status) {
  state.status = std::move(status);
  state.progress_known = false;
}

void store_changelog_result(UpdaterContext& ctx, const json& body) {
  const uint64_t generation = count_field(body, "generation").value_or(0);
  const bool from_cache = flag_field(body, "from_cache");
  auto feed = record_field<ChangelogFeed>(
      body, "feed", [](const json& v) { return changelog_feed_from_json(v); });
  UpdaterState& s = ctx.state;
  Lock lock(s.mutex);
  if (generation != s.changelog_generation) return;
  if (feed) {
    s.changelog = ChangelogState::loaded(std::move(*feed));
    ctx.out.broadcast = true;
  } else if (!from_cache && s.changelog.kind != ChangelogState::Kind::Loaded) {
    // A failed fetch keeps a feed the same fetch took from the cache.
    s.changelog = {ChangelogState::Kind::Failed, std::nullopt};
    ctx.out.broadcast = true;
  }
}

void reset_up_to_date(UpdaterContext& ctx, const json& body) {
  const uint64_t generation = count_field(body, "generation").value_or(0);
  {
    UpdaterState& s = ctx.state;
    Lock lock(s.mutex);
    if (generation == s.check_generation && s.status.code == UpdateStatusCode::UpToDate) {
      replace_status(s, UpdateStatus::of(UpdateStatusCode::Idle));
    }
  }
  ctx.out.broadcast = true;
}

void note_progress(UpdaterContext& ctx, const json& body) {
  const std::optional<uint64_t> percent = count_field(body, "percent");
  {
    UpdaterState& s = ctx.state;
    Lock lock(s.mutex);
    if (s.status.code == UpdateStatusCode::Installing) {
      s.progress_known = percent.has_value();
      s.progress_percent = uint8_t(std::min<uint64_t>(percent.value_or(0), 100));
    }
  }
  ctx.out.broadcast = true;
}

// Installs and checks wait for the privacy notice: before it is accepted the privacy page comes
// up on top instead.
bool waits_for_consent(UpdaterContext& ctx) {
  if (privacy_notice_accepted(ctx.settings)) return false;
  ctx.out.open_privacy = true;
  return true;
}

// The release the status in force holds when it is `code`.
std::optional<UpdateRelease> offer_of(const UpdaterState& state, UpdateStatusCode code) {
  UpdateStatus status = copy_update_status(state);
  if (status.code != code) return std::nullopt;
  return std::move(status.release);
}

void switch_to_stable(UpdaterContext& ctx) {
  if (waits_for_consent(ctx)) return;
  if (auto release = offer_of(ctx.state, UpdateStatusCode::AheadOfStable)) {
    start_update_install(ctx, std::move(*release));
  }
}

void dismiss_just_updated(UpdaterContext& ctx) {
  {
    Lock lock(ctx.state.mutex);
    ctx.state.just_updated_version.reset();
  }
  if (ctx.settings.last_seen_app_version == APP_VERSION) {
    ctx.out.broadcast = true;
  } else {
    ctx.settings.last_seen_app_version = APP_VERSION;
    ctx.out.commit = true;
  }
}

void fail_install(UpdaterContext& ctx, UpdateFailure failure) {
  set_update_status(ctx.state, UpdateStatus::failed(failure));
  ctx.out.broadcast = true;
}

// The running program's folder takes a file: a probe is created and removed again.
bool folder_writable(const std::filesystem::path& folder) {
  const InFolder probe{folder, staging_name(WRITE_PROBE_PREFIX, staging_number())};
  auto made = create_new_file(probe, 0600);
  if (!made) return false;
  // Only the very file just made goes again.
  struct stat st {};
  if (::fstat(made->fd(), &st) == 0) (void)remove_own_file(probe, OwnProof::by_identity(st));
  return true;
}

// A ready message is the worker's only when the install runs and it names exactly what was
// handed to the worker; anything else (a late, repeated or forged message) is dropped.
void take_ready(UpdaterContext& ctx, const json& body, bool installer) {
  UpdaterState& s = ctx.state;
  Lock lock(s.mutex);
  if (s.status.code != UpdateStatusCode::Installing || !s.install ||
      s.install->installer != installer) {
    return;
  }
  const InstallHandOver& want = *s.install;
  const bool same = text_field(body, "path") == want.file.string() &&
                    (installer || (text_field(body, "dir") == want.folder.string() &&
                                   text_field(body, "version") == want.version));
  if (!same) return;
  ctx.out.hand_over = want;
  s.install.reset();
}

}  // namespace

void fail_hand_over(UpdaterState& state) {
  set_update_status(state, UpdateStatus::failed(UpdateFailure::Unwritable));
  std::lock_guard<std::mutex> lock(state.mutex);
  state.install.reset();
}

bool is_update_message(std::string_view type) {
  return std::find(UPDATE_MESSAGE_TYPES.begin(), UPDATE_MESSAGE_TYPES.end(), type) !=
         UPDATE_MESSAGE_TYPES.end();
}

void start_leftover_cleanup(const std::optional<std::filesystem::path>& exe) {
  (void)start_detached_thread("bw-update-clean", [exe, base = private_base_path()] {
    cleanup_update_leftovers(exe, read_install_record_values(install_record_path()), base);
  });
}

void init_updater_state(UpdaterState& state, const AppSettings& settings,
                        const UpdaterEdges& edges) {
  const bool updatable = edges.offered && edges.installed_copy && edges.installed_copy();
  Lock lock(state.mutex);
  state.track = settings.update_track;
  state.offered = edges.offered;
  state.status =
      UpdateStatus::of(updatable ? UpdateStatusCode::Idle : UpdateStatusCode::Unavailable);
  state.progress_known = false;
}

void set_just_updated(UpdaterState& state, const std::string& version) {
  Lock lock(state.mutex);
  state.just_updated_version = version;
}

void start_update_checks(UpdaterState& state, const UpdaterEdges& edges,
                         const UiEventSender& events) {
  {
    Lock lock(state.mutex);
    state.consented = true;
    if (state.status.passive() || state.background_checks_started) return;
    state.background_checks_started = true;
  }
  UiEventSender sender = events;
  (void)edges.start_worker([edges, sender] { update_background_check_thread(edges, sender); });
}

bool handle_update_message(UpdaterContext& ctx, std::string_view type, const json& body) {
  if (type == "check_update" || type == "update_check_or_install") {
    check_or_install_update(ctx);
  } else if (type == "changelog_load") {
    request_changelog(ctx, flag_field(body, "force"));
  } else if (type == "update_set_track") {
    set_update_track(ctx, text_field(body, "track") == "fast");
  } else if (type == "update_switch_to_stable") {
    switch_to_stable(ctx);
  } else if (type == "dismiss_just_updated") {
    dismiss_just_updated(ctx);
  } else if (type == "update_background_check") {
    request_update_check(ctx, false);
  } else if (type == "update_result") {
    handle_update_result(ctx, body);
  } else if (type == "update_reset_up_to_date") {
    reset_up_to_date(ctx, body);
  } else if (type == "changelog_result") {
    store_changelog_result(ctx, body);
  } else if (type == "update_progress") {
    note_progress(ctx, body);
  } else if (type == "update_install_failed") {
    {
      Lock lock(ctx.state.mutex);
      if (ctx.state.status.code != UpdateStatusCode::Installing) return true;
      ctx.state.install.reset();
    }
    fail_install(ctx, update_failure_from_name(text_field(body, "failure")));
  } else if (type == "update_install_ready") {
    take_ready(ctx, body, true);
  } else if (type == "update_in_place_ready") {
    take_ready(ctx, body, false);
  } else {
    return false;
  }
  return true;
}

void check_or_install_update(UpdaterContext& ctx) {
  if (waits_for_consent(ctx)) return;
  if (auto release = offer_of(ctx.state, UpdateStatusCode::Available)) {
    start_update_install(ctx, std::move(*release));
  } else {
    request_update_check(ctx, true);
  }
}

void set_update_track(UpdaterContext& ctx, bool fast) {
  const UpdateTrack wanted = fast ? UpdateTrack::Fast : UpdateTrack::Stable;
  bool refetch_notes = false;
  bool recheck = false;
  {
    UpdaterState& s = ctx.state;
    Lock lock(s.mutex);
    if (s.track == wanted || s.status.code == UpdateStatusCode::Installing) return;
    s.track = wanted;
    ++s.check_generation;
    ++s.changelog_generation;
    refetch_notes = s.changelog.kind != ChangelogState::Kind::NotLoaded && s.consented;
    s.changelog = {};
    if (s.status.code != UpdateStatusCode::Unavailable &&
        s.status.code != UpdateStatusCode::DevChannel) {
      replace_status(s, UpdateStatus::of(UpdateStatusCode::Idle));
      recheck = s.consented;
    }
  }
  ctx.settings.update_track = wanted;
  ctx.out.save_settings_now = true;
  ctx.out.broadcast = true;
  if (refetch_notes) request_changelog(ctx, true);
  if (recheck) request_update_check(ctx, true);
}

void request_update_check(UpdaterContext& ctx, bool user) {
  uint64_t generation = 0;
  bool fast = false;
  {
    UpdaterState& s = ctx.state;
    Lock lock(s.mutex);
    const UpdateStatusCode code = s.status.code;
    if (code == UpdateStatusCode::Unavailable || code == UpdateStatusCode::DevChannel ||
        code == UpdateStatusCode::Installing || !s.consented) {
      return;
    }
    if (user) {
      replace_status(s, UpdateStatus::of(UpdateStatusCode::Checking));
    } else if (code == UpdateStatusCode::Checking) {
      return;  // the user's check already answers
    }
    generation = ++s.check_generation;
    fast = s.track == UpdateTrack::Fast;
  }
  ctx.out.broadcast = true;
  start_check(ctx.edges, ctx.events, generation, fast, user);
}

void handle_update_result(UpdaterContext& ctx, const json& message) {
  const uint64_t generation = count_field(message, "generation").value_or(0);
  const bool user = flag_field(message, "user");
  auto release = record_field<UpdateRelease>(
      message, "release", [](const json& v) { return update_release_from_json(v); });
  const std::string system = ctx.edges.system_version ? ctx.edges.system_version() : "";
  std::optional<uint64_t> reset_generation;
  {
    UpdaterState& s = ctx.state;
    Lock lock(s.mutex);
    if (generation != s.check_generation) return;
    if (!release) {
      if (user) replace_status(s, UpdateStatus::failed(UpdateFailure::Offline));
    } else {
      switch (decide_update(*release, system, s.track)) {
        case UpdateOffer::Available:
          replace_status(s,
                         UpdateStatus::offering(UpdateStatusCode::Available, std::move(*release)));
          break;
        case UpdateOffer::AheadOfStable:
          replace_status(
              s, UpdateStatus::offering(UpdateStatusCode::AheadOfStable, std::move(*release)));
          break;
        case UpdateOffer::NothingNewer:
          if (user) {
            replace_status(s, UpdateStatus::of(UpdateStatusCode::UpToDate));
          } else if (holds_offer(s.status.code)) {
            replace_status(s, UpdateStatus::of(UpdateStatusCode::Idle));
          }
          break;
      }
    }
    if (s.status.code == UpdateStatusCode::UpToDate) reset_generation = s.check_generation;
  }
  if (reset_generation) {
    UiEventSender sender = ctx.events;
    (void)ctx.edges.start_worker([edges = ctx.edges, sender, generation = *reset_generation] {
      update_reset_thread(edges, sender, generation);
    });
  }
  ctx.out.broadcast = true;
}

void request_changelog(UpdaterContext& ctx, bool force) {
  if (!privacy_notice_accepted(ctx.settings) || !ctx.edges.offered) return;
  uint64_t generation = 0;
  bool fast = false;
  {
    UpdaterState& s = ctx.state;
    Lock lock(s.mutex);
    using Kind = ChangelogState::Kind;
    if (!force) {
      if (s.changelog.kind == Kind::Loading) return;
      // A held feed of the track in force serves; one of the other track stays on show while
      // the current one loads.
      if (s.changelog.kind == Kind::Loaded && s.changelog.feed &&
          s.changelog.feed->track == track_name(s.track)) {
        return;
      }
    }
    ++s.changelog_generation;
    if (s.changelog.kind != Kind::Loaded) s.changelog = {Kind::Loading, std::nullopt};
    generation = s.changelog_generation;
    fast = s.track == UpdateTrack::Fast;
  }
  ctx.out.broadcast = true;
  start_changelog_fetch(ctx.edges, ctx.events, generation, fast);
}

void start_update_install(UpdaterContext& ctx, UpdateRelease release) {
  {
    Lock lock(ctx.state.mutex);
    const UpdateStatusCode code = ctx.state.status.code;
    if (code == UpdateStatusCode::Unavailable || code == UpdateStatusCode::DevChannel ||
        code == UpdateStatusCode::Installing) {
      return;
    }
  }
  const UpdaterEdges& edges = ctx.edges;
  if (!edges.verify(release)) {
    edges.log("更新安装中止：清单 Ed25519 验签失败");
    return fail_install(ctx, UpdateFailure::VerificationFailed);
  }
  const bool installer = is_installer_update(release);
  const std::string& address = installer ? release.url : release.payload->url;
  if (!is_download_host_url(address, edges.download_url)) {
    edges.log("更新安装中止：下载地址不在允许白名单内：" + address);
    return fail_install(ctx, UpdateFailure::VerificationFailed);
  }
  if (!edges.installed_copy || !edges.installed_copy()) {
    return fail_install(ctx, UpdateFailure::Unwritable);
  }
  const std::optional<std::filesystem::path> exe =
      edges.executable ? edges.executable() : std::nullopt;
  if (!exe || !exe->has_parent_path() || !folder_writable(exe->parent_path())) {
    return fail_install(ctx, UpdateFailure::Unwritable);
  }
  Result<std::filesystem::path> folder = Err("");
  if (installer) {
    // Recorded before it is staged, so that the next start can tell a staged installer left in
    // the private base from anything else of that shape.
    (void)add_install_record_digests(install_record_path(), {release.sha256});
    auto base = prepare_private_base(edges.private_base());
    folder = base ? make_staging_folder(*base, INSTALLER_FOLDER_PREFIX) : Err(base.error());
  } else {
    // The staged program counts as the install's own from the start, so that a folder an update
    // cut short leaves beside the program is cleared at the next start and by an uninstall.
    (void)add_install_record_digests(install_record_path(), {release.payload->exe_sha256});
    folder = make_staging_folder(exe->parent_path(), IN_PLACE_FOLDER_PREFIX);
  }
  if (!folder) {
    edges.log("更新安装中止：无法创建暂存目录：" + folder.error());
    return fail_install(ctx, UpdateFailure::Unwritable);
  }
  InstallJob job{std::move(release), installer, *folder,
                 *folder / (installer ? STAGED_SETUP_NAME : STAGED_PROGRAM_NAME)};
  {
    UpdaterState& s = ctx.state;
    Lock lock(s.mutex);
    ++s.check_generation;  // a check still on its way is disregarded
    replace_status(s, UpdateStatus::of(UpdateStatusCode::Installing));
    s.progress_known = true;
    s.progress_percent = 0;
    s.install = InstallHandOver{installer, job.folder, job.file, job.release.version,
                                staged_file_digest(job)};
  }
  ctx.out.broadcast = true;
  UiEventSender sender = ctx.events;
  const std::filesystem::path made = job.folder;
  const bool started = edges.start_worker(
      [edges, sender, job = std::move(job)] { update_install_thread(edges, sender, job); });
  if (!started) {
    // The worker never ran: the folder is as it was made, empty.
    (void)remove_empty_folder(in_its_folder(made));
    fail_hand_over(ctx.state);
  }
}

}  // namespace bw
