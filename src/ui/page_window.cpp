#include "ui/page_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "settings/dev_log.h"

namespace bw {

namespace {

constexpr auto PANEL_TOGGLE_SWALLOW = std::chrono::milliseconds(300);
constexpr uint32_t REGION_DELAY_MS = 280;
// Longer than a heavily loaded machine takes to draw the panel's page (seconds with every core
// busy), short enough that a page which never reports its frame still opens.
constexpr uint32_t PAINT_WAIT_MS = 10000;
// A hidden page that dropped its frames draws them again from its laid-out state: far quicker.
constexpr uint32_t REDRAW_WAIT_MS = 3000;

}  // namespace

PageHost::PageHost(std::unique_ptr<PagePlatform> platform) : platform_(std::move(platform)) {
  platform_->set_sink(this);
}

PageHost::~PageHost() {
  close_all_windows();
  platform_->set_sink(nullptr);
}

UiWindow* PageHost::find(std::string_view label) {
  for (auto& w : windows_) {
    if (w->label == label) return w.get();
  }
  return nullptr;
}

UiWindow* PageHost::find_by_id(PageWindowId id) {
  for (auto& w : windows_) {
    if (w->hwnd == id) return w.get();
  }
  return nullptr;
}

const UiWindow* PageHost::record(std::string_view label) const {
  for (auto& w : windows_) {
    if (w->label == label) return w.get();
  }
  return nullptr;
}

std::optional<PageWindowId> PageHost::find_window(std::string_view label) const {
  if (const UiWindow* w = record(label)) return w->hwnd;
  return std::nullopt;
}

std::optional<std::pair<PageWindowId, std::optional<ScreenRect>>> PageHost::find_page_window(
    std::string_view label) const {
  if (const UiWindow* w = record(label)) return std::make_pair(w->hwnd, w->placed_rect);
  return std::nullopt;
}

bool PageHost::is_window_visible(std::string_view label) {
  UiWindow* w = find(label);
  return w && platform_->is_visible(w->hwnd);
}

Result<void> PageHost::create_ui_window(const PageDescriptor& page, std::string_view query,
                                        bool dark, bool show,
                                        const std::optional<ScreenRect>& anchor) {
  const MonitorArea monitor =
      anchor ? platform_->monitor_for_rect(*anchor) : platform_->monitor_at_pointer();
  // The tray panel's window is the strip its card is placed in, whatever height the card asks
  // for: made at any other size, its first placement would resize it, and the page would lay out
  // and draw once more before it could show.
  const ScreenRect client =
      page.kind == PageKind::TrayPopup
          ? compute_panel_placement(page, monitor, std::nullopt, anchor).window
          : initial_placement(page, monitor, anchor);
  auto id = platform_->create_window(page, client, monitor.scale, dark, page_url(page, query));
  if (!id.ok()) return Err("创建界面窗口失败: " + id.error(), id.error_code());

  auto w = std::make_unique<UiWindow>();
  w->label = std::string(page.name);
  w->query = std::string(query);
  w->descriptor = &page;
  w->hwnd = *id;
  w->anchor = anchor;
  // The tray panel and the framed pages are shown once their page has drawn itself
  // (show_if_painted); a framed page that a desktop without a compositor cannot draw unseen,
  // and the frameless ones, at once.
  const bool waits = show && (page.kind == PageKind::TrayPopup ||
                              (page.kind == PageKind::Framed && platform_->draws_unseen()));
  set_show_when_rendered(*w, waits);
  w->dark = dark;
  w->topmost = page.topmost;
  windows_.push_back(std::move(w));

  if (show && !waits) platform_->show(*id, true, page.topmost);
  if (waits && page.kind == PageKind::Framed)
    platform_->start_timer(*id, PAINT_TIMER, PAINT_WAIT_MS);
  return {};
}

Result<void> PageHost::open_or_show_window(std::string_view label, std::string_view query,
                                           bool dark) {
  const PageDescriptor* page = ui_page_descriptor(label);
  if (!page) return Err("未登记的窗口 " + std::string(label));
  if (find(label)) {
    show_drawn(label);
    post_window_params(label, query);
    return {};
  }
  return create_ui_window(*page, query, dark, true, std::nullopt);
}

Result<void> PageHost::open_window_anchored(std::string_view label, std::string_view query,
                                            bool dark, std::string_view panel_label) {
  const PageDescriptor* page = ui_page_descriptor(label);
  if (!page) return Err("未登记的窗口 " + std::string(label));
  std::optional<ScreenRect> anchor;
  if (UiWindow* panel = find(panel_label)) {
    if (platform_->is_visible(panel->hwnd)) anchor = panel->placed_rect;
  }
  if (find(panel_label)) hide_window(panel_label);
  if (find(label)) {
    show_drawn(label);
    post_window_params(label, query);
    return {};
  }
  return create_ui_window(*page, query, dark, true, anchor);
}

Result<void> PageHost::open_window_intercept_close(std::string_view label, bool dark) {
  const PageDescriptor* page = ui_page_descriptor(label);
  if (!page) return Err("未登记的窗口 " + std::string(label));
  if (!find(label)) {
    auto made = create_ui_window(*page, "", dark, false, std::nullopt);
    if (!made.ok()) return made;
  }
  if (UiWindow* w = find(label)) w->intercept_close = true;
  return {};
}

void PageHost::show_window(std::string_view label, bool topmost) {
  UiWindow* w = find(label);
  if (!w) return;
  w->hidden_since.reset();
  w->prewarmed = false;
  const PageWindowId id = w->hwnd;
  // The record's flag wins; the argument only matters for a window without one.
  (void)topmost;
  const bool on_top = w->topmost;
  platform_->kill_timer(id, KEEP_ALIVE_TIMER);
  platform_->show(id, true, on_top);
  platform_->focus_page(id);
  const std::string label_copy(label);
  post_json_to_window(label_copy, R"({"type":"window_shown"})");
  emit_window_event(label_copy, "window_shown");
}

void PageHost::show_drawn(std::string_view label) {
  UiWindow* w = find(label);
  // A page still drawing itself for its first showing comes up when drawn.
  if (!w || w->show_when_rendered) return;
  // Once hidden, the web view drops its frames: shown at once, the window would stay blank until
  // the page drew again. Where a hidden page can draw, it does so unseen first. A window made
  // ahead of use was never hidden: it has drawn unseen all along.
  const bool redraws = w->descriptor->kind == PageKind::Framed && w->reported_size &&
                       w->hidden_since && !w->prewarmed && platform_->draws_unseen() &&
                       !platform_->is_visible(w->hwnd);
  if (!redraws) {
    show_window(label, w->descriptor->topmost);
    return;
  }
  set_show_when_rendered(*w, true);
  w->painted.reset();
  platform_->kill_timer(w->hwnd, KEEP_ALIVE_TIMER);
  platform_->show_unseen(w->hwnd);
  platform_->start_timer(w->hwnd, PAINT_TIMER, REDRAW_WAIT_MS);
}

void PageHost::show_window_no_activate(std::string_view label, bool activate) {
  UiWindow* w = find(label);
  if (!w) return;
  if (activate) {
    show_window(label, w->descriptor->topmost);
    return;
  }
  w->hidden_since.reset();
  w->prewarmed = false;
  platform_->show(w->hwnd, false, w->topmost);
}

void PageHost::hide_window(std::string_view label) {
  UiWindow* w = find(label);
  if (!w) return;
  const std::string label_copy(label);
  // Hidden before it came up: it stays hidden when its frame arrives.
  set_show_when_rendered(*w, false);
  platform_->kill_timer(w->hwnd, PAINT_TIMER);
  const uint32_t keep = w->descriptor->keep_alive_secs;
  if (keep > 0) {
    const PageWindowId id = w->hwnd;
    // Told first: the tray panel's page goes back to what its next opening shows while its
    // window goes (see PagePlatform::hide).
    post_json_to_window(label_copy, R"({"type":"window_hidden"})");
    platform_->hide(id);
    if ((w = find(label_copy))) w->hidden_since = platform_->now();
    platform_->start_timer(id, KEEP_ALIVE_TIMER, keep * 1000);
    emit_window_event(label_copy, "window_hidden");
  } else {
    destroy_window(label_copy);
    emit_window_event(label_copy, "window_closed");
  }
}

void PageHost::destroy_window(std::string_view label) {
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const auto& w) { return w->label == label; });
  if (it == windows_.end()) return;
  const PageWindowId id = (*it)->hwnd;
  windows_.erase(it);
  for (int timer : {KEEP_ALIVE_TIMER, REGION_TIMER, PAINT_TIMER}) platform_->kill_timer(id, timer);
  platform_->destroy_window(id);
  if (windows_.empty()) platform_->release_environment();
}

void PageHost::prewarm_window(std::string_view label, bool dark,
                              const std::optional<ScreenRect>& anchor) {
  const PageDescriptor* page = ui_page_descriptor(label);
  if (!page || find(label)) return;
  if (!create_ui_window(*page, "", dark, false, anchor).ok()) return;
  UiWindow* w = find(label);
  if (!w) return;
  w->hidden_since = platform_->now();
  w->prewarmed = true;
  platform_->start_timer(w->hwnd, KEEP_ALIVE_TIMER,
                         std::max<uint32_t>(page->keep_alive_secs, 1) * 1000);
}

void PageHost::close_all_windows() {
  std::vector<std::string> labels;
  for (auto& w : windows_) labels.push_back(w->label);
  for (auto& label : labels) destroy_window(label);
}

Result<void> PageHost::toggle_panel(const std::optional<ScreenRect>& anchor, bool dark) {
  const std::string label(PAGE_PANEL);
  if (UiWindow* w = find(label)) {
    if (platform_->is_visible(w->hwnd)) {
      hide_window(label);
      return {};
    }
    // A prewarmed panel was never shown, so no click can have hidden it: the hover that made it
    // often comes only just before the click.
    if (w->hidden_since && !w->prewarmed) {
      const auto now = platform_->now();
      // The same click that just hid the panel by taking its focus away.
      if (now < *w->hidden_since || now - *w->hidden_since < PANEL_TOGGLE_SWALLOW) return {};
    }
    // A second click while a prewarmed page is still loading takes the first one back.
    if (w->show_when_rendered) {
      set_show_when_rendered(*w, false);
      return {};
    }
    w->anchor = anchor;
    const std::optional<std::string> metrics = w->last_metrics;
    place_panel(label, true);
    if (!(w = find(label))) return {};
    // A page that has not laid itself out yet would show an empty card.
    if (!w->reported_size) {
      set_show_when_rendered(*w, true);
      platform_->start_timer(w->hwnd, PAINT_TIMER, PAINT_WAIT_MS);
      return {};
    }
    // One laid out beside another place (the hover that made it ready knew no icon, or the icon
    // has moved since) would show its card where it stood then: it shows once its page has drawn
    // with the new metrics, which it does only in a mapped window, so a hidden one waits unseen.
    if (w->last_metrics != metrics) {
      set_show_when_rendered(*w, true);
      w->painted.reset();
      if (platform_->draws_unseen()) platform_->show_unseen(w->hwnd);
      platform_->start_timer(w->hwnd, PAINT_TIMER, PAINT_WAIT_MS);
      show_if_painted(label);
      return {};
    }
    show_window(label, true);
    return {};
  }
  return create_ui_window(*ui_page_descriptor(label), "", dark, true, anchor);
}

void PageHost::apply_window_region(std::string_view label, const ScreenRect& region) {
  UiWindow* w = find(label);
  if (!w) return;
  if (platform_->set_region(w->hwnd, region)) {
    if ((w = find(label))) w->applied_region = region;
  }
}

void PageHost::place_panel(std::string_view label, bool immediate) {
  UiWindow* w = find(label);
  if (!w) return;
  const std::string label_copy(label);
  const PageWindowId id = w->hwnd;
  const MonitorArea monitor =
      w->anchor ? platform_->monitor_for_rect(*w->anchor) : platform_->monitor_for_window(id);
  PanelPlacement p =
      compute_panel_placement(*w->descriptor, monitor, w->requested_height, w->anchor);
  w->placed_rect = p.placed;
  if (w->last_metrics != p.metrics_json) {
    w->last_metrics = p.metrics_json;
    post_json_to_window(label_copy, p.metrics_json);
  }
  const bool changed = platform_->frame_rect(id) != p.window;
  if (changed) platform_->set_client_rect(id, p.window);
  if (!(w = find(label_copy))) return;
  switch (panel_region_action(changed, platform_->is_visible(id), w->applied_region, immediate,
                              p.region)) {
    case RegionAction::Defer:
      w->pending_region = p.region;
      platform_->start_timer(id, REGION_TIMER, REGION_DELAY_MS);
      break;
    case RegionAction::Keep:
      w->pending_region.reset();
      platform_->kill_timer(id, REGION_TIMER);
      break;
    case RegionAction::ApplyNow:
      w->pending_region.reset();
      platform_->kill_timer(id, REGION_TIMER);
      apply_window_region(label_copy, p.region);
      break;
  }
}

void PageHost::set_window_topmost(std::string_view label, bool on) {
  UiWindow* w = find(label);
  if (!w) return;
  w->topmost = on;
  platform_->set_topmost(w->hwnd, on);
}

void PageHost::move_window_by(std::string_view label, int32_t x, int32_t y) {
  UiWindow* w = find(label);
  if (!w) return;
  const ScreenRect c = platform_->client_rect(w->hwnd);
  platform_->set_client_rect(w->hwnd, {x, y, x + c.width(), y + c.height()});
}

void PageHost::set_window_input_region(std::string_view label, const ScreenRect& region) {
  if (UiWindow* w = find(label)) platform_->set_input_region(w->hwnd, region);
}

void PageHost::set_window_dark_flag(std::string_view label, bool dark) {
  if (UiWindow* w = find(label)) w->dark = dark;
}

void PageHost::request_window_close(std::string_view label) {
  UiWindow* w = find(label);
  if (w && w->intercept_close) {
    emit_window_event(label, "window_close_request");
    return;
  }
  hide_window(label);
}

void PageHost::resize_page(UiWindow& w, const nlohmann::json& message) {
  auto dip = [&](const char* key) -> std::optional<double> {
    auto it = message.find(key);
    if (it == message.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    // A size of nothing would leave a window nobody can reach.
    if (!std::isfinite(v) || v <= 0) return std::nullopt;
    return v;
  };
  const auto width = dip("width");
  const auto height = dip("height");
  const PageWindowId id = w.hwnd;
  const MonitorArea monitor = platform_->monitor_for_window(id);
  const double s = monitor.scale;
  const ScreenRect client = platform_->client_rect(id);
  const ScreenRect frame = platform_->frame_rect(id);
  // Sums in 64 bits, and a size the page asks for no larger than the work area can show with
  // the frame around it: a page's numbers must not overflow into a window nobody can reach.
  const int64_t frame_w_extra = int64_t(frame.width()) - client.width();
  const int64_t frame_h_extra = int64_t(frame.height()) - client.height();
  auto fit = [](int64_t want, int64_t room) {
    return std::clamp<int64_t>(want, 1, std::max<int64_t>(room, 1));
  };
  const int64_t cw =
      width ? fit(dip_to_px(*width, s), monitor.work.width() - frame_w_extra) : client.width();
  const int64_t ch =
      height ? fit(dip_to_px(*height, s), monitor.work.height() - frame_h_extra) : client.height();
  const int64_t frame_h = frame_h_extra + ch;
  int64_t frame_top = frame.top;
  if (frame_top + frame_h > monitor.work.bottom) {
    frame_top = std::max<int64_t>(monitor.work.top, monitor.work.bottom - frame_h);
  }
  auto px = [](int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
  };
  const int64_t top = client.top + (frame_top - frame.top);
  platform_->set_client_rect(id, {client.left, px(top), px(client.left + cw), px(top + ch)});
}

void PageHost::handle_window_command(std::string_view label, std::string_view op,
                                     const nlohmann::json& message) {
  UiWindow* w = find(label);
  if (!w) return;
  const std::string label_copy(label);
  const PageWindowId id = w->hwnd;
  const PageDescriptor& page = *w->descriptor;
  if (op == "drag") {
    platform_->begin_drag(id);
  } else if (op == "close") {
    request_window_close(label_copy);
  } else if (op == "title") {
    auto it = message.find("title");
    if (it != message.end() && it->is_string()) platform_->set_title(id, it->get<std::string>());
  } else if (op == "theme") {
    auto it = message.find("dark");
    const bool dark = it != message.end() && it->is_boolean() && it->get<bool>();
    set_window_dark_flag(label_copy, dark);
    platform_->set_dark(id, page.kind, dark);
  } else if (op == "minimize") {
    platform_->minimize(id);
  } else if (op == "toggle_maximize") {
    platform_->set_maximized(id, !platform_->is_maximized(id));
  } else if (op == "painted") {
    w->painted = painted_size(*w, message);
    show_if_painted(label_copy);
  } else if (op == "resize" || op == "rendered") {
    if (page.kind != PageKind::TrayPopup) {
      if (op == "resize") resize_page(*w, message);
      if (op == "rendered" && (w = find(label_copy))) {
        w->reported_size = true;
        show_if_painted(label_copy);
      }
      return;
    }
    // The metrics go out when they change: the page listens from its "ready" on (page_ready
    // posts them again then, also after a reload), and the same values again would only lay the
    // card out once more.
    w->reported_size = true;
    // A frame reported before the page laid itself out shows none of it.
    if (op == "rendered") w->painted.reset();
    if (op == "resize") {
      auto it = message.find("height");
      if (it != message.end() && it->is_number()) {
        const double h = it->get<double>();
        if (std::isfinite(h) && h > 0) w->requested_height = h;
      }
    }
    auto instant = message.find("instant");
    const bool immediate = op == "rendered" || (instant != message.end() && instant->is_boolean() &&
                                                instant->get<bool>());
    place_panel(label_copy, immediate);
    // Shown once the page has drawn itself at the size the placement gave the window.
    if ((w = find(label_copy)) && w->show_when_rendered) {
      platform_->start_timer(id, PAINT_TIMER, PAINT_WAIT_MS);
      show_if_painted(label_copy);
    }
  }
}

void PageHost::page_ready(std::string_view label) {
  UiWindow* w = find(label);
  if (!w || w->descriptor->kind != PageKind::TrayPopup) return;
  // Laid out without them, the card would be drawn where the strip shows nothing, and the frame
  // reported painted could be that one.
  w->last_metrics.reset();
  place_panel(label, false);
}

std::optional<std::pair<int32_t, int32_t>> PageHost::painted_size(const UiWindow& w,
                                                                  const nlohmann::json& message) {
  auto px = [&](const char* key) -> std::optional<int32_t> {
    auto it = message.find(key);
    if (it == message.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    if (!std::isfinite(v) || v <= 0) return std::nullopt;
    return dip_to_px(v, platform_->monitor_for_window(w.hwnd).scale);
  };
  const auto width = px("width");
  const auto height = px("height");
  if (!width || !height) return std::nullopt;
  return std::make_pair(*width, *height);
}

void PageHost::show_if_painted(std::string_view label) {
  UiWindow* w = find(label);
  if (!w || !w->show_when_rendered || !w->reported_size) return;
  // Where hidden windows draw nothing, a laid-out page is shown and draws then.
  if (platform_->draws_unseen()) {
    if (!w->painted) return;
    const ScreenRect client = platform_->client_rect(w->hwnd);
    // A CSS viewport is whole CSS pixels: at a fractional scale it may miss by a pixel.
    if (std::abs(w->painted->first - client.width()) > 2 ||
        std::abs(w->painted->second - client.height()) > 2) {
      return;
    }
  }
  set_show_when_rendered(*w, false);
  platform_->kill_timer(w->hwnd, PAINT_TIMER);
  show_window(label, w->descriptor->topmost);
}

void PageHost::set_show_when_rendered(UiWindow& w, bool on) {
  w.show_when_rendered = on;
  if (w.descriptor->kind == PageKind::TrayPopup) platform_->set_opening(w.hwnd, on);
}

void PageHost::on_page_message(PageWindowId id, std::string json) {
  UiWindow* w = find_by_id(id);
  if (!w || !sender_) return;
  sender_->send(UiEvent{w->label, std::move(json)});
}

void PageHost::on_deactivated(PageWindowId id) {
  UiWindow* w = find_by_id(id);
  // A click outside a panel still drawing for its opening takes the opening back.
  if (w && w->descriptor->kind == PageKind::TrayPopup &&
      (platform_->is_visible(id) || w->show_when_rendered)) {
    hide_window(std::string(w->label));
  }
}

void PageHost::on_close_request(PageWindowId id) {
  if (UiWindow* w = find_by_id(id)) request_window_close(std::string(w->label));
}

void PageHost::on_size_changed(PageWindowId id, bool maximized) {
  UiWindow* w = find_by_id(id);
  if (!w || w->descriptor->kind != PageKind::Framed) return;
  post_json_to_window(std::string(w->label), maximized
                                                 ? R"({"maximized":true,"type":"window_state"})"
                                                 : R"({"maximized":false,"type":"window_state"})");
}

void PageHost::on_web_failed(PageWindowId id) {
  UiWindow* w = find_by_id(id);
  if (!w) return;
  const std::string label = w->label;
  const std::string line = "页面进程异常结束（" + label + "）";
  std::fprintf(stderr, "%s\n", line.c_str());
  log_line(line);
  destroy_window(label);
  emit_window_event(label, "window_closed");
  emit_window_event(label, "webview2_failed");
}

void PageHost::on_timer(PageWindowId id, int timer) {
  UiWindow* w = find_by_id(id);
  if (!w) return;
  const std::string label = w->label;
  if (timer == KEEP_ALIVE_TIMER) {
    platform_->kill_timer(id, KEEP_ALIVE_TIMER);
    if (platform_->is_visible(id)) return;
    destroy_window(label);
    emit_window_event(label, "window_closed");
  } else if (timer == REGION_TIMER) {
    platform_->kill_timer(id, REGION_TIMER);
    std::optional<ScreenRect> region = std::exchange(w->pending_region, std::nullopt);
    if (region) apply_window_region(label, *region);
  } else if (timer == PAINT_TIMER && w->show_when_rendered &&
             (w->reported_size || w->descriptor->kind != PageKind::TrayPopup)) {
    set_show_when_rendered(*w, false);
    show_window(label, w->descriptor->topmost);
  }
}

void PageHost::on_scale_changed(PageWindowId id) {
  // The tray panel's strip and card follow the new scale against the same anchor; other windows
  // keep the size the window manager gives them.
  UiWindow* w = find_by_id(id);
  if (w && w->descriptor->kind == PageKind::TrayPopup) place_panel(std::string(w->label), true);
}

}  // namespace bw
