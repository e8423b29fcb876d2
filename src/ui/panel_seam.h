#pragma once
// The page host and its dispatcher behind the shell's PanelSeam: the main loop lends its
// LoopContext, and each call builds the BridgeContext the dispatcher and the window functions
// take.

#include "shell/shell_services.h"
#include "ui/page_window.h"
#include "ui/ui_bridge.h"

namespace bw {

class PagePanelSeam : public PanelSeam {
 public:
  explicit PagePanelSeam(PageHost& pages) : pages_(pages) {}

  // The other subsystems' handlers and services; fill in before the loop starts.
  BridgeHandlers handlers;
  BridgeServices services;
  std::optional<AdapterInfo> gpu;
  bool dev_channel = false;

  // The BridgeContext for one message; nothing before the settings are loaded.
  std::optional<BridgeContext> bridge_context(LoopContext& ctx);

  void set_ui_event_sender(UiEventSender sender) override;
  void dispatch(LoopContext& ctx, const std::string& label, const nlohmann::json& message) override;
  void broadcast_state(LoopContext& ctx) override;
  void open_window(LoopContext& ctx, const std::string& label, const std::string& query) override;
  void open_settings(LoopContext& ctx) override;
  void set_window_topmost(const std::string& label, bool topmost) override;
  Result<void> toggle_panel(const std::optional<IconRect>& anchor, bool dark) override;
  void prewarm_window(const std::string& label, bool dark) override;
  void prompt_webview_runtime(LoopContext& ctx) override;
  void close_all_windows() override;

 private:
  PageHost& pages_;
};

}  // namespace bw
