#pragma once
// The panel commands, the runtime facts and the preview stage on the running program: what they
// reach of the App, and their rows in the page dispatcher.

#include <nlohmann/json.hpp>
#include <optional>

#include "base/page_message.h"
#include "shell/app.h"

namespace bw {

// The dispatcher's first stage: the panel's commands from any page.
bool panel_commands(App& app, const PageMessage& message);
// The preview stage's page messages, and the ready marks that prepare its frames.
bool preview_stage_commands(App& app, const PageMessage& message);

// The tray icon shows no tooltip while the tray panel is open or about to show: the tooltip
// stayed over the panel opened under it. Follows each opening and closing of the panel.
void quiet_tray_tooltip_while_panel_open(App& app);

// Where the tray icon is, which the tray panel stands beside; none where the desktop does not say.
std::optional<ScreenRect> tray_icon_rect(App& app);

// The state's "runtime" object.
nlohmann::json app_runtime_json(App& app, const AppSettings& settings);

// One step of the preview's timeline; every turn of the main loop.
void tick_preview_stage(App& app);

}  // namespace bw
