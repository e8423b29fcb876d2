#pragma once
// The few SPIR-V words the renderer reads itself: the header magic, the opcodes and enumerants it
// looks for, and a walk over a module's instructions.

#include <cstddef>
#include <cstdint>
#include <span>

namespace bw::spirv {

inline constexpr uint32_t MAGIC = 0x07230203;
// Words before the first instruction: magic, version, generator, bound, schema.
inline constexpr size_t HEADER_WORDS = 5;

inline constexpr uint32_t OP_ENTRY_POINT = 15;
inline constexpr uint32_t OP_TYPE_IMAGE = 25;
inline constexpr uint32_t OP_TYPE_POINTER = 32;
inline constexpr uint32_t OP_VARIABLE = 59;
inline constexpr uint32_t OP_DECORATE = 71;

inline constexpr uint32_t DECORATION_BINDING = 33;

inline constexpr uint32_t EXECUTION_MODEL_VERTEX = 0;
inline constexpr uint32_t EXECUTION_MODEL_FRAGMENT = 4;
inline constexpr uint32_t EXECUTION_MODEL_GLCOMPUTE = 5;

// Calls visit(opcode, instruction) for each instruction after the header, the instruction's
// words starting with its opcode word, while visit returns true. Returns false when it meets an
// instruction whose length is 0 or runs past the end (nothing after it is visited).
template <class Visit>
bool for_each_instruction(std::span<const uint32_t> words, Visit visit) {
  for (size_t i = HEADER_WORDS; i < words.size();) {
    const uint32_t op = words[i] & 0xFFFF;
    const uint32_t len = words[i] >> 16;
    if (len == 0 || i + len > words.size()) return false;
    if (!visit(op, words.subspan(i, len))) return true;
    i += len;
  }
  return true;
}

}  // namespace bw::spirv
