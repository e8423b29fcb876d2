#include "updater/changelog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <thread>

#include "persistence_support.h"
#include "support/hostile_files.h"

namespace bw {
namespace {

namespace fs = std::filesystem;

ChangelogFeed sample_feed() {
  ChangelogFeed feed;
  feed.schema = 1;
  feed.platform = "windows-x64";
  feed.channel = "release";
  feed.track = "fast";
  feed.updated_at = "2026-03-02T10:00:00Z";
  feed.latest_version = "1.8.0";
  ChangelogRelease release;
  release.version = "1.8.0";
  release.build = 120;
  release.track = "fast";
  release.published_at = "2026-03-01T08:00:00Z";
  release.summary = {{"en", "Faster"}, {"zh-Hans", "\xE6\x9B\xB4\xE5\xBF\xAB"}};
  release.changelog["en"] = {"Hello", {{"added", "ordered", {"One", "Two"}}, {}}};
  release.changelog["de"] = {std::nullopt, {{"fixed", "unordered", {}}}};
  feed.releases = {release, ChangelogRelease{"1.7.9", 110}};
  return feed;
}

TEST(Changelog, EmptyObjectIsTheDefaultFeed) {
  const auto feed = parse_changelog_feed(" {} ");
  ASSERT_TRUE(feed.ok()) << feed.error();
  EXPECT_EQ(feed->schema, 0u);
  EXPECT_EQ(feed->platform, "");
  EXPECT_EQ(feed->channel, "");
  EXPECT_EQ(feed->track, "stable");
  EXPECT_FALSE(feed->updated_at || feed->latest_version || feed->stable_version);
  EXPECT_TRUE(feed->releases.empty());
  EXPECT_EQ(*feed, ChangelogFeed{});
}

// Each text against the feed it must read as, or none when it must be refused.
TEST(Changelog, ReadingRules) {
  ChangelogFeed one_release;
  one_release.releases = {ChangelogRelease{"1.8.0", 120}};
  ChangelogFeed default_section = one_release;
  default_section.releases[0].changelog["en"].sections = {ChangelogSection{}};
  ChangelogFeed no_lead = one_release;
  no_lead.releases[0].changelog["en"] = {};
  ChangelogFeed schema_max;
  schema_max.schema = UINT32_MAX;
  ChangelogFeed release_array = one_release;
  release_array.releases[0].track = "fast";
  release_array.releases[0].changelog["en"] = {"L", {{"fixed", "ordered", {"x"}}}};

  struct Case {
    const char* what;
    const char* text;
    std::optional<ChangelogFeed> want;
  };
  const Case cases[] = {
      {"release without track", R"({"releases":[{"version":"1.8.0","build":120}]})", one_release},
      {"section without kind and style",
       R"({"releases":[{"version":"1.8.0","build":120,"changelog":{"en":{"sections":[{}]}}}]})",
       default_section},
      {"lead null",
       R"({"releases":[{"version":"1.8.0","build":120,"changelog":{"en":{"lead":null}}}]})",
       no_lead},
      {"null optional texts",
       R"({"updatedAt":null,"latestVersion":null,"stableVersion":null,"releases":[{"version":"1.8.0",)"
       R"("build":120,"publishedAt":null,"promotedAt":null,"minimumSystemVersion":null}]})",
       one_release},
      {"extra keys at every level",
       R"({"x":1,"releases":[{"version":"1.8.0","build":120,"y":[],"changelog":{"en":)"
       R"({"z":{},"sections":[{"w":null}]}}}]})",
       default_section},
      {"schema at the top of u32", R"({"schema":4294967295})", schema_max},
      {"array forms",
       R"({"releases":[["1.8.0",120,"fast",null,null,null,{},{"en":["L",[["fixed","ordered",["x"]]]]}]]})",
       release_array},
      {"release array form with the required values", R"({"releases":[["1.8.0",120]]})",
       one_release},
      {"feed as an array", R"([0,"","","stable",null,null,null,[["1.8.0",120]]])", one_release},
      {"release array form short", R"({"releases":[["1.8.0"]]})", std::nullopt},
      {"release array form too long", R"({"releases":[["1.8.0",120,"s",null,null,null,{},{},1]]})",
       std::nullopt},
      {"section array form too long",
       R"({"releases":[{"version":"1","build":1,"changelog":{"en":{"sections":[["a","b",[],1]]}}}]})",
       std::nullopt},
      {"schema above u32", R"({"schema":4294967296})", std::nullopt},
      {"schema negative", R"({"schema":-1})", std::nullopt},
      {"schema fractional", R"({"schema":1.0})", std::nullopt},
      {"schema a string", R"({"schema":"1"})", std::nullopt},
      {"schema null", R"({"schema":null})", std::nullopt},
      {"platform null", R"({"platform":null})", std::nullopt},
      {"track null", R"({"track":null})", std::nullopt},
      {"releases null", R"({"releases":null})", std::nullopt},
      {"release without build", R"({"releases":[{"version":"1.8.0"}]})", std::nullopt},
      {"release without version", R"({"releases":[{"build":1}]})", std::nullopt},
      {"release build a string", R"({"releases":[{"version":"1","build":"1"}]})", std::nullopt},
      {"release track null", R"({"releases":[{"version":"1","build":1,"track":null}]})",
       std::nullopt},
      {"summary null", R"({"releases":[{"version":"1","build":1,"summary":null}]})", std::nullopt},
      {"notes null", R"({"releases":[{"version":"1","build":1,"changelog":{"en":null}}]})",
       std::nullopt},
      {"lead a number", R"({"releases":[{"version":"1","build":1,"changelog":{"en":{"lead":5}}}]})",
       std::nullopt},
      {"items holding a number",
       R"({"releases":[{"version":"1","build":1,"changelog":{"en":{"sections":[{"items":["a",2]}]}}}]})",
       std::nullopt},
      {"section kind null",
       R"({"releases":[{"version":"1","build":1,"changelog":{"en":{"sections":[{"kind":null}]}}}]})",
       std::nullopt},
      {"one bad section among good ones",
       R"({"releases":[{"version":"1","build":1,"changelog":{"en":{"sections":[{},{}]},)"
       R"("de":{"sections":[{"style":1}]}}},{"version":"2","build":2}]})",
       std::nullopt},
      {"known key twice", R"({"schema":1,"schema":1})", std::nullopt},
      {"unknown key twice", R"({"x":1,"x":1})", std::nullopt},
      {"language twice",
       R"({"releases":[{"version":"1","build":1,"summary":{"en":"a","en":"b"}}]})", std::nullopt},
      {"key twice in a section",
       R"({"releases":[{"version":"1","build":1,"changelog":{"en":{"sections":[{"kind":"a","kind":"a"}]}}}]})",
       std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
      {"trailing text", "{} {}", std::nullopt},
      {"empty body", "", std::nullopt},
      {"not an object", R"("feed")", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto r = parse_changelog_feed(c.text);
    if (c.want) {
      ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
      EXPECT_EQ(*r, *c.want) << c.what;
    } else {
      EXPECT_FALSE(r.ok()) << c.what;
    }
  }
  EXPECT_EQ(parse_changelog_feed(R"({"releases":[{"version":"1.8.0"}]})").error(),
            "missing field `build`");
}

TEST(Changelog, WritingReadsBackEqual) {
  const ChangelogFeed feed = sample_feed();
  const nlohmann::json value = changelog_feed_to_json(feed);
  const auto back = changelog_feed_from_json(value);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, feed);
  EXPECT_EQ(parse_changelog_feed(value.dump()).value_or({}), feed);

  // Every key is written, absent texts as null, except `lead`, which is left out.
  EXPECT_EQ(value.size(), 8u);
  EXPECT_TRUE(value["stableVersion"].is_null());
  EXPECT_TRUE(value["releases"][1]["publishedAt"].is_null());
  EXPECT_EQ(value["releases"][1]["summary"], nlohmann::json::object());
  EXPECT_EQ(localized_changelog_to_json({}), nlohmann::json::parse(R"({"sections":[]})"));
  const nlohmann::json notes = changelog_map_to_json(feed.releases[0].changelog);
  EXPECT_EQ(notes["de"], nlohmann::json::parse(R"({"sections":[{"kind":"fixed",)"
                                               R"("style":"unordered","items":[]}]})"));
  EXPECT_EQ(notes["en"]["lead"], "Hello");
  EXPECT_EQ(notes["en"]["sections"][1],
            nlohmann::json::parse(R"({"kind":"improved","style":"unordered","items":[]})"));

  // Notes given with lead null and unknown keys are written back without either.
  const auto read = parse_changelog_feed(
      R"({"releases":[{"version":"1","build":1,"x":0,"changelog":{"en":{"lead":null,"y":0}}}],"z":0})");
  ASSERT_TRUE(read.ok()) << read.error();
  const nlohmann::json written = changelog_feed_to_json(*read);
  EXPECT_FALSE(written.contains("z"));
  EXPECT_FALSE(written["releases"][0].contains("x"));
  EXPECT_EQ(written["releases"][0]["changelog"]["en"], nlohmann::json::parse(R"({"sections":[]})"));
}

TEST(ChangelogCache, TextIsCompactWithFieldsInOrder) {
  ChangelogFeed feed;
  feed.schema = 2;
  feed.releases = {ChangelogRelease{"1.8.0", 120}};
  feed.releases[0].changelog["en"] = {std::nullopt, {ChangelogSection{"added", "ordered", {"a"}}}};
  EXPECT_EQ(
      changelog_cache_text({{"stable", feed}}),
      R"({"stable":{"schema":2,"platform":"","channel":"","track":"stable","updatedAt":null,)"
      R"("latestVersion":null,"stableVersion":null,"releases":[{"version":"1.8.0","build":120,)"
      R"("track":"stable","publishedAt":null,"promotedAt":null,"minimumSystemVersion":null,)"
      R"("summary":{},"changelog":{"en":{"sections":[{"kind":"added","style":"ordered",)"
      R"("items":["a"]}]}}}]}})");

  const ChangelogCache cache{{"fast", sample_feed()}, {"stable", feed}};
  const auto back = read_changelog_cache(changelog_cache_text(cache));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, cache);
}

TEST(ChangelogCache, ReadingRules) {
  struct Case {
    const char* text;
    std::optional<size_t> entries;
  };
  const Case cases[] = {
      {"{}", 0},
      {R"({"fast":{}})", 1},
      {R"( {"stable":{},"fast":{"schema":1}} )", 2},
      {"[]", std::nullopt},
      {"null", std::nullopt},
      {R"({"stable":{}} x)", std::nullopt},
      {R"({"stable":{},"stable":{}})", std::nullopt},
      {R"({"stable":{},"fast":{"releases":[{"version":"1"}]}})", std::nullopt},
      {R"({"stable":null})", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto r = read_changelog_cache(c.text);
    EXPECT_EQ(r.ok(), c.entries.has_value()) << c.text;
    if (r.ok() && c.entries) {
      EXPECT_EQ(r->size(), *c.entries) << c.text;
    }
  }
}

class ChangelogStore : public ::testing::Test {
 protected:
  test::TempDir tmp;
  fs::path dir = tmp.path() / "cache";
  fs::path file = dir / CHANGELOG_CACHE_FILE;

  ChangelogCache stored() const {
    const auto r = read_changelog_cache(test::read_file(file));
    EXPECT_TRUE(r.ok()) << r.error();
    return r.value_or({});
  }
};

TEST_F(ChangelogStore, MakesThePrivateFolderAndKeepsTheOtherTrack) {
  ChangelogFeed fast = sample_feed();
  ASSERT_TRUE(store_changelog_in_cache(dir, UpdateTrack::Fast, fast).ok());
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(stored(), (ChangelogCache{{"fast", fast}}));

  ChangelogFeed stable;
  stable.latest_version = "1.7.9";
  ASSERT_TRUE(store_changelog_in_cache(dir, UpdateTrack::Stable, stable).ok());
  EXPECT_EQ(stored(), (ChangelogCache{{"fast", fast}, {"stable", stable}}));

  stable.latest_version = "1.8.0";
  ASSERT_TRUE(store_changelog_in_cache(dir, UpdateTrack::Stable, stable).ok());
  EXPECT_EQ(stored(), (ChangelogCache{{"fast", fast}, {"stable", stable}}));
  EXPECT_EQ(test::list_names(dir), std::vector<std::string>{std::string(CHANGELOG_CACHE_FILE)});
}

TEST_F(ChangelogStore, AnInvalidFileIsReplacedByTheNewEntry) {
  fs::create_directories(dir);
  for (const char* old : {R"({"fast":{}} trailing)", "[]", "\xEF\xBB\xBF{\"fast\":{}}"}) {
    test::write_file(file, old);
    ASSERT_TRUE(store_changelog_in_cache(dir, UpdateTrack::Stable, ChangelogFeed{}).ok());
    EXPECT_EQ(stored(), (ChangelogCache{{"stable", ChangelogFeed{}}})) << old;
  }
}

// Not the program's file at the cache's name: it counts as no cache, unread, and the next store
// puts a regular file in its place without writing into it.
TEST_F(ChangelogStore, AFifoADeviceOrAHugeFileIsNoCacheAndIsReplaced) {
  fs::create_directories(dir);
  const fs::path device = test::zero_device(tmp.path());
  for (const auto& [kind, name] : test::UNREADABLE_KINDS) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(test::plant(kind, file, device));
    std::optional<ChangelogCache> read;
    EXPECT_TRUE(
        test::finishes_without_blocking({file}, [&] { read = read_changelog_cache_file(file); }));
    EXPECT_FALSE(read.has_value());
    Result<void> stored_now = Err("not run");
    EXPECT_TRUE(test::finishes_without_blocking({file}, [&] {
      stored_now = store_changelog_in_cache(dir, UpdateTrack::Fast, sample_feed());
    }));
    ASSERT_TRUE(stored_now.ok()) << stored_now.error();
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(stored(), (ChangelogCache{{"fast", sample_feed()}}));
    EXPECT_EQ(read_changelog_cache_file(file), stored());
    fs::remove(file);
  }
  EXPECT_TRUE(test::is_char_device(device));
}

TEST_F(ChangelogStore, AFailedWriteLeavesTheOldFile) {
  ASSERT_TRUE(store_changelog_in_cache(dir, UpdateTrack::Fast, ChangelogFeed{}).ok());
  const std::string before = test::read_file(file);

  // A file size limit below the new text makes the write itself fail.
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit tiny = saved;
  tiny.rlim_cur = before.size() + 10;
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  const auto r = store_changelog_in_cache(dir, UpdateTrack::Stable, sample_feed());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(r.ok());
  EXPECT_EQ(test::read_file(file), before);
  EXPECT_EQ(test::list_names(dir), std::vector<std::string>{std::string(CHANGELOG_CACHE_FILE)});
}

TEST_F(ChangelogStore, ConcurrentStoresLeaveOneWholeFileWithBothTracks) {
  ChangelogFeed big = sample_feed();
  for (int i = 0; i < 200; ++i) big.releases.push_back(sample_feed().releases[0]);
  for (int round = 0; round < 5; ++round) {
    std::thread fast([&] { (void)store_changelog_in_cache(dir, UpdateTrack::Fast, big); });
    std::thread stable([&] { (void)store_changelog_in_cache(dir, UpdateTrack::Stable, big); });
    fast.join();
    stable.join();
    EXPECT_EQ(stored(), (ChangelogCache{{"fast", big}, {"stable", big}}));
    fs::remove(file);
  }
}

}  // namespace
}  // namespace bw
