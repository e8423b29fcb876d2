#include "audio/sound_ids.h"

#include <algorithm>

namespace bw {

bool is_known_sound_id(std::string_view id) {
  return std::find(SOUND_IDS.begin(), SOUND_IDS.end(), id) != SOUND_IDS.end() ||
         std::find(INTERFACE_SOUND_IDS.begin(), INTERFACE_SOUND_IDS.end(), id) !=
             INTERFACE_SOUND_IDS.end();
}

}  // namespace bw
