#include "ui/theater.h"

#include <cstdio>
#include <string_view>

#include "base/json.h"
#include "base/l10n.h"
#include "base/local_date.h"
#include "theater_stats/stats_period.h"
#include "theater_stats/theater_layout.h"
#include "theater_stats/ticket_link.h"
#include "ui/page_window.h"
#include "ui/theater_export.h"
#include "ui/ui_bridge.h"

namespace bw {
namespace {

constexpr int64_t CUSTOM_RANGE_DEFAULT_SECONDS = 2'505'600;  // 29 days

const Clock& clock_of(const TheaterContext& ctx) {
  return ctx.theater.edges.clock ? *ctx.theater.edges.clock : system_clock();
}

int64_t utc_seconds(const TheaterContext& ctx) {
  const int64_t ms = clock_of(ctx).utc_now_ms();
  return ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
}

LocalDate local_date_at(int64_t utc_s) {
  if (auto t = local_time_of(utc_s)) return t->date;
  return {};
}

LocalDate today(const TheaterContext& ctx) { return local_date_at(utc_seconds(ctx)); }

bool reduce_motion_now(const TheaterContext& ctx) {
  return ctx.theater.edges.reduce_motion && ctx.theater.edges.reduce_motion();
}

// Sounds of the theater play unless motion is reduced, the program is muted or sound is off.
void play_theater_sound(const TheaterContext& ctx, bool reduce_motion, const char* id) {
  const AppSettings& s = ctx.settings;
  if (reduce_motion || ctx.mute || !s.sound_enabled || !(s.volume > 0)) return;
  if (ctx.theater.edges.sound) ctx.theater.edges.sound(id, s.volume);
}

void post_to_both(const TheaterContext& ctx, const std::string& text) {
  ctx.pages.post_json_to_window(PAGE_THEATER_TICKET, text);
  ctx.pages.post_json_to_window(PAGE_THEATER, text);
}

void hide_without_closing(const TheaterContext& ctx, std::string_view label) {
  if (auto id = ctx.pages.find_window(label)) ctx.pages.platform().hide(*id);
}

StatsSummary current_summary(const TheaterContext& ctx, const TheaterState& st) {
  return aggregate_theater_stats(ctx.stats, st.period, today(ctx), st.custom_start, st.custom_end);
}

int64_t elapsed_ms(Instant since, Instant now) {
  if (now < since) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
}

bool flag_member(const nlohmann::json& message, const char* key) {
  if (!message.is_object()) return false;
  auto it = message.find(key);
  return it != message.end() && it->is_boolean() && it->get<bool>();
}

void create_theater(const TheaterContext& ctx) {
  PageHost& pages = ctx.pages;
  const bool dark = ctx.dark && ctx.dark();
  auto made = pages.open_window_intercept_close(PAGE_THEATER_TICKET, dark);
  if (made.ok()) made = pages.open_window_intercept_close(PAGE_THEATER, dark);
  if (!made.ok()) {
    std::fprintf(stderr, "打开谢幕剧场失败：%s\n", made.error().c_str());
    pages.destroy_window(PAGE_THEATER_TICKET);
    pages.destroy_window(PAGE_THEATER);
    return;
  }
  const int64_t now_s = utc_seconds(ctx);
  const LocalDate day = local_date_at(now_s);
  const LocalDate range_start = local_date_at(now_s - CUSTOM_RANGE_DEFAULT_SECONDS);
  const uint64_t seed = signature_seed(local_wall_clock_ns(clock_of(ctx).utc_now_ms()));
  TheaterState st = new_theater_state(day, range_start, ctx.now, seed, reduce_motion_now(ctx));

  const MonitorArea monitor = pages.platform().monitor_at_pointer();
  st.scale = monitor.scale;
  const TheaterPlacement place = place_theater(monitor.work, monitor.scale);
  st.inspector_x = place.inspector.x;
  st.inspector_y = place.inspector.y;
  pages.move_window_by(PAGE_THEATER_TICKET, place.ticket.x, place.ticket.y);
  pages.move_window_by(PAGE_THEATER, place.inspector.x, place.inspector.y);
  ctx.theater.state = std::move(st);
}

void show_both(const TheaterContext& ctx) {
  ctx.pages.show_window_no_activate(PAGE_THEATER_TICKET, false);
  // Showing deiconifies a minimized inspector on the way.
  ctx.pages.show_window_no_activate(PAGE_THEATER, true);
}

void theater_hello(const TheaterContext& ctx, const std::string& label) {
  if (auto& st = ctx.theater.state) {
    if (label == PAGE_THEATER_TICKET) {
      st->ticket_ready = true;
    } else {
      st->inspector_ready = true;
    }
  }
  push_theater_state(ctx);
  const auto& st = ctx.theater.state;
  if (st && st->ticket_ready && st->inspector_ready && st->phase == TheaterPhase::Opening) {
    ticket_enter(ctx);
  }
}

void set_custom_range(const TheaterContext& ctx, const nlohmann::json& message) {
  auto& st = ctx.theater.state;
  if (!st) return;
  const LocalDate day = today(ctx);
  if (auto start = read_date_param(message, "start", day)) st->custom_start = *start;
  if (auto end = read_date_param(message, "end", day)) st->custom_end = *end;
  push_theater_state(ctx);
}

void copy_link(const TheaterContext& ctx) {
  if (!ctx.theater.state) return;
  const std::string link = theater_share_link(ctx);
  const bool copied = ctx.theater.edges.copy_text && ctx.theater.edges.copy_text(link);
  auto& st = ctx.theater.state;
  if (!st) return;
  ExportStatus status;
  status.kind = copied ? ExportStatus::Kind::Done : ExportStatus::Kind::Failed;
  status.text = copied ? THEATER_LINK_COPIED : THEATER_EXPORT_FAILED;
  status.at = ctx.now;
  st->export_status = std::move(status);
  push_theater_state(ctx);
}

// The commands only the theater's own pages send; true when the type is one of them.
bool theater_page_command(const TheaterContext& ctx, const PageMessage& m) {
  const std::string& type = m.type;
  auto& st = ctx.theater.state;
  if (type == "theater_hello") {
    theater_hello(ctx, m.label);
  } else if (type == "theater_close" || type == "window_close_request") {
    ticket_exit(ctx);
  } else if (type == "window_closed") {
    // The page is gone (its web process ended): the theater goes without its exit.
    st.reset();
    ctx.pages.destroy_window(PAGE_THEATER_TICKET);
    ctx.pages.destroy_window(PAGE_THEATER);
  } else if (type == "theater_set_sample") {
    // The theater has no sample mode.
  } else if (type == "theater_set_note") {
    if (!st) return true;
    st->note = first_scalars(string_member(m.body, "note").value_or(""), THEATER_NOTE_MAX_CHARS);
    push_theater_state(ctx);
  } else if (type == "theater_set_period") {
    const auto period = parse_stats_period(string_member(m.body, "period").value_or(""));
    if (!st || !period) return true;
    st->period = *period;
    push_theater_state(ctx);
  } else if (type == "theater_set_custom_range") {
    set_custom_range(ctx, m.body);
  } else if (type == "theater_select_theme") {
    const std::string theme = string_member(m.body, "theme").value_or("");
    if (!st || !is_ticket_theme(theme)) return true;
    st->theme = theme;
    push_theater_state(ctx);
  } else if (type == "theater_set_auto_motion") {
    if (!st) return true;
    st->auto_motion = flag_member(m.body, "enabled");
    push_theater_state(ctx);
  } else if (type == "theater_set_show_website") {
    ctx.settings.theater_show_website = flag_member(m.body, "enabled");
    if (ctx.theater.edges.save_settings) ctx.theater.edges.save_settings(ctx.settings);
    push_theater_state(ctx);
  } else if (type == "theater_roll_signature") {
    roll_signature(ctx);
  } else if (type == "theater_copy_link") {
    copy_link(ctx);
  } else if (type == "theater_open_web") {
    const std::string link = theater_share_link(ctx);
    if (!link.empty() && ctx.theater.edges.open_uri) ctx.theater.edges.open_uri(link);
  } else if (type == "theater_clear_stats") {
    clear_theater_stats(ctx);
  } else {
    return handle_export_command(ctx, m);
  }
  return true;
}

}  // namespace

bool handle_theater_command(const TheaterContext& ctx, const PageMessage& m) {
  if (m.type == "open_window") {
    if (string_member(m.body, "win") != std::string(PAGE_THEATER)) return false;
    open_theater(ctx);
    return true;
  }
  if (m.type == "clear_stats") {
    clear_theater_stats(ctx);
    return true;
  }
  // The export encoder's reports come as worker results.
  if (m.label.empty()) return handle_export_command(ctx, m);
  if (m.label != PAGE_THEATER && m.label != PAGE_THEATER_TICKET) return false;
  return theater_page_command(ctx, m);
}

void open_theater(const TheaterContext& ctx) {
  ctx.pages.set_ui_event_sender(ctx.events);
  ctx.pages.hide_window(PAGE_PANEL);
  ctx.pages.hide_window(PAGE_SETTINGS);
  auto& st = ctx.theater.state;
  if (!st) {
    create_theater(ctx);
    return;
  }
  switch (st->phase) {
    case TheaterPhase::Opening:
      break;  // the pages are still loading
    case TheaterPhase::Leaving:
    case TheaterPhase::Parked:
      st->reduce_motion = reduce_motion_now(ctx);
      st->click_through = CLICK_THROUGH_UNSET;
      ticket_enter(ctx);
      break;
    case TheaterPhase::Entering:
    case TheaterPhase::Shown:
      show_both(ctx);
      break;
  }
}

void ticket_enter(const TheaterContext& ctx) {
  auto& st = ctx.theater.state;
  if (!st) return;
  st->phase = TheaterPhase::Entering;
  st->phase_started = ctx.now;
  st->enter_steps = 0;
  const bool reduce = st->reduce_motion;
  const ScreenPoint rest{st->inspector_x, st->inspector_y};
  ctx.pages.move_window_by(PAGE_THEATER, rest.x, rest.y);
  ctx.pages.show_window_no_activate(PAGE_THEATER_TICKET, false);
  ctx.pages.post_json_to_window(
      PAGE_THEATER_TICKET,
      to_compact_json({{"type", "theater_enter"}, {"mode", reduce ? "fade" : "eject"}}));
  if (reduce) {
    // No timeline: the inspector is there at once.
    ctx.pages.show_window_no_activate(PAGE_THEATER, true);
    if (st) st->phase = TheaterPhase::Shown;
  }
  push_theater_state(ctx);
}

void ticket_exit(const TheaterContext& ctx) {
  auto& st = ctx.theater.state;
  if (!st) return;
  switch (st->phase) {
    case TheaterPhase::Leaving:
    case TheaterPhase::Parked:
      return;
    case TheaterPhase::Opening:
      close_theater_windows(ctx);
      return;
    case TheaterPhase::Entering:
    case TheaterPhase::Shown:
      break;
  }
  st->phase = TheaterPhase::Leaving;
  st->phase_started = ctx.now;
  const bool reduce = st->reduce_motion;
  set_ticket_click_through(ctx, true);
  hide_without_closing(ctx, PAGE_THEATER);
  ctx.pages.post_json_to_window(
      PAGE_THEATER_TICKET,
      to_compact_json({{"type", "theater_exit"}, {"mode", reduce ? "fade" : "return"}}));
  play_theater_sound(ctx, reduce, "theater-ticket-return");
  push_theater_state(ctx);
}

void close_theater_windows(const TheaterContext& ctx) {
  if (auto& st = ctx.theater.state; st && st->export_job) {
    // The export finishes first; its end closes the windows.
    hide_without_closing(ctx, PAGE_THEATER_TICKET);
    hide_without_closing(ctx, PAGE_THEATER);
    st->phase = TheaterPhase::Parked;
    return;
  }
  ctx.theater.state.reset();
  ctx.pages.destroy_window(PAGE_THEATER_TICKET);
  ctx.pages.destroy_window(PAGE_THEATER);
  if (ctx.broadcast_state) ctx.broadcast_state();
}

void clear_theater_stats(const TheaterContext& ctx) {
  TheaterStatsSnapshot empty;
  {
    std::lock_guard<std::mutex> lock(ctx.stats.mutex);
    TheaterStatsState& stats = ctx.stats.state;
    stats.days.clear();
    stats.all_time_total = 0;
    // The empty file is queued now; nothing is left for the save rule.
    stats.first_unsaved_at.reset();
    stats.last_change_at.reset();
  }
  if (ctx.theater.edges.save_stats) ctx.theater.edges.save_stats(std::move(empty));
  // The broadcast ends with the theater's own state.
  if (ctx.broadcast_state) {
    ctx.broadcast_state();
  } else {
    push_theater_state(ctx);
  }
}

void push_theater_state(const TheaterContext& ctx) {
  const auto& st = ctx.theater.state;
  if (!st) return;
  const StatsSummary summary = current_summary(ctx, *st);
  const TheaterEdges& edges = ctx.theater.edges;
  TheaterStateInputs in{*st, summary};
  in.today = today(ctx);
  in.show_website = ctx.settings.theater_show_website;
  in.total_all_time = total_plays(ctx.stats);
  in.exporting = st->export_job != nullptr;
  if (edges.number_locale) in.number_locale = edges.number_locale();
  post_to_both(ctx, to_compact_json(theater_state_json(in)));
}

void roll_signature(const TheaterContext& ctx) {
  auto& st = ctx.theater.state;
  if (!st) return;
  const StatsSummary summary = current_summary(ctx, *st);
  std::vector<std::string> lines;
  for (std::string_view line : signature_lines(signature_level(summary.total))) {
    lines.push_back(translate(ctx.settings.language, line));
  }
  const SignatureRoll roll = roll_signature_dice(st->rng_state, st->die_face, st->note, lines);
  st->die_face = roll.faces[2];
  st->note = first_scalars(lines[roll.line], 24);
  const std::string note = st->note;
  const bool reduce = st->reduce_motion;
  play_theater_sound(ctx, reduce, "dice-roll");
  post_to_both(ctx, to_compact_json({{"type", "theater_signature_roll"},
                                     {"next_note", note},
                                     {"faces", {roll.faces[0], roll.faces[1], roll.faces[2]}},
                                     {"animate", !reduce}}));
  push_theater_state(ctx);
}

StatsSummary theater_summary(const TheaterContext& ctx) {
  return current_summary(ctx, *ctx.theater.state);
}

std::string theater_share_link(const TheaterContext& ctx) {
  const auto& st = ctx.theater.state;
  if (!st) return {};
  const StatsSummary summary = current_summary(ctx, *st);
  const std::string language = resolve_ui_language(ctx.settings.language);
  const std::string theme = resolve_ticket_theme(*st);
  return ticket_share_link({ctx.theater.edges.site_host, language, summary, theme, st->note,
                            ctx.settings.theater_show_website});
}

void set_ticket_click_through(const TheaterContext& ctx, bool on) {
  auto& st = ctx.theater.state;
  if (!st) return;
  const uint8_t value = on ? CLICK_THROUGH_ON : CLICK_THROUGH_OFF;
  if (st->click_through == value) return;
  st->click_through = value;
  ctx.pages.set_window_input_region(PAGE_THEATER_TICKET,
                                    on ? ScreenRect{} : ticket_card_rect(st->scale));
}

bool ticket_hit_test(const TheaterContext& ctx) {
  const auto id = ctx.pages.find_window(PAGE_THEATER_TICKET);
  if (!id) return false;
  PagePlatform& platform = ctx.pages.platform();
  const ScreenRect client = platform.client_rect(*id);
  const double scale = std::max(platform.monitor_for_window(*id).scale, 1.0);
  ScreenPoint pointer;
  if (ctx.theater.edges.pointer) {
    if (auto p = ctx.theater.edges.pointer()) pointer = *p;
  }
  return ticket_card_contains((pointer.x - client.left) / scale, (pointer.y - client.top) / scale);
}

void step_theater(const TheaterContext& ctx) {
  auto& st = ctx.theater.state;
  if (!st) return;
  const int64_t e = elapsed_ms(st->phase_started, ctx.now);
  switch (st->phase) {
    case TheaterPhase::Entering: {
      if (e >= ENTER_EJECT_AT.count() && !(st->enter_steps & ENTER_EJECT_CUE)) {
        st->enter_steps |= ENTER_EJECT_CUE;
        play_theater_sound(ctx, st->reduce_motion, "theater-ticket-eject");
      }
      if (!st) return;
      if (e >= ENTER_INSPECTOR_AT.count()) {
        // The inspector appears at the bottom of its rise, not at its resting place first.
        const bool first = !(st->enter_steps & ENTER_INSPECTOR_SHOWN);
        st->enter_steps |= ENTER_INSPECTOR_SHOWN;
        ctx.pages.move_window_by(PAGE_THEATER, st->inspector_x,
                                 st->inspector_y + inspector_rise_offset(e, st->scale));
        if (first) ctx.pages.show_window_no_activate(PAGE_THEATER, true);
      }
      if (!st) return;
      if (e >= ENTER_SHOWN_AT.count()) st->phase = TheaterPhase::Shown;
      set_ticket_click_through(ctx, !ticket_hit_test(ctx));
      break;
    }
    case TheaterPhase::Shown:
      set_ticket_click_through(ctx, !ticket_hit_test(ctx));
      break;
    case TheaterPhase::Leaving: {
      const auto after = st->reduce_motion ? EXIT_FADE_FOR : EXIT_RETURN_FOR;
      if (e >= after.count()) {
        close_theater_windows(ctx);
        return;
      }
      break;
    }
    case TheaterPhase::Opening:
    case TheaterPhase::Parked:
      break;
  }
  if (!st) return;
  ExportStatus& status = st->export_status;
  if (status.kind == ExportStatus::Kind::Done && ctx.now - status.at >= EXPORT_NOTICE_FOR) {
    status = ExportStatus{};
    push_theater_state(ctx);
  }
}

bool theater_wants_quick_turns(const Theater& theater) {
  if (!theater.state) return false;
  switch (theater.state->phase) {
    case TheaterPhase::Entering:
    case TheaterPhase::Shown:
    case TheaterPhase::Leaving:
      return true;
    case TheaterPhase::Opening:
    case TheaterPhase::Parked:
      break;
  }
  return false;
}

std::optional<Instant> theater_next_deadline(const Theater& theater) {
  if (!theater.state) return std::nullopt;
  const ExportStatus& status = theater.state->export_status;
  if (status.kind != ExportStatus::Kind::Done) return std::nullopt;
  return status.at + EXPORT_NOTICE_FOR;
}

}  // namespace bw
