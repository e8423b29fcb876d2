#pragma once
// The "state" message every page draws from: built fresh from the live settings and the other
// subsystems' states each time it is sent. The full form (answer to a page's "ready") adds the
// static catalogue, pack descriptions, language list and GPU description. Keys come out in
// ascending byte order at every level.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "render/gpu_device.h"

namespace bw {

struct AppSettings;

// What the state reads of subsystems that report through their own functions. An empty
// function gives that part's resting value.
struct UiStateSources {
  const AppSettings* settings = nullptr;
  std::optional<GpuDescription> gpu;  // the overlay thread's, reported at start-up
  bool dev_channel = false;
  // update_state_json for a resolved language.
  std::function<nlohmann::json(std::string_view language)> update_state;
  // The sync object; "phase" is forced to "disabled" while cloud sync is off. Unset: the object
  // of a sync state that was never loaded.
  std::function<nlohmann::json(const AppSettings&)> sync_state;
  std::function<nlohmann::json(const AppSettings&)> runtime;
  std::function<nlohmann::json(const AppSettings&)> random;
  // The edition whose single-instance lock is held elsewhere ("ms-store", "steam",
  // "steam-demo"), else nothing; unset: nothing.
  std::function<std::optional<std::string>()> other_edition;
};

// All keys except "runtime" and "random"; the full-only keys only with `full`.
nlohmann::json build_ui_state(const UiStateSources& sources, bool full);
std::string ui_state_full_json(const UiStateSources& sources);
std::string ui_state_json(const UiStateSources& sources);

}  // namespace bw
