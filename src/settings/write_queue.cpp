#include "settings/write_queue.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string_view>
#include <system_error>

#include "base/file_change.h"
#include "base/text.h"
#include "settings/dev_log.h"

namespace bw {

namespace fs = std::filesystem;

WriteJob WriteJob::replace(fs::path path, std::string label, WriteProducer producer,
                           WriteGuard guard, WriteAction on_written, WriteDone done) {
  return WriteJob{std::move(path),
                  WriteJob::Replace{std::move(guard), std::move(producer), std::move(on_written),
                                    std::move(label), std::move(done)}};
}

WriteJob WriteJob::remove(fs::path path, OwnFormat format) {
  return WriteJob{std::move(path), WriteJob::Remove{}, std::move(format)};
}

WriteJob WriteJob::owned_as(OwnFormat own) && {
  format = std::move(own);
  return std::move(*this);
}

OwnProof own_format_proof(const OwnFormat& format) {
  std::function<bool(std::string_view)> reads = format.reads_as_ours;
  if (!reads) reads = [](std::string_view) { return false; };
  return OwnProof::by_format(std::move(reads), format.limit).with_bare_names();
}

WriteAction remove_file_job(fs::path path, OwnFormat format) {
  return [path = std::move(path), format = std::move(format)] {
    (void)remove_own_file(in_its_folder(path), own_format_proof(format));
  };
}

namespace {

struct PathParts {
  bool rooted = false;
  std::vector<std::string_view> parts;
};

PathParts split_path(std::string_view s) {
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  PathParts out;
  out.rooted = !s.empty() && is_sep(s.front());
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_sep(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !is_sep(s[i])) ++i;
    std::string_view part = s.substr(start, i - start);
    if (part.empty()) continue;
    // "a/./b" names a/b; only a leading "." of a relative path is kept.
    if (part == "." && (out.rooted || start != 0)) continue;
    out.parts.push_back(part);
  }
  return out;
}

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) {
  PathParts pa = split_path(a.native());
  PathParts pb = split_path(b.native());
  return pa.rooted == pb.rooted && pa.parts == pb.parts;
}

bool start_writer_thread(std::thread& out, std::function<void()> body) {
  try {
    out = std::thread(std::move(body));
  } catch (const std::system_error&) {
    return false;
  }
  // Linux allows 15 bytes for a thread name; "brindlewick-io" has 14.
  pthread_setname_np(out.native_handle(), "brindlewick-io");
  return true;
}

void print_write_failure(const std::string& line) {
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

WriteQueue::WriteQueue() : WriteQueue(Options{}) {}

WriteQueue::WriteQueue(Options options) : options_(std::move(options)) {
  has_thread_ = options_.start_writer(thread_, [this] { persistence_writer_thread(); });
  if (!has_thread_) {
    // Queued files would otherwise never be written and every wait would hang shutdown.
    const char* notice = "后台写入线程无法启动，改由调用方线程直接写入文件";
    std::fprintf(stderr, "%s\n", notice);
    log_line(notice);
  }
}

WriteQueue::~WriteQueue() {
  {
    std::lock_guard lock(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Creates the process-wide queue and starts its thread. Never destroyed: the writer and late
// callers may still use it while static objects are torn down after main returns.
static WriteQueue* spawn_io_worker() { return new WriteQueue(); }

WriteQueue& WriteQueue::global() {
  // Concurrent first uses wait here until the one creation has finished.
  static WriteQueue* queue = spawn_io_worker();
  return *queue;
}

void WriteQueue::queue_write(WriteJob job) {
  // Dropped jobs are destroyed after the lock is released: their snapshots may be large.
  std::vector<WriteJob> dropped;
  {
    std::unique_lock lock(lock_);
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      if (same_path(it->path, job.path)) {
        dropped.push_back(std::move(*it));
        it = jobs_.erase(it);
      } else {
        ++it;
      }
    }
    jobs_.push_back(std::move(job));
    after_enqueue(lock);
  }
}

void WriteQueue::queue_remove(fs::path path, OwnFormat format) {
  queue_write(WriteJob::remove(std::move(path), std::move(format)));
}

void WriteQueue::queue_append(fs::path path, std::string label, WriteProducer producer,
                              WriteDone done) {
  std::unique_lock lock(lock_);
  for (auto it = jobs_.rbegin(); it != jobs_.rend(); ++it) {
    if (!same_path(it->path, path)) continue;
    if (auto* append = std::get_if<WriteJob::Append>(&it->kind)) {
      append->producers.push_back(std::move(producer));
      if (done) append->done.push_back(std::move(done));
      after_enqueue(lock);
      return;
    }
    break;
  }
  WriteJob::Append append{std::move(label), {}, {}};
  append.producers.push_back(std::move(producer));
  if (done) append.done.push_back(std::move(done));
  jobs_.push_back(WriteJob{std::move(path), std::move(append)});
  after_enqueue(lock);
}

void WriteQueue::after_enqueue(std::unique_lock<std::mutex>& lock) {
  changed_.notify_all();
  if (has_thread_ || draining_here_) return;
  // No writer thread: this caller performs the queue, one job at a time and in order, as the
  // thread would. A caller arriving meanwhile leaves its job to this loop.
  draining_here_ = true;
  while (!jobs_.empty()) run_next(lock);
  draining_here_ = false;
}

void WriteQueue::run_next(std::unique_lock<std::mutex>& lock) {
  {
    WriteJob job = std::move(jobs_.front());
    jobs_.pop_front();
    in_progress_ = job.path;
    lock.unlock();
    perform(job);
  }
  lock.lock();
  in_progress_.reset();
  changed_.notify_all();
}

void WriteQueue::persistence_writer_thread() {
  std::unique_lock lock(lock_);
  for (;;) {
    changed_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
    if (jobs_.empty()) return;
    run_next(lock);
  }
}

bool WriteQueue::path_busy(const fs::path& path) const {
  if (in_progress_ && same_path(*in_progress_, path)) return true;
  for (const WriteJob& job : jobs_) {
    if (same_path(job.path, path)) return true;
  }
  return false;
}

void WriteQueue::wait_pending_write(const fs::path& path) {
  std::unique_lock lock(lock_);
  changed_.wait(lock, [&] { return !path_busy(path); });
}

void WriteQueue::wait_all_writes() {
  std::unique_lock lock(lock_);
  changed_.wait(lock, [&] { return jobs_.empty() && !in_progress_; });
}

std::vector<QueuedJobInfo> WriteQueue::queued_jobs() const {
  std::lock_guard lock(lock_);
  std::vector<QueuedJobInfo> out;
  for (const WriteJob& job : jobs_) {
    QueuedJobInfo info{job.path, QueuedJobInfo::Kind::Remove, 0};
    if (std::holds_alternative<WriteJob::Replace>(job.kind)) {
      info.kind = QueuedJobInfo::Kind::Replace;
      info.producers = 1;
    } else if (auto* append = std::get_if<WriteJob::Append>(&job.kind)) {
      info.kind = QueuedJobInfo::Kind::Append;
      info.producers = append->producers.size();
    }
    out.push_back(std::move(info));
  }
  return out;
}

static std::string job_label(const WriteJob& job) {
  if (auto* replace = std::get_if<WriteJob::Replace>(&job.kind)) return replace->label;
  if (auto* append = std::get_if<WriteJob::Append>(&job.kind)) return append->label;
  return {};
}

void WriteQueue::report(const fs::path& path, const std::string& label, const std::string& error) {
  // The line names the file, also where the system's text does not (a link leading nowhere).
  const std::string shown = lossy_utf8(path.native());
  const std::string line = label + "：" + error;
  options_.report_failure(line + (error.find(shown) == std::string::npos ? "（" + shown + "）" : ""));
  // The log's line names the file of its own.
  if (options_.note_outcome) options_.note_outcome(path, line);
}

void WriteQueue::perform(WriteJob& job) {
  bool written = false;
  // A producer that throws (out of memory while serialising) must not end the writer thread.
  try {
    if (auto* replace = std::get_if<WriteJob::Replace>(&job.kind)) {
      written = perform_replace(job.path, *replace, job.format);
    } else if (auto* append = std::get_if<WriteJob::Append>(&job.kind)) {
      written = perform_append(job.path, *append);
    } else {
      // A file the format does not take is not ours to remove: it stays.
      (void)remove_own_file(in_its_folder(job.path), own_format_proof(job.format));
    }
  } catch (const std::exception& e) {
    report(job.path, job_label(job), e.what());
  } catch (...) {
    report(job.path, job_label(job), "unknown error");
  }
  try {
    if (auto* replace = std::get_if<WriteJob::Replace>(&job.kind)) {
      if (replace->done) replace->done(written);
    } else if (auto* append = std::get_if<WriteJob::Append>(&job.kind)) {
      for (WriteDone& done : append->done) done(written);
    }
  } catch (...) {
    // The caller's bookkeeping could not take the news; the file itself is as written.
  }
}

bool WriteQueue::perform_replace(const fs::path& path, WriteJob::Replace& w,
                                 const OwnFormat& format) {
  if (w.guard && !w.guard()) return false;
  std::optional<std::string> bytes = w.producer ? w.producer() : std::nullopt;
  if (!bytes) return false;
  // What is not shown to be ours is set aside, not lost, and the program's file is written.
  auto written = write_file_setting_aside(in_its_folder(path), *bytes, own_format_proof(format),
                                          std::chrono::system_clock::now());
  if (!written) {
    report(path, w.label, written.error());
    return false;
  }
  if (*written) {
    if (format.announce) {
      format.announce(**written);
    } else {
      say_set_aside("读不出来的文件已另存为 " + (*written)->string());
    }
  }
  if (options_.note_outcome) options_.note_outcome(path, std::nullopt);
  if (w.on_written) w.on_written();
  return true;
}

bool WriteQueue::perform_append(const fs::path& path, WriteJob::Append& w) {
  std::string bytes;
  for (WriteProducer& producer : w.producers) {
    if (!producer) continue;
    if (std::optional<std::string> part = producer()) bytes += *part;
  }
  if (bytes.empty()) return true;
  if (Result<void> r = append_to_file(in_its_folder(path), bytes, MissingFolders::Create); !r) {
    report(path, w.label, r.error());
    return false;
  }
  if (options_.note_outcome) options_.note_outcome(path, std::nullopt);
  return true;
}

void queue_write(WriteJob job) { WriteQueue::global().queue_write(std::move(job)); }
void queue_remove(fs::path path, OwnFormat format) {
  WriteQueue::global().queue_remove(std::move(path), std::move(format));
}
void queue_append(fs::path path, std::string label, WriteProducer producer, WriteDone done) {
  WriteQueue::global().queue_append(std::move(path), std::move(label), std::move(producer),
                                    std::move(done));
}
void wait_pending_write(const fs::path& path) { WriteQueue::global().wait_pending_write(path); }
void wait_all_writes() { WriteQueue::global().wait_all_writes(); }

}  // namespace bw
