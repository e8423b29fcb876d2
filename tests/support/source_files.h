#pragma once
// The modules that the tests reading src/ (or what was compiled from it) permit work the rest
// may not do, named by their paths below src/: a file, or a folder with a trailing "/" for every
// file below it.

#include <set>
#include <string>

namespace bw::test {

// The file-change module: the folder of its files, and with it the header the program includes.
inline constexpr char FILE_CHANGE_FOLDER[] = "base/file_change/";
inline const std::set<std::string> FILE_CHANGE_MODULE = {"base/file_change.h", FILE_CHANGE_FOLDER};

// Whether `source`, a path below src/, is one `listed` names: the file itself, or a file below a
// folder named there.
inline bool is_listed(const std::set<std::string>& listed, const std::string& source) {
  for (const std::string& entry : listed) {
    if (entry == source || (entry.ends_with('/') && source.starts_with(entry))) return true;
  }
  return false;
}

}  // namespace bw::test
