#pragma once
// The one way the program changes the file system: every file or folder it creates, writes,
// renames, links or deletes goes through here (tests/file_changes_test.cpp reads src/ and fails
// on a change made anywhere else).
//
// A change names one of the program's folders (the data or cache folder, an install folder and
// the folders around it, a folder the user chose for an export or a log) and a path below it.
// The folder's own path is taken as given: where the user or the environment keeps it, through
// whatever links they made. Below it nothing is ever reached through a symbolic link: the path
// is resolved beneath the opened folder (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or
// where the kernel has none, one component at a time with O_NOFOLLOW), "." and ".." are refused,
// and a link at the last name is replaced or removed itself, never written through.
//
// Whatever stands at a name is removed or replaced only with a proof that it is the program's
// own (OwnProof), asked of the file itself right before the name changes: there is no call that
// removes or replaces by name alone.
//
// One link is followed on purpose: the user's own dotfile link at settings.json or
// history.jsonl (USER_LINKED_FILES), which a write of that name follows to its final target, so
// the link stays a link and the file it names gets the bytes.

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace bw {

// The system's text for an errno value, as "No such file or directory (os error 2)".
std::string os_error_text(int err);

// A place in one of the program's folders: `folder`, opened as given, and `below`, a relative
// path beneath it without "." or ".." parts, resolved without following any link. Calls that act
// on a folder accept an empty `below` for `folder` itself; every other call needs a name.
struct InFolder {
  std::filesystem::path folder;
  std::filesystem::path below;

  // folder / below, for messages and comparisons.
  std::filesystem::path path() const { return below.empty() ? folder : folder / below; }
};

// `file` as a name right in the folder it lies in: for the program's files that lie directly in
// one of its folders (settings.json, the install record) or a file the user named.
InFolder in_its_folder(const std::filesystem::path& file);

// The names whose link is followed, when it stands directly in the folder written to and leads
// to a regular file or to nothing: the user keeps their settings and history among their
// dotfiles. A link to anything else (a device, a FIFO, a folder), or a loop, is replaced.
inline constexpr const char* USER_LINKED_FILES[] = {"settings.json", "history.jsonl"};

// Where a write of `file` lands: the file the user's dotfile link there names (see
// USER_LINKED_FILES), else `file` itself.
InFolder written_at(const InFolder& file);

// An open descriptor, closed with its owner.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now; the errno of a failed close, else 0.
  int close();
  // Hands the descriptor over to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Writes all of `bytes`, continuing partial writes; 0 or the errno of the failed write.
int write_all(int fd, std::string_view bytes);

// ---- What is the program's own ----

// What shows that a file the module is to remove or replace is the program's own: a name, a
// shape or a place never does. The module asks it of the file itself, a regular file opened
// without following a link, and changes the name only while it is still that file. A file that
// is not shown to be ours is refused (ErrCode::FileRefused) and left as it is; a folder always
// is. Every removal and replacement takes one: there is no way to change a name without it.
class OwnProof {
 public:
  // Its content shows it (the program's mark, content the program carries or wrote): `ours` is
  // asked with the whole file, which is never ours when it is longer than `limit`.
  static OwnProof by_content(std::function<bool(std::string_view content)> ours,
                             uint64_t limit = DEFAULT_LIMIT);
  // Its SHA-256 (lower-case hexadecimal) is one the program recorded when it made or staged it;
  // the file is read in pieces, never held whole.
  static OwnProof by_digest(std::set<std::string, std::less<>> digests,
                            uint64_t limit = DEFAULT_LIMIT);
  // It is the very file the caller made, linked or judged: the device, inode and size a stat of
  // it gave then. Another file put in its place later, or the same one grown, is not.
  static OwnProof by_identity(const struct stat& made);
  // One of the program's own files at a fixed name in one of its own folders (settings, caches,
  // queues, logs): its bytes read as that file to its owner's own reader (`reads_as_ours`), or
  // are what this process wrote to that very file (device and inode) or kept a copy of in a
  // set-aside. Where it lies and who owns it show nothing: a file of the user's at that name is
  // not ours.
  static OwnProof by_format(std::function<bool(std::string_view content)> reads_as_ours,
                            uint64_t limit = DEFAULT_LIMIT);
  // A name the user chose for a save in a dialog that asked before replacing what is there: a
  // regular file or a bare name goes as a name, nothing is written through it.
  static OwnProof chosen_by_user();
  // Holds for nothing: only a missing name is taken.
  static OwnProof nothing();

  // The same proof, which also lets a name that holds no data of its own go (a symbolic link,
  // never what it names, a FIFO, a socket, a device node): for a file the program keeps at a
  // fixed name, which a link planted there must not keep from being written.
  OwnProof with_bare_names() const;

  // Whether the regular file open at `fd`, as `opened` describes it, is ours.
  bool holds(int fd, const struct stat& opened) const;
  // Whether a name that is neither a regular file nor a folder (`st`) may go as a name.
  bool takes_bare_name(const struct stat& st) const;
  // Whether holds() reads the file (else a regular file need not be opened to be judged).
  bool reads_content() const { return static_cast<bool>(ours_) || kind_ == Kind::Digest; }
  // Whether the person chose the name (chosen_by_user).
  bool is_users_choice() const { return kind_ == Kind::UserChosen; }

  static constexpr uint64_t DEFAULT_LIMIT = uint64_t(256) << 20;

 private:
  enum class Kind : uint8_t { Content, Format, Digest, Identity, UserChosen, Nothing };
  explicit OwnProof(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::function<bool(std::string_view)> ours_;
  std::set<std::string, std::less<>> digests_;
  uint64_t limit_ = DEFAULT_LIMIT;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  off_t size_ = 0;
  bool bare_names_ = false;
};

// ---- Folders ----

// Whether a change makes the folders its place lies in. The program's own files get theirs
// (mode 0700: they hold the user's data); a file at a place the user chose goes only into a
// folder that is there.
enum class MissingFolders : uint8_t { Create, Fail };

// Makes the folder at `place` when missing: `place.folder` as given with its missing ancestors,
// then each missing folder below it, all with mode 0700. The folders made, outermost first. An
// existing folder is success; anything else there (a file, a link) is an error.
Result<std::vector<std::filesystem::path>> make_folders(const InFolder& place);
// The folder `dir` as given, and its missing ancestors.
Result<void> create_dir_all(const std::filesystem::path& dir);

// Makes the one new folder at `place` (mode 0700); ErrCode::FileExists when anything has the
// name. The folder it lies in must exist.
Result<void> make_new_folder(const InFolder& place);

// The folder at `place` opened for reading its entries; an error when it is missing or a link.
Result<FileHandle> open_folder(const InFolder& place);

// ---- Whole files ----

// Numbers this process's temporary files, so two writes of one file never pick the same name.
extern std::atomic<uint64_t> TEMP_FILE_COUNTER;

// Replaces the file at `file` with `bytes` when the name is free or `current` shows what stands
// there is ours (else ErrCode::FileRefused, and it stays): a temporary file beside it
// (temp_file_name) is made with exactly `mode`, written and flushed to disk (unnamed until then
// where the file system allows it) and renamed over the name, then the folder is flushed. On
// failure the temporary file is removed and the name keeps what it had. A write through the
// user's dotfile link keeps the mode of the file it names, which `current` judges.
Result<void> write_file_atomically(const InFolder& file, std::string_view bytes,
                                   const OwnProof& current, mode_t mode = 0600,
                                   MissingFolders folders = MissingFolders::Create);

// write_file_atomically, for the program's own files at fixed names: what stands at the name
// and is not shown by `current` to be ours (a file of the user's; a folder stays, and the write
// fails) is first set aside
// (set_file_aside, renamed unread: nothing of it is lost), and the write takes the freed name;
// the file a user's dotfile link names is written anew with the mode of the one set aside.
// The set-aside's path when one was made.
Result<std::optional<std::filesystem::path>> write_file_setting_aside(
    const InFolder& file, std::string_view bytes, const OwnProof& current,
    std::chrono::system_clock::time_point now, mode_t mode = 0600,
    MissingFolders folders = MissingFolders::Create);

// The temporary file's name for the n-th atomic write of `bytes` to `name`: the name, ".", the
// process id, "-", the counter, ".", the first 32 hexadecimal digits of the content's SHA-256 and
// ".tmp". The digest is the record that lets a later start prove a leftover is a write of ours.
std::string temp_file_name(const std::filesystem::path& name, uint64_t n, std::string_view bytes);

// Replaces the file at `file` with `bytes` (as write_file_atomically, never through a link) only
// when the name is free or holds a regular file `current` shows to be ours; anything else there
// is refused (ErrCode::FileRefused) and left as it is. The folder must exist.
Result<void> replace_own_file(const InFolder& file, std::string_view bytes, mode_t mode,
                              const OwnProof& current);

// The step of a write through a fixed temporary name that failed, for callers that word each.
enum class AtomicWriteStep : uint8_t { Create, Write, Replace };
struct AtomicWriteError {
  AtomicWriteStep step;
  std::string text;  // the system's text for the error
};

// The same write through the fixed temporary name `tmp_name` beside `target` (the installer's
// "<name>.bw-tmp"): what an interrupted write left under that name goes first when `leftover`
// shows it is ours; anything else there stays, and the write goes through a temporary name of
// its own instead. The fixed name only ever holds a whole file (written unnamed, then named; where
// the file system has no unnamed files, the temporary name of its own is taken), so `leftover`
// judges whole contents, never a start of one. What stands at `target` is replaced only when `current` shows it is ours
// (else the Replace step fails and it stays). The folder must exist.
std::optional<AtomicWriteError> replace_file_through(const InFolder& target,
                                                     const std::string& tmp_name,
                                                     std::string_view bytes, mode_t mode,
                                                     const OwnProof& current,
                                                     const OwnProof& leftover);

// Appends `bytes` with one open of the file, creating it (mode 0600) when missing; an append
// that fails part way (a full disk) is cut off again, so the file ends as it was. Anything but
// a regular file at the name (a FIFO, a device, a link other than a followed user link) is
// refused (ErrCode::FileRefused) and left as it is.
Result<void> append_to_file(const InFolder& file, std::string_view bytes,
                            MissingFolders folders = MissingFolders::Fail);

// ---- Files written over time ----

// Creates the new file at `file` exclusively (ErrCode::FileExists when anything has the name),
// with exactly `mode`, for writing; the folder must exist.
Result<FileHandle> create_new_file(const InFolder& file, mode_t mode);

// An unnamed file in the folder at `place` (O_TMPFILE), with exactly `mode`: nothing of it shows
// until give_name. ErrCode::NotSupported where the file system has none.
Result<FileHandle> create_unnamed_file(const InFolder& place, mode_t mode);
// Gives the unnamed file open at `fd` the name `name`, which must be free (ErrCode::FileExists).
Result<void> give_name(int fd, const InFolder& name);

// Opens the lock file at `file` for flock, creating it (mode 0600) when missing.
Result<FileHandle> open_lock_file(const InFolder& file);

// Whether the regular file at `file` is a program that runs now: it cannot be opened for
// writing (ETXTBSY). The file is opened without creating or truncating it.
bool is_running_program(const InFolder& file);

// Sets the mode of the regular file at `file` (never through a link) to `mode`, when it belongs
// to this user and `proof` shows it is ours: judged open, and changed through that descriptor.
// Anything else is refused (ErrCode::FileRefused) and left as it is.
Result<void> set_own_file_mode(const InFolder& file, mode_t mode, const OwnProof& proof);

// ---- Names ----

// Renames `from` to `to_below`, a path beneath the same folder, which must be free: a name that
// is taken is an error (ErrCode::FileExists) and stays as it is.
Result<void> rename_file(const InFolder& from, const std::filesystem::path& to_below);

// Renames `from` to `to_below` beneath the same folder, replacing what stands there only when
// `current` shows it is ours (else ErrCode::FileRefused, and both names stay); a free name is
// simply taken.
Result<void> rename_file_over(const InFolder& from, const std::filesystem::path& to_below,
                              const OwnProof& current);

// Gives the file at `from` a second name `to_below` beneath the same folder; the name must be
// free. A link at `from` is linked itself, never what it points to.
Result<void> link_file(const InFolder& from, const std::filesystem::path& to_below);

// ---- Removal ----

// Removes the file at `file` when `proof` shows it is ours, only while the name is still that
// file (a link goes itself, never what it points to, and only where the proof takes bare
// names); missing is success, anything else ErrCode::FileRefused and left as it is.
Result<void> remove_own_file(const InFolder& file, const OwnProof& proof);

// Removes the folder at `place` (never reached through a link) when it holds nothing but the
// regular file `only`, which `proof` shows is ours, or nothing at all: the file, then the folder.
// Missing is success; any other content is ErrCode::FileRefused and all of it stays.
Result<void> remove_own_folder(const InFolder& place, const std::string& only,
                               const OwnProof& proof);

// The names in the folder at `place` (never reached through a link); none when it cannot be
// listed.
std::vector<std::string> names_in_folder(const InFolder& place);

// Removes the folder at `place` when it is empty; missing is success.
Result<void> remove_empty_folder(const InFolder& place);

// Removes `place` with everything beneath it that `each` shows is ours: every file met is judged
// by it as remove_own_file judges, a folder (never entered through a link) is emptied and goes
// when it is empty and owned by this user. A link met anywhere goes itself (where `each` takes
// bare names) and its target is kept. Missing is success. What is not shown to be ours or cannot
// be removed stays with the folders holding it, and the removal goes on; the first failure is
// returned.
Result<void> remove_own_tree(const InFolder& place, const OwnProof& each);

// Wipes `place`, one of the program's own folders, with everything beneath it that is shown to
// be ours, and nothing else: a file goes when `proof_for` (asked with its path below `place`)
// gives a proof that holds; the set-aside record, the set-asides it notes (by their noted
// identity and digest) and the leftovers of atomic writes (by the digest their names carry) prove
// themselves; below a folder make_library_folder made, every regular file of this user is the
// library's, hence ours. A name that holds no data of its own (a link, a FIFO) goes itself. A
// folder goes when it is left empty; what stays keeps the folders holding it. Missing is success;
// the first failure is returned.
Result<void> wipe_own_tree(
    const InFolder& place,
    const std::function<std::optional<OwnProof>(const std::filesystem::path& below)>& proof_for);

// The file make_library_folder leaves in a folder it makes for a library (the web engine's data,
// the driver's shader cache): it names that very folder, so it marks no other.
inline constexpr const char* LIBRARY_FOLDER_MARK = ".brindlewick-folder";

// Makes the folder at `place` as make_folders does, for a library to keep its own files in, and
// leaves LIBRARY_FOLDER_MARK in it.
Result<void> make_library_folder(const InFolder& place);

// True while a process with that id exists (also one of another user).
bool process_alive(pid_t pid);

// Removes the regular files directly in the folder at `place` named like write_file_atomically's
// temporary files whose process is not alive and whose content has the digest their name
// carries: what interrupted writes left, whole. A name alone removes nothing. Returns the paths
// removed.
std::vector<std::filesystem::path> remove_stale_temp_files(
    const InFolder& place, const std::function<bool(pid_t)>& alive = process_alive);

// ---- Changes under way ----

// A replacement moves the file it replaces out under the temporary file's name, and a removal
// first moves the file to ".bw-gone-<pid>-<n>", before it is deleted there: a kill in between
// would leave it under that name. So, while a folder for them is kept (the data folder's
// UNFINISHED_WRITES_DIR, from the start on), each such change first notes there where the file
// goes with its device, inode, size and SHA-256 ("change-<pid>-<n>"), and drops the note once
// it is done. Until it is set, nothing is noted. An empty `records.folder` stops the notes.
void keep_change_records_in(const InFolder& records);
// The folder set by keep_change_records_in, if any.
std::optional<InFolder> change_records_folder();

// What changes a kill interrupted left, by the notes in the folder at `records` (never reached
// through a link): the file a note names goes while it is still the very file noted (its device,
// inode and size, and its SHA-256 where noted) (`removed`); another file at that name stays
// (`kept`). Each note that reads as one goes; anything else in the folder stays.
struct InterruptedChanges {
  std::vector<std::filesystem::path> removed;
  std::vector<std::filesystem::path> kept;
};
InterruptedChanges finish_interrupted_changes(const InFolder& records);

// ---- Set-asides ----

// A file that could not be read whole is set aside before the program replaces it, each time
// under a name of its own: "<name>.<YYYY-MM-DD_HHMMSS>.bak" in local time, "-2", "-3", ... added
// before ".bak" when that name is taken. Each regular set-aside is noted, in the order made, with
// its device, inode, size and SHA-256 in SET_ASIDE_RECORD beside it; the names' clock text (the
// time zone may change) orders nothing. Of the noted set-asides of one name that are still as
// noted, the newest SET_ASIDE_KEEP stay while together they take at most SET_ASIDE_MAX_BYTES on
// disk; the one just made always stays, whatever its size. A set-aside larger than
// SET_ASIDE_MAX_BYTES is not noted (its digest is never taken): it is the user's to remove. A file
// the record does not vouch for, whatever its name (a user's, an earlier version's), is never
// removed nor counted.
inline constexpr const char* SET_ASIDE_RECORD = ".set-asides";
inline constexpr size_t SET_ASIDE_KEEP = 5;
inline constexpr uint64_t SET_ASIDE_MAX_BYTES = 64u << 20;

// Sets `file` aside: renamed unread when `copy` is none (whatever it is, a link or a FIFO
// included, but a folder or a file of another user, which stays and is refused with
// ErrCode::FileRefused; the file a user's dotfile link names is renamed beside itself and the
// link stays), else `copy` written to the set-aside's name, which is never an existing file. The
// set-aside's path; older ones beyond the limits are removed.
Result<std::filesystem::path> set_file_aside(const InFolder& file, const std::string* copy,
                                             std::chrono::system_clock::time_point now);

// ---- For tests ----

// Called after every change this module makes, with the path changed: a test ends the process
// there to see what a kill at that point leaves. Empty: nothing is called.
void observe_file_changes(std::function<void(const std::filesystem::path& changed)> observer);

// Resolves every path one component at a time, as where the kernel has no openat2.
void resolve_without_openat2(bool without);

// Renames as on a file system without renameat2's flags: a removal or replacement checks the
// name and then changes it, with a short window between.
void rename_without_flags(bool without);

// Called right before a judged name is removed or replaced, with its last component, and right
// before the judged file is deleted under the name it was moved out to: a test puts another file
// there to see that it stays, or ends the process there. Empty: nothing is called.
void observe_before_name_changes(std::function<void(const std::filesystem::path& name)> observer);

}  // namespace bw
