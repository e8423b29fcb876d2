#include "updater/changelog_entries.h"

#include <algorithm>

#include "base/text.h"

namespace bw {
namespace {

constexpr std::string_view FULL_WIDTH_SEMICOLON = "\xEF\xBC\x9B";   // U+FF1B
constexpr std::string_view IDEOGRAPHIC_FULL_STOP = "\xE3\x80\x82";  // U+3002

std::string_view strip_full_stops(std::string_view s) {
  for (bool changed = true; changed;) {
    changed = false;
    for (std::string_view stop : {std::string_view("."), IDEOGRAPHIC_FULL_STOP}) {
      if (s.starts_with(stop)) {
        s.remove_prefix(stop.size());
        changed = true;
      }
      if (s.ends_with(stop)) {
        s.remove_suffix(stop.size());
        changed = true;
      }
    }
  }
  return s;
}

}  // namespace

std::vector<std::string> language_candidates(std::string_view language) {
  std::string code(language);
  std::replace(code.begin(), code.end(), '_', '-');
  const std::string lower = ascii_lower(code);
  std::vector<std::string> out{code};
  if (lower.starts_with("zh-hans") || lower == "zh-cn" || lower == "zh-sg" || lower == "zh") {
    out.emplace_back("zh-Hans");
  }
  if (lower.starts_with("zh-hant") || lower == "zh-tw" || lower == "zh-hk" || lower == "zh-mo") {
    out.emplace_back("zh-Hant");
    out.emplace_back("zh-Hans");
  }
  if (lower.starts_with("pt")) out.emplace_back("pt-BR");
  out.push_back(code.substr(0, code.find('-')));
  out.emplace_back("en");
  return out;
}

std::vector<std::string> split_notes(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t ascii = text.find(';', start);
    const size_t wide = text.find(FULL_WIDTH_SEMICOLON, start);
    const size_t end = std::min(ascii, wide);
    std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
    piece = trim_unicode(strip_full_stops(trim_unicode(piece)));
    if (!piece.empty()) out.emplace_back(piece);
    if (end == std::string_view::npos) return out;
    start = end + (end == wide ? FULL_WIDTH_SEMICOLON.size() : 1);
  }
}

std::vector<ChangelogSection> parse_changelog_kind(const std::vector<ChangelogSection>& sections) {
  std::vector<ChangelogSection> out;
  for (const ChangelogSection& section : sections) {
    ChangelogSection tidy;
    const std::string kind = ascii_lower(trim_unicode(section.kind));
    tidy.kind = kind == "added" || kind == "fixed" || kind == "changed" ? kind : "improved";
    tidy.style = ascii_iequals(trim_unicode(section.style), "ordered") ? "ordered" : "unordered";
    for (const std::string& item : section.items) {
      const std::string_view trimmed = trim_unicode(item);
      if (!trimmed.empty()) tidy.items.emplace_back(trimmed);
    }
    if (!tidy.items.empty()) out.push_back(std::move(tidy));
  }
  return out;
}

std::optional<ChangelogEntries> changelog_entries(const LocalizedChangelog& notes) {
  ChangelogEntries out;
  if (notes.lead) {
    const std::string_view lead = trim_unicode(*notes.lead);
    if (!lead.empty()) out.lead = std::string(lead);
  }
  out.sections = parse_changelog_kind(notes.sections);
  if (!out.lead && out.sections.empty()) return std::nullopt;
  return out;
}

std::optional<ChangelogEntries> release_changelog_for_language(const ChangelogMap& changelog,
                                                               const SummaryMap& summary,
                                                               std::string_view language) {
  const std::vector<std::string> candidates = language_candidates(language);
  for (const std::string& code : candidates) {
    auto it = changelog.find(code);
    if (it == changelog.end()) continue;
    if (auto entries = changelog_entries(it->second)) return entries;
  }
  // Any other language, in a fixed order so the pages do not change from run to run.
  std::vector<const ChangelogMap::value_type*> all;
  for (const auto& entry : changelog) all.push_back(&entry);
  std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->first < b->first; });
  for (const auto* entry : all) {
    if (auto entries = changelog_entries(entry->second)) return entries;
  }
  for (const std::string& code : candidates) {
    auto it = summary.find(code);
    if (it == summary.end()) continue;
    const std::string_view text = trim_unicode(it->second);
    if (text.empty()) continue;
    ChangelogSection section;
    section.items = split_notes(text);
    if (section.items.empty()) section.items.emplace_back(text);
    ChangelogEntries out;
    out.sections.push_back(std::move(section));
    return out;
  }
  return std::nullopt;
}

std::optional<std::string> summary_for_language(const SummaryMap& summary,
                                                std::string_view language) {
  for (const std::string& code : language_candidates(language)) {
    auto it = summary.find(code);
    if (it == summary.end()) continue;
    const std::string_view text = trim_unicode(it->second);
    if (!text.empty()) return std::string(text);
  }
  return std::nullopt;
}

}  // namespace bw
