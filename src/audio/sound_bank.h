#pragma once
// The cache of rendered sounds: every normal-speed version for the life of the process, and the
// 48 most recently made sped-up versions.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "audio/mixer.h"

namespace bw {

inline constexpr size_t MAX_STRETCHED_SOUNDS = 48;

struct StretchedKey {
  std::string id;
  uint32_t step = 0;
  bool operator==(const StretchedKey&) const = default;
};

struct StretchedKeyHash {
  size_t operator()(const StretchedKey& k) const {
    return std::hash<std::string>()(k.id) * 31 + k.step;
  }
};

struct SoundBank {
  std::unordered_map<std::string, SoundBuffer> base;
  std::unordered_map<StretchedKey, SoundBuffer, StretchedKeyHash> stretched;
  std::deque<StretchedKey> recent;  // keys of stretched, oldest first
};

// Step 0 looks in base, any other step in stretched only.
std::optional<SoundBuffer> find_sound(const SoundBank& bank, std::string_view id, uint32_t step);

void insert_base_sound(SoundBank& bank, const std::string& id, SoundBuffer buffer);

// Inserts a sped-up version and evicts the oldest ones beyond MAX_STRETCHED_SOUNDS, in insertion
// order (a lookup does not make a version younger). Voices still playing an evicted buffer keep it.
void insert_stretched_sound(SoundBank& bank, const std::string& id, uint32_t step,
                            SoundBuffer buffer);

}  // namespace bw
