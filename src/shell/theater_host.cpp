#include "shell/theater_host.h"

#include <cstdlib>
#include <string_view>

#include "gtk/desktop_probe.h"
#include "gtk/gtk_preset_clipboard.h"
#include "gtk/pointer.h"
#include "settings/folders.h"
#include "settings/settings_save.h"
#include "settings/write_queue.h"

// The maker's site, set by the build (cmake/parts/services.cmake).
#ifndef BW_SITE_URL
#define BW_SITE_URL "https://brindlewick.app"
#endif

namespace bw {
namespace {

std::string site_host() {
  std::string_view url = BW_SITE_URL;
  if (url.starts_with("https://")) url.remove_prefix(8);
  return std::string(url.substr(0, url.find('/')));
}

const char* environment(const char* name) { return std::getenv(name); }

void fill_edges(App& app) {
  TheaterEdges& e = app.theater.edges;
  if (!e.clock) e.clock = app.edges.clock;
  if (!e.reduce_motion) e.reduce_motion = [] { return !desktop_animations_enabled(); };
  if (!e.sound) {
    e.sound = [&app](const std::string& id, float gain) {
      play_preview_sound(app, id, gain, 1.0f, 0.0f);
    };
  }
  if (!e.copy_text) {
    e.copy_text = [&app](const std::string& text) { return app.clipboard.write_text(text); };
  }
  if (!e.copy_png) {
    e.copy_png = [](const std::vector<uint8_t>& png) { return put_png_on_clipboard(png); };
  }
  if (!e.open_uri) {
    e.open_uri = [&app](const std::string& uri) { app.edges.platform->open_uri(uri); };
  }
  if (!e.pointer) e.pointer = pointer_position;
  if (!e.number_locale) e.number_locale = [] { return number_locale_from_env(environment); };
  if (!e.save_settings) {
    e.save_settings = [](const AppSettings& settings) { (void)save_settings(settings); };
  }
  if (!e.save_stats) {
    e.save_stats = [](TheaterStatsSnapshot snapshot) {
      save_theater_stats(WriteQueue::global(), data_dir(), std::move(snapshot));
    };
  }
  if (e.site_host.empty()) e.site_host = site_host();
}

}  // namespace

TheaterContext theater_context(App& app) {
  fill_edges(app);
  TheaterContext ctx{app.theater, *app.settings, pages(app), app.theater_stats,
                     app.theater.edges.clock->steady_now()};
  ctx.mute = app.mute;
  ctx.dark = [&app] { return pages_dark(app); };
  ctx.events = app.ui_events;
  ctx.broadcast_state = [&app] { broadcast_state(app); };
  return ctx;
}

bool theater_commands(App& app, const PageMessage& message) {
  return handle_theater_command(theater_context(app), message);
}

void run_theater_step(App& app) {
  if (!app.theater.state || !app.settings) return;
  step_theater(theater_context(app));
}

void push_theater_state(App& app) {
  if (!app.theater.state || !app.settings) return;
  push_theater_state(theater_context(app));
}

void drop_theater_windows(App& app) {
  app.theater.state.reset();
  if (!app.page_host) return;
  app.page_host->destroy_window(PAGE_THEATER_TICKET);
  app.page_host->destroy_window(PAGE_THEATER);
}

}  // namespace bw
