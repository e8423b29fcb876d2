#include "render/shader_compiler.h"

#include <cstring>
#include <shaderc/shaderc.hpp>
#include <spirv-tools/libspirv.hpp>
#include <string>

#include "base/text.h"
#include "render/spirv.h"

namespace bw {

namespace {

// One compiler per process: glslang's start-up costs tens of milliseconds, and the compiler
// object may be used from several threads at once.
shaderc::Compiler& compiler() {
  static shaderc::Compiler instance;
  return instance;
}

shaderc_shader_kind shader_kind(ShaderStage stage) {
  switch (stage) {
    case ShaderStage::Vertex:
      return shaderc_vertex_shader;
    case ShaderStage::Pixel:
      return shaderc_fragment_shader;
    default:
      return shaderc_compute_shader;
  }
}

uint32_t execution_model(ShaderStage stage) {
  switch (stage) {
    case ShaderStage::Vertex:
      return spirv::EXECUTION_MODEL_VERTEX;
    case ShaderStage::Pixel:
      return spirv::EXECUTION_MODEL_FRAGMENT;
    default:
      return spirv::EXECUTION_MODEL_GLCOMPUTE;
  }
}

std::string compile_error(std::string_view entry, std::string_view target,
                          std::string_view message) {
  return "HLSL 编译失败 (" + std::string(entry) + " / " + std::string(target) +
         "): " + std::string(message);
}

// Whether the module declares `entry` with the execution model of `stage`.
bool has_entry_point(std::span<const uint32_t> words, ShaderStage stage, std::string_view entry) {
  bool found = false;
  spirv::for_each_instruction(words, [&](uint32_t op, std::span<const uint32_t> w) {
    if (op == spirv::OP_ENTRY_POINT && w.size() >= 4 && w[1] == execution_model(stage)) {
      const char* name = reinterpret_cast<const char*>(&w[3]);
      const size_t max_len = (w.size() - 3) * 4;
      found = std::string_view(name, strnlen(name, max_len)) == entry;
    }
    return !found;
  });
  return found;
}

}  // namespace

ShaderStage shader_stage_of(std::string_view target) {
  if (target.starts_with("vs")) return ShaderStage::Vertex;
  if (target.starts_with("ps")) return ShaderStage::Pixel;
  return ShaderStage::Compute;
}

Result<SpirvCode> compile_hlsl_text(std::string_view text, std::string_view entry,
                                    std::string_view target) {
  for (std::string_view part : {entry, target}) {
    if (size_t nul = part.find('\0'); nul != std::string_view::npos) {
      return Err(compile_error(escape_controls(entry), escape_controls(target),
                               "第 " + std::to_string(nul) + " 字节是 NUL，名称无效"));
    }
  }
  shaderc::CompileOptions options;
  options.SetSourceLanguage(shaderc_source_language_hlsl);
  options.SetTargetEnvironment(shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_1);
  options.SetOptimizationLevel(shaderc_optimization_level_performance);
  // Without the I/O mapping structured and read-write buffers ignore the register bases.
  options.SetHlslIoMapping(true);
  options.SetHlslOffsets(true);
  options.SetBindingBase(shaderc_uniform_kind_buffer, 0);
  options.SetBindingBase(shaderc_uniform_kind_texture, 16);
  options.SetBindingBase(shaderc_uniform_kind_sampler, 32);
  options.SetBindingBase(shaderc_uniform_kind_unordered_access_view, 48);

  std::string entry_name(entry);
  shaderc::SpvCompilationResult result =
      compiler().CompileGlslToSpv(text.data(), text.size(), shader_kind(shader_stage_of(target)),
                                  entry_name.c_str(), entry_name.c_str(), options);
  if (result.GetCompilationStatus() != shaderc_compilation_status_success) {
    std::string message = result.GetErrorMessage();
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
      message.pop_back();
    }
    if (message.empty()) {
      message = "shaderc status " + std::to_string(static_cast<int>(result.GetCompilationStatus()));
    }
    return Err(compile_error(entry, target, lossy_utf8(message)));
  }
  SpirvCode code(result.cbegin(), result.cend());
  if (code.empty()) return Err("D3DCompile 未返回字节码");
  return code;
}

Result<void> create_shader_object(std::string_view target, std::string_view entry,
                                  std::span<const uint32_t> spirv) {
  if (spirv.size() < 5 || spirv[0] != spirv::MAGIC) return Err("SPIR-V 头无效");
  spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_1);
  std::string messages;
  tools.SetMessageConsumer(
      [&messages](spv_message_level_t, const char*, const spv_position_t&, const char* message) {
        if (!messages.empty()) messages += "; ";
        messages += message;
      });
  if (!tools.Validate(spirv.data(), spirv.size())) {
    return Err("SPIR-V 校验失败: " + (messages.empty() ? std::string("无详情") : messages));
  }
  if (!has_entry_point(spirv, shader_stage_of(target), entry)) {
    return Err("SPIR-V 缺少入口 " + std::string(entry) + " (" + std::string(target) + ")");
  }
  return {};
}

}  // namespace bw
