#pragma once
// The glyph atlas of the prism tiles: 64 characters of seven scripts, each centred in a 64-pixel
// cell of a 512 x 512 coverage bitmap (row 0 at the top), built once per process.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace bw {

inline constexpr uint32_t SCAN_ATLAS_SIZE = 512;
inline constexpr uint32_t SCAN_ATLAS_CELL = 64;
inline constexpr std::string_view SCAN_GLYPH_SET =
    "幕影光終韻落散聲ブリンドルマクヒキ막빛결끝별춤꿈숨ACEFILNORSTUWXÉÇÜÖßÄΔΘΛΣΦΩ0123456789✦◇◈";

using ScanAtlas = std::shared_ptr<const std::vector<uint8_t>>;

// The shared atlas, or the error of the first build (kept for the life of the process).
Result<ScanAtlas> scan_glyph_atlas_once();

// Builds an atlas now (no caching); exposed for tests.
Result<std::vector<uint8_t>> build_scan_glyph_atlas();

}  // namespace bw
