// The account stores: answers kept between reads at most 2 s apart, an account change reported
// once by its id, and the private file in the data folder (mode 0600, the device id added to
// what the user wrote, a file that does not read left alone).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "persistence_support.h"
#include "support/hostile_files.h"
#include "support/sync_fakes.h"
#include "sync/file_account_store.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// A source that counts its reads and answers what the test puts in it.
class CountingStore final : public CachedAccountStore {
 public:
  explicit CountingStore(const Clock& clock) : CachedAccountStore(clock) {}
  std::optional<AccountCredentials> source;
  int reads = 0;
  int device_reads = 0;
  std::optional<std::string> device;

 protected:
  std::optional<AccountCredentials> read_account() override {
    ++reads;
    return source;
  }
  std::optional<std::string> read_or_make_device_id() override {
    ++device_reads;
    return device;
  }
};

TEST(CachedAccountStore, ReadsAtMostEveryTwoSecondsAndReportsAnotherAccountOnce) {
  test::FakeClock clock{1767225600000};
  CountingStore store(clock);
  store.source = AccountCredentials{"t1", "a1"};
  EXPECT_EQ(store.account()->token, "t1");
  EXPECT_FALSE(store.account_changed()) << "the first read is where the run starts";
  for (int turn = 0; turn < 200; ++turn) {
    store.account_changed();
    store.account();
    clock.advance(8ms);
  }
  EXPECT_EQ(store.reads, 1) << "1.6 s of turns";

  struct Step {
    std::optional<AccountCredentials> source;
    bool changed;
    const char* why;
  };
  const Step steps[] = {
      {AccountCredentials{"t2", "a1"}, false, "a new token of the same account"},
      {AccountCredentials{"t2", "a2"}, true, "another account"},
      {AccountCredentials{"t2", "a2"}, false, "the same again"},
      {std::nullopt, true, "signed out"},
      {AccountCredentials{"", "a3"}, false, "no token is no account"},
      {AccountCredentials{"t3", ""}, false, "no id is no account"},
      {AccountCredentials{"t3", "a3"}, true, "signed in"},
  };
  for (const Step& s : steps) {
    store.source = s.source;
    clock.advance(1999ms);
    store.account();
    clock.advance(1ms);
    EXPECT_EQ(store.account_changed(), s.changed) << s.why;
    EXPECT_FALSE(store.account_changed()) << s.why << ": reported once";
    if (s.source && !s.source->token.empty() && !s.source->account_id.empty()) {
      EXPECT_EQ(store.account(), s.source) << s.why;
    } else {
      EXPECT_FALSE(store.account().has_value()) << s.why;
    }
  }

  // The device id is kept once found, and asked for again at most every 2 s until then.
  EXPECT_EQ(store.device_id(), std::nullopt);
  EXPECT_EQ(store.device_id(), std::nullopt);
  EXPECT_EQ(store.device_reads, 1);
  store.device = "D";
  clock.advance(2s);
  EXPECT_EQ(store.device_id(), "D");
  store.device = "E";
  clock.advance(1h);
  EXPECT_EQ(store.device_id(), "D");
  EXPECT_EQ(store.device_reads, 2);
}

class FileStore : public ::testing::Test {
 protected:
  fs::path file() const { return dir_.path() / ACCOUNT_FILE_NAME; }
  FileAccountStore store() const { return FileAccountStore(file(), clock_); }
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
  test::TempDir dir_;
  test::FakeClock clock_{1767225600000};
};

TEST_F(FileStore, ReadsTheAccountTheUserWroteAndAddsAPrivateDeviceId) {
  EXPECT_FALSE(store().account().has_value()) << "no file: signed out";

  test::write_file(file(), R"({"account_id": "acct-7", "token": "tok-7", "note": "mine"})");
  ::chmod(file().c_str(), 0644);
  FileAccountStore first = store();
  EXPECT_EQ(first.account(), (AccountCredentials{"tok-7", "acct-7"}));

  const std::optional<std::string> id = first.device_id();
  ASSERT_TRUE(id.has_value());
  EXPECT_TRUE(std::regex_match(
      *id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << *id;
  EXPECT_EQ(mode_of(file()), 0600u) << "rewritten for its owner alone";
  const json written = json::parse(test::read_file(file()));
  EXPECT_EQ(
      written,
      (json{{"account_id", "acct-7"}, {"token", "tok-7"}, {"note", "mine"}, {"device_id", *id}}));
  EXPECT_FALSE(first.account_changed());

  // Kept the same: another run reads the same id and writes nothing.
  FileAccountStore second = store();
  EXPECT_EQ(second.device_id(), id);
  EXPECT_EQ(test::read_file(file()), written.dump(2) + "\n");

  // A store that made the file itself makes it private too.
  fs::remove(file());
  FileAccountStore fresh = store();
  ASSERT_TRUE(fresh.device_id().has_value());
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_FALSE(fresh.account().has_value());
}

// A file holding a sign-in token that others may read is made private when it is read.
TEST_F(FileStore, ATokenOthersMayReadIsMadePrivate) {
  for (const mode_t mode : {mode_t(0644), mode_t(0664), mode_t(0604), mode_t(0640)}) {
    SCOPED_TRACE(mode);
    test::write_file(file(),
                     R"({"account_id": "acct-7", "token": "tok-7", "device_id": "D-1"})");
    ASSERT_EQ(::chmod(file().c_str(), mode), 0);
    FileAccountStore s = store();
    EXPECT_EQ(s.account(), (AccountCredentials{"tok-7", "acct-7"}));
    EXPECT_EQ(mode_of(file()), 0600u);
  }
  // Without a token there is nothing to keep from others, and the file keeps its mode.
  test::write_file(file(), R"({"device_id": "D-1"})");
  ASSERT_EQ(::chmod(file().c_str(), 0644), 0);
  EXPECT_FALSE(store().account().has_value());
  EXPECT_EQ(mode_of(file()), 0644u);
}

TEST_F(FileStore, AFileThatDoesNotReadIsNoAccountAndIsLeftAlone) {
  struct Case {
    std::string text;
    bool object;  // reads as an object: the device id may be added to it
  };
  const Case cases[] = {
      {"{\"account_id\": \"a\", \"token\": ", false},  // cut short
      {"[\"a\", \"t\"]", false},
      {"{\"account_id\": \"a\", \"token\": \"t\", \"pad\": \"" + std::string(70000, 'x') + "\"}",
       false},
      {R"({"account_id": 7, "token": "t"})", true},
      {R"({"account_id": "a", "token": ""})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    test::write_file(file(), c.text);
    FileAccountStore s = store();
    EXPECT_FALSE(s.account().has_value());
    EXPECT_EQ(s.device_id().has_value(), c.object);
    if (!c.object) {
      EXPECT_EQ(test::read_file(file()), c.text) << "never replaced";
    }
  }

  // Not through a link: a link planted in the data folder is not followed.
  const fs::path elsewhere = dir_.path() / "elsewhere.json";
  test::write_file(elsewhere, R"({"account_id": "a", "token": "t"})");
  fs::remove(file());
  fs::create_symlink(elsewhere, file());
  EXPECT_FALSE(store().account().has_value());

  // Nor a FIFO, a device or a huge file: no account, at once, and left as it is.
  fs::remove(file());
  const fs::path device = test::zero_device(dir_.path());
  for (const auto& [kind, name] : test::UNREADABLE_KINDS) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(test::plant(kind, file(), device));
    FileAccountStore s = store();
    EXPECT_TRUE(test::finishes_without_blocking({file()}, [&] {
      EXPECT_FALSE(s.account().has_value());
      EXPECT_FALSE(s.device_id().has_value());
    }));
    EXPECT_TRUE(test::still_planted(kind, file(), device));
    fs::remove(file());
  }
}

TEST_F(FileStore, SigningOutAndInIsNoticedWithinTwoSeconds) {
  test::write_file(file(), R"({"account_id": "a1", "token": "t1"})");
  FileAccountStore s = store();
  EXPECT_TRUE(s.account().has_value());
  fs::remove(file());
  clock_.advance(1s);
  EXPECT_TRUE(s.account().has_value()) << "the answer is kept for 2 s";
  clock_.advance(1s);
  EXPECT_TRUE(s.account_changed());
  EXPECT_FALSE(s.account().has_value());
  test::write_file(file(), R"({"account_id": "a2", "token": "t2"})");
  clock_.advance(2s);
  EXPECT_TRUE(s.account_changed());
  EXPECT_EQ(s.account()->account_id, "a2");
}

}  // namespace
}  // namespace bw
