// Installing an update against the local HTTPS host: the download's limits, progress and refusals,
// the install worker's checks of installers and in-place payloads, the ready messages that may
// start a hand-over, the program file's swap with its rollback, and the start-up cleanup.

#include "updater/update_install.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/file_change.h"
#include "base/gzip.h"
#include "base/http_client.h"
#include "persistence_support.h"
#include "settings/install_record.h"
#include "support/https_server.h"
#include "support/updater_fakes.h"
#include "updater/update_download.h"
#include "updater/update_handover.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// An ELF header (class, data order, machine) with one program header, padded to `size`.
std::string elf(size_t size, uint8_t cls = 2, uint16_t machine = 62) {
  std::string b(std::max<size_t>(size, 4), '\0');
  auto put16 = [&](size_t at, uint16_t v) {
    if (at + 2 <= b.size()) std::memcpy(&b[at], &v, 2);
  };
  auto put64 = [&](size_t at, uint64_t v) {
    if (at + 8 <= b.size()) std::memcpy(&b[at], &v, 8);
  };
  std::memcpy(b.data(),
              "\x7f"
              "ELF",
              4);
  if (b.size() > 6) b[4] = char(cls), b[5] = 1, b[6] = 1;
  put16(16, 3);
  put16(18, machine);
  put64(32, 64);
  put16(52, 64);
  put16(54, 56);
  put16(56, 1);
  b.resize(size);
  return b;
}

class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ready());
    set_http_ca_file_for_tests(server_.cert());
    fs::create_directories(install_.path() / "bin");
    f_.edges.executable = [this] { return std::optional<fs::path>(exe()); };
    f_.edges.private_base = [this] { return base_.path() / "tmp"; };
  }
  void TearDown() override { set_http_ca_file_for_tests(""); }

  fs::path exe() { return install_.path() / "bin" / "brindlewick"; }
  std::string url(const std::string& name) { return server_.url("https", "/" + name); }
  void serve(const std::string& name, const std::string& body) {
    test::write_file(root_.path() / name, body);
  }
  void generate(const std::string& name, const json& spec) {
    test::write_file(root_.path() / (name + ".gen"), spec.dump());
  }
  std::string host() { return server_.url("https", ""); }

  // A download of `name` with the progress it posted; none for a refusal.
  std::optional<std::string> download(const std::string& address, std::vector<int>* progress) {
    auto bytes = download_update_bytes(address, host(), f_.events);
    for (const json& m : f_.posted()) {
      EXPECT_EQ(m["type"], "update_progress");
      progress->push_back(m["percent"].get<int>());
    }
    return bytes;
  }

  UpdateRelease installer_release(const std::string& body) {
    UpdateRelease r;
    r.version = "1.8.0";
    r.build = 120;
    r.url = url("setup");
    r.sha256 = sha256_hex(body);
    return r;
  }
  UpdateRelease in_place_release(const std::string& payload, const std::string& program,
                                 std::optional<std::string> encoding) {
    UpdateRelease r = installer_release("");
    r.payload = UpdatePayload{url("payload"), std::move(encoding), std::nullopt,
                              sha256_hex(payload), sha256_hex(program)};
    return r;
  }

  // Starts the install of `release` and runs its worker; the messages it posted.
  std::vector<json> install(const UpdateRelease& release) {
    f_.state.status = UpdateStatus::offering(UpdateStatusCode::Available, release);
    f_.run([&](UpdaterContext& ctx) { start_update_install(ctx, release); });
    f_.run_workers();
    std::vector<json> results;
    for (json& m : f_.posted()) {
      if (m["type"] != "update_progress") results.push_back(std::move(m));
    }
    return results;
  }
  std::vector<fs::path> staging_folders() {
    std::vector<fs::path> found;
    for (const fs::path& dir : {install_.path() / "bin", base_.path() / "tmp"}) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (e.path().filename() != "brindlewick") found.push_back(e.path());
      }
    }
    return found;
  }

  test::TempDir root_, install_, base_;
  test::HttpsServer server_{"IP:127.0.0.1", {"--root", root_.path().string()}};
  test::FakeUpdater f_{"https://127.0.0.1:1"};
};

TEST_F(UpdateInstall, DownloadLimitsAndProgress) {
  struct Case {
    const char* what;
    json spec;
    std::optional<size_t> size;  // none: refused
  };
  const std::vector<Case> cases = {
      {"exactly 100 MiB announced", {{"length", 104857600}}, 104857600},
      {"one byte more announced", {{"length", 104857601}}, std::nullopt},
      {"no length", {{"length", 5000}, {"announce", false}}, 5000},
      {"no length, too long", {{"length", 104857601}, {"announce", false}}, std::nullopt},
      {"a redirect", {{"status", 302}, {"headers", {{"Location", "/other"}}}}, std::nullopt},
      {"not found", {{"status", 404}, {"length", 10}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    generate("file", c.spec);
    std::vector<int> progress;
    auto bytes = download(url("file"), &progress);
    ASSERT_EQ(bytes.has_value(), c.size.has_value());
    if (!bytes) {
      EXPECT_TRUE(progress.empty());
      continue;
    }
    EXPECT_EQ(bytes->size(), *c.size);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    if (!c.spec.value("announce", true)) {
      EXPECT_EQ(progress, std::vector<int>{100}) << "no share without a length";
      continue;
    }
    EXPECT_GT(progress.size(), 10u);
    int last = 0;
    for (size_t i = 0; i + 1 < progress.size(); ++i) {
      EXPECT_GE(progress[i], last + PROGRESS_STEP);
      EXPECT_LE(progress[i], 99);
      last = progress[i];
    }
  }
  const auto asked = server_.request_paths();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "/other"), 0) << "no redirect followed";
}

TEST_F(UpdateInstall, AddressesOffTheDownloadHostAreNeverAsked) {
  generate("file", {{"length", 10}});
  const size_t before = server_.request_paths().size();
  const std::string port = std::to_string(std::stoi(host().substr(host().rfind(':') + 1)));
  for (const std::string& address :
       {server_.url("http", "/file"), "https://localhost:" + port + "/file",
        "https://127.0.0.1:" + std::to_string(std::stoi(port) + 1) + "/file",
        "https://user@127.0.0.1:" + port + "/file", std::string("not a url")}) {
    SCOPED_TRACE(address);
    std::vector<int> progress;
    EXPECT_FALSE(download(address, &progress));
  }
  EXPECT_EQ(server_.request_paths().size(), before);

  // The install refuses such an address before anything is made, with its log line.
  f_.edges.download_url = host();
  f_.edges.installed_copy = [] { return true; };
  UpdateRelease r = installer_release("x");
  r.url = server_.url("http", "/setup");
  EXPECT_TRUE(install(r).empty());
  EXPECT_EQ(f_.code(), UpdateStatusCode::Failed);
  EXPECT_EQ(f_.state.status.failure, UpdateFailure::VerificationFailed);
  ASSERT_FALSE(f_.log.empty());
  EXPECT_EQ(f_.log.back(), "更新安装中止：下载地址不在允许白名单内：" + r.url);
  EXPECT_TRUE(staging_folders().empty());
}

TEST_F(UpdateInstall, InstallerIsStagedPrivatelyAndItsReadyMessageHandsOver) {
  f_.edges.download_url = host();
  const std::string setup = "#!/bin/sh\nexit 0\n";
  serve("setup", setup);

  UpdateRelease bad = installer_release("other bytes");
  EXPECT_EQ(
      install(bad),
      (std::vector<json>{{{"type", "update_install_failed"}, {"failure", "verification_failed"}}}));
  EXPECT_TRUE(staging_folders().empty()) << "a failed attempt's folder is removed";

  const UpdateRelease good = installer_release(setup);
  const auto results = install(good);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(results[0]["type"], "update_install_ready");
  const fs::path file = results[0]["path"].get<std::string>();
  EXPECT_EQ(file.filename(), "brindlewick-setup");
  EXPECT_EQ(file.parent_path().parent_path(), base_.path() / "tmp");
  EXPECT_TRUE(file.parent_path().filename().string().starts_with("brindlewick-update-"));
  EXPECT_EQ(test::read_file(file), setup);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(f_.code(), UpdateStatusCode::Installing);

  // Forged or stray ready messages are dropped; the one naming what was handed over is taken.
  const json forged[] = {
      {{"type", "update_install_ready"}, {"path", "/bin/sh"}},
      {{"type", "update_in_place_ready"},
       {"path", file.string()},
       {"dir", file.parent_path()},
       {"version", "1.8.0"}},
  };
  for (const json& m : forged) EXPECT_FALSE(f_.send(m).hand_over) << m;
  const auto taken = f_.send(results[0]).hand_over;
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->installer);
  EXPECT_EQ(taken->file, file);
  EXPECT_TRUE(staged_file_intact(file, taken->sha256));
  EXPECT_FALSE(f_.send(results[0]).hand_over) << "taken once";
}

TEST_F(UpdateInstall, InPlacePayloadChecks) {
  f_.edges.download_url = host();
  const std::string program = elf(4096);
  struct Case {
    const char* what;
    std::string payload;
    std::string exe;  // what the manifest's exeSha256 covers
    std::optional<std::string> encoding;
    bool good;
  };
  const std::string gz = gzip_bytes(program);
  std::vector<Case> cases = {
      {"gzip in capitals", gz, program, "GZIP", true},
      {"encoding absent", gz, program, std::nullopt, true},
      {"none", program, program, "none", true},
      {"another encoding", gz, program, "br", false},
      {"gzip with a space", gz, program, "gzip ", false},
      {"not gzip", program, program, "gzip", false},
      {"63 bytes", elf(63), elf(63), "none", false},
      {"no magic", "MZ" + program.substr(2), "MZ" + program.substr(2), "none", false},
      {"32-bit", elf(4096, 1), elf(4096, 1), "none", false},
      {"another machine", elf(4096, 2, 183), elf(4096, 2, 183), "none", false},
      {"program digest differs", gz, elf(4097), "gzip", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serve("payload", c.payload);
    f_.log.clear();
    const auto results = install(in_place_release(c.payload, c.exe, c.encoding));
    ASSERT_EQ(results.size(), 1u);
    if (!c.good) {
      EXPECT_EQ(results[0],
                (json{{"type", "update_install_failed"}, {"failure", "verification_failed"}}));
      EXPECT_EQ(f_.log, std::vector<std::string>{"原地更新负载校验失败（version=1.8.0）"});
      EXPECT_TRUE(staging_folders().empty());
      continue;
    }
    ASSERT_EQ(results[0]["type"], "update_in_place_ready");
    const fs::path file = results[0]["path"].get<std::string>();
    EXPECT_EQ(results[0]["dir"], file.parent_path().string());
    EXPECT_EQ(results[0]["version"], "1.8.0");
    EXPECT_EQ(file.parent_path().parent_path(), install_.path() / "bin");
    EXPECT_TRUE(file.parent_path().filename().string().starts_with(".bw-update-"));
    EXPECT_EQ(test::read_file(file), program);
    // A ready message for another version or folder is dropped; the exact one hands over.
    json other = results[0];
    other["version"] = "1.9.0";
    EXPECT_FALSE(f_.send(other).hand_over);
    other = results[0];
    other["dir"] = (install_.path() / "bin").string();
    EXPECT_FALSE(f_.send(other).hand_over);
    ASSERT_TRUE(f_.send(results[0]).hand_over);
    fs::remove_all(file.parent_path());
  }

  // A payload whose digest differs.
  serve("payload", gz);
  UpdateRelease r = in_place_release(gz + "x", program, "gzip");
  EXPECT_EQ(install(r)[0]["failure"], "verification_failed");
}

// A failed attempt removes its staging folder with what it staged there, and nothing else: a file
// that is not the verified download keeps the folder and itself.
TEST_F(UpdateInstall, AFailedAttemptRemovesOnlyWhatItStaged) {
  f_.edges.download_url = host();  // nothing is served: every download fails
  for (const char* name : {"notes.txt", "brindlewick-setup", ""}) {
    SCOPED_TRACE(name);
    const UpdateRelease release = installer_release("the installer");
    f_.state.status = UpdateStatus::offering(UpdateStatusCode::Available, release);
    f_.run([&](UpdaterContext& ctx) { start_update_install(ctx, release); });
    const std::vector<fs::path> made = staging_folders();
    ASSERT_EQ(made.size(), 1u);
    const fs::path users = made[0] / name;
    if (*name) test::write_file(users, "the user's");
    f_.run_workers();
    EXPECT_EQ(f_.posted().back()["failure"], "offline");
    if (*name) {
      EXPECT_EQ(test::read_file(users), "the user's");
      fs::remove_all(made[0]);
    }
    EXPECT_TRUE(staging_folders().empty());
  }
}

// The install record knows the staged program's digest before the program has its name beside
// the running one: whatever a kill leaves there is the install's by its content, or nothing.
TEST_F(UpdateInstall, TheRecordKnowsTheStagedProgramBeforeItIsNamed) {
  f_.edges.download_url = host();
  const fs::path record = base_.path() / "brindlewick-install.json";
  InstallRecord values;
  values.display_name = "Brindlewick";
  values.install_location = (install_.path() / "bin").string();
  ASSERT_TRUE(write_install_record(record, values).ok());
  f_.edges.install_record = [record] { return record; };
  const std::string program = elf(4096);
  serve("payload", program);
  bool named = false, known_then = false;
  observe_file_changes([&](const fs::path& changed) {
    if (changed.filename() != "brindlewick" ||
        !changed.parent_path().filename().string().starts_with(".bw-update-")) {
      return;
    }
    named = true;
    const auto now = read_install_record_values(record);
    known_then = now && now->contains("EarlierDigests") &&
                 (*now)["EarlierDigests"].dump().find(sha256_hex(program)) != std::string::npos;
  });
  const auto results = install(in_place_release(program, program, "none"));
  observe_file_changes({});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["type"], "update_in_place_ready");
  EXPECT_TRUE(named);
  EXPECT_TRUE(known_then);
}

TEST_F(UpdateInstall, GzipOutputLimit) {
  f_.edges.download_url = host();
  for (size_t size : {PAYLOAD_EXE_LIMIT, PAYLOAD_EXE_LIMIT + 1}) {
    SCOPED_TRACE(size);
    const std::string program = elf(size);
    const std::string gz = gzip_bytes(program);
    serve("payload", gz);
    const auto results = install(in_place_release(gz, program, "gzip"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["type"],
              size == PAYLOAD_EXE_LIMIT ? "update_in_place_ready" : "update_install_failed");
    for (const fs::path& p : staging_folders()) fs::remove_all(p);
  }
}

TEST_F(UpdateInstall, RefusedStarts) {
  f_.edges.download_url = host();
  serve("setup", "x");
  // Another copy than the installed one, and a release whose signature fails.
  f_.edges.installed_copy = [] { return false; };
  EXPECT_TRUE(install(installer_release("x")).empty());
  EXPECT_EQ(f_.state.status.failure, UpdateFailure::Unwritable);
  f_.edges.installed_copy = [] { return true; };
  f_.edges.verify = [](const UpdateRelease&) { return false; };
  EXPECT_TRUE(install(installer_release("x")).empty());
  EXPECT_EQ(f_.state.status.failure, UpdateFailure::VerificationFailed);
  EXPECT_EQ(f_.log.back(), "更新安装中止：清单 Ed25519 验签失败");
  EXPECT_TRUE(server_.request_paths().empty());
  // While installing, a second request is dropped.
  f_.edges.verify = [](const UpdateRelease&) { return true; };
  f_.state.status = UpdateStatus::of(UpdateStatusCode::Installing);
  f_.run([&](UpdaterContext& ctx) { start_update_install(ctx, installer_release("x")); });
  EXPECT_TRUE(f_.workers.empty());
}

// A program folder: the running program "v1" and the staging folder for its successor.
struct ProgramFolder {
  test::TempDir dir;
  fs::path exe = dir.path() / "brindlewick";
  fs::path staged = dir.path() / ".bw-update-1" / "brindlewick";

  ProgramFolder() {
    fs::create_directories(staged.parent_path());
    test::write_file(exe, "v1");
    fs::permissions(exe, fs::perms::owner_all);
  }
};

// What the swap finds at the previous program's name goes only as a leftover of ours.
OwnProof earlier_programs() {
  return OwnProof::by_content(
      [](std::string_view c) { return c == "older leftover" || c == "v1"; });
}

TEST(ProgramSwap, SwapsAndRollsBack) {
  ProgramFolder f;
  const fs::path &exe = f.exe, &staged = f.staged;
  test::write_file(previous_program_path(exe), "older leftover");
  // A missing new file: the running program is back under its own name.
  EXPECT_EQ(swap_program_file(exe, staged, earlier_programs()), SwapOutcome::SecondStepFailed);
  EXPECT_EQ(test::read_file(exe), "v1");
  EXPECT_FALSE(fs::exists(previous_program_path(exe)));

  test::write_file(staged, "v2");
  EXPECT_EQ(swap_program_file(exe, staged, earlier_programs()), SwapOutcome::Swapped);
  EXPECT_EQ(test::read_file(exe), "v2");
  EXPECT_EQ(test::read_file(previous_program_path(exe)), "v1");
  // Only the update just swapped in gives way to the previous program.
  restore_previous_program(exe, OwnProof::by_content([](std::string_view c) { return c == "v3"; }));
  EXPECT_EQ(test::read_file(exe), "v2");
  restore_previous_program(exe, OwnProof::by_content([](std::string_view c) { return c == "v2"; }));
  EXPECT_EQ(test::read_file(exe), "v1");

  EXPECT_EQ(swap_program_file(f.dir.path() / "missing", staged, earlier_programs()),
            SwapOutcome::FirstStepFailed);
}

// A file of the user's at the previous program's name keeps the swap from starting: it stays
// whole, and so does the running program.
TEST(ProgramSwap, AFileOfTheUsersAtThePreviousNameStays) {
  ProgramFolder f;
  const fs::path &exe = f.exe, &staged = f.staged;
  test::write_file(staged, "v2");
  test::write_file(previous_program_path(exe), "the user's notes");
  struct stat st {};
  ASSERT_EQ(::stat(previous_program_path(exe).c_str(), &st), 0);
  EXPECT_EQ(swap_program_file(exe, staged, earlier_programs()), SwapOutcome::FirstStepFailed);
  struct stat after {};
  ASSERT_EQ(::stat(previous_program_path(exe).c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, st.st_ino);
  EXPECT_EQ(test::read_file(previous_program_path(exe)), "the user's notes");
  EXPECT_EQ(test::read_file(exe), "v1");
  EXPECT_EQ(test::read_file(staged), "v2");
}

// A swap killed between its two steps, in a child process: the program is still there under its
// own name (the menu entry starts it), and the next swap goes through over the leftover.
TEST(ProgramSwap, AKillBetweenTheStepsLeavesTheProgram) {
  ProgramFolder f;
  const fs::path &exe = f.exe, &staged = f.staged;
  test::write_file(staged, "v2");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)swap_program_file(exe, staged, earlier_programs(), [] { ::raise(SIGKILL); });
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the kill point was not met";
  EXPECT_EQ(test::read_file(exe), "v1");
  EXPECT_EQ(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(test::read_file(staged), "v2");

  EXPECT_EQ(swap_program_file(exe, staged, earlier_programs()), SwapOutcome::Swapped);
  EXPECT_EQ(test::read_file(exe), "v2");
  EXPECT_EQ(test::read_file(previous_program_path(exe)), "v1");
}

TEST(ProgramSwap, ArgumentVectors) {
  EXPECT_EQ(setup_arguments("/c/logs/installer-update.log"),
            (std::vector<std::string>{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
                                      "/CLOSEAPPLICATIONS", "/NOCANCEL",
                                      "/LOG=/c/logs/installer-update.log"}));
  EXPECT_EQ(relaunch_arguments(false),
            (std::vector<std::string>{"--relaunch", "--from-update", "1.7.1"}));
  EXPECT_EQ(relaunch_arguments(true),
            (std::vector<std::string>{"--relaunch", "--from-update", "1.7.1", "--restore-window",
                                      "settings"}));
}

// The record of an install in `folder` whose files had these contents: one that lists digests, or
// (`legacy`) one of a version that recorded none.
nlohmann::ordered_json record_of(const fs::path& folder, const std::vector<std::string>& contents,
                                 bool legacy = false) {
  nlohmann::ordered_json record{{"DisplayName", "Brindlewick"},
                                {"InstallLocation", folder.string()}};
  if (legacy) return record;
  record["Files"] = nlohmann::ordered_json::object();
  record["EarlierDigests"] = nlohmann::ordered_json::array();
  for (const std::string& bytes : contents) record["EarlierDigests"].push_back(sha256_hex(bytes));
  return record;
}

// The clean-up as the installed copy `exe` runs it, in a home that holds its folder.
void cleanup_as_installed(const fs::path& exe, const std::optional<nlohmann::ordered_json>& record,
                          const fs::path& base) {
  const std::map<std::string, std::string> env{
      {"HOME", exe.parent_path().parent_path().string()}};
  cleanup_update_leftovers(exe, record, base, test::env_lookup(env));
}

TEST(UpdateLeftovers, RemovedWithoutFollowingLinks) {
  const auto put = [](const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    test::write_file(p, bytes);
  };
  test::TempDir dir, base, elsewhere;
  const fs::path exe = dir.path() / "brindlewick";
  put(exe, "program");
  put(previous_program_path(exe), "old");
  put(dir.path() / ".bw-update-1f" / "brindlewick", "staged");
  fs::create_directories(dir.path() / ".bw-update-2e");
  put(base.path() / "brindlewick-update-2a" / "brindlewick-setup", "setup");
  put(base.path() / "uninstall-copy", "kept");
  put(dir.path() / "notes.txt", "kept");
  // Names the user chose that merely begin like a staging folder, or are one by name but hold
  // what an update never leaves there.
  fs::create_directories(dir.path() / ".bw-update-notes");
  fs::create_directories(base.path() / "brindlewick-update-mine");
  put(dir.path() / ".bw-update-notes" / "todo.txt", "kept");
  put(base.path() / "brindlewick-update-mine" / "keep.txt", "kept");
  put(dir.path() / ".bw-update-beef" / "todo.txt", "kept");
  put(dir.path() / ".bw-update-cafe" / "brindlewick", "kept");
  put(dir.path() / ".bw-update-cafe" / "notes.txt", "kept");
  // A folder of the staging name holding nothing but a script of the user's of the program's name.
  put(dir.path() / ".bw-update-1" / "brindlewick", "kept");
  put(base.path() / "brindlewick-update-beef" / "brindlewick", "kept");
  // The right shape, but a text of the user's: no digest recorded when staged.
  put(base.path() / "brindlewick-update-6f" / "brindlewick-setup", "kept");
  fs::create_directories(dir.path() / ".bw-update-dead" / "brindlewick");
  // Links named like a staging folder, pointing at a folder that must survive.
  put(elsewhere.path() / "precious", "kept");
  put(elsewhere.path() / "brindlewick", "kept");
  fs::create_directory_symlink(elsewhere.path(), dir.path() / ".bw-update-ff");
  fs::create_directory_symlink(elsewhere.path(), base.path() / "brindlewick-update-ff");
  const auto names_left = [&] {
    std::vector<std::string> left;
    for (const fs::path& d : {dir.path(), base.path()}) {
      for (const auto& e : fs::directory_iterator(d)) left.push_back(e.path().filename());
    }
    std::sort(left.begin(), left.end());
    return left;
  };
  const std::vector<std::string> everything = names_left();

  // A copy that is not the installed one (no record, or one naming another folder) cleans nothing.
  for (const std::optional<nlohmann::ordered_json>& record :
       {std::optional<nlohmann::ordered_json>(),
        std::optional<nlohmann::ordered_json>(record_of(elsewhere.path(), {"old"}))}) {
    cleanup_as_installed(exe, record, base.path());
    EXPECT_EQ(names_left(), everything);
  }
  // Nor does a record naming the folder through "..", which no install writes.
  cleanup_as_installed(
      exe, record_of(dir.path() / ".." / dir.path().filename(), {"old", "staged"}), base.path());
  EXPECT_EQ(names_left(), everything);

  cleanup_as_installed(exe, record_of(dir.path(), {"old", "staged", "setup"}), base.path());
  EXPECT_EQ(names_left(),
            (std::vector<std::string>{".bw-update-1", ".bw-update-beef", ".bw-update-cafe", ".bw-update-dead",
                                      ".bw-update-ff", ".bw-update-notes", "brindlewick",
                                      "brindlewick-update-6f", "brindlewick-update-beef",
                                      "brindlewick-update-ff", "brindlewick-update-mine",
                                      "notes.txt", "uninstall-copy"}));
  EXPECT_EQ(test::list_names(elsewhere.path()),
            (std::vector<std::string>{"brindlewick", "precious"}));
  for (const fs::path& kept :
       {dir.path() / ".bw-update-notes" / "todo.txt", dir.path() / ".bw-update-beef" / "todo.txt",
        dir.path() / ".bw-update-cafe" / "brindlewick",
        dir.path() / ".bw-update-cafe" / "notes.txt", dir.path() / ".bw-update-1" / "brindlewick",
        base.path() / "brindlewick-update-beef" / "brindlewick",
        base.path() / "brindlewick-update-6f" / "brindlewick-setup", elsewhere.path() / "precious"}) {
    EXPECT_EQ(test::read_file(kept), "kept") << kept;
  }
}

// A link in place of the private base leads the clean-up nowhere: a folder of the user's it
// points to keeps a staged installer's very shape and content.
TEST(UpdateLeftovers, ALinkInPlaceOfThePrivateBaseLeadsNowhere) {
  test::TempDir dir, cache, precious;
  const fs::path exe = dir.path() / "brindlewick";
  test::write_file(exe, "program");
  fs::create_directories(precious.path() / "brindlewick-update-6f");
  test::write_file(precious.path() / "brindlewick-update-6f" / "brindlewick-setup", "setup");
  fs::create_directory_symlink(precious.path(), cache.path() / "tmp");
  cleanup_as_installed(exe, record_of(dir.path(), {"setup"}), cache.path() / "tmp");
  EXPECT_EQ(test::read_file(precious.path() / "brindlewick-update-6f" / "brindlewick-setup"),
            "setup");
  EXPECT_TRUE(fs::is_symlink(cache.path() / "tmp"));
}

// A staging folder beside the program counts as the update's only by the digest of the program in
// it, which an update records before the program has its name there: a program of the user's
// for this computer (a copy of /usr/bin/true), whole or cut short, stays with its folder.
TEST(UpdateLeftovers, AProgramForThisComputerInAStagingFolderIsNotTheUpdates) {
  test::TempDir dir, base;
  const fs::path exe = dir.path() / "brindlewick";
  test::write_file(exe, "program");
  const std::string theirs = test::read_file("/usr/bin/true");
  ASSERT_GT(theirs.size(), 4096u);
  fs::create_directories(dir.path() / ".bw-update-7");
  fs::create_directories(dir.path() / ".bw-update-8");
  fs::create_directories(dir.path() / ".bw-update-9");
  test::write_file(dir.path() / ".bw-update-7" / "brindlewick", theirs);
  test::write_file(dir.path() / ".bw-update-8" / "brindlewick", theirs.substr(0, 4096));
  test::write_file(dir.path() / ".bw-update-9" / "brindlewick", "staged");
  cleanup_as_installed(exe, record_of(dir.path(), {"staged"}), base.path());
  EXPECT_EQ(test::read_file(dir.path() / ".bw-update-7" / "brindlewick"), theirs);
  EXPECT_EQ(test::read_file(dir.path() / ".bw-update-8" / "brindlewick"), theirs.substr(0, 4096));
  EXPECT_FALSE(fs::exists(dir.path() / ".bw-update-9"));
}

// The previous program beside the installed one goes only when it is the install's own by the
// rule the uninstall follows: its content is one the record lists or, for a record of a version
// that listed no digests, it is a program of this machine. A file of the user's of that name
// stays as it was, whatever it is.
TEST(UpdateLeftovers, ThePreviousProgramGoesOnlyWhenItsContentIsOurs) {
  const std::string program = elf(4096);
  const std::string script = "#!/bin/sh\necho my own old brindlewick\n";
  enum class Record { Digests, Legacy };
  struct Case {
    const char* what;
    Record record;
    std::function<void(const fs::path& old, const fs::path& mine)> make;
    bool removed;
  };
  const auto file = [](const std::string& bytes) {
    return [bytes](const fs::path& old, const fs::path&) { test::write_file(old, bytes); };
  };
  const Case cases[] = {
      {"a program whose digest the record lists", Record::Digests, file(program), true},
      {"a program of this machine the record does not list", Record::Digests, file(elf(8192)),
       false},
      {"the user's script", Record::Digests, file(script), false},
      {"a program of this machine, the record listing none", Record::Legacy, file(program), true},
      {"the user's script, the record listing none", Record::Legacy, file(script), false},
      {"a program of another machine, the record listing none", Record::Legacy,
       file(elf(4096, 2, 40)), false},
      {"a link to the user's file of our content", Record::Digests,
       [&](const fs::path& old, const fs::path& mine) {
         test::write_file(mine, program);
         fs::create_symlink(mine, old);
       },
       false},
      {"a link to the user's program, the record listing none", Record::Legacy,
       [&](const fs::path& old, const fs::path& mine) {
         test::write_file(mine, program);
         fs::create_symlink(mine, old);
       },
       false},
      {"a pipe", Record::Legacy,
       [](const fs::path& old, const fs::path&) { ASSERT_EQ(::mkfifo(old.c_str(), 0600), 0); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir, base, elsewhere;
    const fs::path exe = dir.path() / "brindlewick";
    const fs::path old = previous_program_path(exe);
    const fs::path mine = elsewhere.path() / "mine";
    test::write_file(exe, "program");
    c.make(old, mine);
    const std::string before = fs::is_regular_file(old) ? test::read_file(old) : "";
    const std::string target = fs::exists(mine) ? test::read_file(mine) : "";
    cleanup_as_installed(exe, record_of(dir.path(), {program}, c.record == Record::Legacy),
                         base.path());
    EXPECT_EQ(fs::exists(fs::symlink_status(old)), !c.removed);
    if (!c.removed && fs::is_regular_file(fs::symlink_status(old))) {
      EXPECT_EQ(test::read_file(old), before);
    }
    if (!target.empty()) {
      EXPECT_EQ(test::read_file(mine), target);
    }
    EXPECT_EQ(test::read_file(exe), "program");
  }
}

TEST(UpdateLeftovers, StagingNames) {
  const std::pair<std::string_view, bool> cases[] = {
      {".bw-update-1f", true},
      {".bw-update-0", true},
      {".bw-update-ffffffffffffffff", true},
      {".bw-update-", false},
      {".bw-update-notes", false},
      {".bw-update-1F", false},
      {".bw-update-01", false},
      {".bw-update-1ffffffffffffffff", false},
      {".bw-update-1f/", false},
      {"x.bw-update-1f", false},
  };
  for (const auto& [name, staging] : cases) {
    EXPECT_EQ(is_staging_entry_name(name, IN_PLACE_FOLDER_PREFIX), staging) << name;
  }
  EXPECT_TRUE(is_staging_entry_name(staging_name(IN_PLACE_FOLDER_PREFIX, staging_number()),
                                    IN_PLACE_FOLDER_PREFIX));
}

}  // namespace
}  // namespace bw
