#include "shell/sync_host.h"

#include "settings/folders.h"
#include "settings/settings_save.h"
#include "settings/write_queue.h"
#include "shell/app.h"

namespace bw {

void AppSyncHost::broadcast_state() { bw::broadcast_state(app_); }

void AppSyncHost::save_settings_now() {
  // A failed save leaves the settings in memory in force; the next change saves them again.
  if (app_.settings) (void)save_settings(*app_.settings);
}

void AppSyncHost::settings_replaced() {
  update_watcher_settings(app_);
  refresh_tray(app_);
}

void AppSyncHost::save_sync_state(const StoredSyncState& stored) { bw::save_sync_state(stored); }

void AppSyncHost::remove_sync_state() { queue_remove(sync_state_path(settings_path())); }

AppSync::AppSync(App& app)
    : host(app), ctx{app.sync,    *app.settings, *app.account, *app.edges.clock,
                     app.service, app.ui_events, host} {}

bool sync_commands(App& app, const PageMessage& message) {
  AppSync sync(app);
  return handle_sync_message(sync.ctx, message);
}

}  // namespace bw
