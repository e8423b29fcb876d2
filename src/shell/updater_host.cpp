#include "shell/updater_host.h"

#include <functional>

#include "base/file_change.h"
#include "base/process.h"
#include "base/version.h"
#include "settings/dev_log.h"
#include "settings/folders.h"
#include "settings/install_files.h"
#include "settings/install_record.h"
#include "settings/settings_save.h"
#include "settings/write_queue.h"
#include "setup/setup_log.h"
#include "shell/recording.h"
#include "updater/update_handover.h"
#include "updater/update_install.h"

namespace bw {
namespace {

void carry_out_hand_over(App& app, const InstallHandOver& hand_over);

// Runs one updater operation and carries out what it asked for, in order: the immediate save,
// the posts, the commit, the broadcast, the privacy page, the hand-over.
void with_updater(App& app, const std::function<void(UpdaterContext&)>& operation) {
  UpdaterReplies out;
  UpdaterContext ctx{app.updater, *app.settings, updater_edges(app), app.ui_events, out};
  operation(ctx);
  // A failed save leaves the change in memory; the next save writes it.
  if (out.save_settings_now) (void)save_settings(*app.settings);
  apply_replies(app, out);
  if (out.open_privacy) open_privacy_on_top(app);
  if (out.hand_over) carry_out_hand_over(app, *out.hand_over);
}

// The program runs on: failed with unwritable, shown to the pages.
void hand_over_failed(App& app) {
  fail_hand_over(app.updater);
  broadcast_state(app);
}

void close_pages(App& app) {
  if (app.page_host) app.page_host->close_all_windows();
}

// A staging folder goes with what the worker staged in it, known by the digest it was verified
// against; anything else in it keeps the folder and itself.
void drop_staged(const InstallHandOver& staged) {
  (void)remove_own_folder(in_its_folder(staged.folder), staged.file.filename().string(),
                          OwnProof::by_digest({staged.sha256}));
}

}  // namespace

void hand_over_to_setup(App& app, const InstallHandOver& setup) {
  const std::filesystem::path log_file = cache_dir() / INSTALLER_LOG_ROW.path();
  (void)make_folders({cache_dir(), INSTALLER_LOG_ROW.parent()});
  // The file is checked once more right before it runs: nothing may have replaced it since the
  // worker verified it.
  if (!staged_file_intact(setup.file, setup.sha256)) {
    log_line("回落安装器已被改动，未启动：" + setup.file.string());
    drop_staged(setup);
    return hand_over_failed(app);
  }
  if (!launch_process(setup.file, launched<STAGED_SETUP_NAME>(), setup_arguments(log_file), {})) {
    log_line("回落安装器无法启动：" + setup.file.string());
    drop_staged(setup);
    return hand_over_failed(app);
  }
  log_line("已启动回落安装器，退出以便替换：" + setup.file.string());
  app.edges.platform->print_out("已启动安装器，退出以便替换：" + setup.file.string() + "\n");
  (void)save_settings(*app.settings);
  app.tray.reset();
  // The installer waits for the single-instance lock, which the ordinary shutdown releases only
  // after its own flushes and the writer's last write.
  flush_history(app_history(app));
  save_usage_queue_now(app.usage, usage_edges(app));
  close_pages(app);
  app.running = false;
}

void replace_in_place(App& app, const InstallHandOver& update) {
  const std::optional<std::filesystem::path> exe =
      app.edges.updater.executable ? app.edges.updater.executable() : std::nullopt;
  if (!exe) {
    drop_staged(update);
    return hand_over_failed(app);
  }
  const bool settings_visible = app.page_host && app.page_host->is_window_visible(PAGE_SETTINGS);
  (void)save_settings(*app.settings);
  flush_history(app_history(app));
  flush_theater_stats(app.theater_stats, WriteQueue::global(), data_dir());
  save_usage_queue_now(app.usage, usage_edges(app));
  wait_all_writes();

  // The swap keeps the running program under the previous program's name, replacing what is
  // there: only a leftover of the install's own may be, never a file of the user's.
  const std::filesystem::path old = previous_program_path(*exe);
  const InstallOwnership own = install_ownership_at(install_record_path());
  const auto judge = [&](const std::filesystem::path& path) {
    return judge_install_file(path.parent_path(), path.filename().string(), OwnFileKind::Program,
                              own);
  };
  const EntryVerdict leftover = judge(old);
  const std::optional<OwnProof> leftover_ours = judged_own_content(old, judge);
  if (leftover != EntryVerdict::Absent && !leftover_ours) {
    log_line("原地更新保留了不是本程序留下的文件：" + old.string());
    log_line("原地更新第一步失败：无法将运行中 exe 重命名为 .old");
    drop_staged(update);
    return hand_over_failed(app);
  }
  // The record learns the new program's digest before it is in place, so that a program swapped
  // in by a run cut short still counts as the install's own.
  (void)add_install_record_digests(install_record_path(), {update.sha256});
  // Moved only when it is still the file the worker verified.
  const SwapOutcome swapped =
      staged_file_intact(update.file, update.sha256)
          ? swap_program_file(*exe, update.file, leftover_ours.value_or(OwnProof::nothing()))
          : SwapOutcome::SecondStepFailed;
  if (swapped != SwapOutcome::Swapped) {
    log_line(swapped == SwapOutcome::FirstStepFailed
                 ? "原地更新第一步失败：无法将运行中 exe 重命名为 .old"
                 : "原地更新第二步失败：无法将新版本移入原位，已回滚");
    drop_staged(update);
    return hand_over_failed(app);
  }
  drop_staged(update);
  close_pages(app);
  app.tray.reset();

  if (!launch_process(*exe, launched<MAIN_EXE_NAME>(), relaunch_arguments(settings_visible), {})) {
    restore_previous_program(*exe, OwnProof::by_digest({update.sha256}));
    log_line("原地更新 CreateProcessW 拉起新版失败，已回滚旧版本");
    fail_hand_over(app.updater);
    // The program goes on as it was, with its lock: the tray icon comes back (every page was
    // closed, so nothing is broadcast).
    (void)create_tray(app);
    return;
  }
  // Only an existing record is rewritten, with the new program's digest, so that an uninstall
  // counts it as ours; a failure changes nothing for the update.
  (void)rewrite_install_record_program(install_record_path(), update.version,
                                       exe->filename().string(), update.sha256);
  log_line(std::string("原地更新成功：") + APP_VERSION + " -> " + update.version +
           "，已拉起新版本");
  app.edges.platform->print_out(std::string("原地热替换成功：") + APP_VERSION + " -> " +
                                update.version + "，退出旧进程\n");
  app.running = false;
}

namespace {

void carry_out_hand_over(App& app, const InstallHandOver& hand_over) {
  if (hand_over.installer) {
    hand_over_to_setup(app, hand_over);
  } else {
    replace_in_place(app, hand_over);
  }
}

}  // namespace

const UpdaterEdges& updater_edges(App& app) {
  app.edges.updater.clock = app.edges.clock;
  return app.edges.updater;
}

bool updater_commands(App& app, const PageMessage& m) {
  if (!is_update_message(m.type)) return false;
  with_updater(app, [&](UpdaterContext& ctx) { handle_update_message(ctx, m.type, m.body); });
  return true;
}

void app_check_or_install_update(App& app) {
  with_updater(app, [](UpdaterContext& ctx) { check_or_install_update(ctx); });
}

void app_set_update_track(App& app, bool fast) {
  with_updater(app, [fast](UpdaterContext& ctx) { set_update_track(ctx, fast); });
}

}  // namespace bw
