#pragma once
// Settings sync in the running program: the App as the sync's host (the pages' state, the
// settings file and the watcher's copy of it, the sync-state file) and the page row that hands
// the sync messages to it.

#include <string>

#include "base/page_message.h"
#include "sync/sync_service.h"

namespace bw {

struct App;

class AppSyncHost final : public SyncHost {
 public:
  explicit AppSyncHost(App& app) : app_(app) {}
  void broadcast_state() override;
  void save_settings_now() override;
  void settings_replaced() override;
  void save_sync_state(const StoredSyncState& stored) override;
  void remove_sync_state() override;

 private:
  App& app_;
};

// The context of one sync operation on the app. Needs the loaded settings.
struct AppSync {
  explicit AppSync(App& app);
  AppSyncHost host;
  SyncContext ctx;
};

// The settings backup file: the save or open dialog over the sending page's window, then the
// file's work, a notice and the pages' state. A cancelled dialog changes nothing.
void export_settings_backup(App& app, const std::string& label);
void import_settings_backup(App& app, const std::string& label);

// The dispatcher's "sync" row.
bool sync_commands(App& app, const PageMessage& message);

}  // namespace bw
