#include "shell/standby.h"

#include <algorithm>

#include "settings/app_settings.h"
#include "settings/catalog_lookup.h"
#include "settings/play_choice.h"
#include "shell/close_handling.h"

namespace bw {

PrepareTarget standby_target_for(const AppSettings& s, WindowHandle hwnd, WindowRect rect) {
  PrepareTarget t;
  t.kind = s.effect;
  t.style_id = style_for_effect(s, s.effect);
  t.window_key = hwnd;
  t.window_rect = rect;
  t.follow = follows_cursor(s, t.kind, t.style_id);
  return t;
}

namespace {

// Asked once per change of the sound or its speed, whether or not a window is tracked, so a
// sped-up close finds its version made.
void prerender(ClosePipeline& p) {
  const AppSettings& s = *p.settings;
  if (p.mute || !s.sound_enabled || s.random_enabled || !p.sound) {
    p.last_prerender.reset();
    return;
  }
  // Random mode off: the configured effect, its style and its sound.
  const PlayChoice choice = resolve_play_choice(s, std::nullopt, 0, nullptr);
  const uint8_t step = variant_speed_step(s, choice.effect, choice.style);
  std::pair<std::string, uint8_t> ahead{choice.sound, step};
  if (p.last_prerender == ahead) return;
  p.sound->prerender(choice.sound, speed_factor_for_step(step));
  p.last_prerender = std::move(ahead);
}

}  // namespace

void prepare_standby(ClosePipeline& p) {
  if (!p.settings) return;
  prerender(p);
  std::optional<ForegroundWindow> fg;
  if (p.watcher) {
    std::lock_guard<std::mutex> lock(p.watcher->mutex);
    fg = p.watcher->state.foreground;
  }
  if (!fg) {
    if (p.last_standby) {
      send_cancel_prepare(p.overlay);
      p.last_standby.reset();
    }
    return;
  }
  PrepareTarget target = standby_target_for(*p.settings, fg->hwnd, fg->rect);
  if (p.last_standby && *p.last_standby == target) return;
  // A send to an ended overlay thread is dropped; the target still counts as sent.
  send_prepare(p.overlay, target);
  p.last_standby = std::move(target);
}

}  // namespace bw
