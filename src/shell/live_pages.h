#pragma once
// The running program's page windows and message bridge: the page host's PanelSeam with the
// dispatcher's services filled in from the live program (settings commit, quit, the privacy
// notice's acceptance and refusal, sound previews, the random editor) and the GPU the overlay
// thread reported.

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "ui/panel_seam.h"

namespace bw {

struct AudioEngine;
class CloseSound;
class PresetClipboard;

class LivePages final : public PagePanelSeam {
 public:
  explicit LivePages(PageHost& pages);
  ~LivePages() override;

  // The calls that lend the loop's context also keep it for the services that need more than
  // the BridgeContext (the commit, the quit, the privacy steps); the context lives as long as
  // the run.
  void dispatch(LoopContext& ctx, const std::string& label, const nlohmann::json& message) override;
  void broadcast_state(LoopContext& ctx) override;
  void open_window(LoopContext& ctx, const std::string& label, const std::string& query) override;
  void open_settings(LoopContext& ctx) override;
  void prompt_webview_runtime(LoopContext& ctx) override;
  // The first-run guide's entry from start-up; see `open_guide_stand_in`.
  void open_onboarding(LoopContext& ctx, const std::string& query);

  // Page windows of the theater; dropped at shutdown before the statistics are flushed.
  void drop_theater_windows();

 private:
  void install_services();
  void play_sound(const std::string& sound, float gain, float speed, float offset);
  PresetClipboard& clipboard();

  PageHost& host_;
  LoopContext* loop_ = nullptr;
  std::shared_ptr<AudioEngine> sound_engine_;
  std::unique_ptr<CloseSound> sound_;
  std::unique_ptr<PresetClipboard> clipboard_;
};

// The privacy notice's steps as the dispatcher runs them.
// `privacy_agree`: the review window goes, the notice is accepted and saved at once, watching
// starts, the tray and the pages follow, then the online work that waited for consent.
void accept_privacy_notice(LoopContext& loop, BridgeContext& ctx);
// `accept_privacy`: the short form, which also completes the guide and leaves the window alone.
void accept_privacy_short(LoopContext& loop, BridgeContext& ctx);
// `window_closed` from "privacy": without consent the program quits.
void refuse_privacy_on_close(LoopContext& loop, BridgeContext& ctx);

// Until the first-run guide is built, opening it does what the guide ends with: while the notice
// is pending, the privacy page comes up on top, so a fresh install can still be accepted.
// Otherwise nothing opens.
void open_guide_stand_in(BridgeContext& ctx);

}  // namespace bw
