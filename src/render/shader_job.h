#pragma once
// One unit of shader compilation: a source (without the prelude), its entry point and its target.

#include <string_view>

namespace bw {

// The texts point into the program's constant sources and names; copies are cheap. Two jobs are
// equal when their texts are equal byte for byte, wherever they live.
struct ShaderJob {
  std::string_view source;
  std::string_view entry;
  std::string_view target;  // "vs_5_0", "ps_5_0" or "cs_5_0"

  friend bool operator==(const ShaderJob&, const ShaderJob&) = default;
};

}  // namespace bw
