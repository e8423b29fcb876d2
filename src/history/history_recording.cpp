#include "history/history_recording.h"

#include <algorithm>
#include <vector>

#include "base/json.h"
#include "history/history_file.h"
#include "settings/write_queue.h"

namespace bw {
namespace {

// The visible pages among "history" and "settings", in that order.
std::vector<std::string_view> visible_targets(HistoryPages& pages) {
  std::vector<std::string_view> targets;
  for (std::string_view label : {HISTORY_PAGE, SETTINGS_PAGE}) {
    if (pages.is_visible(label)) targets.push_back(label);
  }
  return targets;
}

bool rule_matches_record(const SkipRule& rule, const CloseRecord& r, SkipRuleMatcher matches) {
  if (!rule.enabled || !matches || !r.exe) return false;
  // Titles of records from disk were never stored, so a title condition cannot be tested.
  const bool title_condition = rule.title_is_empty || rule.title_contains.has_value();
  if (title_condition && r.loaded_from_disk) return false;
  return matches(rule, *r.exe, r.title ? *r.title : std::string_view(), r.width, r.height);
}

std::vector<uint64_t> count_per_rule(const std::deque<CloseRecord>& records,
                                     std::span<const SkipRule> rules, SkipRuleMatcher matches) {
  std::vector<uint64_t> counts(rules.size(), 0);
  for (size_t i = 0; i < rules.size(); ++i) {
    for (const CloseRecord& r : records) counts[i] += rule_matches_record(rules[i], r, matches);
  }
  return counts;
}

// Rules sharing an id: the later count stands.
std::map<std::string, uint64_t> counts_by_id(std::span<const SkipRule> rules,
                                             const std::vector<uint64_t>& counts) {
  std::map<std::string, uint64_t> by_id;
  for (size_t i = 0; i < rules.size(); ++i) by_id.insert_or_assign(rules[i].id, counts[i]);
  return by_id;
}

// The store's rule counts: moved by the last append alone when the kept counts are exactly one
// change behind and that change was the append, else counted afresh.
std::map<std::string, uint64_t> current_rule_matches(HistoryBlock& block, const HistoryStore& store,
                                                     std::span<const SkipRule> rules) {
  const bool same_rules = std::equal(rules.begin(), rules.end(), block.counted_rules.begin(),
                                     block.counted_rules.end());
  const auto counted_at = same_rules ? block.rule_counts_revision : std::nullopt;
  if (counted_at && *counted_at + 1 == store.revision && block.last_append_record &&
      block.last_append_revision == store.revision) {
    for (size_t i = 0; i < rules.size(); ++i) {
      uint64_t& n = block.rule_counts[i];
      n += rule_matches_record(rules[i], *block.last_append_record, block.rule_matches);
      for (const CloseRecord& gone : block.last_append_dropped) {
        if (n > 0 && rule_matches_record(rules[i], gone, block.rule_matches)) --n;
      }
    }
  } else if (counted_at != store.revision) {
    block.rule_counts = count_per_rule(store.records, rules, block.rule_matches);
    if (!same_rules) block.counted_rules.assign(rules.begin(), rules.end());
  }
  block.rule_counts_revision = store.revision;
  return counts_by_id(rules, block.rule_counts);
}

std::string history_update_text(const HistoryStore& store,
                                const std::map<std::string, uint64_t>& rule_matches) {
  std::string out = "{\"type\":\"history_update\",\"revision\":";
  out += std::to_string(store.revision);
  out += ",\"records\":[";
  out.reserve(out.size() + store.records.size() * 260);
  bool first = true;
  for (const CloseRecord& r : store.records) {
    if (!first) out += ',';
    first = false;
    append_history_record_json(out, r);
  }
  out += "],\"rule_matches\":";
  write_rule_matches(out, rule_matches);
  out += '}';
  return out;
}

std::string history_append_json(uint64_t prev_revision, uint64_t revision,
                                const CloseRecord& record,
                                const std::map<std::string, uint64_t>& counts) {
  std::string out = "{\"type\":\"history_append\",\"prev_revision\":";
  out += std::to_string(prev_revision);
  out += ",\"revision\":";
  out += std::to_string(revision);
  out += ",\"record\":";
  append_history_record_json(out, record);
  out += ",\"rule_matches\":";
  write_rule_matches(out, counts);
  out += '}';
  return out;
}

}  // namespace

HistoryBlock make_history_block(const std::filesystem::path& data_dir, const Clock& clock,
                                WriteQueue& writer, SkipRuleMatcher rule_matches) {
  HistoryBlock block;
  block.path = data_dir / HISTORY_FILE_NAME;
  block.clock = &clock;
  block.writer = &writer;
  block.rule_matches = rule_matches;
  return block;
}

HistoryStore& loaded_history(HistoryBlock& block) {
  if (!block.store) block.store = read_history_file(block.path, *block.clock);
  return *block.store;
}

void append_close_record(HistoryBlock& block, bool history_enabled, const CloseEvent& close,
                         const Outcome& outcome) {
  if (!history_enabled) return;
  HistoryStore& store = loaded_history(block);
  CloseRecord record = make_close_record(close, outcome, block.clock->utc_now_ms());
  block.last_append_dropped.clear();
  insert_close_record(store, record, *block.clock, &block.last_append_dropped);
  block.last_append_revision = store.revision;
  block.last_append_record = std::move(record);
}

std::map<std::string, uint64_t> count_rule_matches(const std::deque<CloseRecord>& records,
                                                   std::span<const SkipRule> rules,
                                                   SkipRuleMatcher matches) {
  return counts_by_id(rules, count_per_rule(records, rules, matches));
}

std::string history_update_json(const HistoryStore& store, std::span<const SkipRule> rules,
                                SkipRuleMatcher matches) {
  return history_update_text(store, count_rule_matches(store.records, rules, matches));
}

void publish_history(HistoryBlock& block, HistoryPages& pages, bool send_everything,
                     std::span<const SkipRule> rules) {
  const std::vector<std::string_view> targets = visible_targets(pages);
  if (targets.empty()) return;
  HistoryStore& store = loaded_history(block);
  prune_history(store, *block.clock);

  std::string message;
  const std::optional<uint64_t> previous = block.published_revision;
  if (!send_everything && previous == store.revision) return;
  block.published_revision = store.revision;
  // Exactly one change since the last send, and it was the close just recorded.
  if (!send_everything && previous && store.revision == *previous + 1 && block.last_append_record &&
      store.revision == block.last_append_revision) {
    message = history_append_json(*previous, store.revision, *block.last_append_record,
                                  current_rule_matches(block, store, rules));
  } else {
    message = history_update_text(store, current_rule_matches(block, store, rules));
  }
  for (std::string_view label : targets) pages.post_json(label, message);
}

void run_history_turn(HistoryBlock& block, HistoryPages& pages, std::span<const SkipRule> rules) {
  save_history(loaded_history(block), false, *block.writer, *block.clock);
  publish_history(block, pages, false, rules);
}

void reload_history(HistoryBlock& block, HistoryPages& pages, std::string_view label,
                    std::span<const SkipRule> rules) {
  HistoryStore& store = loaded_history(block);
  prune_history(store, *block.clock);
  block.published_revision = store.revision;
  pages.post_json(label, history_update_text(store, current_rule_matches(block, store, rules)));
}

void flush_history(HistoryBlock& block) {
  save_history(loaded_history(block), true, *block.writer, *block.clock);
}

void clear_history(HistoryBlock& block) {
  clear_history_store(loaded_history(block), *block.writer, *block.clock);
  block.last_append_record.reset();
  block.last_append_dropped.clear();
}

std::optional<std::string> message_id_field(const nlohmann::json& message) {
  if (!message.is_object()) return std::nullopt;
  const auto it = message.find("id");
  if (it == message.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace bw
