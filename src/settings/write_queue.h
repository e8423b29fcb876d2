#pragma once
// The background writer of the data folder's files. Callers hand over a job that carries its own
// snapshot and return at once; one thread ("brindlewick-io") produces the bytes and writes them.
// For each path only the newest whole-file write or deletion stays queued; appends queued in a
// row are merged into one job. Callers that must not race a queued write wait for its path, and
// shutdown waits until the queue is idle.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "settings/dev_log.h"

namespace bw {

// A move-only action that is called at most once; calling consumes it. A job that is dropped or
// skipped destroys its one-shot parts unrun, which releases the snapshots they own.
template <class R, class... Args>
class OneShot {
 public:
  OneShot() = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, OneShot>>>
  OneShot(F f) : impl_(std::make_unique<Impl<F>>(std::move(f))) {}  // NOLINT: implicit by design

  explicit operator bool() const { return impl_ != nullptr; }

  R operator()(Args... args) {
    std::unique_ptr<Base> impl = std::move(impl_);
    return impl->call(std::forward<Args>(args)...);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual R call(Args... args) = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F fn) : f(std::move(fn)) {}
    R call(Args... args) override { return f(std::forward<Args>(args)...); }
    F f;
  };
  std::unique_ptr<Base> impl_;
};

// Produces the bytes to write; nullopt means there is nothing to write.
using WriteProducer = OneShot<std::optional<std::string>>;
// Decides just before the write whether the file may be overwritten now.
using WriteGuard = OneShot<bool>;
using WriteAction = OneShot<void>;
// Told once a job has run whether its bytes are in the file: false when the guard refused, the
// producer had nothing or failed, or the write failed. A job dropped unrun tells nothing.
using WriteDone = OneShot<void, bool>;

// What shows that the file at a job's path is the program's own, which the job may then replace
// or remove: its owner's reader takes the bytes (OwnProof::by_format; what this process wrote
// there counts too). A file it does not take is set aside before a replacement, which then goes
// on, and stays as it is at a removal. Without a reader only this process's own writes count.
struct OwnFormat {
  std::function<bool(std::string_view content)> reads_as_ours;
  uint64_t limit = uint64_t(64) << 20;
  // Says where a set-aside went; the log's own words when empty.
  std::function<void(const std::filesystem::path& aside)> announce;
};

struct WriteJob {
  // Replaces the whole file atomically with the producer's bytes. The guard runs first on the
  // writer thread; the settings save uses it for the one-time backup of an unreadable
  // settings.json (false: skip this write, the file stays as it is).
  struct Replace {
    WriteGuard guard;  // optional
    WriteProducer producer;
    WriteAction on_written;  // optional
    std::string label;
    WriteDone done;  // optional
  };
  // Appends the concatenated bytes of all producers with one open of the file; every producer's
  // `done` hears how the one write went.
  struct Append {
    std::string label;
    std::vector<WriteProducer> producers;
    std::vector<WriteDone> done;
  };
  struct Remove {};

  std::filesystem::path path;
  std::variant<Replace, Append, Remove> kind;
  OwnFormat format;  // Replace and Remove: what at the path is ours

  static WriteJob replace(std::filesystem::path path, std::string label, WriteProducer producer,
                          WriteGuard guard = {}, WriteAction on_written = {}, WriteDone done = {});
  static WriteJob remove(std::filesystem::path path, OwnFormat format = {});
  // The same job, judging what stands at its path by `own`.
  WriteJob owned_as(OwnFormat own) &&;
};

// The on_written action that deletes another file when `format` shows it is ours, ignoring any
// failure.
WriteAction remove_file_job(std::filesystem::path path, OwnFormat format);

// The proof a job's format makes: a link, FIFO or device at the fixed name goes as a name.
class OwnProof;
OwnProof own_format_proof(const OwnFormat& format);

// Equal component by component: "\" and "/" both separate, repeated and trailing separators do
// not count, components compare exactly (case included). Also the rule for the settings backup
// set, so both agree on what "the same file" is.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// What a queued job looks like from outside, for diagnostics and tests.
struct QueuedJobInfo {
  enum class Kind { Replace, Append, Remove };
  std::filesystem::path path;
  Kind kind;
  size_t producers;  // 1 for a Replace, 0 for a Remove
};

// Starts `body` on a new thread stored in `out`; false when no thread could be started.
using WriterStarter = bool (*)(std::thread& out, std::function<void()> body);
bool start_writer_thread(std::thread& out, std::function<void()> body);

// The failure line "label：error" followed by a line feed, on standard error.
void print_write_failure(const std::string& line);

class WriteQueue {
 public:
  struct Options {
    WriterStarter start_writer = start_writer_thread;
    std::function<void(const std::string& line)> report_failure = print_write_failure;
    // How each write of a file ended (its failure line, or none when it was written), for the
    // developer log.
    std::function<void(const std::filesystem::path& file,
                       const std::optional<std::string>& failure)>
        note_outcome = note_save_outcome;
  };

  WriteQueue();
  explicit WriteQueue(Options options);
  // Performs what is still queued, then stops the writer. The process-wide queue is never
  // destroyed: its thread may still be writing when the program returns from main.
  ~WriteQueue();
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  // The process-wide queue, created with its thread on first use.
  static WriteQueue& global();

  // Enqueues a Replace or Remove; every older queued job for the same path is dropped unrun. A
  // job already being written is not touched: the new one follows it.
  void queue_write(WriteJob job);
  void queue_remove(std::filesystem::path path, OwnFormat format = {});
  // Joins the newest queued job of the path when that is an Append, else queues a new Append.
  void queue_append(std::filesystem::path path, std::string label, WriteProducer producer,
                    WriteDone done = {});

  // Returns when nothing for the path is queued or being written.
  void wait_pending_write(const std::filesystem::path& path);
  // Returns when nothing is queued or being written.
  void wait_all_writes();

  std::vector<QueuedJobInfo> queued_jobs() const;
  // False when the writer thread could not be started; jobs then run on the queueing thread.
  bool has_writer_thread() const { return has_thread_; }

 private:
  void persistence_writer_thread();
  void after_enqueue(std::unique_lock<std::mutex>& lock);
  void run_next(std::unique_lock<std::mutex>& lock);
  void perform(WriteJob& job);
  // True when the job's bytes are in the file.
  bool perform_replace(const std::filesystem::path& path, WriteJob::Replace& w,
                       const OwnFormat& format);
  bool perform_append(const std::filesystem::path& path, WriteJob::Append& w);
  void report(const std::filesystem::path& path, const std::string& label,
              const std::string& error);
  bool path_busy(const std::filesystem::path& path) const;

  Options options_;
  mutable std::mutex lock_;
  // Stands for the change counter: notified after every enqueue and finished job; each waiter
  // re-tests its condition under the lock, so extra wake-ups are harmless.
  std::condition_variable changed_;
  std::deque<WriteJob> jobs_;
  std::optional<std::filesystem::path> in_progress_;
  bool stopping_ = false;
  bool has_thread_ = false;
  bool draining_here_ = false;  // a queueing thread is performing jobs (no writer thread)
  std::thread thread_;
};

// The process-wide queue's operations.
void queue_write(WriteJob job);
void queue_remove(std::filesystem::path path, OwnFormat format = {});
void queue_append(std::filesystem::path path, std::string label, WriteProducer producer,
                  WriteDone done = {});
void wait_pending_write(const std::filesystem::path& path);
void wait_all_writes();

}  // namespace bw
