#include "shell/updater_host.h"

#include <functional>

#include "settings/settings_save.h"

namespace bw {
namespace {

// Runs one updater operation and carries out what it asked for, in order: the immediate save,
// the posts, the commit, the broadcast, the privacy page.
void with_updater(App& app, const std::function<void(UpdaterContext&)>& operation) {
  UpdaterReplies out;
  UpdaterContext ctx{app.updater, *app.settings, updater_edges(app), app.ui_events, out};
  operation(ctx);
  // A failed save leaves the change in memory; the next save writes it.
  if (out.save_settings_now) (void)save_settings(*app.settings);
  apply_replies(app, out);
  if (out.open_privacy) open_privacy_on_top(app);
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
