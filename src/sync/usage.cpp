#include "sync/usage.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/file_change.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/version.h"
#include "settings/program_file.h"
#include "settings/write_queue.h"

namespace bw {
namespace {

using namespace std::chrono_literals;

// Whole seconds are compared: "at least 5 s" is an elapsed time whose whole seconds exceed 4.
bool at_least(Instant since, Instant now, std::chrono::seconds span) {
  return now >= since && std::chrono::duration_cast<std::chrono::seconds>(now - since) >= span;
}

uint64_t total_of(const UsageCounts& counts) {
  uint64_t total = 0;
  for (const auto& [key, n] : counts) total += n;
  return total;
}

void schedule_first_upload(UsageState& s, Instant now) {
  if (!s.counts.empty() && !s.next_send_at) s.next_send_at = now + USAGE_FIRST_DELAY;
}

std::string running_machine() {
  utsname u{};
  return uname(&u) == 0 ? std::string(u.machine) : std::string();
}

std::optional<UsageCounts> counts_from(const JsonNode& node) {
  if (!node.is_object()) return std::nullopt;
  UsageCounts counts;
  for (size_t i = 0; i < node.items.size(); ++i) {
    const JsonNode& n = node.items[i];
    if (n.kind != JsonNode::Kind::UInt) return std::nullopt;
    if (!node.names[i].empty() && n.uint_value > 0) counts[node.names[i]] = n.uint_value;
  }
  return counts;
}

}  // namespace

UsageState& usage_state() {
  static UsageState* state = new UsageState;
  return *state;
}

std::string usage_queue_to_json(const UsageCounts& counts) {
  std::string out = "{\"version\":1,\"counts\":";
  append_json_count_map(out, counts);
  out += '}';
  return out;
}

std::optional<UsageCounts> usage_queue_from_json(std::string_view text) {
  auto doc = parse_json_strict(text, JsonRepeats::Refused);
  if (!doc.ok()) return std::nullopt;
  const JsonNode& root = *doc;
  if (root.is_array()) {
    // [version, counts]
    if (root.items.size() != 2 || !root.items[0].is_integer()) return std::nullopt;
    return counts_from(root.items[1]);
  }
  if (!root.is_object()) return std::nullopt;
  UsageCounts counts;
  for (size_t i = 0; i < root.items.size(); ++i) {
    const std::string& name = root.names[i];
    const JsonNode& value = root.items[i];
    if (name == "version") {
      if (value.kind != JsonNode::Kind::UInt) return std::nullopt;
    } else if (name == "counts") {
      auto read = counts_from(value);
      if (!read) return std::nullopt;
      counts = std::move(*read);
    }
  }
  return counts;
}

bool usage_queue_reads_as_ours(std::string_view text) {
  auto doc = parse_json_strict(text, JsonRepeats::Refused);
  if (!doc.ok() || !usage_queue_from_json(text)) return false;
  if (doc->is_array()) return true;
  return std::all_of(doc->names.begin(), doc->names.end(),
                     [](const std::string& name) { return name == "version" || name == "counts"; });
}

namespace {

OwnFormat usage_queue_format() { return USAGE_QUEUE_ROW.format(); }

}  // namespace

constexpr ProgramFile USAGE_QUEUE_ROW{.folder = ProgramFolder::Data,
                                      .place = USAGE_QUEUE_FILE_NAME,
                                      .reads_as_ours = usage_queue_reads_as_ours,
                                      .limit = USAGE_QUEUE_MAX_BYTES,
                                      .writer = "the usage queue save",
                                      .cleaned_at_start = true,
                                      .wiped = true,
                                      .at_start = AtStart::Left};

std::string usage_payload_json(const std::string& device, const UsageCounts& batch,
                               const std::string& arch) {
  nlohmann::json body;
  body["appVersion"] = APP_VERSION;
  body["arch"] = arch;
  body["counts"] = nlohmann::json::object();
  for (const auto& [key, n] : batch) body["counts"][key] = n;
  body["device"] = device;
  body["model"] = "Linux PC";
  body["platform"] = "linux";
  return to_compact_json(body);
}

void save_usage_queue(const UsageCounts& counts, WriteQueue& queue,
                      const std::filesystem::path& path) {
  if (counts.empty()) {
    queue.queue_remove(path, usage_queue_format());
    return;
  }
  queue.queue_write(WriteJob::replace(path, USAGE_QUEUE_WRITE_FAILED,
                                      [copy = counts]() -> std::optional<std::string> {
                                        return usage_queue_to_json(copy);
                                      })
                        .owned_as(usage_queue_format()));
}

void load_usage_queue(UsageState& s, const std::filesystem::path& path, bool enabled) {
  std::lock_guard guard(s.lock);
  s.enabled = enabled;
  if (!enabled) {
    s.counts.clear();
    // A file of the user's at the queue's name is not ours to remove.
    (void)remove_own_file(in_its_folder(path), own_format_proof(usage_queue_format()));
    return;
  }
  // Any failure starts with an empty queue and leaves the file for the next save, which
  // replaces it (a FIFO or a link to a device too) and never writes through it.
  const Result<std::string> read = read_regular_file(path, USAGE_QUEUE_MAX_BYTES);
  std::optional<UsageCounts> counts;
  if (read) counts = usage_queue_from_json(*read);
  s.counts = counts ? std::move(*counts) : UsageCounts{};
}

void record_usage_play(UsageState& s, const std::string& key, Instant now) {
  std::lock_guard guard(s.lock);
  if (!s.enabled || key.empty()) return;
  s.counts[key] += 1;
  if (!s.first_unsaved_at) s.first_unsaved_at = now;
  s.last_counted_at = now;
  if (!s.armed) return;
  if (total_of(s.counts) > USAGE_SOON_TOTAL) {
    const Instant soon = now + USAGE_SOON_DELAY;
    if (!s.next_send_at || *s.next_send_at > soon) s.next_send_at = soon;
  } else if (!s.next_send_at) {
    s.next_send_at = now + USAGE_LATER_DELAY;
  }
}

std::optional<Instant> usage_main_loop_step(UsageState& s, const UsageEdges& edges) {
  const Instant now = edges.clock->steady_now();
  std::optional<UsageCounts> to_save;
  std::optional<std::pair<std::string, UsageCounts>> to_send;  // body, batch
  std::optional<Instant> due;
  {
    std::lock_guard guard(s.lock);
    if (s.last_counted_at) {
      const Instant first = s.first_unsaved_at.value_or(*s.last_counted_at);
      if (at_least(*s.last_counted_at, now, USAGE_SAVE_QUIET) ||
          at_least(first, now, USAGE_SAVE_LONGEST)) {
        s.first_unsaved_at.reset();
        s.last_counted_at.reset();
        to_save = s.counts;
      } else {
        due = std::min(*s.last_counted_at + USAGE_SAVE_QUIET, first + USAGE_SAVE_LONGEST);
      }
    }
    const bool may_send = s.armed && s.enabled && !s.in_flight && !s.counts.empty() &&
                          s.next_send_at && edges.service && edges.service->available();
    if (may_send && now >= *s.next_send_at) {
      if (s.last_attempt_at && !at_least(*s.last_attempt_at, now, USAGE_MIN_GAP)) {
        s.next_send_at = *s.last_attempt_at + USAGE_MIN_GAP;
      } else {
        UsageCounts batch;
        for (const auto& [key, n] : s.counts) {
          if (n > 0) batch[key] = std::min(n, USAGE_BATCH_CAP);
        }
        std::optional<std::string> device;
        if (!batch.empty() && edges.account) device = edges.account->device_id();
        if (batch.empty()) {
          s.next_send_at.reset();
        } else if (!device || device->empty()) {
          // No identifier yet: asked again a while later rather than on every turn.
          s.next_send_at = now + USAGE_MIN_GAP;
        } else {
          s.in_flight = true;
          s.next_send_at.reset();
          const std::string arch = edges.arch.empty() ? running_machine() : edges.arch;
          to_send.emplace(usage_payload_json(*device, batch, arch), std::move(batch));
        }
      }
    }
    if (s.armed && s.enabled && !s.in_flight && !s.counts.empty() && s.next_send_at &&
        edges.service && edges.service->available()) {
      due = due ? std::min(*due, *s.next_send_at) : *s.next_send_at;
    }
  }
  if (to_save && edges.save) edges.save(*to_save);
  if (to_send) {
    auto batch = std::make_shared<UsageCounts>(std::move(to_send->second));
    UsageState* state = &s;
    UsageEdges worker_edges = edges;
    const bool started = edges.service->post_in_background(
        USAGE_UPLOAD_PATH, std::move(to_send->first),
        [state, worker_edges, batch](Result<HttpResponse> answer) {
          finish_usage_upload(*state, worker_edges, *batch, answer);
        });
    if (!started) {
      // No thread now: the same as a failed request.
      finish_usage_upload(s, edges, *batch, Err(std::string("no worker thread")));
    }
  }
  return due;
}

void subtract_usage_counts(UsageCounts& counts, const UsageCounts& batch) {
  for (const auto& [key, n] : batch) {
    auto it = counts.find(key);
    if (it == counts.end()) continue;
    if (it->second <= n) {
      counts.erase(it);
    } else {
      it->second -= n;
    }
  }
}

void finish_usage_upload(UsageState& s, const UsageEdges& edges, const UsageCounts& batch,
                         const Result<HttpResponse>& answer) {
  const Instant now = edges.clock->steady_now();
  const int status = answer.ok() ? answer->status : 0;
  const bool delivered = status >= 200 && status <= 299;
  const bool refused = status == 400 || status == 403;
  std::optional<UsageCounts> to_save;
  {
    std::lock_guard guard(s.lock);
    s.in_flight = false;
    s.last_attempt_at = now;
    if (delivered || refused) {
      subtract_usage_counts(s.counts, batch);
      s.first_unsaved_at.reset();
      s.last_counted_at.reset();
      to_save = s.counts;
      if (delivered && !s.counts.empty() && s.armed && s.enabled && !s.next_send_at) {
        s.next_send_at = now + USAGE_LATER_DELAY;
      }
    } else if (s.armed && s.enabled && !s.counts.empty() && !s.next_send_at) {
      s.next_send_at = now + USAGE_RETRY_DELAY;
    }
  }
  if (to_save && edges.save) edges.save(*to_save);
  if (delivered && edges.print_out) {
    edges.print_out("已上报特效使用统计：" + std::to_string(batch.size()) + " 个变体，共 " +
                    std::to_string(total_of(batch)) + " 次。");
  }
  if (edges.wake) edges.wake();
}

void start_usage_telemetry(UsageState& s, Instant now) {
  std::lock_guard guard(s.lock);
  s.armed = true;
  if (s.enabled) schedule_first_upload(s, now);
}

void set_usage_stats_enabled(UsageState& s, const UsageEdges& edges, bool on) {
  {
    std::lock_guard guard(s.lock);
    if (on == s.enabled) return;
    s.enabled = on;
    if (on) {
      if (s.armed) schedule_first_upload(s, edges.clock->steady_now());
      return;
    }
    s.counts.clear();
    s.first_unsaved_at.reset();
    s.last_counted_at.reset();
    s.next_send_at.reset();
  }
  // An upload on its way still ends and subtracts its batch from the empty queue.
  if (edges.save) edges.save({});
}

void save_usage_queue_now(UsageState& s, const UsageEdges& edges) {
  UsageCounts copy;
  {
    std::lock_guard guard(s.lock);
    if (!s.last_counted_at) return;
    s.first_unsaved_at.reset();
    s.last_counted_at.reset();
    copy = s.counts;
  }
  if (edges.save) edges.save(copy);
  if (edges.wait_saved) edges.wait_saved();
}

}  // namespace bw
