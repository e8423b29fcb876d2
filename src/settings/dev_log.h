#pragma once
// The developer log: a small text file in the cache folder (logs/brindlewick.log, with one
// older generation brindlewick.log.1) for events worth reading after the fact, such as update
// steps and web-view failures. Best effort: it never fails and reports nothing.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

// Above this size the log moves to brindlewick.log.1 before the next line is written.
inline constexpr uintmax_t DEV_LOG_ROTATE_BYTES = 524288;

// Appends "[2026-01-31T08:15:02Z] message\n". The message is written as it is: pass text that
// comes from outside the program (arguments, server replies) through escape_controls
// (base/text.h) so it cannot forge lines.
void log_line(std::string_view message);

// Says `line`, which names a file the program set aside (or could not), on standard error and in
// the log: every set-aside is named both ways, so the user learns where their file went. The
// line is escaped for the log (escape_controls).
void say_set_aside(const std::string& line);

// Whether the text is lines of the log: each whole, each starting with its time in brackets.
bool log_text_reads_as_ours(std::string_view text);

// The registry's rows of the log and its older generation (settings/program_file.h).
struct ProgramFile;
extern const ProgramFile LOG_ROW;
extern const ProgramFile PREVIOUS_LOG_ROW;

// The same, into the log of the cache folder `cache` at the given time: "logs" below it is
// reached only as a folder of its own, never through a link.
void log_line_in(const std::filesystem::path& cache, std::string_view message,
                 std::chrono::system_clock::time_point now);

// How a save of `file` ended: its failure line, or none when the file was written. A failure goes
// to the log (with the file's path) when it is the first since that file was last written, so a
// disk that stays full leaves one line per file, not one per attempt.
void note_save_outcome(const std::filesystem::path& file,
                       const std::optional<std::string>& failure);

// RFC 3339 in UTC with whole seconds and "Z".
std::string rfc3339_utc(std::chrono::system_clock::time_point t);

}  // namespace bw
