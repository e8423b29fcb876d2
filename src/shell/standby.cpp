#include "shell/standby.h"

#include "random/random_pick.h"
#include "settings/app_settings.h"
#include "settings/catalog_lookup.h"
#include "shell/close_handling.h"

namespace bw {

PlayChoice next_play_choice(ClosePipeline& p) {
  const AppSettings& s = *p.settings;
  if (!s.random_enabled) {
    p.random_ahead.reset();
    return resolve_play_choice(s, std::nullopt, 0, nullptr);
  }
  // The close advances the counter before it picks: its seed is the next value.
  const uint64_t seed = p.close_counter + 1;
  const uint64_t changes = process_shuffle_bag().changes.load();
  RandomLookAhead& ahead = p.random_ahead ? *p.random_ahead : p.random_ahead.emplace();
  if (ahead.seed != seed || ahead.bag_changes != changes || ahead.variants != s.random_variants ||
      ahead.weights != s.variant_weights) {
    ahead = {seed, changes, s.random_variants, s.variant_weights, peek_random_variant(s, seed)};
  }
  if (!ahead.pick) return resolve_play_choice(s, std::nullopt, 0, nullptr);
  PlayChoice choice;
  choice.effect = ahead.pick->effect;
  choice.style = ahead.pick->style;
  choice.sound = sound_for_variant(s, choice.effect, choice.style);
  return choice;
}

PrepareTarget standby_target_for(const AppSettings& s, const PlayChoice& next, WindowHandle hwnd,
                                 WindowRect rect) {
  PrepareTarget t;
  t.kind = next.effect;
  t.style_id = next.style;
  t.window_key = hwnd;
  t.window_rect = rect;
  t.follow = follows_cursor(s, t.kind, t.style_id);
  return t;
}

namespace {

// Asked once per change of the sound or its speed, whether or not a window is tracked, so a
// sped-up close finds its version made.
void prerender(ClosePipeline& p, const PlayChoice& next) {
  const AppSettings& s = *p.settings;
  if (p.mute || !s.sound_enabled || !p.sound) {
    p.last_prerender.reset();
    return;
  }
  const uint8_t step = variant_speed_step(s, next.effect, next.style);
  std::pair<std::string, uint8_t> ahead{next.sound, step};
  if (p.last_prerender == ahead) return;
  p.sound->prerender(next.sound, speed_factor_for_step(step));
  p.last_prerender = std::move(ahead);
}

}  // namespace

void prepare_standby(ClosePipeline& p) {
  if (!p.settings) return;
  const PlayChoice next = next_play_choice(p);
  prerender(p, next);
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
  PrepareTarget target = standby_target_for(*p.settings, next, fg->hwnd, fg->rect);
  target.stand_in = close_would_play(p, fg->hwnd);
  if (p.watcher) {
    // Said in the window's record, which its close, or its leaving with none, reads. A window the
    // sweep let go since it was judged left with no word of a picture: none is asked for it.
    std::lock_guard<std::mutex> lock(p.watcher->mutex);
    auto& windows = p.watcher->state.windows;
    if (auto it = windows.find(fg->hwnd); it != windows.end()) {
      it->second.picture_may_stand = target.stand_in;
    } else {
      target.stand_in = false;
    }
  }
  if (p.last_standby && *p.last_standby == target) return;
  // A send to an ended overlay thread is dropped; the target still counts as sent.
  send_prepare(p.overlay, target);
  p.last_standby = std::move(target);
}

}  // namespace bw
