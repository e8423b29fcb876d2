#include "render/shader_recorder.h"

namespace bw {

Result<uint32_t> ShaderRecorder::create_render_pipeline(const PipelineDesc& desc) {
  if (Result<void> ascii = check_hlsl_ascii(desc.name, desc.hlsl); !ascii)
    return Err(ascii.error());
  auto [it, added] = pipeline_names_.try_emplace(desc.name, uint32_t(pipeline_names_.size()));
  if (added) {
    jobs.push_back({desc.hlsl, desc.vs_entry, "vs_5_0"});
    jobs.push_back({desc.hlsl, desc.ps_entry, "ps_5_0"});
  }
  return it->second;
}

Result<uint32_t> ShaderRecorder::create_texture(const TextureDesc& desc,
                                                std::optional<std::span<const uint8_t>> pixels) {
  uint64_t needed = uint64_t(desc.width) * desc.height * texture_format_bytes(desc.format);
  if (pixels && pixels->size() < needed) return Err("纹理数据长度不足");
  return ++texture_count_;
}

Result<uint32_t> ShaderRecorder::create_texture_array(const TextureArrayDesc& desc,
                                                      std::span<const uint8_t> pixels) {
  uint64_t needed =
      uint64_t(desc.width) * desc.height * desc.layers * texture_format_bytes(desc.format);
  if (desc.layers == 0 || desc.mip_levels == 0 || pixels.size() < needed) {
    return Err("纹理数组参数无效或数据长度不足");
  }
  return ++texture_count_;
}

Result<void> ShaderRecorder::write_texture(uint32_t, std::span<const uint8_t>) { return {}; }

Result<uint32_t> ShaderRecorder::create_buffer(uint32_t stride, uint32_t count) {
  buffer_list_.push_back({stride, count});
  return uint32_t(buffer_list_.size() - 1);
}

Result<void> ShaderRecorder::write_buffer(uint32_t id, std::span<const uint8_t> bytes) {
  if (id >= buffer_list_.size()) return Err("缓冲不存在");
  BufferRecord& record = buffer_list_[id];
  record.count =
      std::max<uint64_t>(record.count, bytes.size() / std::max<uint32_t>(record.stride, 1));
  return {};
}

Result<uint32_t> ShaderRecorder::create_compute_pipeline(const ComputePipelineDesc& desc) {
  if (Result<void> ascii = check_hlsl_ascii(desc.name, desc.hlsl); !ascii)
    return Err(ascii.error());
  auto [it, added] = compute_names_.try_emplace(desc.name, uint32_t(compute_names_.size()));
  if (added) jobs.push_back({desc.hlsl, desc.cs_entry, "cs_5_0"});
  return it->second;
}

Result<uint32_t> ShaderRecorder::create_rw_buffer(uint32_t stride, uint32_t count) {
  return create_buffer(stride, count);
}

}  // namespace bw
