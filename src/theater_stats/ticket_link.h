#pragma once
// What leaves the theater as text: the share link to the interactive ticket on the maker's site,
// the signature line the dice pick for the user's level, and the cleaning of user text before
// it is printed on a ticket.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "theater_stats/stats_period.h"

namespace bw {

// The site's language code for an interface language: "" for English (no path prefix), "zh"
// for Simplified Chinese, "pt-br", "zh-hant" and the plain code of the others.
std::string web_language_code(std::string_view ui_language);

// A query value: ASCII letters, digits and - . _ ~ / ? : , @ ! $ ' ( ) * ; stay, every other
// byte of the UTF-8 text becomes %XX. A plus sign is encoded too, since a site reading the query
// as form data would take it for a space.
std::string encode_link_value(std::string_view value);

struct TicketLinkInputs {
  std::string_view site_host;    // without scheme
  std::string_view ui_language;  // one of the interface language codes
  const StatsSummary& summary;
  std::string_view theme;  // the effective theme
  std::string_view note;   // as stored; cleaned here
  bool show_website = true;
};

// "https://" + host + ("/" + language, unless English) + "/ticket?" + query.
std::string ticket_share_link(const TicketLinkInputs& in);

// Drops control and format characters, trims white space and keeps at most 24 characters as a
// reader counts them (a combining mark after other text counts with it).
std::string strip_invisible_chars(std::string_view text);

// The first `n` Unicode scalar values of UTF-8 text.
std::string first_scalars(std::string_view text, size_t n);

// The signature lines of a level: the total's band 0 (none) to 10 (10,000 and more).
size_t signature_level(int64_t total);
const std::array<std::string_view, 5>& signature_lines(size_t level);

// xorshift64*: advances the state and gives the next output.
uint64_t next_signature_random(uint64_t& state);

struct SignatureRoll {
  size_t line = 0;               // index into the lines
  uint8_t faces[3] = {1, 1, 1};  // two faces the die shows on its way, then the final one
};

// Picks a line other than `current_note` (trimmed) where one differs, then the die's final face,
// which always differs from `current_face`, and two passing faces.
SignatureRoll roll_signature_dice(uint64_t& rng, uint8_t current_face,
                                  std::string_view current_note,
                                  std::span<const std::string> lines);

}  // namespace bw
