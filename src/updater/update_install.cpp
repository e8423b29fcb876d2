#include "updater/update_install.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/file_change.h"
#include "base/gzip.h"
#include "base/text.h"
#include "base/unseen_file.h"
#include "settings/install_record.h"
#include "settings/program_file.h"
#include "updater/update_download.h"
#include "updater/update_workers.h"
#include "updater/updater_state.h"

namespace bw {

constexpr ProgramFile STAGED_UPDATE_ROW{.folder = ProgramFolder::Cache,
                                        .place = "tmp/brindlewick-update-*/brindlewick-setup",
                                        .reads_as_ours = nullptr,
                                        .limit = MAX_OWN_FILE_SIZE,
                                        .writer = "the updater's download of an installer",
                                        .cleaned_at_start = false,
                                        .wiped = true,
                                        .at_start = AtStart::NotOpened};

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void post_failed(const UiEventSender& sender, UpdateFailure failure) {
  post_ui_event(sender, {{"type", "update_install_failed"},
                         {"failure", std::string(update_failure_name(failure))}});
}

// Removes a failed attempt's folder, with the file staged in it when it has the digest it was
// verified against (a write fails whole, so that is all a failure leaves); anything else keeps
// the folder. A failure to remove it is left for the next start's cleanup.
void drop_folder(const InstallJob& job) {
  (void)remove_own_folder(in_its_folder(job.folder), job.file.filename().string(),
                          OwnProof::by_digest({staged_file_digest(job)}));
}

void install_from_setup(const UpdaterEdges& edges, const UiEventSender& sender,
                        const InstallJob& job) {
  auto bytes = download_update_bytes(job.release.url, edges.download_url, sender);
  if (!bytes) {
    drop_folder(job);
    return post_failed(sender, UpdateFailure::Offline);
  }
  if (!sha256_hex_matches(*bytes, job.release.sha256)) {
    drop_folder(job);
    return post_failed(sender, UpdateFailure::VerificationFailed);
  }
  if (!write_staged_file(job.file, *bytes)) {
    drop_folder(job);
    return post_failed(sender, UpdateFailure::Unwritable);
  }
  post_ui_event(sender, {{"type", "update_install_ready"}, {"path", job.file.string()}});
}

void install_in_place(const UpdaterEdges& edges, const UiEventSender& sender,
                      const InstallJob& job) {
  const UpdatePayload& payload = *job.release.payload;
  auto bytes = download_update_bytes(payload.url, edges.download_url, sender);
  if (!bytes) {
    drop_folder(job);
    return post_failed(sender, UpdateFailure::Offline);
  }
  std::optional<std::string> program;
  if (sha256_hex_matches(*bytes, payload.sha256))
    program = decode_payload(*bytes, payload.encoding);
  bytes.reset();
  if (!program || !sha256_hex_matches(*program, payload.exe_sha256) ||
      !is_native_executable(*program)) {
    edges.log("原地更新负载校验失败（version=" + job.release.version + "）");
    drop_folder(job);
    return post_failed(sender, UpdateFailure::VerificationFailed);
  }
  // The record learns the program's digest before the program has its name beside the running
  // one: a staged program an update cut short left there counts as the install's own by it,
  // and nothing else there ever does.
  if (edges.install_record) {
    (void)add_install_record_digests(edges.install_record(), {payload.exe_sha256});
  }
  if (!write_staged_file(job.file, *program)) {
    drop_folder(job);
    return post_failed(sender, UpdateFailure::Unwritable);
  }
  post_ui_event(sender, {{"type", "update_in_place_ready"},
                         {"path", job.file.string()},
                         {"dir", job.folder.string()},
                         {"version", job.release.version}});
}

// The staging names with `prefix` in `folder`; none when it cannot be listed.
std::vector<std::string> staging_entries_in(const fs::path& folder, std::string_view prefix) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* e = ::readdir(dir)) {
    if (is_staging_entry_name(e->d_name, prefix)) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace

uint64_t staging_number() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  const uint64_t time = ns > 0 ? uint64_t(ns) : 0;
  return time ^ (uint64_t(uint32_t(::getpid())) << 32);
}

std::string staging_name(std::string_view prefix, uint64_t number) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(number));
  return std::string(prefix) + hex;
}

Result<fs::path> make_staging_folder(const fs::path& parent, std::string_view prefix) {
  uint64_t number = staging_number();
  for (int attempt = 0; attempt < 64; ++attempt, ++number) {
    const fs::path folder = parent / staging_name(prefix, number);
    const auto made = make_new_folder(in_its_folder(folder));
    if (made) return folder;
    if (made.error_code() != ErrCode::FileExists) return Err(folder.string() + "：" + made.error());
  }
  return Err(parent.string() + "：没有可用的暂存目录名");
}

Result<void> write_staged_file(const fs::path& path, std::string_view bytes) {
  // Nothing shows under the name until the whole file is on disk: a kill part way leaves no
  // start of a program for a later clean-up to guess about.
  if (auto written = write_file_unseen(path, bytes, 0700); !written) {
    return Err(path.string() + "：" + written.error());
  }
  return {};
}

bool is_native_executable(std::string_view bytes) {
  return is_native_executable_start(bytes, bytes.size());
}

std::optional<std::string> decode_payload(std::string_view bytes,
                                          const std::optional<std::string>& encoding) {
  const std::string name = encoding.value_or("gzip");
  if (name.size() == 4 && ascii_iequals(name, "none")) {
    if (bytes.size() > PAYLOAD_EXE_LIMIT) return std::nullopt;
    return std::string(bytes);
  }
  if (name.size() == 4 && ascii_iequals(name, "gzip")) {
    Gunzipped out = gunzip_limited(bytes, PAYLOAD_EXE_LIMIT);
    if (out.status != GunzipStatus::Ok) return std::nullopt;
    return std::move(out.bytes);
  }
  return std::nullopt;
}

std::string staged_file_digest(const InstallJob& job) {
  return job.installer || !job.release.payload ? job.release.sha256
                                               : job.release.payload->exe_sha256;
}

void update_install_thread(const UpdaterEdges& edges, const UiEventSender& sender,
                           const InstallJob& job) {
  if (job.installer || !job.release.payload) {
    install_from_setup(edges, sender, job);
  } else {
    install_in_place(edges, sender, job);
  }
}

void cleanup_update_leftovers(const std::optional<fs::path>& exe,
                              const std::optional<nlohmann::ordered_json>& record,
                              const fs::path& private_base, const EnvLookup& env) {
  if (!exe || !record || !is_installed_copy_at(*exe, install_location_in(*record))) return;
  const InstallOwnership own = install_ownership_of_record(record, {}, env);
  if (own.damaged) return;
  const fs::path folder = exe->parent_path();
  const std::string old = exe->filename().string() + PREVIOUS_PROGRAM_SUFFIX;
  const auto judge = [&](const fs::path& path) {
    return judge_install_file(path.parent_path(), path.filename().string(), OwnFileKind::Program,
                              own);
  };
  if (const std::optional<OwnProof> ours = judged_own_content(folder / old, judge)) {
    for (int attempt = 0; attempt < 12; ++attempt) {
      if (remove_own_file({folder, old}, *ours)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }
  for (const std::string& name : staging_entries_in(folder, IN_PLACE_FOLDER_PREFIX)) {
    if (judge_staging_folder(folder / name, own) == EntryVerdict::Ours) {
      (void)remove_own_staging_folder(folder / name, own);
    }
  }
  // The private base is reached below the cache folder without following a link, and what an
  // update staged there goes only by the installer's digest, recorded before it was staged.
  const InFolder base{private_base.parent_path(), private_base.filename()};
  const OwnProof staged = STAGED_UPDATE_ROW.proof({own.digests.begin(), own.digests.end()});
  for (const std::string& name : names_in_folder(base)) {
    if (!is_staging_entry_name(name, INSTALLER_FOLDER_PREFIX)) continue;
    (void)remove_own_folder({base.folder, base.below / name}, STAGED_SETUP_NAME, staged);
  }
}

}  // namespace bw
