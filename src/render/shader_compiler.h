#pragma once
// HLSL to SPIR-V through shaderc (glslang's HLSL front end) and the SPIR-V validator that stands
// between any bytecode and the driver: invalid SPIR-V is undefined behaviour in a Vulkan driver.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace bw {

using SpirvCode = std::vector<uint32_t>;

enum class ShaderStage : uint8_t { Vertex, Pixel, Compute };

// "vs..." is a vertex shader, "ps..." a pixel shader, anything else a compute shader.
ShaderStage shader_stage_of(std::string_view target);

// Compiles `text` (prelude and source already joined). Registers map to Vulkan bindings in set 0:
// b# -> #, t# -> 16 + #, s# -> 32 + #, u# -> 48 + #; constant buffers keep HLSL packing.
// Errors: "HLSL 编译失败 ({entry} / {target}): {message}".
Result<SpirvCode> compile_hlsl_text(std::string_view text, std::string_view entry,
                                    std::string_view target);

// The check a shader must pass before it reaches the driver: valid SPIR-V for Vulkan 1.1 with an
// entry point of that name for the stage that `target` names. Stands in for creating a throwaway
// shader object on a bare device.
Result<void> create_shader_object(std::string_view target, std::string_view entry,
                                  std::span<const uint32_t> spirv);

}  // namespace bw
