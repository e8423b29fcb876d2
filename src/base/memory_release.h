#pragma once
// Gives back to the system what the program keeps only to be quick next time, once it has been
// quiet a while: the memory malloc keeps freed in its arenas, and the resident code of the
// libraries that run only while pipelines are built. The main loop and the overlay thread both
// release through release_free_memory, so what an idle program holds is decided here alone.

#include <cstddef>
#include <span>
#include <string_view>

namespace bw {

// The software device's shader compiler (lavapipe's LLVM): about 50 MB of its code is resident
// after the start-up's warm-up has built the pipelines, while a close draws with pipelines already
// built and runs none of it. A style built for the first time later runs it again.
inline constexpr std::string_view BUILD_ONLY_LIBRARIES[] = {"libLLVM"};

// Unmaps the resident pages of every executable private mapping of a file whose name begins with
// one of `names` and that holds no page of its own (a debugger's breakpoint would be one): the
// file's pages stay in the system's file cache, and the next run of that code maps them again
// (a minor fault per few pages). Returns the resident bytes it let go.
size_t release_code_pages(std::span<const std::string_view> names);

// malloc_trim(0) (every arena's free pages) and release_code_pages(BUILD_ONLY_LIBRARIES).
void release_free_memory();

}  // namespace bw
