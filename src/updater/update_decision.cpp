#include "updater/update_decision.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "base/version.h"
#include "updater/version.h"

namespace bw {

bool system_version_at_least(std::string_view system, std::string_view minimum) {
  std::vector<uint64_t> have = parse_dotted_version(system);
  std::vector<uint64_t> need = parse_dotted_version(minimum);
  const size_t n = std::max(have.size(), need.size());
  have.resize(n, 0);
  need.resize(n, 0);
  return have >= need;
}

ReleaseAge release_age(const UpdateRelease& release, std::string_view version, uint64_t build) {
  const AppVersionParts theirs = parse_version(release.version);
  const AppVersionParts ours = parse_version(version);
  if (theirs != ours) return theirs > ours ? ReleaseAge::Newer : ReleaseAge::Older;
  if (release.build == build) return ReleaseAge::Same;
  return release.build > build ? ReleaseAge::Newer : ReleaseAge::Older;
}

UpdateOffer decide_update(const UpdateRelease& release, std::string_view system,
                          UpdateTrack track) {
  bool suits = true;
  if (release.minimum_system_version) {
    const std::string_view minimum = trim_unicode(*release.minimum_system_version);
    if (!minimum.empty()) suits = system_version_at_least(system, minimum);
  }
  if (!suits) return UpdateOffer::NothingNewer;
  switch (release_age(release, APP_VERSION, APP_BUILD)) {
    case ReleaseAge::Newer:
      return UpdateOffer::Available;
    case ReleaseAge::Older:
      return track == UpdateTrack::Stable ? UpdateOffer::AheadOfStable : UpdateOffer::NothingNewer;
    case ReleaseAge::Same:
      break;
  }
  return UpdateOffer::NothingNewer;
}

}  // namespace bw
