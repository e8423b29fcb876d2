#pragma once
// What a check's verified release means for this copy: whether it suits this system (its
// minimum system version) and whether it is newer, the same or older than the running version
// and build, and from that the offer the status takes. Pure; the updater applies the result.

#include <string_view>

#include "settings/enums.h"
#include "updater/update_release.h"

namespace bw {

// Whether `system` (the running system's dotted version, kernel digits here) is at least
// `minimum`: both read as lists of numbers (each piece by parse_version_piece), the shorter
// padded with zeros, compared from the left.
bool system_version_at_least(std::string_view system, std::string_view minimum);

enum class ReleaseAge { Older, Same, Newer };

// The release's version against `version` (major, minor, patch), then its build against `build`
// when the versions are equal.
ReleaseAge release_age(const UpdateRelease& release, std::string_view version, uint64_t build);

enum class UpdateOffer {
  Available,      // newer, and it suits this system
  AheadOfStable,  // older on the stable track, suits this system: the way back to stable
  NothingNewer,
};

// The offer of a release for the running program (APP_VERSION, APP_BUILD) on `system`, on the
// given track. A missing or blank minimum system version suits every system.
UpdateOffer decide_update(const UpdateRelease& release, std::string_view system, UpdateTrack track);

}  // namespace bw
