#include "shell/dispatch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>

#include "random/random_editor.h"
#include "settings/play_choice.h"
#include "shell/app.h"
#include "shell/guide_host.h"
#include "shell/panel_host.h"
#include "shell/recording.h"
#include "shell/sync_host.h"
#include "shell/theater_host.h"
#include "shell/updater_host.h"
#include "ui/ui_bridge.h"
#include "ui/ui_state.h"

namespace bw {
namespace {

bool listed(std::span<const std::string_view> types, std::string_view type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

bool random_commands(App& app, const PageMessage& m) {
  RandomEditorReplies out;
  RandomEditorContext editor{
      *app.settings,   app.random_editor,
      app.clipboard,   app.page_host && app.page_host->is_window_visible(PAGE_RANDOM),
      app_utc_ms(app), out};
  const bool taken = handle_random_action(editor, m.label, m.type, m.body);
  apply_replies(app, out);
  if (out.play_test) play_test(app);
  if (out.preview) preview_play(app, *out.preview);
  return taken;
}

bool privacy_commands(App& app, const PageMessage& m) {
  if (m.type == "privacy_agree") {
    // Only the privacy page itself may give consent.
    if (m.label == PAGE_PRIVACY) accept_privacy_notice(app);
    return true;
  }
  if (m.type == "window_closed" && m.label == PAGE_PRIVACY) {
    refuse_privacy_on_close(app);
    return true;
  }
  return false;
}

// The feedback page's link to the diagnostics: a fresh capture, then the history page shows it.
void open_feedback_diagnostics(App& app) {
  pages(app).hide_window(PAGE_FEEDBACK);
  if (app.watcher.cell) {
    std::lock_guard<std::mutex> lock(app.watcher.cell->mutex);
    start_diagnostic_capture(app.watcher.cell->state.diagnostics, app.edges.clock->steady_now());
  }
  open_window(app, PAGE_HISTORY, "diagnostics=1");
}

bool feedback_commands(App& app, const PageMessage& m) {
  app.feedback.sender = app.ui_events;
  FeedbackReplies out;
  const bool taken = handle_feedback_command(app.feedback, *app.settings, m, out);
  apply_replies(app, out.pages);
  if (out.open_diagnostics) open_feedback_diagnostics(app);
  return taken;
}

void open_page_from_message(App& app, const PageMessage& m) {
  auto win = string_member(m.body, "win");
  if (!win) return;
  std::string query;
  if (auto it = m.body.find("params"); it != m.body.end() && it->is_object()) {
    query = encode_query_params(*it);
  }
  if ((*win == PAGE_SETTINGS || *win == PAGE_RANDOM) && m.label == PAGE_PANEL) {
    PageHost& host = pages(app);
    host.set_ui_event_sender(app.ui_events);
    auto opened = host.open_window_anchored(*win, query, pages_dark(app));
    if (!opened.ok()) {
      std::fprintf(stderr, "打开界面窗口 %s 失败：%s\n", win->c_str(), opened.error().c_str());
    }
  } else {
    open_window(app, *win, query);
  }
  const AppSettings& s = *app.settings;
  if (*win == PAGE_SETTINGS && !privacy_notice_accepted(s) && s.onboarding_completed) {
    open_window(app, PAGE_PRIVACY, "");
  }
}

// What no subsystem took: the window-level commands. Unknown types, window_hidden and
// window_closed do nothing.
bool window_commands(App& app, const PageMessage& m) {
  const std::string& type = m.type;
  const std::string& label = m.label;
  if (type == "window_shown") {
    if (label != PAGE_PREVIEW_STAGE) {
      pages(app).post_json_to_window(label, ui_state_json(ui_state_sources(app)));
    }
    if (label == PAGE_HISTORY || label == PAGE_SETTINGS) show_history(app, label);
  } else if (type == "ready") {
    // The panel's metrics before the state: the page may lay itself out as soon as the state is
    // in, and a card laid out without them is laid out again once they come.
    pages(app).page_ready(label);
    pages(app).post_json_to_window(label, ui_state_full_json(ui_state_sources(app)));
    if (label == PAGE_PANEL || label == PAGE_SETTINGS) {
      AppSync sync(app);
      sync_tick(sync.ctx);
    }
  } else if (type == "quit") {
    flush_before_quit(app);
  } else if (type == "window") {
    pages(app).handle_window_command(label, string_member(m.body, "op").value_or(""), m.body);
  } else if (type == "preview") {
    preview_play(app, preview_request(*app.settings, m.body));
  } else if (type == "open_url") {
    auto url = string_member(m.body, "url");
    const bool mail_ok = url && (!url->starts_with("mailto:") ||
                                 mail_link_allowed(label, *url, app.feedback.config.support_email));
    if (url && is_openable_url(*url) && mail_ok) app.edges.platform->open_uri(*url);
  } else if (type == "open_window") {
    open_page_from_message(app, m);
  } else if (type == "webview2_failed") {
    if (label != PAGE_PREVIEW_STAGE) prompt_webview_runtime(app);
  } else if (type == "preview_sound") {
    if (auto sound = string_member(m.body, "sound")) {
      const AppSettings& s = *app.settings;
      play_preview_sound(app, *sound, std::max(s.volume, 0.5f), speed_factor(s), 0.0f);
    }
  } else if (type == "accept_privacy") {
    // Consent is the privacy page's to give.
    if (label == PAGE_PRIVACY) accept_privacy_short(app);
  }
  return true;
}

constexpr PageHandlerRow PAGE_HANDLERS[] = {
    {"panel", {}, panel_commands},
    {"random", {}, random_commands},
    {"bridge", BRIDGE_COMMAND_TYPES, history_commands},
    {"preview_stage", {}, preview_stage_commands},
    {"privacy", {}, privacy_commands},
    {"feedback", FEEDBACK_TYPES, feedback_commands},
    {"updater", {}, updater_commands},
    {"sync", {}, sync_commands},
    {"theater", {}, theater_commands},
    {"guide", {}, guide_commands},
    {"window", {}, window_commands},
};

}  // namespace

std::span<const PageHandlerRow> page_handlers() { return PAGE_HANDLERS; }

void dispatch_page_message(App& app, const std::string& label, const nlohmann::json& message) {
  dispatch_page_message(app, page_handlers(), label, message);
}

void dispatch_page_message(App& app, std::span<const PageHandlerRow> table,
                           const std::string& label, const nlohmann::json& message) {
  if (!app.settings) return;
  const std::string type = message_type(message);
  if (!label.empty() && is_host_only_message(type)) return;
  const PageMessage m{label, type, message};
  for (const PageHandlerRow& row : table) {
    if (!row.types.empty() && !listed(row.types, type)) continue;
    if (row.handle(app, m)) return;
  }
}

}  // namespace bw
