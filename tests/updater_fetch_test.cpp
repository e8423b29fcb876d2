// The update check and the changelog fetch against a local HTTPS host (127.0.0.1, a certificate
// made for the run): which manifests and feeds are asked for, what is posted, what is logged and
// what the changelog cache keeps. The workers run on the test's thread.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "persistence_support.h"
#include "support/https_server.h"
#include "support/update_signer.h"
#include "support/updater_fakes.h"
#include "updater/changelog.h"
#include "updater/update_workers.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class FeedHost : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(server_.ready()) << "the local HTTPS server did not start";
    set_http_ca_file_for_tests(server_.cert());
    point_at_host(u_);
  }

  // The updater's HTTP and signature check on this host and key.
  void point_at_host(test::FakeUpdater& u) {
    u.edges.download_url = server_.url("https", "");
    u.edges.get = [](const std::string& url) { return http_request("GET", url, std::nullopt); };
    u.edges.verify = [this](const UpdateRelease& r) {
      return verify_release_signature_with(r, "k1", key_.public_key);
    };
  }
  void TearDown() override { set_http_ca_file_for_tests(""); }

  // Serves `body` as /NAME, with `status` unless it is 200.
  void serve(const std::string& name, const std::string& body, int status = 200) {
    test::write_file(root_.path() / name, body);
    if (status != 200) test::write_file(root_.path() / (name + ".status"), std::to_string(status));
  }
  void clear_host() {
    for (const auto& entry : fs::directory_iterator(root_.path())) fs::remove(entry.path());
  }
  void serve_status(const std::string& name, int status) {
    test::write_file(root_.path() / (name + ".status"), std::to_string(status));
  }
  std::string url(const std::string& name) { return server_.url("https", "/" + name); }

  // The paths asked for so far, in order.
  std::vector<std::string> requests() { return server_.request_paths(); }

  UpdateRelease signed_release(const std::string& version = "1.8.0") {
    UpdateRelease r;
    r.version = version;
    r.build = 120;
    r.url = "https://dl.test/setup";
    r.sha256 = std::string(64, 'a');
    r.summary = {{"en", "Faster starts"}};
    test::sign_release(r, key_, "k1");
    return r;
  }

  json check(bool fast) {
    update_check_thread(u_.edges, u_.events, 7, fast, true);
    std::vector<json> posted = u_.posted();
    EXPECT_EQ(posted.size(), 1u) << "exactly one result per check";
    return posted.empty() ? json() : posted[0];
  }

  test::TempDir root_;
  test::HttpsServer server_{"IP:127.0.0.1", {"--root", root_.path().string()}};
  test::SigningKey key_ = test::make_signing_key();
  test::FakeUpdater u_;
};

TEST_F(FeedHost, AMissingFastManifestFallsBackToTheStableOneSilently) {
  const UpdateRelease r = signed_release();
  serve("win-latest.json", update_release_to_json(r).dump());
  const json result = check(true);
  EXPECT_EQ(result["type"], "update_result");
  EXPECT_EQ(result["generation"], 7);
  EXPECT_EQ(result["user"], true);
  EXPECT_EQ(result["release"].size(), 13u) << "every key, absent ones as null";
  EXPECT_EQ(result["release"]["payload"], nullptr);
  EXPECT_EQ(*update_release_from_json(result["release"]), r);
  EXPECT_EQ(requests(), (std::vector<std::string>{"/win-fast.json", "/win-latest.json"}));
  EXPECT_EQ(u_.log, std::vector<std::string>{});
}

TEST_F(FeedHost, FailedManifestsLogOnceAndPostNoRelease) {
  struct Case {
    const char* name;
    std::function<void(FeedHost&)> serve;
    bool fast;
    std::vector<std::string> asked;
    std::string log_start;
  };
  const Case cases[] = {
      {"a fast manifest that fails otherwise than 404 ends the check",
       [](FeedHost& h) {
         h.serve_status("win-fast.json", 500);
         h.serve("win-latest.json", update_release_to_json(h.signed_release()).dump());
       },
       true,
       {"/win-fast.json"},
       "更新清单返回 HTTP 500：" + url("win-fast.json")},
      {"both manifests missing",
       [](FeedHost&) {},
       true,
       {"/win-fast.json", "/win-latest.json"},
       "更新清单返回 HTTP 404：" + url("win-latest.json")},
      {"an empty body",
       [](FeedHost& h) { h.serve("win-latest.json", ""); },
       false,
       {"/win-latest.json"},
       "解析更新清单失败: "},
      {"text after the manifest",
       [](FeedHost& h) {
         h.serve("win-latest.json", update_release_to_json(h.signed_release()).dump() + " x");
       },
       false,
       {"/win-latest.json"},
       "解析更新清单失败: "},
      {"a byte-order mark",
       [](FeedHost& h) {
         h.serve("win-latest.json",
                 "\xEF\xBB\xBF" + update_release_to_json(h.signed_release()).dump());
       },
       false,
       {"/win-latest.json"},
       "解析更新清单失败: "},
      {"a version changed after signing",
       [](FeedHost& h) {
         UpdateRelease r = h.signed_release();
         r.version = "9.0.0";
         h.serve("win-latest.json", update_release_to_json(r).dump());
       },
       false,
       {"/win-latest.json"},
       "更新清单 Ed25519 验签失败，已忽略：" + url("win-latest.json")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_host();
    const size_t before = requests().size();
    u_.log.clear();
    c.serve(*this);
    const json result = check(c.fast);
    EXPECT_EQ(result["release"], nullptr);
    const std::vector<std::string> all = requests();
    EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()), c.asked);
    ASSERT_EQ(u_.log.size(), 1u);
    EXPECT_TRUE(u_.log[0].starts_with(c.log_start)) << u_.log[0];
  }
}

TEST_F(FeedHost, ACheckWithoutAnAnswerLogsTheClientsError) {
  u_.edges.download_url = "https://127.0.0.1:1";
  const json result = check(false);
  EXPECT_EQ(result["release"], nullptr);
  ASSERT_EQ(u_.log.size(), 1u);
  EXPECT_EQ(u_.log[0], "拉取更新清单失败：网络请求发送或接收失败");
}

ChangelogFeed feed_of(const std::string& track, const std::string& version) {
  ChangelogFeed feed;
  feed.schema = 1;
  feed.track = track;
  ChangelogRelease r;
  r.version = version;
  r.build = 120;
  r.summary = {{"en", "Notes of " + version}};
  feed.releases.push_back(r);
  return feed;
}

TEST_F(FeedHost, TheCachedNotesArriveBeforeTheFreshOnes) {
  ASSERT_TRUE(
      store_changelog_in_cache(u_.cache.path(), UpdateTrack::Stable, feed_of("stable", "1.7.1")));
  serve("win-changelog.json",
        changelog_feed_to_json(feed_of("stable", "1.8.0")).dump() + " \r\n\t");
  u_.run([](UpdaterContext& ctx) { request_changelog(ctx, false); });
  u_.run_workers();
  const std::vector<json> posted = u_.posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["from_cache"], true);
  EXPECT_EQ(posted[0]["feed"]["releases"][0]["version"], "1.7.1");
  EXPECT_EQ(posted[1]["from_cache"], false);
  EXPECT_EQ(posted[1]["feed"]["releases"][0]["version"], "1.8.0");
  u_.send(posted[0]);
  EXPECT_EQ(u_.view()["changelog"]["releases"][0]["version"], "1.7.1");
  u_.send(posted[1]);
  EXPECT_EQ(u_.view()["changelog"]["releases"][0]["version"], "1.8.0");
  EXPECT_EQ(u_.log, std::vector<std::string>{});
  auto cache = read_changelog_cache(test::read_file(u_.cache.path() / "changelog-cache.json"));
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->at("stable"), feed_of("stable", "1.8.0"));
}

TEST_F(FeedHost, TheStableNotesServeTheFastTrackAndAreCachedUnderIt) {
  serve_status("win-fast-changelog.json", 404);
  serve("win-changelog.json", changelog_feed_to_json(feed_of("stable", "1.8.0")).dump());
  changelog_fetch_thread(u_.edges, u_.events, 3, true);
  const std::vector<json> posted = u_.posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["generation"], 3);
  EXPECT_EQ(posted[0]["feed"]["track"], "stable");
  EXPECT_EQ(requests(),
            (std::vector<std::string>{"/win-fast-changelog.json", "/win-changelog.json"}));
  auto cache = read_changelog_cache(test::read_file(u_.cache.path() / "changelog-cache.json"));
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->count("fast"), 1u);
  EXPECT_EQ(cache->count("stable"), 0u);
}

TEST_F(FeedHost, NotesThatFailKeepWhatTheCacheGave) {
  struct Case {
    const char* name;
    std::function<void(FeedHost&)> serve;
    std::string log_start;
  };
  const Case cases[] = {
      {"a server error", [](FeedHost& h) { h.serve_status("win-changelog.json", 503); },
       "更新日志返回 HTTP 503：" + url("win-changelog.json")},
      {"text after the feed",
       [](FeedHost& h) {
         h.serve("win-changelog.json",
                 changelog_feed_to_json(feed_of("stable", "1.8")).dump() + ";");
       },
       "解析更新日志失败（" + url("win-changelog.json") + "）：解析更新日志失败: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_host();
    test::FakeUpdater u;
    point_at_host(u);
    ASSERT_TRUE(
        store_changelog_in_cache(u.cache.path(), UpdateTrack::Stable, feed_of("stable", "1.7.1")));
    c.serve(*this);
    u.run([](UpdaterContext& ctx) { request_changelog(ctx, false); });
    u.run_workers();
    const std::vector<json> posted = u.posted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1]["feed"], nullptr);
    EXPECT_TRUE(u.send(posted[0]).broadcast);
    EXPECT_FALSE(u.send(posted[1]).broadcast);
    EXPECT_EQ(u.view()["changelog"]["status"], "loaded");
    ASSERT_EQ(u.log.size(), 1u);
    EXPECT_TRUE(u.log[0].starts_with(c.log_start)) << u.log[0];
  }
}

}  // namespace
}  // namespace bw
