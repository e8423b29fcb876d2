#include "updater/changelog.h"

#include <algorithm>
#include <mutex>
#include <sstream>

#include "base/file_change.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/json_read.h"
#include "base/text.h"
#include "settings/dev_log.h"
#include "settings/program_file.h"
#include "updater/record_json.h"

namespace bw {
namespace {

using SectionField = JsonField<ChangelogSection>;
const SectionField SECTION_FIELDS[] = {
    {"kind", false,
     [](const JsonNode& v, ChangelogSection& r) {
       return assign_json(r.kind, read_json_string(v));
     }},
    {"style", false,
     [](const JsonNode& v, ChangelogSection& r) {
       return assign_json(r.style, read_json_string(v));
     }},
    {"items", false,
     [](const JsonNode& v, ChangelogSection& r) {
       return assign_json(r.items, read_json_string_list(v));
     }},
};

Result<ChangelogSection> read_section(const JsonNode& v) {
  return read_json_record<ChangelogSection>(v, "struct ChangelogSection", SECTION_FIELDS, 0, {});
}

using NotesField = JsonField<LocalizedChangelog>;
const NotesField NOTES_FIELDS[] = {
    {"lead", false,
     [](const JsonNode& v, LocalizedChangelog& r) {
       return assign_json(r.lead, read_json_optional_string(v));
     }},
    {"sections", false,
     [](const JsonNode& v, LocalizedChangelog& r) {
       return assign_json(r.sections, read_json_list<ChangelogSection>(v, read_section));
     }},
};

Result<LocalizedChangelog> read_notes(const JsonNode& v) {
  return read_json_record<LocalizedChangelog>(v, "struct LocalizedChangelog", NOTES_FIELDS, 0, {});
}

using ChangelogReleaseField = JsonField<ChangelogRelease>;
const ChangelogReleaseField CHANGELOG_RELEASE_FIELDS[] = {
    {"version", true,
     [](const JsonNode& v, ChangelogRelease& r) {
       return assign_json(r.version, read_json_string(v));
     }},
    {"build", true,
     [](const JsonNode& v, ChangelogRelease& r) {
       return assign_json(r.build, read_json_uint<uint64_t>(v));
     }},
    {"track", false,
     [](const JsonNode& v, ChangelogRelease& r) {
       return assign_json(r.track, read_json_string(v));
     }},
    {"publishedAt", false,
     [](const JsonNode& v, ChangelogRelease& r) {
       return assign_json(r.published_at, read_json_optional_string(v));
     }},
    {"promotedAt", false,
     [](const JsonNode& v, ChangelogRelease& r) {
       return assign_json(r.promoted_at, read_json_optional_string(v));
     }},
    {"minimumSystemVersion", false,
     [](const JsonNode& v, ChangelogRelease& r) {
       return assign_json(r.minimum_system_version, read_json_optional_string(v));
     }},
    {"summary", false,
     [](const JsonNode& v, ChangelogRelease& r) {
       return assign_json(r.summary, read_summary_map(v));
     }},
    {"changelog", false,
     [](const JsonNode& v, ChangelogRelease& r) {
       return assign_json(r.changelog, read_changelog_map(v));
     }},
};

Result<ChangelogRelease> read_release(const JsonNode& v) {
  return read_json_record<ChangelogRelease>(v, "struct ChangelogRelease", CHANGELOG_RELEASE_FIELDS,
                                            2, {});
}

using FeedField = JsonField<ChangelogFeed>;
const FeedField FEED_FIELDS[] = {
    {"schema", false,
     [](const JsonNode& v, ChangelogFeed& r) {
       return assign_json(r.schema, read_json_uint<uint32_t>(v));
     }},
    {"platform", false,
     [](const JsonNode& v, ChangelogFeed& r) {
       return assign_json(r.platform, read_json_string(v));
     }},
    {"channel", false,
     [](const JsonNode& v, ChangelogFeed& r) {
       return assign_json(r.channel, read_json_string(v));
     }},
    {"track", false,
     [](const JsonNode& v, ChangelogFeed& r) { return assign_json(r.track, read_json_string(v)); }},
    {"updatedAt", false,
     [](const JsonNode& v, ChangelogFeed& r) {
       return assign_json(r.updated_at, read_json_optional_string(v));
     }},
    {"latestVersion", false,
     [](const JsonNode& v, ChangelogFeed& r) {
       return assign_json(r.latest_version, read_json_optional_string(v));
     }},
    {"stableVersion", false,
     [](const JsonNode& v, ChangelogFeed& r) {
       return assign_json(r.stable_version, read_json_optional_string(v));
     }},
    {"releases", false,
     [](const JsonNode& v, ChangelogFeed& r) {
       return assign_json(r.releases, read_json_list<ChangelogRelease>(v, read_release));
     }},
};

// Written through either JSON type: nlohmann::json sorts an object's keys, as values handed to
// the pages are; ordered_json keeps the field order the cache file is written in.
template <class J>
J section_json(const ChangelogSection& s) {
  J o = J::object();
  o["kind"] = s.kind;
  o["style"] = s.style;
  o["items"] = s.items;
  return o;
}

template <class J>
J notes_json(const LocalizedChangelog& notes) {
  J o = J::object();
  if (notes.lead) o["lead"] = *notes.lead;
  J sections = J::array();
  for (const ChangelogSection& s : notes.sections) sections.push_back(section_json<J>(s));
  o["sections"] = std::move(sections);
  return o;
}

template <class J>
J map_json(const ChangelogMap& map) {
  return sorted_object_json<J>(map, [](const LocalizedChangelog& n) { return notes_json<J>(n); });
}

template <class J>
J release_json(const ChangelogRelease& r) {
  J o = J::object();
  o["version"] = r.version;
  o["build"] = r.build;
  o["track"] = r.track;
  o["publishedAt"] = optional_text_json<J>(r.published_at);
  o["promotedAt"] = optional_text_json<J>(r.promoted_at);
  o["minimumSystemVersion"] = optional_text_json<J>(r.minimum_system_version);
  o["summary"] = sorted_object_json<J>(r.summary, [](const std::string& s) { return J(s); });
  o["changelog"] = map_json<J>(r.changelog);
  return o;
}

template <class J>
J feed_json(const ChangelogFeed& feed) {
  J o = J::object();
  o["schema"] = feed.schema;
  o["platform"] = feed.platform;
  o["channel"] = feed.channel;
  o["track"] = feed.track;
  o["updatedAt"] = optional_text_json<J>(feed.updated_at);
  o["latestVersion"] = optional_text_json<J>(feed.latest_version);
  o["stableVersion"] = optional_text_json<J>(feed.stable_version);
  J releases = J::array();
  for (const ChangelogRelease& r : feed.releases) releases.push_back(release_json<J>(r));
  o["releases"] = std::move(releases);
  return o;
}

}  // namespace

Result<ChangelogMap> read_changelog_map(const JsonNode& node) {
  return read_json_map<ChangelogMap>(node, read_notes);
}

Result<ChangelogFeed> read_changelog_feed(const JsonNode& node) {
  return read_json_record<ChangelogFeed>(node, "struct ChangelogFeed", FEED_FIELDS, 0, {});
}

Result<ChangelogFeed> parse_changelog_feed(std::string_view text) {
  return read_json_text(text, read_changelog_feed, JsonRepeats::Refused);
}

Result<ChangelogFeed> changelog_feed_from_json(const nlohmann::json& value) {
  return read_json_value(value, read_changelog_feed);
}

nlohmann::json changelog_feed_to_json(const ChangelogFeed& feed) {
  return feed_json<nlohmann::json>(feed);
}

nlohmann::json changelog_map_to_json(const ChangelogMap& map) {
  return map_json<nlohmann::json>(map);
}

nlohmann::json localized_changelog_to_json(const LocalizedChangelog& notes) {
  return notes_json<nlohmann::json>(notes);
}

Result<ChangelogCache> read_changelog_cache(std::string_view text) {
  return read_json_text(
      text,
      [](const JsonNode& node) { return read_json_map<ChangelogCache>(node, read_changelog_feed); },
      JsonRepeats::Refused);
}

std::string changelog_cache_text(const ChangelogCache& cache) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  for (const auto& [track, feed] : cache) o[track] = feed_json<nlohmann::ordered_json>(feed);
  return to_compact_json(o);
}

std::optional<ChangelogCache> read_changelog_cache_file(const std::filesystem::path& path) {
  const Result<std::string> text = read_regular_file(path, CHANGELOG_CACHE_MAX_BYTES);
  if (!text) return std::nullopt;
  auto cache = read_changelog_cache(*text);
  if (!cache) return std::nullopt;
  return std::move(*cache);
}

bool changelog_cache_reads_as_ours(std::string_view text) {
  auto root = parse_json_strict(text, JsonRepeats::Refused);
  if (!root || !root->is_object()) return false;
  for (const JsonNode& feed : root->items) {
    if (!json_holds_only_fields(feed, std::span<const JsonField<ChangelogFeed>>(FEED_FIELDS))) {
      return false;
    }
  }
  return read_changelog_cache(text).ok();
}

constexpr ProgramFile CHANGELOG_CACHE_ROW{.folder = ProgramFolder::Cache,
                                          .place = CHANGELOG_CACHE_FILE,
                                          .reads_as_ours = changelog_cache_reads_as_ours,
                                          .limit = CHANGELOG_CACHE_MAX_BYTES,
                                          .writer = "the changelog fetch",
                                          .cleaned_at_start = true,
                                          .wiped = true,
                                          .at_start = AtStart::NotOpened};

Result<void> store_changelog_in_cache(const std::filesystem::path& cache_dir, UpdateTrack track,
                                      const ChangelogFeed& feed) {
  // Two fetches may finish at once; taking turns keeps each one's track in the file.
  static std::mutex STORE_LOCK;
  const std::lock_guard lock(STORE_LOCK);
  const std::filesystem::path path = cache_dir / CHANGELOG_CACHE_FILE;
  ChangelogCache cache = read_changelog_cache_file(path).value_or(ChangelogCache{});
  cache.insert_or_assign(std::string(update_track_to_json(track)), feed);
  // Any other file at the cache's name is set aside before the cache is written.
  auto written = write_file_setting_aside(
      {cache_dir, CHANGELOG_CACHE_FILE}, changelog_cache_text(cache),
      CHANGELOG_CACHE_ROW.proof(),
      std::chrono::system_clock::now());
  if (!written) return Err(written.error());
  if (*written) say_set_aside("读不出来的更新说明缓存已另存为 " + (*written)->string());
  return {};
}

}  // namespace bw
