#pragma once
// The changelog feed of an update track and its cache file. A feed lists releases with their
// notes per language; the last good feed of each track is kept in "changelog-cache.json" in the
// cache folder, so the pages have notes before (or without) the network.
//
// Reading is lenient about what it does not know and strict about what it does: unknown keys
// are skipped at every level, a key given twice anywhere makes the document invalid, missing keys
// take their defaults, null is accepted only for the optional texts, and types are exact. A JSON
// array holding a record's values in key order is read as that record too. One bad release,
// notes object or section invalidates the whole feed.

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "settings/enums.h"

namespace bw {

struct ChangelogSection {
  std::string kind = "improved";  // "added", "improved", "fixed", "changed", or the feed's own
  std::string style = "unordered";
  std::vector<std::string> items;

  bool operator==(const ChangelogSection&) const = default;
};

// The notes of one release in one language.
struct LocalizedChangelog {
  std::optional<std::string> lead;  // left out of the written form when absent
  std::vector<ChangelogSection> sections;

  bool operator==(const LocalizedChangelog&) const = default;
};

// Keyed by the publisher's language codes ("en", "zh-Hans", ...), stored unchanged.
using ChangelogMap = std::unordered_map<std::string, LocalizedChangelog>;
using SummaryMap = std::unordered_map<std::string, std::string>;

struct ChangelogRelease {
  std::string version;  // required
  uint64_t build = 0;   // required
  std::string track = "stable";
  std::optional<std::string> published_at;
  std::optional<std::string> promoted_at;
  std::optional<std::string> minimum_system_version;
  SummaryMap summary;
  ChangelogMap changelog;

  bool operator==(const ChangelogRelease&) const = default;
};

struct ChangelogFeed {
  uint32_t schema = 0;
  std::string platform;
  std::string channel;
  std::string track = "stable";
  std::optional<std::string> updated_at;
  std::optional<std::string> latest_version;
  std::optional<std::string> stable_version;
  std::vector<ChangelogRelease> releases;  // in the order served

  bool operator==(const ChangelogFeed&) const = default;
};

// The cache file's content: track name ("stable", "fast") to the last good feed of that track.
using ChangelogCache = std::map<std::string, ChangelogFeed>;

inline constexpr std::string_view CHANGELOG_CACHE_FILE = "changelog-cache.json";

// A feed from its text (a fetched feed) or from a value parsed elsewhere (a result message);
// the error is the reader's text of the first fault.
Result<ChangelogFeed> parse_changelog_feed(std::string_view text);
Result<ChangelogFeed> changelog_feed_from_json(const nlohmann::json& value);
Result<ChangelogFeed> read_changelog_feed(const JsonNode& node);
// The language-to-notes object of a feed's release or of an update manifest.
Result<ChangelogMap> read_changelog_map(const JsonNode& node);

// Every key written, absent optional texts as null, except `lead`, left out when absent. Reading
// the value back gives an equal record.
nlohmann::json changelog_feed_to_json(const ChangelogFeed& feed);
nlohmann::json changelog_map_to_json(const ChangelogMap& map);
nlohmann::json localized_changelog_to_json(const LocalizedChangelog& notes);

// The cache file: a JSON object of feeds with only white space after it; one bad feed makes the
// whole file invalid.
Result<ChangelogCache> read_changelog_cache(std::string_view text);
// Whether the bytes are a changelog cache the program wrote: read as read_changelog_cache reads
// them, every feed holding only a feed's members.
bool changelog_cache_reads_as_ours(std::string_view text);
// The registry's row of the cache file (settings/program_file.h).
struct ProgramFile;
extern const ProgramFile CHANGELOG_CACHE_ROW;
// Compact JSON, each record's keys in the order of its fields.
std::string changelog_cache_text(const ChangelogCache& cache);

// The largest changelog-cache.json read: two tracks' release notes, a few hundred KiB even with
// every release in every language. A larger file counts as no cache.
inline constexpr uint64_t CHANGELOG_CACHE_MAX_BYTES = 8u << 20;
// The cache file of that path; nothing when it is missing, refused by the file reader (not a
// regular file, past the cap) or invalid.
std::optional<ChangelogCache> read_changelog_cache_file(const std::filesystem::path& path);

// Puts `feed` under its track's name ("stable", "fast") in the cache file of `cache_dir`, keeping
// the other track's entry; a missing or invalid file counts as empty. The file is replaced whole
// (the folder made 0700 when missing), so a reader never sees half of it, and the stores of
// concurrent fetches of this process take turns, so neither loses the other's track. The caller may
// ignore a failure: the fetched feed serves all the same, and the old file stays as it was.
Result<void> store_changelog_in_cache(const std::filesystem::path& cache_dir, UpdateTrack track,
                                      const ChangelogFeed& feed);

}  // namespace bw
