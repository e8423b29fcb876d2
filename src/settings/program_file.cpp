#include "settings/program_file.h"

#include <algorithm>

namespace bw {

namespace fs = std::filesystem;

namespace {

// One part of a path against one part of a place, with at most one "*".
bool part_matches(std::string_view part, std::string_view pattern) {
  const size_t star = pattern.find('*');
  if (star == std::string_view::npos) return part == pattern;
  const std::string_view head = pattern.substr(0, star), tail = pattern.substr(star + 1);
  return part.size() >= head.size() + tail.size() && part.starts_with(head) &&
         part.ends_with(tail);
}

}  // namespace

bool ProgramFile::names(const fs::path& below) const {
  const fs::path pattern = path();
  auto p = below.begin(), q = pattern.begin();
  for (; p != below.end() && q != pattern.end(); ++p, ++q) {
    if (!part_matches(p->native(), q->native())) return false;
  }
  return p == below.end() && q == pattern.end();
}

OwnProof ProgramFile::proof() const {
  if (!reads_as_ours) return OwnProof::nothing();
  return own_format_proof(format());
}

OwnProof ProgramFile::proof(const std::set<std::string, std::less<>>& install_digests) const {
  if (reads_as_ours) return proof();
  if (install_digests.empty()) return OwnProof::nothing();
  return OwnProof::by_digest(install_digests, limit);
}

OwnFormat ProgramFile::format(std::function<void(const fs::path&)> announce) const {
  return OwnFormat{reads_as_ours, limit, std::move(announce)};
}

std::optional<OwnProof> registry_proof(std::span<const ProgramFile* const> files,
                                       ProgramFolder folder, const fs::path& below,
                                       const std::set<std::string, std::less<>>& install_digests) {
  const auto row = std::find_if(files.begin(), files.end(), [&](const ProgramFile* file) {
    return file->folder == folder && file->wiped && file->names(below);
  });
  if (row == files.end()) return std::nullopt;
  if (!(*row)->reads_as_ours && install_digests.empty()) return std::nullopt;
  return (*row)->proof(install_digests);
}

}  // namespace bw
