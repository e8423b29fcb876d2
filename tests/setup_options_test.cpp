// The installer's command line: switch spellings, the order in which switches act, switches that
// take the next argument, and the updater's own command line.

#include "setup/setup_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

SetupOptions silent_install() {
  SetupOptions o;
  o.silent = true;
  o.relaunch = true;
  return o;
}

TEST(SetupOptions, SwitchesActInOrderAndTheLaterOneWins) {
  struct Case {
    std::vector<std::string> args;
    SetupOptions expected;
  };
  SetupOptions not_relaunched = silent_install();
  not_relaunched.relaunch = false;
  SetupOptions uninstall_silent;
  uninstall_silent.silent = true;
  uninstall_silent.uninstall = true;
  SetupOptions dir_a;
  dir_a.install_dir = "/a";
  SetupOptions dir_b;
  dir_b.install_dir = "/b";
  SetupOptions dir_switch;
  dir_switch.install_dir = "/VERYSILENT";
  SetupOptions dir_spaced;
  dir_spaced.install_dir = "/home/me/My Apps";
  SetupOptions updater = silent_install();
  updater.log_path = "/home/me/.cache/Brindlewick/tmp/brindlewick-update-1/installer-update.log";
  SetupOptions worker;
  worker.uninstall = true;
  worker.silent = true;
  worker.worker_dir = " /odd \"folder\"/ ";
  worker.data_choice = DataChoice::Wipe;
  SetupOptions keep;
  keep.data_choice = DataChoice::Keep;
  SetupOptions worker_alone;
  worker_alone.uninstall = true;
  worker_alone.worker_dir = "/x";
  const Case cases[] = {
      {{}, {}},
      {{"/NORELAUNCH", "/VERYSILENT"}, silent_install()},
      {{"/VERYSILENT", "/NORELAUNCH"}, not_relaunched},
      {{"--silent", "--no-relaunch"}, not_relaunched},
      {{"--uninstall", "/VERYSILENT"}, uninstall_silent},
      {{"/SILENT", "/UNINSTALL"}, uninstall_silent},
      {{"  /VERYSILENT\t"}, silent_install()},
      {{"/verysilent"}, silent_install()},
      {{"/VerySilent"}, silent_install()},
      {{"--SILENT"}, {}},
      {{"/VERYSILENTX"}, {}},
      {{"/VERYSILENT-"}, {}},
      {{"\xff/VERYSILENT", "--wipe-data\xc3"}, {}},
      {{"/DIR=/a", "/DIR="}, dir_a},
      {{"/DIR=/a", "/DIR=   "}, dir_a},
      {{"/DIR=/a", "/DIR=\"\""}, dir_a},
      {{"/DIR=/a", "/dir=/b"}, dir_b},
      {{"/DIR=\" /home/me/My Apps \""}, dir_spaced},
      {{"--dir", "/a", "--dir"}, dir_a},
      {{"--dir", "/VERYSILENT"}, dir_switch},
      {{"--ui-preview-step", "/VERYSILENT"}, {}},
      {{"--ui-preview-progress", "/VERYSILENT"}, {}},
      {{"--keep-data"}, keep},
      {{"--wipe-data", "--keep-data"}, keep},
      {{"--uninstall-worker", " /odd \"folder\"/ ", "/VERYSILENT", "--wipe-data"}, worker},
      {{"--uninstall-worker", "/x", "--uninstall-worker"}, worker_alone},
      // The updater's hand-over, with the log path quoted or as a plain item.
      {{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS", "/NOCANCEL",
        "/LOG=\"/home/me/.cache/Brindlewick/tmp/brindlewick-update-1/installer-update.log\""},
       updater},
      {{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS", "/NOCANCEL",
        "/LOG=/home/me/.cache/Brindlewick/tmp/brindlewick-update-1/installer-update.log"},
       updater},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    const SetupOptions got = parse_setup_options(c.args);
    EXPECT_EQ(got.silent, c.expected.silent);
    EXPECT_EQ(got.uninstall, c.expected.uninstall);
    EXPECT_EQ(got.relaunch, c.expected.relaunch);
    EXPECT_EQ(got.install_dir, c.expected.install_dir);
    EXPECT_EQ(got.log_path, c.expected.log_path);
    EXPECT_EQ(got.data_choice, c.expected.data_choice);
    EXPECT_EQ(got.worker_dir, c.expected.worker_dir);
  }
}

TEST(SetupOptions, FiveBytePrefixesMatchInAnyAsciiCase) {
  EXPECT_EQ(strip_prefix_ignore_ascii_case("/dir=x y", "/DIR="), "x y");
  EXPECT_EQ(strip_prefix_ignore_ascii_case("/LoG=", "/LOG="), "");
  EXPECT_EQ(strip_prefix_ignore_ascii_case("/DIR", "/DIR="), std::nullopt);
  EXPECT_EQ(strip_prefix_ignore_ascii_case("/DİR=x", "/DIR="), std::nullopt);
  EXPECT_EQ(strip_prefix_ignore_ascii_case("/LOG=x", "/DIR="), std::nullopt);
}

}  // namespace
}  // namespace bw
