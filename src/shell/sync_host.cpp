#include "shell/sync_host.h"

#include <filesystem>

#include "base/l10n.h"
#include "settings/folders.h"
#include "settings/settings_save.h"
#include "settings/write_queue.h"
#include "shell/app.h"
#include "sync/settings_backup.h"
#include "sync/sync_state.h"
#include "ui/page_window.h"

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

void AppSyncHost::remove_sync_state() {
  queue_remove(sync_state_path(settings_path()), sync_state_format());
}

AppSync::AppSync(App& app)
    : host(app), ctx{app.sync,    *app.settings, *app.account, *app.edges.clock,
                     app.service, app.ui_events, host} {}

namespace {

// A dialog title from the matching button's text, without its ellipsis.
std::string dialog_title(const App& app, std::string_view button) {
  std::string title = translate(app.settings->language, button);
  const std::string_view ellipsis = "\u2026";
  if (title.ends_with(ellipsis)) title.resize(title.size() - ellipsis.size());
  return title;
}

// The file types the dialogs list, named in the interface language.
FileDialogType backup_file_type(const App& app, bool with_json) {
  FileDialogType type{translate(app.settings->language, "Brindlewick Settings"),
                      {"*." + std::string(BACKUP_EXTENSION)}};
  if (with_json) type.patterns.push_back("*.json");
  return type;
}

}  // namespace

void export_settings_backup(App& app, const std::string& label) {
  PageHost& host = pages(app);
  SaveDialogRequest request;
  request.title = dialog_title(app, "Export Settings\u2026");
  const FileDialogType own = backup_file_type(app, false);
  request.file_type_name = own.name;
  request.pattern = own.patterns.front();
  request.more_types = {{translate(app.settings->language, "JSON File"), {"*.json"}}};
  request.file_name = backup_default_file_name(static_cast<int64_t>(app_utc_ms(app)));
  // Cancelled or no dialog: nothing happens at all.
  const std::optional<PageWindowId> owner = host.find_window(label);
  auto path = host.platform().choose_save_path(owner, request);
  if (!path || path->empty() || !app.settings) return;
  // The dialog asked about the name as typed; the file written may be another, which is asked
  // about as well before it is replaced.
  const std::filesystem::path target = backup_export_path(*path);
  std::error_code ec;
  if (target != std::filesystem::path(*path) &&
      std::filesystem::symlink_status(target, ec).type() != std::filesystem::file_type::not_found &&
      !host.platform().confirm_replace(owner, target.string())) {
    return;
  }
  AppSync sync(app);
  export_settings_backup_to(sync.ctx, *path);
  broadcast_state(app);
}

void import_settings_backup(App& app, const std::string& label) {
  PageHost& host = pages(app);
  OpenDialogRequest request{dialog_title(app, "Import Settings\u2026"),
                            {backup_file_type(app, true)}};
  auto path = host.platform().choose_open_path(host.find_window(label), request);
  if (!path || path->empty() || !app.settings) return;
  AppSync sync(app);
  if (import_settings_backup_from(sync.ctx, *path)) {
    update_watcher_settings(app);
    commit_settings(app);
  }
  broadcast_state(app);
}

bool sync_commands(App& app, const PageMessage& message) {
  if (message.type == "sync_export_local") {
    export_settings_backup(app, message.label);
    return true;
  }
  if (message.type == "sync_import_local") {
    import_settings_backup(app, message.label);
    return true;
  }
  AppSync sync(app);
  return handle_sync_message(sync.ctx, message);
}

}  // namespace bw
