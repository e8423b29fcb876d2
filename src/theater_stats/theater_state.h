#pragma once
// The theater's runtime record while its two windows exist, and the "theater_state" message both
// of its pages draw from: the period's summary with the ticket's serial, award title, effect
// titles and labels. Nothing here is saved; the record lives on the main thread only.

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/local_date.h"
#include "theater_stats/stats_period.h"

namespace bw {

enum class TheaterPhase : uint8_t { Opening = 0, Entering = 1, Shown = 2, Leaving = 3, Parked = 4 };

// The inspector's status line: an export or link copy in progress, done or failed.
struct ExportStatus {
  enum class Kind : uint8_t { Idle, Working, Done, Failed };
  Kind kind = Kind::Idle;
  std::string text;  // the label while working, else the message (catalogue keys)
  double progress = 0.0;
  Instant at{};  // when it became Done
};

// Bits of TheaterState::enter_steps.
inline constexpr uint32_t ENTER_EJECT_CUE = 1u << 0;
inline constexpr uint32_t ENTER_INSPECTOR_SHOWN = 1u << 1;

// Click-through of the ticket window: not yet set after an opening or a re-entry, so the next
// setting always applies.
inline constexpr uint8_t CLICK_THROUGH_OFF = 0;
inline constexpr uint8_t CLICK_THROUGH_ON = 1;
inline constexpr uint8_t CLICK_THROUGH_UNSET = 2;

inline constexpr size_t THEATER_NOTE_MAX_CHARS = 200;

// The running export (ui/theater_export.h).
struct ExportJob;

struct TheaterState {
  // At most one; dropping it (with the state) closes the frame channel and stops the encoder.
  std::shared_ptr<ExportJob> export_job;
  std::string note;                  // as the inspector last sent it, at most 200 characters
  std::optional<std::string> theme;  // absent: the default theme
  Instant phase_started{};
  ExportStatus export_status;
  int32_t inspector_x = 0;  // the inspector's resting place, physical pixels
  int32_t inspector_y = 0;
  double scale = 1.0;  // of the monitor the theater opened on
  uint64_t next_job_id = 1;
  uint64_t rng_state = 1;  // the signature dice
  LocalDate custom_start;
  LocalDate custom_end;
  uint32_t enter_steps = 0;
  bool ticket_ready = false;
  bool inspector_ready = false;
  bool auto_motion = false;
  bool reduce_motion = false;
  uint8_t click_through = CLICK_THROUGH_UNSET;
  TheaterPhase phase = TheaterPhase::Opening;
  StatsPeriod period = StatsPeriod::Month;
  uint8_t die_face = 5;
};

// The record of a theater opened at `today` (local date), with the local date 29 days before
// as the custom range's start.
TheaterState new_theater_state(const LocalDate& today, const LocalDate& custom_start, Instant now,
                               uint64_t rng_seed, bool reduce_motion);

// The dice's seed from the local wall-clock time in nanoseconds since 1970 (local date and time
// read as if UTC), bit 0 set; 1 when that time does not fit.
uint64_t signature_seed(std::optional<int64_t> local_ns);
// That time for a UTC instant in milliseconds, through the C library's time zone.
std::optional<int64_t> local_wall_clock_ns(int64_t utc_ms);

// The six ticket themes, in the order the inspector lists them.
inline constexpr std::string_view TICKET_THEMES[] = {"gold", "indigo", "noir",
                                                     "cyan", "rose",   "silver"};
bool is_ticket_theme(std::string_view id);
// The stored theme, else "gold".
std::string resolve_ticket_theme(const TheaterState& state);

// "Monthly Ticket" and the other period labels (catalogue keys).
std::string_view period_label_key(StatsPeriod period);
// The catalogue title of an effect id as the statistics store it; other ids as themselves.
std::string effect_title_key(std::string_view id);
// "BW-" and six hexadecimal digits of a hash of period, start, total and active days.
std::string ticket_serial(const StatsSummary& summary);
// The ticket's title for the summary's total, peak hour and top effects (a catalogue key).
std::string_view award_title_key(const StatsSummary& summary);

// The locale numbers are written in, as a BCP-47 tag, from LC_ALL, LC_NUMERIC or LANG (the
// first that is set); "en-US" for C, POSIX or a name that does not read as a locale.
using LocaleEnvLookup = const char* (*)(const char* name);
std::string number_locale_from_env(LocaleEnvLookup getenv_fn);

struct TheaterStateInputs {
  const TheaterState& state;
  const StatsSummary& summary;
  LocalDate today;
  bool show_website = true;
  uint64_t total_all_time = 0;
  bool exporting = false;
  std::string number_locale = "en-US";
};

// The "theater_state" message.
nlohmann::json theater_state_json(const TheaterStateInputs& in);

}  // namespace bw
