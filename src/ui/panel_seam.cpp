#include "ui/panel_seam.h"

#include <nlohmann/json.hpp>

namespace bw {

std::optional<BridgeContext> PagePanelSeam::bridge_context(LoopContext& ctx) {
  if (!ctx.settings) return std::nullopt;
  return BridgeContext{*ctx.settings, pages_, ctx.ui_events, ctx.running, ctx.mute,
                       dev_channel,   gpu,    &handlers,     &services};
}

void PagePanelSeam::set_ui_event_sender(UiEventSender sender) {
  pages_.set_ui_event_sender(std::move(sender));
}

void PagePanelSeam::dispatch(LoopContext& ctx, const std::string& label,
                             const nlohmann::json& message) {
  if (auto bc = bridge_context(ctx)) ui_bridge_dispatch(*bc, label, message);
}

void PagePanelSeam::broadcast_state(LoopContext& ctx) {
  if (auto bc = bridge_context(ctx)) bw::broadcast_state(*bc);
}

void PagePanelSeam::open_window(LoopContext& ctx, const std::string& label,
                                const std::string& query) {
  if (auto bc = bridge_context(ctx)) bw::open_window(*bc, label, query);
}

void PagePanelSeam::open_settings(LoopContext& ctx) {
  if (auto bc = bridge_context(ctx)) bw::open_settings(*bc);
}

void PagePanelSeam::set_window_topmost(const std::string& label, bool topmost) {
  pages_.set_window_topmost(label, topmost);
}

Result<void> PagePanelSeam::toggle_panel(const std::optional<IconRect>& anchor, bool dark) {
  std::optional<ScreenRect> rect;
  if (anchor) rect = ScreenRect{anchor->left, anchor->top, anchor->right, anchor->bottom};
  return pages_.toggle_panel(rect, dark);
}

void PagePanelSeam::prewarm_window(const std::string& label, bool dark) {
  pages_.prewarm_window(label, dark);
}

void PagePanelSeam::prompt_webview_runtime(LoopContext& ctx) {
  // WebKitGTK is linked into the program: there is no separate runtime to offer for download.
  // A subsystem that can say more installs its own prompt.
  if (!services.prompt_webview_runtime) return;
  if (auto bc = bridge_context(ctx)) services.prompt_webview_runtime(*bc);
}

void PagePanelSeam::close_all_windows() { pages_.close_all_windows(); }

}  // namespace bw
