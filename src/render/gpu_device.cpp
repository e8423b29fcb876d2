#include "render/gpu_device.h"

#include <string>

namespace bw {

uint32_t texture_format_bytes(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8:
      return 1;
    case TextureFormat::Rgba16Float:
      return 8;
    default:
      return 4;
  }
}

Result<void> check_hlsl_ascii(std::string_view pipeline_name, std::string_view hlsl) {
  for (char c : hlsl) {
    if (static_cast<unsigned char>(c) > 127) {
      return Err(std::string(pipeline_name) + " 的 HLSL 含非 ASCII 字符");
    }
  }
  return {};
}

}  // namespace bw
