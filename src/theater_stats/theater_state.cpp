#include "theater_stats/theater_state.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "base/text.h"
#include "theater_stats/ticket_link.h"

namespace bw {
namespace {

struct EffectTitle {
  std::string_view id;
  std::string_view title;
};

// A few ids name effects this build does not have: counts carried over keep their titles.
constexpr EffectTitle EFFECT_TITLES[] = {
    {"tv", "Old TV"},
    {"scan", "Pixel Scan"},
    {"flux", "Starlight Flux"},
    {"dust", "Dust Drift"},
    {"mower", "Lawn Mower"},
    {"ascii", "ASCII"},
    {"prism", "Prism Fold"},
    {"abyss", "Abyssal Flame"},
    {"bloom", "Velvet Bloom"},
    {"portal", "Pixel Portal"},
    {"chroma", "Chroma Dots"},
    {"shield", "Aegis Shield"},
    {"sticker", "Sticker Peel"},
    {"collage", "Cyber Collage"},
    {"corrode", "Acid Dissolve"},
    {"confetti", "Confetti"},
    {"spectrum", "Fluid Spectrum"},
    {"shredder", "Paper Shredder"},
    {"bullseye", "Target Blast"},
    {"incinerate", "Incinerate"},
};

constexpr std::string_view PERIOD_LABELS[] = {
    "Daily Ticket",     "Weekly Ticket", "Biweekly Ticket", "Monthly Ticket",
    "Quarterly Ticket", "Annual Ticket", "Custom Range",
};

std::string_view peak_hour_title(const std::optional<int>& hour) {
  if (!hour) return "Prime-Time Director";
  if (*hour < 5 || *hour >= 22) return "Midnight Projectionist";
  if (*hour <= 10) return "Dawn Brindle Raiser";
  if (*hour <= 17) return "Matinee Showrunner";
  return "Prime-Time Director";
}

std::string two_digits(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

nlohmann::json export_json(const ExportStatus& status) {
  switch (status.kind) {
    case ExportStatus::Kind::Idle:
      break;
    case ExportStatus::Kind::Working: {
      nlohmann::json progress = nullptr;
      if (std::isfinite(status.progress)) progress = status.progress;
      return {{"kind", "working"}, {"label_key", status.text}, {"progress", progress}};
    }
    case ExportStatus::Kind::Done:
      return {{"kind", "done"}, {"message_key", status.text}};
    case ExportStatus::Kind::Failed:
      return {{"kind", "failed"}, {"message_key", status.text}};
  }
  return {{"kind", "idle"}};
}

bool is_ascii_alpha(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

bool is_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "de_DE.UTF-8" gives "de-DE"; the codeset and any "@modifier" are dropped.
std::optional<std::string> bcp47_of_posix_locale(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  const size_t sep = name.find_first_of("_-");
  const std::string_view language = name.substr(0, sep);
  if (language.size() < 2 || language.size() > 3 || !is_ascii_alpha(language)) return std::nullopt;
  std::string tag = ascii_lower(language);
  if (sep == std::string_view::npos) return tag;
  const std::string_view region = name.substr(sep + 1);
  const bool letters = region.size() == 2 && is_ascii_alpha(region);
  const bool digits = region.size() == 3 && is_digits(region);
  if (!letters && !digits) return std::nullopt;
  tag += '-';
  for (char c : region) tag += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return tag;
}

}  // namespace

TheaterState new_theater_state(const LocalDate& today, const LocalDate& custom_start, Instant now,
                               uint64_t rng_seed, bool reduce_motion) {
  TheaterState s;
  s.phase_started = now;
  s.rng_state = rng_seed;
  s.custom_start = custom_start;
  s.custom_end = today;
  s.reduce_motion = reduce_motion;
  return s;
}

uint64_t signature_seed(std::optional<int64_t> local_ns) {
  if (!local_ns) return 1;
  return static_cast<uint64_t>(*local_ns) | 1u;
}

std::optional<int64_t> local_wall_clock_ns(int64_t utc_ms) {
  const int64_t secs = utc_ms / 1000 - (utc_ms % 1000 < 0 ? 1 : 0);
  const int64_t ms = utc_ms - secs * 1000;
  const time_t t = static_cast<time_t>(secs);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::nullopt;
  int64_t local_secs = 0;
  int64_t ns = 0;
  if (__builtin_add_overflow(secs, static_cast<int64_t>(tm.tm_gmtoff), &local_secs) ||
      __builtin_mul_overflow(local_secs, int64_t{1'000'000'000}, &ns) ||
      __builtin_add_overflow(ns, ms * 1'000'000, &ns)) {
    return std::nullopt;
  }
  return ns;
}

bool is_ticket_theme(std::string_view id) {
  return std::find(std::begin(TICKET_THEMES), std::end(TICKET_THEMES), id) !=
         std::end(TICKET_THEMES);
}

std::string resolve_ticket_theme(const TheaterState& state) { return state.theme.value_or("gold"); }

std::string_view period_label_key(StatsPeriod period) {
  return PERIOD_LABELS[static_cast<size_t>(period)];
}

std::string effect_title_key(std::string_view id) {
  for (const EffectTitle& e : EFFECT_TITLES) {
    if (e.id == id) return std::string(e.title);
  }
  return std::string(id);
}

std::string ticket_serial(const StatsSummary& summary) {
  const std::string s = std::string(stats_period_id(summary.period)) + "-" + summary.start_iso +
                        "-" + std::to_string(summary.total) + "-" +
                        std::to_string(summary.active_days);
  uint32_t h = 0x811C9DC5u;
  auto mix = [&h](uint32_t unit) { h = (h ^ unit) * 0x01000193u; };
  for (size_t i = 0; i < s.size();) {
    const char32_t c = next_code_point(s, i);
    if (c >= 0x10000) {
      mix(0xD800 + ((c - 0x10000) >> 10));
      mix(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      mix(c);
    }
  }
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out = "BW-";
  for (int shift = 20; shift >= 0; shift -= 4) out += HEX[(h >> shift) & 0xF];
  return out;
}

std::string_view award_title_key(const StatsSummary& summary) {
  const int64_t n = summary.total;
  if (n <= 0) return "House Lights Up";
  if (n < 10) return "First-Row Guest";
  if (n < 30) return "Opening Regular";
  if (n < 80) return "Rhythm Stagehand";
  if (n < 200) return peak_hour_title(summary.peak_hour);
  if (n < 500) {
    const double share = summary.top.empty() ? 0.0
                                             : static_cast<double>(summary.top.front().second) /
                                                   static_cast<double>(n);
    if (share >= 0.65) return "Signature Purist";
    if (share <= 0.4 && summary.top.size() > 3) return "Kaleidoscope Curator";
    return "Resident Director";
  }
  if (n < 1000) return "Encore Producer";
  if (n < 2500) return "Grand Brindle Maestro";
  if (n < 5000) return "Grand Encore Collector";
  if (n < 10000) return "Stage Legend";
  return "Grand Slam Sovereign";
}

std::string number_locale_from_env(LocaleEnvLookup getenv_fn) {
  for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = getenv_fn(name);
    if (!value || !*value) continue;
    // The first one set decides, as the C library's choice of the numeric locale.
    return bcp47_of_posix_locale(value).value_or("en-US");
  }
  return "en-US";
}

nlohmann::json theater_state_json(const TheaterStateInputs& in) {
  const TheaterState& st = in.state;
  const StatsSummary& sum = in.summary;

  nlohmann::json themes = nlohmann::json::array();
  for (std::string_view id : TICKET_THEMES) themes.push_back({{"id", id}});

  nlohmann::json model = {
      {"period", stats_period_id(st.period)},
      {"custom_start", day_key(st.custom_start)},
      {"custom_end", day_key(st.custom_end)},
      {"today", day_key(in.today)},
      {"theme", resolve_ticket_theme(st)},
      {"themes", std::move(themes)},
      {"note", st.note},
      {"note_clean", strip_invisible_chars(st.note)},
      {"show_website", in.show_website},
      {"auto_motion", st.auto_motion},
      {"use_sample", false},
      {"export", export_json(st.export_status)},
      {"exporting", in.exporting},
      {"total_all_time", in.total_all_time},
  };

  nlohmann::json top = nlohmann::json::array();
  for (const auto& [id, count] : sum.top) {
    top.push_back({{"id", id}, {"title_key", effect_title_key(id)}, {"count", count}});
  }
  nlohmann::json peak = nullptr;
  std::string peak_label = "\u2014";
  if (sum.peak_hour) {
    peak = *sum.peak_hour;
    peak_label = two_digits(*sum.peak_hour) + ":00";
  }
  const std::string range =
      sum.start_iso == sum.end_iso ? sum.start_iso : sum.start_iso + " \u2014 " + sum.end_iso;
  nlohmann::json summary = {
      {"period", stats_period_id(sum.period)},
      {"period_label_key", period_label_key(sum.period)},
      {"start_iso", sum.start_iso},
      {"end_iso", sum.end_iso},
      {"total", sum.total},
      {"active_days", sum.active_days},
      {"peak_hour", std::move(peak)},
      {"is_sample", false},
      {"top", std::move(top)},
      {"range_label", range},
      {"peak_hour_label", peak_label},
      {"serial", ticket_serial(sum)},
      {"title_key", award_title_key(sum)},
  };

  return {
      {"type", "theater_state"},
      {"reduce_motion", st.reduce_motion},
      {"number_locale", in.number_locale},
      {"is_dev", false},
      {"closing", st.phase == TheaterPhase::Leaving || st.phase == TheaterPhase::Parked},
      {"model", std::move(model)},
      {"summary", std::move(summary)},
  };
}

}  // namespace bw
