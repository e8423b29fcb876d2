#pragma once
// The usage counts: with the user's consent each played variant is counted, the counts wait in
// usage-queue.json in the data folder until they are delivered, and they go to the service in
// batches once the privacy notice is accepted. Delivered batches are subtracted, a failed upload
// is tried again much later, and switching the setting off forgets the queue and its file.
//
// One process-wide state behind one lock, shared by the main thread and the upload worker. The
// lock is never held during file work (except the start-up load), the request, or while a thread
// starts.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "sync/account_store.h"
#include "sync/service_client.h"

namespace bw {

class WriteQueue;

inline constexpr std::string_view USAGE_QUEUE_FILE_NAME = "usage-queue.json";
// The largest usage-queue.json read: the program's holds one count per effect style, well
// under 4 KiB; a larger file reads as an empty queue and is replaced by the next save.
inline constexpr uint64_t USAGE_QUEUE_MAX_BYTES = 256u << 10;
inline constexpr std::string_view USAGE_UPLOAD_PATH = "/v1/usage/effects";
inline constexpr const char* USAGE_QUEUE_WRITE_FAILED = "特效使用统计队列保存失败";

// The file is saved this long after the latest counted play, and no later than this long after
// the first unsaved one.
inline constexpr std::chrono::seconds USAGE_SAVE_QUIET{5};
inline constexpr std::chrono::seconds USAGE_SAVE_LONGEST{15};
// The first upload after arming or switching on.
inline constexpr std::chrono::seconds USAGE_FIRST_DELAY{15};
// After a delivered batch while counts remain, and after a play while few are queued.
inline constexpr std::chrono::seconds USAGE_LATER_DELAY{300};
// More queued plays than this bring the upload forward to USAGE_SOON_DELAY.
inline constexpr uint64_t USAGE_SOON_TOTAL = 24;
inline constexpr std::chrono::seconds USAGE_SOON_DELAY{5};
inline constexpr std::chrono::seconds USAGE_RETRY_DELAY{1800};
// The least time between the end of one upload and the start of the next; also the wait before
// asking again for a device identifier that was missing.
inline constexpr std::chrono::seconds USAGE_MIN_GAP{60};
// The largest count of one variant in one batch.
inline constexpr uint64_t USAGE_BATCH_CAP = 2000;

using UsageCounts = std::map<std::string, uint64_t>;  // VariantKey in service form -> plays

struct UsageState {
  std::mutex lock;
  UsageCounts counts;
  bool enabled = true;  // the setting usage_stats_enabled
  bool armed = false;   // the privacy notice was accepted: uploads may start; never cleared
  bool in_flight = false;
  std::optional<Instant> first_unsaved_at;
  std::optional<Instant> last_counted_at;
  std::optional<Instant> next_send_at;
  std::optional<Instant> last_attempt_at;  // the end of the last upload, delivered or not
};

// The program's one usage state, made on first use and never destroyed (a worker may still hold
// it at exit).
UsageState& usage_state();

// Where the counts go besides the state: the queue file, the service, the machine, the log.
struct UsageEdges {
  const Clock* clock = &system_clock();
  const ServiceClient* service = nullptr;  // none: nothing is ever sent
  AccountStore* account = nullptr;         // none: no device identifier
  // Queues the write of the counts, or the file's deletion when they are empty.
  std::function<void(const UsageCounts& counts)> save;
  // Waits until no write of the queue file is queued or running.
  std::function<void()> wait_saved;
  // The line printed after a delivered batch.
  std::function<void(const std::string& line)> print_out;
  // Called by the worker after it changed the schedule, so the main loop takes it up.
  std::function<void()> wake;
  std::string arch;  // the kernel's machine name; uname when empty
};

// The QueueFile text: {"version":1,"counts":{...}}, compact, keys in byte order.
std::string usage_queue_to_json(const UsageCounts& counts);
// The counts of a queue file's text (also the array form [version, counts]); entries with an
// empty key or a count of 0 are left out. None when the text is no readable queue file.
std::optional<UsageCounts> usage_queue_from_json(std::string_view text);
// Whether the bytes are a usage queue the program wrote: as usage_queue_from_json reads them,
// with no member of anything else.
bool usage_queue_reads_as_ours(std::string_view text);
// The registry's row of usage-queue.json (settings/program_file.h).
struct ProgramFile;
extern const ProgramFile USAGE_QUEUE_ROW;

// The upload body: appVersion, arch, counts, device, model, platform, keys sorted, compact.
std::string usage_payload_json(const std::string& device, const UsageCounts& batch,
                               const std::string& arch);

// The file's save through a write queue: a write of the counts, or the deletion when empty.
void save_usage_queue(const UsageCounts& counts, WriteQueue& queue,
                      const std::filesystem::path& path);

// Start-up: with the setting on, the file's counts (an unreadable file gives none and stays);
// off, no counts and the file deleted.
void load_usage_queue(UsageState& state, const std::filesystem::path& path, bool enabled);

// One play of a variant (its key in service form). Nothing while the setting is off.
void record_usage_play(UsageState& state, const std::string& key, Instant now);

// Every main-loop turn: the save that fell due, then the upload that fell due. Returns when it
// next has work; none when only a play or a switch can give it some.
std::optional<Instant> usage_main_loop_step(UsageState& state, const UsageEdges& edges);

// The worker's body after its request: the answer's effect on the counts and the schedule.
void finish_usage_upload(UsageState& state, const UsageEdges& edges, const UsageCounts& batch,
                         const Result<HttpResponse>& answer);

// Removes a delivered or refused batch; plays counted meanwhile stay.
void subtract_usage_counts(UsageCounts& counts, const UsageCounts& batch);

// The privacy notice is accepted: uploads may start, the first one USAGE_FIRST_DELAY later.
void start_usage_telemetry(UsageState& state, Instant now);

// The setting changed. Off empties the queue and deletes its file.
void set_usage_stats_enabled(UsageState& state, const UsageEdges& edges, bool on);

// Before the program quits or is replaced: the unsaved counts written and waited for. Nothing
// when nothing is unsaved.
void save_usage_queue_now(UsageState& state, const UsageEdges& edges);

}  // namespace bw
