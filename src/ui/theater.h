#pragma once
// The theater: the ticket window ("theater-ticket", a transparent canvas on which the page draws
// the 3D ticket) and the inspector ("theater"), which open, move and close together. This module
// opens and places them, takes their page commands, runs the enter and exit choreography a step
// per main-loop turn, keeps the ticket window's margins click-through and posts the theater
// state. Main thread only; the desktop is reached through the page host and a few edges.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/page_message.h"
#include "base/screen_rect.h"
#include "base/ui_event.h"
#include "settings/app_settings.h"
#include "theater_stats/theater_state.h"
#include "theater_stats/theater_stats.h"
#include "theater_stats/ticket_encoder.h"

namespace bw {

class PageHost;

// What the theater reaches besides its windows; tests give fakes.
struct TheaterEdges {
  const Clock* clock = nullptr;  // the wall clock gives today's date and the dice's seed
  // The desktop's animations are off: no eject, return or dice motion and no sounds.
  std::function<bool()> reduce_motion;
  // An interface sound at a gain, normal speed, from its start.
  std::function<void(const std::string& id, float gain)> sound;
  // Puts text on the clipboard; false when the clipboard did not take it.
  std::function<bool(const std::string& text)> copy_text;
  // Puts a PNG image on the clipboard; false when the clipboard did not take it.
  std::function<bool(const std::vector<uint8_t>& png)> copy_png;
  // Starts an export's encoder thread; unset: start_ticket_encoder.
  std::function<Result<void>(TicketEncoderParams params)> start_encoder;
  std::function<void(const std::string& uri)> open_uri;
  // The pointer, in the page windows' coordinates; none when it cannot be read.
  std::function<std::optional<ScreenPoint>()> pointer;
  // The locale the pages write numbers in (a BCP-47 tag).
  std::function<std::string()> number_locale;
  // Writes the settings file at once; a failure is ignored.
  std::function<void(const AppSettings& settings)> save_settings;
  // Queues the statistics file after a clear.
  std::function<void(TheaterStatsSnapshot snapshot)> save_stats;
  std::string site_host;  // the maker's site, for the share link
};

struct Theater {
  TheaterEdges edges;
  std::optional<TheaterState> state;  // absent while the theater is closed
};

struct TheaterContext {
  Theater& theater;
  AppSettings& settings;
  PageHost& pages;
  TheaterStatsCell& stats;
  Instant now;
  bool mute = false;           // --mute: the theater plays no sound
  std::function<bool()> dark;  // the pages' theme, asked when the windows are made
  UiEventSender events;
  // The state to every visible page, then the theater state to its own.
  std::function<void()> broadcast_state;
};

inline constexpr const char* THEATER_LINK_COPIED =
    "Copied interactive 3D ticket link (counts & effects only).";
inline constexpr const char* THEATER_EXPORT_FAILED = "Export failed.";

// The dispatcher's theater stage: "open_window" for the theater and "clear_stats" from any page,
// the theater's own commands from its two pages. True when the message was taken.
bool handle_theater_command(const TheaterContext& ctx, const PageMessage& message);

// Opens the theater, or brings it forward, or lets it enter again while it leaves.
void open_theater(const TheaterContext& ctx);
// Both pages are ready (or the theater reopens): the ticket ejects, the inspector follows.
void ticket_enter(const TheaterContext& ctx);
// The ticket goes back into its slot and the windows close after it.
void ticket_exit(const TheaterContext& ctx);
// Drops the state and both windows, then tells the other pages; while an export runs, hides both
// and parks them until it ends.
void close_theater_windows(const TheaterContext& ctx);
// Empties the statistics and saves the empty file.
void clear_theater_stats(const TheaterContext& ctx);
// "theater_state" to the ticket and then the inspector; nothing while the theater is closed.
void push_theater_state(const TheaterContext& ctx);
// Picks a new signature line and die face and tells both pages.
void roll_signature(const TheaterContext& ctx);
// The statistics of the chosen period; the theater must be open.
StatsSummary theater_summary(const TheaterContext& ctx);
// The link to the interactive ticket; empty while the theater is closed.
std::string theater_share_link(const TheaterContext& ctx);

// Clicks through the ticket window everywhere (on) or everywhere but the card (off).
void set_ticket_click_through(const TheaterContext& ctx, bool on);
// Whether the pointer is on the ticket card.
bool ticket_hit_test(const TheaterContext& ctx);

// The main loop's step while the theater exists: the enter timeline (eject cue, the inspector
// shown and rising), click-through following the pointer, the close after the exit and the
// expiry of a finished export's notice.
void step_theater(const TheaterContext& ctx);
// Whether the step has work at every turn (a timeline runs or the pointer is followed).
bool theater_wants_quick_turns(const Theater& theater);
// When the step has anything to do otherwise: the expiry of a finished export's notice.
std::optional<Instant> theater_next_deadline(const Theater& theater);

}  // namespace bw
