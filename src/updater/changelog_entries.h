#pragma once
// Release notes ready for the pages: each release's notes picked in the interface language
// (falling back through related languages, any language, and finally the release's one-line
// summary) and tidied: sections of a known kind and style, trimmed items, nothing empty.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/changelog.h"

namespace bw {

// The same shape as the feed's notes, tidied: a trimmed lead (absent when empty) and sections
// whose kind is "added", "improved", "fixed" or "changed", whose style is "ordered" or
// "unordered", each with at least one trimmed item. Written with localized_changelog_to_json.
using ChangelogEntries = LocalizedChangelog;

// The codes looked up for a language, in order, duplicates kept: the code itself ("_" read as
// "-"); "zh-Hans" for simplified Chinese forms; "zh-Hant" then "zh-Hans" for traditional ones;
// "pt-BR" for any Portuguese; the code's base language; "en". For example "zh-Hant" gives
// zh-Hant, zh-Hant, zh-Hans, zh, en and "fr" gives fr, fr, en. Lookups are exact.
std::vector<std::string> language_candidates(std::string_view language);

// A summary's phrases: the text cut at every ";" and "；", each piece trimmed of white space and
// of full stops ("." and "。") at both ends; empty pieces are skipped.
std::vector<std::string> split_notes(std::string_view text);

// The sections tidied in order: the kind trimmed and lower-cased, anything but "added", "fixed"
// and "changed" becoming "improved"; "ordered" in any case kept, any other style "unordered";
// items trimmed, empty ones dropped; a section left without items skipped.
std::vector<ChangelogSection> parse_changelog_kind(const std::vector<ChangelogSection>& sections);

// One language's notes tidied; none when neither a lead nor a section remains.
std::optional<ChangelogEntries> changelog_entries(const LocalizedChangelog& notes);

// A release's notes for the interface language: the first candidate language whose notes give
// something, else any language's (in ascending order of the codes), else the first candidate's
// non-blank summary as one unordered "improved" section of its phrases (or of the whole trimmed
// summary when it has no phrase); none when all of that gives nothing.
std::optional<ChangelogEntries> release_changelog_for_language(const ChangelogMap& changelog,
                                                               const SummaryMap& summary,
                                                               std::string_view language);

// The release's summary for the interface language: the first candidate whose text is not blank,
// trimmed.
std::optional<std::string> summary_for_language(const SummaryMap& summary,
                                                std::string_view language);

}  // namespace bw
