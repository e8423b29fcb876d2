#include "shell/program_files.h"

#include "history/history_store.h"
#include "render/pipeline_cache.h"
#include "render/shader_cache.h"
#include "settings/dev_log.h"
#include "settings/instance_lock.h"
#include "settings/settings_save.h"
#include "setup/setup_log.h"
#include "setup/uninstall.h"
#include "sync/file_account_store.h"
#include "sync/sync_state.h"
#include "sync/usage.h"
#include "theater_stats/theater_stats.h"
#include "ui/tray.h"
#include "updater/changelog.h"
#include "updater/update_install.h"

namespace bw {

namespace {

// Data folder first, then the cache folder; each row where its writer is.
constexpr const ProgramFile* PROGRAM_FILES[] = {
    &SETTINGS_ROW,        &HISTORY_ROW,       &LEGACY_HISTORY_ROW, &THEATER_STATS_ROW,
    &SYNC_STATE_ROW,      &USAGE_QUEUE_ROW,   &ACCOUNT_ROW,        &CHANGELOG_CACHE_ROW,
    &INSTANCE_LOCK_ROW,   &LOG_ROW,           &PREVIOUS_LOG_ROW,   &INSTALLER_LOG_ROW,
    &TRAY_ICON_ROW,       &SHADER_CACHE_ROW,  &PIPELINE_CACHE_ROW, &STAGED_UPDATE_ROW,
    &UNINSTALL_COPY_ROW,
};

}  // namespace

std::span<const ProgramFile* const> program_files() { return PROGRAM_FILES; }

}  // namespace bw
