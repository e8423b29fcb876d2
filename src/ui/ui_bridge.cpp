#include "ui/ui_bridge.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "settings/app_settings.h"
#include "settings/catalog_lookup.h"
#include "settings/play_choice.h"
#include "ui/page_window.h"
#include "ui/webview_host.h"

namespace bw {

namespace {

// Results of worker threads. Pages never produce them, so one that arrives with a page label
// was forged by a page script.
constexpr std::array<std::string_view, 11> HOST_ONLY_TYPES = {
    "update_result",           "update_progress",         "update_install_ready",
    "update_install_failed",   "update_in_place_ready",   "update_background_check",
    "update_reset_up_to_date", "sync_net_result",         "feedback_submit_done",
    "theater_export_enc_ack",  "theater_export_enc_done",
};

constexpr std::array<std::string_view, 16> BRIDGE_COMMAND_TYPES = {
    "clear_history",          "skip_rule_add",         "window_closed",
    "history_request",        "stop_diagnostic",       "diagnostic_copy",
    "skip_rule_update",       "skip_rule_delete",      "start_diagnostic",
    "app_effect_upsert",      "app_effect_delete",     "diagnostic_request",
    "history_set_excluded",   "skip_rule_set_enabled", "app_effect_set_enabled",
    "diagnostic_to_feedback",
};

constexpr std::array<std::string_view, 4> FEEDBACK_TYPES = {
    "feedback_hello", "feedback_submit", "feedback_submit_done", "feedback_open_diagnostics"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

std::optional<std::string> string_member(const nlohmann::json& message, const char* key) {
  if (!message.is_object()) return std::nullopt;
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool offer(const BridgeHandler& handler, BridgeContext& ctx, const std::string& label,
           const std::string& type, const nlohmann::json& message) {
  return handler && handler(ctx, label, type, message);
}

void open_page_from_message(BridgeContext& ctx, const std::string& label,
                            const nlohmann::json& message) {
  auto win = string_member(message, "win");
  if (!win) return;
  std::string query;
  if (auto it = message.find("params"); it != message.end() && it->is_object()) {
    query = encode_query_params(*it);
  }
  if ((*win == "settings" || *win == "random") && label == "panel") {
    ctx.pages.set_ui_event_sender(ctx.ui_events);
    auto opened =
        ctx.pages.open_window_anchored(*win, query, use_dark_theme(ctx.settings.appearance));
    if (!opened.ok()) {
      std::fprintf(stderr, "打开界面窗口 %s 失败：%s\n", win->c_str(), opened.error().c_str());
    }
  } else {
    open_window(ctx, *win, query);
  }
  if (*win == "settings" && ctx.settings.privacy_notice_version <= 8 &&
      ctx.settings.onboarding_completed && ctx.services && ctx.services->open_privacy_window) {
    ctx.services->open_privacy_window(ctx);
  }
}

void preview_from_message(BridgeContext& ctx, const nlohmann::json& message) {
  const AppSettings& s = ctx.settings;
  EffectKind effect = s.effect;
  if (auto id = string_member(message, "effect")) {
    if (auto parsed = parse_effect_id(*id)) effect = *parsed;
  }
  const std::string style = string_member(message, "style").value_or(style_for_effect(s, effect));
  const std::string sound =
      string_member(message, "sound").value_or(sound_for_variant(s, effect, style));
  if (ctx.services && ctx.services->preview_play)
    ctx.services->preview_play(ctx, effect, style, sound);
}

void run_tail(BridgeContext& ctx, const std::string& label, const std::string& type,
              const nlohmann::json& message) {
  const BridgeServices* sv = ctx.services;
  if (type == "window_shown") {
    if (label != "preview-stage")
      ctx.pages.post_json_to_window(label, ui_state_json(ui_state_sources(ctx)));
    if ((label == "history" || label == "settings") && sv && sv->reload_history) {
      sv->reload_history(ctx, label);
    }
  } else if (type == "ready") {
    ctx.pages.post_json_to_window(label, ui_state_full_json(ui_state_sources(ctx)));
    if (label == "panel" || label == "settings") {
      if (sv && sv->show_preview_stage) sv->show_preview_stage(ctx);
      if (sv && sv->sync_tick) sv->sync_tick(ctx);
    }
  } else if (type == "quit") {
    if (sv && sv->flush_before_quit) {
      sv->flush_before_quit(ctx);
    } else {
      ctx.pages.close_all_windows();
      ctx.running = false;
    }
  } else if (type == "window") {
    ctx.pages.handle_window_command(label, string_member(message, "op").value_or(""), message);
  } else if (type == "preview") {
    preview_from_message(ctx, message);
  } else if (type == "open_url") {
    auto url = string_member(message, "url");
    if (!url || !is_openable_url(*url)) return;
    if (sv && sv->shell_open) {
      sv->shell_open(*url);
    } else {
      open_uri_with_desktop(*url);
    }
  } else if (type == "open_window") {
    open_page_from_message(ctx, label, message);
  } else if (type == "webview2_failed") {
    if (label != "preview-stage" && sv && sv->prompt_webview_runtime)
      sv->prompt_webview_runtime(ctx);
  } else if (type == "preview_sound") {
    auto sound = string_member(message, "sound");
    if (sound && sv && sv->play_sound) {
      sv->play_sound(*sound, std::max(ctx.settings.volume, 0.5f), speed_factor(ctx.settings), 0.0f);
    }
  } else if (type == "accept_privacy") {
    // Consent is the privacy page's to give.
    if (label == "privacy" && sv && sv->accept_privacy) sv->accept_privacy(ctx);
  }
  // window_hidden, window_closed and unknown types: nothing.
}

}  // namespace

bool is_host_only_message(std::string_view type) { return contains(HOST_ONLY_TYPES, type); }

std::string message_type(const nlohmann::json& message) {
  return string_member(message, "type").value_or("");
}

void ui_bridge_dispatch(BridgeContext& ctx, const std::string& label,
                        const nlohmann::json& message) {
  static const BridgeHandlers no_handlers;
  const BridgeHandlers& h = ctx.handlers ? *ctx.handlers : no_handlers;
  const BridgeServices* sv = ctx.services;
  std::string type = message_type(message);
  if (!label.empty() && is_host_only_message(type)) return;

  if (h.panel && h.panel(ctx, label, message)) return;
  if (offer(h.random, ctx, label, type, message)) return;
  if (contains(BRIDGE_COMMAND_TYPES, type) && offer(h.bridge_commands, ctx, label, type, message)) {
    return;
  }

  bool skip_privacy = false;
  if (label == "preview-stage") {
    if (type == "ready") {
      if (sv && sv->preview_stage_ready) sv->preview_stage_ready(ctx);
      skip_privacy = true;  // on to the feedback stage and the tail's full state
    } else if (type == "stage_frames" || type == "stage_frames_buf") {
      if (sv && sv->preview_stage_frames) sv->preview_stage_frames(ctx, type, message);
      return;
    } else if (type == "window_closed") {
      if (sv && sv->preview_stage_closed) sv->preview_stage_closed(ctx);
      return;
    }
  }
  if (!skip_privacy) {
    if (type == "privacy_agree") {
      // Only the privacy page itself may give consent.
      if (label == "privacy" && sv && sv->privacy_agree) sv->privacy_agree(ctx);
      return;
    }
    if (type == "window_closed" && label == "privacy") {
      if (sv && sv->privacy_closed) sv->privacy_closed(ctx);
      return;
    }
  }
  if (contains(FEEDBACK_TYPES, type) && offer(h.feedback, ctx, label, type, message)) return;
  if (offer(h.updater, ctx, label, type, message)) return;
  if (offer(h.sync, ctx, label, type, message)) return;
  if (offer(h.theater, ctx, label, type, message)) return;
  if (offer(h.onboarding, ctx, label, type, message)) return;
  run_tail(ctx, label, type, message);
}

UiStateSources ui_state_sources(const BridgeContext& ctx) {
  UiStateSources src;
  src.settings = &ctx.settings;
  src.gpu = ctx.gpu;
  src.dev_channel = ctx.dev_channel;
  if (const BridgeServices* sv = ctx.services) {
    src.update_state = sv->update_state;
    src.sync_state = sv->sync_state;
    src.runtime = sv->runtime_state;
    src.random = sv->random_state;
    src.other_edition = sv->other_edition;
  }
  return src;
}

void broadcast_state(BridgeContext& ctx) {
  if (ctx.pages.any_broadcast_reader()) {
    ctx.pages.broadcast_to_windows(ui_state_json(ui_state_sources(ctx)));
  }
  if (ctx.services && ctx.services->push_theater_state) ctx.services->push_theater_state(ctx);
}

void commit_settings(BridgeContext& ctx) {
  if (ctx.services && ctx.services->commit_settings) {
    ctx.services->commit_settings(ctx);
  } else {
    broadcast_state(ctx);
  }
}

void open_window(BridgeContext& ctx, const std::string& label, const std::string& query) {
  ctx.pages.set_ui_event_sender(ctx.ui_events);
  if (label == "onboarding") {
    if (ctx.services && ctx.services->open_onboarding) ctx.services->open_onboarding(ctx, query);
    return;
  }
  auto opened =
      ctx.pages.open_or_show_window(label, query, use_dark_theme(ctx.settings.appearance));
  if (opened.ok()) {
    if (label == "privacy") {
      ctx.pages.set_window_topmost("privacy", ctx.settings.privacy_notice_version < 9);
    }
    return;
  }
  std::fprintf(stderr, "打开界面窗口 %s 失败：%s\n", label.c_str(), opened.error().c_str());
  if (opened.error().find("WebView2") != std::string::npos && ctx.services &&
      ctx.services->prompt_webview_runtime) {
    ctx.services->prompt_webview_runtime(ctx);
  }
}

void open_settings(BridgeContext& ctx) {
  if (!ctx.settings.onboarding_completed) {
    ctx.pages.set_ui_event_sender(ctx.ui_events);
    if (ctx.services && ctx.services->open_onboarding) ctx.services->open_onboarding(ctx, "");
  } else if (ctx.settings.privacy_notice_version > 8) {
    open_window(ctx, "settings", "");
  } else {
    open_window(ctx, "privacy", "");
    ctx.pages.set_window_topmost("privacy", true);
  }
}

std::string percent_encode(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

std::string encode_query_params(const nlohmann::json& params) {
  std::string out;
  if (!params.is_object()) return out;
  for (auto it = params.begin(); it != params.end(); ++it) {
    if (!out.empty()) out += '&';
    const std::string value =
        it->is_string() ? it->get<std::string>()
                        : it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out += percent_encode(it.key()) + "=" + percent_encode(value);
  }
  return out;
}

bool is_openable_url(std::string_view url) {
  const bool allowed =
      url.starts_with("https://") || url.starts_with("mailto:") || url.starts_with("steam://");
  if (!allowed) return false;
  // One plain address: no spaces or control characters that a handler could read as more.
  return std::none_of(url.begin(), url.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
}

}  // namespace bw
