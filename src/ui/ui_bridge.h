#pragma once
// The message dispatcher: every UiEvent the main loop takes off the channel is offered to the
// command handlers in a fixed order (panel, random window, the bridge's own commands, preview
// stage, privacy, feedback, updater, sync, theater, first-run guide), and what none of them takes
// goes to the window-level commands. The first handler that takes a message ends the dispatch.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "settings/effect_kind.h"
#include "shell/ui_event.h"
#include "ui/ui_state.h"

namespace bw {

struct AppSettings;
class PageHost;
struct BridgeContext;

// (context, page label, type, message) -> taken.
using BridgeHandler = std::function<bool(BridgeContext&, const std::string& label,
                                         const std::string& type, const nlohmann::json& message)>;
// The panel handler extracts the type itself.
using PanelHandler =
    std::function<bool(BridgeContext&, const std::string& label, const nlohmann::json& message)>;

// The command handlers of the other subsystems. One that is not set takes nothing.
struct BridgeHandlers {
  PanelHandler panel;
  BridgeHandler random;
  BridgeHandler bridge_commands;  // history, rules, diagnostics
  BridgeHandler feedback;         // feedback_hello, feedback_submit, ...
  BridgeHandler updater;
  BridgeHandler sync;
  BridgeHandler theater;
  BridgeHandler onboarding;
};

// What the dispatcher's own steps call in the neighbouring subsystems. Unset: nothing happens,
// except where a default is noted.
struct BridgeServices {
  // The common end of a settings change. Default: broadcast_state.
  std::function<void(BridgeContext&)> commit_settings;
  std::function<void(BridgeContext&)> push_theater_state;
  std::function<void(BridgeContext&, const std::string& label)> reload_history;
  std::function<void(BridgeContext&)> show_preview_stage;
  std::function<void(BridgeContext&)> sync_tick;
  // Default: close every page window and clear the running flag.
  std::function<void(BridgeContext&)> flush_before_quit;
  // Default: the desktop's handler for the address.
  std::function<void(const std::string& uri)> shell_open;
  std::function<void(BridgeContext&, EffectKind effect, const std::string& style,
                     const std::string& sound)>
      preview_play;
  std::function<void(const std::string& sound, float gain, float speed, float offset)> play_sound;
  std::function<void(BridgeContext&)> prompt_webview_runtime;
  std::function<void(BridgeContext&, const std::string& query)> open_onboarding;
  std::function<void(BridgeContext&)> open_privacy_window;
  // The privacy page's acceptance and the refusal check when it closes.
  std::function<void(BridgeContext&)> privacy_agree;
  std::function<void(BridgeContext&)> privacy_closed;
  std::function<void(BridgeContext&)> accept_privacy;
  // The preview stage page: ready mark and frame request; frames; release on close.
  std::function<void(BridgeContext&)> preview_stage_ready;
  std::function<void(BridgeContext&, const std::string& type, const nlohmann::json& message)>
      preview_stage_frames;
  std::function<void(BridgeContext&)> preview_stage_closed;
  // Parts of the state snapshot owned elsewhere.
  std::function<nlohmann::json(std::string_view language)> update_state;
  std::function<nlohmann::json(const AppSettings&)> sync_state;
  std::function<nlohmann::json(const AppSettings&)> runtime_state;
  std::function<nlohmann::json(const AppSettings&)> random_state;
  std::function<std::optional<std::string>()> other_edition;
};

// What the main loop lends every handler for one message.
struct BridgeContext {
  AppSettings& settings;
  PageHost& pages;
  UiEventSender ui_events;
  bool& running;
  bool mute = false;
  bool dev_channel = false;
  std::optional<AdapterInfo> gpu;
  const BridgeHandlers* handlers = nullptr;
  const BridgeServices* services = nullptr;
};

// Worker results that only the host side may post (empty page label); a page that sends one is
// ignored.
bool is_host_only_message(std::string_view type);

void ui_bridge_dispatch(BridgeContext& ctx, const std::string& label,
                        const nlohmann::json& message);

// The message's "type" when it is an object with a string "type", else empty.
std::string message_type(const nlohmann::json& message);

UiStateSources ui_state_sources(const BridgeContext& ctx);
// Posts the incremental state to every visible page except the preview stage (built only when
// there is one), then pushes the theater state.
void broadcast_state(BridgeContext& ctx);
// The settings change's common end, through the installed seam.
void commit_settings(BridgeContext& ctx);

// Opens (or shows) a page in the theme of the appearance setting; "onboarding" goes to the
// first-run guide. Failures are reported on standard error.
void open_window(BridgeContext& ctx, const std::string& label, const std::string& query);
// The dashboard on behalf of start-up, or the guide or privacy notice still owed first.
void open_settings(BridgeContext& ctx);

// Query text of an "open_window" message's params.
std::string encode_query_params(const nlohmann::json& params);
std::string percent_encode(std::string_view text);

// Only https, mail and steam links leave the program, and only as one plain address.
bool is_openable_url(std::string_view url);

}  // namespace bw
