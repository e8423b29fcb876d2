#pragma once
// One row of the registry of the program's files (src/shell/program_files.cpp lists them all):
// where a file the program writes lies, what shows a file there is the program's own, how much
// of it is ever read, who writes it, and what the start-up clean-up and the wipe do with it.
// Each subsystem keeps the rows of its files beside its writers, which take their proofs and
// limits from the row; the wipe and the start-up clean-up take them from the registry. Nothing
// else says what "ours" means for one of these files (tests/program_files_test.cpp reads src/
// and fails on a judgement made anywhere else).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "base/file_change.h"
#include "settings/write_queue.h"

namespace bw {

// The program's own folders a row lies in.
enum class ProgramFolder : uint8_t { Data, Cache };

// What a start does with something at a row's name that is not the row's file (a FIFO, a link, a
// folder, a file of the user's).
enum class AtStart : uint8_t {
  // The start does not open it (it is read later, or never): it stays as it stands.
  NotOpened,
  // Read at start, and left as it stands: the row's own file takes the name only once there is
  // something to keep, and its writer sets aside what stands there then.
  Left,
  // Read at start and set aside unread, named on standard error and in the log; the row's own
  // file takes the name.
  SetAside,
  // A cache, read at start: what the run gets round to decides whether its own file takes the
  // name (what stood there is then set aside and named, or goes as a name: a link, a FIFO).
  Remade,
};

// A value every row says: a row that leaves it out does not compile, where a plain field would
// read as its type's first value (a bool as no, an enum as its first behaviour).
template <typename T>
struct RowSays {
  T value;
  constexpr RowSays(T said) : value(said) {}  // a row writes the plain value
  constexpr operator T() const { return value; }
};

// Whether the owner's reader takes these bytes as the file it writes.
using ReadsAsOurs = bool (*)(std::string_view bytes);

struct ProgramFile {
  ProgramFolder folder;
  // Its path below the folder, parts separated by "/"; a part may hold one "*", which stands
  // for any run of characters ("tray/*.png").
  std::string_view place;
  // The owner's reader: a file there is ours when it takes the bytes whole. None: the file is
  // ours by a digest the install recorded (what an update staged, the uninstaller's copy).
  ReadsAsOurs reads_as_ours;
  // More than this is never read, and never ours.
  uint64_t limit;
  // Who writes it, for people reading the registry.
  std::string_view writer;
  // The start-up clean-up takes what writes of it killed half-way left beside it.
  RowSays<bool> cleaned_at_start;
  // The wipe (the uninstall's, --wipe-data) takes it.
  RowSays<bool> wiped;
  // What a start does with what stands at its name when it is not the row's file.
  RowSays<AtStart> at_start;
  // A user's dotfile link at its name is followed (USER_LINKED_FILES).
  bool user_link = false;

  // Whether `below`, a path below the row's folder, is the row's.
  bool names(const std::filesystem::path& below) const;
  // The path below the folder of a row without "*": the place itself.
  std::filesystem::path path() const { return std::filesystem::path(place); }
  // The folder below the row's folder its files lie in ("" for the folder itself), when it has
  // no "*".
  std::filesystem::path parent() const { return path().parent_path(); }
  // What shows that a file at its place is ours: its reader takes it (or this process wrote
  // that very file); a link, FIFO or device at the name goes as a name. A row without a reader
  // takes the install's digests.
  OwnProof proof() const;
  OwnProof proof(const std::set<std::string, std::less<>>& install_digests) const;
  // The same, for the write queue's jobs; `announce` says where a set-aside went.
  OwnFormat format(std::function<void(const std::filesystem::path&)> announce = {}) const;
};

// The proof for a file met at `below` in `folder` during a wipe: that of the first row of
// `files` that names it and is wiped, none when no row does (the file stays). A row without a
// reader proves by `install_digests`, and proves nothing when there are none.
std::optional<OwnProof> registry_proof(std::span<const ProgramFile* const> files,
                                       ProgramFolder folder, const std::filesystem::path& below,
                                       const std::set<std::string, std::less<>>& install_digests);

}  // namespace bw
