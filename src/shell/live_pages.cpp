#include "shell/live_pages.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

#include "random/gtk_preset_clipboard.h"
#include "random/random_editor.h"
#include "settings/app_settings.h"
#include "settings/settings_save.h"
#include "shell/close_handling.h"
#include "shell/main_loop.h"
#include "ui/page_window.h"

namespace bw {
namespace {

void print_line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The random editor's view of the program for one message.
class BridgeRandomHost final : public RandomEditorHost {
 public:
  BridgeRandomHost(BridgeContext& ctx, std::function<PresetClipboard&()> clipboard)
      : ctx_(ctx), clipboard_(std::move(clipboard)) {}

  void commit_settings() override { bw::commit_settings(ctx_); }
  void broadcast_state() override { bw::broadcast_state(ctx_); }
  void post_to_page(const std::string& label, const nlohmann::json& message) override {
    ctx_.pages.post_json_to_window(label, compact(message));
  }
  // The panel's test close belongs to the panel commands, which this build does not have yet.
  void play_test() override {}
  void preview_play(EffectKind effect, const std::string& style,
                    const std::string& sound) override {
    if (ctx_.services && ctx_.services->preview_play)
      ctx_.services->preview_play(ctx_, effect, style, sound);
  }
  bool random_window_visible() override { return ctx_.pages.is_window_visible("random"); }
  PresetClipboard& clipboard() override { return clipboard_(); }
  uint64_t now_utc_ms() override {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return ms < 0 ? 0 : static_cast<uint64_t>(ms);
  }

 private:
  BridgeContext& ctx_;
  std::function<PresetClipboard&()> clipboard_;
};

// Consent lets the watcher see windows and lets the online work start.
void arm_after_consent(LoopContext& loop) {
  if (!loop.services) return;
  loop.services->watcher.update_watcher_settings(loop);
}

void start_online_work(LoopContext& loop) {
  if (!loop.services) return;
  loop.services->updater.start_update_checks(loop.ui_events);
  loop.services->records.start_usage_telemetry();
  loop.services->records.start_sync(loop);
}

}  // namespace

void accept_privacy_notice(LoopContext& loop, BridgeContext& ctx) {
  ctx.pages.destroy_window("privacy");
  ctx.settings.privacy_notice_version = CURRENT_PRIVACY_NOTICE_VERSION;
  if (auto saved = save_settings(ctx.settings); !saved.ok()) {
    std::fprintf(stderr, "保存隐私同意失败：%s\n", saved.error().c_str());
  }
  arm_after_consent(loop);
  if (loop.services) loop.services->tray.refresh(loop);
  bw::broadcast_state(ctx);
  print_line("已同意隐私说明（第 " + std::to_string(CURRENT_PRIVACY_NOTICE_VERSION) + " 版）。");
  start_online_work(loop);
}

void accept_privacy_short(LoopContext& loop, BridgeContext& ctx) {
  ctx.settings.privacy_notice_version = CURRENT_PRIVACY_NOTICE_VERSION;
  ctx.settings.onboarding_completed = true;
  (void)save_settings(ctx.settings);
  arm_after_consent(loop);
  start_online_work(loop);
  bw::broadcast_state(ctx);
  ctx.pages.broadcast_to_windows(
      compact({{"message", "Privacy accepted — Brindlewick is ready"}, {"type", "toast"}}));
}

void refuse_privacy_on_close(LoopContext& loop, BridgeContext& ctx) {
  if (ctx.settings.privacy_notice_version >= CURRENT_PRIVACY_NOTICE_VERSION) return;
  print_line("未同意隐私说明，退出。");
  flush_before_quit(loop);
}

void open_guide_stand_in(BridgeContext& ctx) {
  if (ctx.settings.privacy_notice_version >= CURRENT_PRIVACY_NOTICE_VERSION) return;
  bw::open_window(ctx, "privacy", "");
  ctx.pages.set_window_topmost("privacy", true);
}

LivePages::LivePages(PageHost& pages) : PagePanelSeam(pages), host_(pages) { install_services(); }

LivePages::~LivePages() = default;

void LivePages::install_services() {
  // Every service runs inside a call that lent the loop's context, so `loop_` is set there.
  services.commit_settings = [this](BridgeContext&) {
    if (loop_) bw::commit_settings(*loop_);
  };
  services.flush_before_quit = [this](BridgeContext& ctx) {
    if (loop_) {
      flush_before_quit(*loop_);
    } else {
      ctx.pages.close_all_windows();
      ctx.running = false;
    }
  };
  services.play_sound = [this](const std::string& sound, float gain, float speed, float offset) {
    play_sound(sound, gain, speed, offset);
  };
  services.open_privacy_window = [](BridgeContext& ctx) { bw::open_window(ctx, "privacy", ""); };
  // The settings opener and the panel's continue-setup card reach the guide this way; the
  // replay query changes nothing while the guide is a stand-in.
  services.open_onboarding = [](BridgeContext& ctx, const std::string&) {
    open_guide_stand_in(ctx);
  };
  services.privacy_agree = [this](BridgeContext& ctx) {
    if (loop_) accept_privacy_notice(*loop_, ctx);
  };
  services.accept_privacy = [this](BridgeContext& ctx) {
    if (loop_) accept_privacy_short(*loop_, ctx);
  };
  services.privacy_closed = [this](BridgeContext& ctx) {
    if (loop_) refuse_privacy_on_close(*loop_, ctx);
  };
  services.random_state = [](const AppSettings& settings) { return random_state_json(settings); };
  services.other_edition = [] { return probe_other_edition(); };

  handlers.random = [this](BridgeContext& ctx, const std::string& label, const std::string& type,
                           const nlohmann::json& message) {
    BridgeRandomHost host(ctx, [this]() -> PresetClipboard& { return clipboard(); });
    RandomEditorContext editor{ctx.settings, ui_thread_random_state(), host};
    return handle_random_action(editor, label, type, message);
  };
}

void LivePages::play_sound(const std::string& sound, float gain, float speed, float offset) {
  // --mute silences the previews as it does the closes.
  if (!loop_ || loop_->mute || !loop_->audio) return;
  if (loop_->audio != sound_engine_) {
    sound_engine_ = loop_->audio;
    sound_ = make_engine_sound(sound_engine_);
  }
  if (sound_) sound_->play(sound, gain, speed, offset);
}

PresetClipboard& LivePages::clipboard() {
  // Made on first use: GTK is up by the time a page can send anything.
  if (!clipboard_) clipboard_ = std::make_unique<GtkPresetClipboard>();
  return *clipboard_;
}

void LivePages::dispatch(LoopContext& ctx, const std::string& label,
                         const nlohmann::json& message) {
  loop_ = &ctx;
  PagePanelSeam::dispatch(ctx, label, message);
}

void LivePages::broadcast_state(LoopContext& ctx) {
  loop_ = &ctx;
  PagePanelSeam::broadcast_state(ctx);
}

void LivePages::open_window(LoopContext& ctx, const std::string& label, const std::string& query) {
  loop_ = &ctx;
  PagePanelSeam::open_window(ctx, label, query);
}

void LivePages::open_settings(LoopContext& ctx) {
  loop_ = &ctx;
  PagePanelSeam::open_settings(ctx);
}

void LivePages::prompt_webview_runtime(LoopContext& ctx) {
  loop_ = &ctx;
  PagePanelSeam::prompt_webview_runtime(ctx);
}

void LivePages::open_onboarding(LoopContext& ctx, const std::string&) {
  loop_ = &ctx;
  if (auto bc = bridge_context(ctx)) open_guide_stand_in(*bc);
}

void LivePages::drop_theater_windows() {
  host_.destroy_window("theater-ticket");
  host_.destroy_window("theater");
}

}  // namespace bw
