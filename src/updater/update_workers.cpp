#include "updater/update_workers.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "base/os_version.h"
#include "base/text.h"
#include "base/thread.h"
#include "settings/dev_log.h"
#include "settings/folders.h"
#include "settings/install_record.h"
#include "updater/changelog.h"
#include "updater/private_base.h"
#include "updater/update_config.h"
#include "updater/updater_state.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<std::string> urls_of(std::string_view base, std::initializer_list<const char*> files) {
  std::vector<std::string> out;
  for (const char* file : files) out.push_back(std::string(base) + "/" + file);
  return out;
}

// The track's feed from the cache file; none for every failure, silently.
std::optional<ChangelogFeed> cached_feed(const UpdaterEdges& edges, UpdateTrack track) {
  auto cache = read_changelog_cache_file(edges.cache_folder() / CHANGELOG_CACHE_FILE);
  if (!cache) return std::nullopt;
  auto it = cache->find(std::string(track_name(track)));
  if (it == cache->end()) return std::nullopt;
  return it->second;
}

// The log lines of a fetch that got no usable answer.
struct FetchLines {
  std::string_view no_answer;  // followed by the client's error
  std::string_view status;     // followed by the status, "：" and the address
};

struct Fetched {
  std::string url;
  std::string body;
};

// GETs the addresses in order until one answers 200, going on to the next only after a 404. On
// any other outcome (no answer, another status, 404 from the last) it logs one line and gives
// none.
std::optional<Fetched> fetch_first(const UpdaterEdges& edges, const std::vector<std::string>& urls,
                                   const FetchLines& lines) {
  for (size_t i = 0; i < urls.size(); ++i) {
    auto response = edges.get(urls[i]);
    if (!response) {
      edges.log(std::string(lines.no_answer) + response.error());
      return std::nullopt;
    }
    if (response->status == 404 && i + 1 < urls.size()) continue;
    if (response->status != 200) {
      edges.log(std::string(lines.status) + std::to_string(response->status) + "：" + urls[i]);
      return std::nullopt;
    }
    return Fetched{urls[i], std::move(response->body)};
  }
  return std::nullopt;
}

}  // namespace

UpdaterEdges program_updater_edges() {
  UpdaterEdges e;
  e.download_url = update_download_url();
  e.offered = updates_offered_by_build();
  e.verify = [](const UpdateRelease& release) { return verify_release_signature(release); };
  e.get = [](const std::string& url) { return http_request("GET", url, std::nullopt); };
  e.start_worker = [](std::function<void()> body) {
    return start_detached_thread("bw-updater", std::move(body));
  };
  e.clock = &system_clock();
  e.sleep_until = [](const Clock& clock, Instant until) {
    std::this_thread::sleep_for(until - clock.steady_now());
    return true;
  };
  e.system_version = [] { return windows_version_string(); };
  e.log = [](std::string_view line) { log_line(line); };
  e.cache_folder = [] { return cache_dir(); };
  e.installed_copy = [] { return is_installed_copy(); };
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  e.executable = [exe = ec ? std::optional<fs::path>() : std::optional<fs::path>(exe)] {
    return exe;
  };
  e.private_base = [] { return private_base_path(); };
  e.install_record = [] { return install_record_path(); };
  return e;
}

std::vector<std::string> manifest_urls(std::string_view download_url, bool fast) {
  return fast ? urls_of(download_url, {"win-fast.json", "win-latest.json"})
              : urls_of(download_url, {"win-latest.json"});
}

std::vector<std::string> changelog_urls(std::string_view download_url, bool fast) {
  return fast ? urls_of(download_url, {"win-fast-changelog.json", "win-changelog.json"})
              : urls_of(download_url, {"win-changelog.json"});
}

void update_check_thread(const UpdaterEdges& edges, const UiEventSender& sender,
                         uint64_t generation, bool fast, bool user) {
  json release = nullptr;
  if (auto got = fetch_first(edges, manifest_urls(edges.download_url, fast),
                             {"拉取更新清单失败：", "更新清单返回 HTTP "})) {
    auto parsed = parse_update_release(got->body);
    if (!parsed) {
      edges.log("解析更新清单失败: " + escape_controls(parsed.error()));
    } else if (!edges.verify(*parsed)) {
      edges.log("更新清单 Ed25519 验签失败，已忽略：" + got->url);
    } else {
      release = update_release_to_json(*parsed);
    }
  }
  post_ui_event(sender, {{"type", "update_result"},
                         {"generation", generation},
                         {"user", user},
                         {"release", std::move(release)}});
}

void changelog_fetch_thread(const UpdaterEdges& edges, const UiEventSender& sender,
                            uint64_t generation, bool fast) {
  const UpdateTrack track = fast ? UpdateTrack::Fast : UpdateTrack::Stable;
  if (auto cached = cached_feed(edges, track)) {
    post_ui_event(sender, {{"type", "changelog_result"},
                           {"generation", generation},
                           {"from_cache", true},
                           {"feed", changelog_feed_to_json(*cached)}});
  }
  std::optional<ChangelogFeed> fetched;
  if (auto got = fetch_first(edges, changelog_urls(edges.download_url, fast),
                             {"拉取更新日志失败：", "更新日志返回 HTTP "})) {
    auto feed = parse_changelog_feed(got->body);
    if (feed) {
      fetched = std::move(*feed);
    } else {
      edges.log("解析更新日志失败（" + got->url +
                "）：解析更新日志失败: " + escape_controls(feed.error()));
    }
  }
  // The stable feed fetched for the fast track is that track's notes: it is kept under "fast".
  // A failed store changes nothing for the pages.
  if (fetched) (void)store_changelog_in_cache(edges.cache_folder(), track, *fetched);
  post_ui_event(sender, {{"type", "changelog_result"},
                         {"generation", generation},
                         {"from_cache", false},
                         {"feed", fetched ? changelog_feed_to_json(*fetched) : json(nullptr)}});
}

void update_background_check_thread(const UpdaterEdges& edges, const UiEventSender& sender) {
  Instant due = edges.clock->steady_now() + FIRST_BACKGROUND_CHECK_DELAY;
  while (edges.sleep_until(*edges.clock, due)) {
    post_ui_event(sender, {{"type", "update_background_check"}});
    due += BACKGROUND_CHECK_INTERVAL;
  }
}

void update_reset_thread(const UpdaterEdges& edges, const UiEventSender& sender,
                         uint64_t generation) {
  const Instant due = edges.clock->steady_now() + UP_TO_DATE_RESET_DELAY;
  if (!edges.sleep_until(*edges.clock, due)) return;
  post_ui_event(sender, {{"type", "update_reset_up_to_date"}, {"generation", generation}});
}

}  // namespace bw
