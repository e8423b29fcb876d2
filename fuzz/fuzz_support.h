#pragma once
// What every fuzz target of the program's JSON readers checks: nothing nested deeper than the
// readers' limit is accepted, and what a reader accepts and its writer writes reads back the same.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"

#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

namespace bw::fuzz {

inline std::string_view input_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The deepest nesting of brackets outside strings. For text a JSON reader accepted this is the
// nesting of its value; for any other text it is an upper bound a reader never needs to reach.
inline int bracket_depth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// An accepted text is never deeper than the readers' limit.
inline void check_depth_bounded(std::string_view accepted_text, int limit = JSON_MAX_DEPTH) {
  FUZZ_CHECK(bracket_depth(accepted_text) <= limit);
}

// Text nested exactly `depth` arrays deep around `inner`: the shape of the deep answers.
inline std::string nested_arrays(int depth, std::string_view inner = "0") {
  std::string out(static_cast<size_t>(depth), '[');
  out += inner;
  out.append(static_cast<size_t>(depth), ']');
  return out;
}

}  // namespace bw::fuzz
