#pragma once
// Recording handled closes into the history and keeping the open history pages current: one
// small "history_append" when exactly one close happened since the last send, a full
// "history_update" for anything else.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "history/history_pages.h"
#include "history/history_store.h"
#include "history/records.h"
#include "settings/rule_records.h"

namespace bw {

class WriteQueue;

// Whether a skip rule matches a window of that executable, title and size; the watcher's rule.
using SkipRuleMatcher = bool (*)(const SkipRule& rule, std::string_view exe, std::string_view title,
                                 double width, double height);

// The main thread's history with the bookkeeping of recording and publishing. The store is
// loaded from `path` the first time anything needs it.
struct HistoryBlock {
  std::filesystem::path path;  // data folder / "history.jsonl"
  const Clock* clock = nullptr;
  WriteQueue* writer = nullptr;
  SkipRuleMatcher rule_matches = nullptr;
  std::optional<HistoryStore> store;
  uint64_t last_append_revision = 0;
  std::optional<CloseRecord> last_append_record;  // with its title
  std::vector<CloseRecord> last_append_dropped;   // what that append pushed out of the store
  std::optional<uint64_t> published_revision;     // none before the first send
  // The rule counts as of `rule_counts_revision`, kept so that a close costs one test per rule
  // instead of a pass over the whole store.
  std::vector<SkipRule> counted_rules;
  std::vector<uint64_t> rule_counts;  // per rule of counted_rules
  std::optional<uint64_t> rule_counts_revision;
};

HistoryBlock make_history_block(const std::filesystem::path& data_dir, const Clock& clock,
                                WriteQueue& writer, SkipRuleMatcher rule_matches);

HistoryStore& loaded_history(HistoryBlock& block);

// Records one handled close; with history off nothing is recorded or kept.
void append_close_record(HistoryBlock& block, bool history_enabled, const CloseEvent& close,
                         const Outcome& outcome);

// Per rule id, how many records it matches. Records without an executable are never tested, nor
// records from disk against a title condition (their titles were never stored). Rules sharing an
// id: the later count stands.
std::map<std::string, uint64_t> count_rule_matches(const std::deque<CloseRecord>& records,
                                                   std::span<const SkipRule> rules,
                                                   SkipRuleMatcher matches);
// The "rule_matches" member's value.
inline void write_rule_matches(std::string& out, const std::map<std::string, uint64_t>& counts) {
  append_json_count_map(out, counts);
}

std::string history_update_json(const HistoryStore& store, std::span<const SkipRule> rules,
                                SkipRuleMatcher matches);

// Sends the change since the last send to the visible "history" and "settings" pages; nothing is
// built while neither is visible.
void publish_history(HistoryBlock& block, HistoryPages& pages, bool send_everything,
                     std::span<const SkipRule> rules);

// The main loop's turn: the save when its time has come, then the publish.
void run_history_turn(HistoryBlock& block, HistoryPages& pages, std::span<const SkipRule> rules);

// A full update for one page, which asked for it.
void reload_history(HistoryBlock& block, HistoryPages& pages, std::string_view label,
                    std::span<const SkipRule> rules);

// Saves at once and waits until the file is written.
void flush_history(HistoryBlock& block);

// Empties the history and deletes its files; the last recorded close is forgotten too.
void clear_history(HistoryBlock& block);

// The text of the message's member "id" when it is a string.
std::optional<std::string> message_id_field(const nlohmann::json& message);

}  // namespace bw
