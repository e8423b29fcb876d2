#include "audio/sound_bank.h"

namespace bw {

std::optional<SoundBuffer> find_sound(const SoundBank& bank, std::string_view id, uint32_t step) {
  if (step == 0) {
    auto it = bank.base.find(std::string(id));
    if (it == bank.base.end()) return std::nullopt;
    return it->second;
  }
  auto it = bank.stretched.find(StretchedKey{std::string(id), step});
  if (it == bank.stretched.end()) return std::nullopt;
  return it->second;
}

void insert_base_sound(SoundBank& bank, const std::string& id, SoundBuffer buffer) {
  bank.base[id] = std::move(buffer);
}

void insert_stretched_sound(SoundBank& bank, const std::string& id, uint32_t step,
                            SoundBuffer buffer) {
  StretchedKey key{id, step};
  auto [it, inserted] = bank.stretched.insert_or_assign(key, std::move(buffer));
  // A replaced version keeps its place in the order, so recent and stretched hold the same keys.
  if (inserted) bank.recent.push_back(std::move(key));
  while (bank.recent.size() > MAX_STRETCHED_SOUNDS) {
    bank.stretched.erase(bank.recent.front());
    bank.recent.pop_front();
  }
}

}  // namespace bw
