// The setup window's two pictures (src/setup/art/, drawn by tools/setup_artwork.cpp), carried in
// the installer's own file.

#include <cstddef>
#include <string_view>

#include "setup/setup_paint.h"

#if !defined(BW_SETUP_HEADER_PNG) || !defined(BW_SETUP_EMBLEM_PNG)
#error "the build names the two pictures"
#endif

__asm__(
    ".section .rodata.bw_setup_images,\"a\",@progbits\n"
    ".globl bw_setup_header_png\n"
    "bw_setup_header_png:\n"
    ".incbin \"" BW_SETUP_HEADER_PNG
    "\"\n"
    ".globl bw_setup_header_png_end\n"
    "bw_setup_header_png_end:\n"
    ".globl bw_setup_emblem_png\n"
    "bw_setup_emblem_png:\n"
    ".incbin \"" BW_SETUP_EMBLEM_PNG
    "\"\n"
    ".globl bw_setup_emblem_png_end\n"
    "bw_setup_emblem_png_end:\n"
    ".previous\n");

extern "C" const char bw_setup_header_png[], bw_setup_header_png_end[];
extern "C" const char bw_setup_emblem_png[], bw_setup_emblem_png_end[];

namespace bw {

std::string_view setup_header_png() {
  return {bw_setup_header_png, static_cast<size_t>(bw_setup_header_png_end - bw_setup_header_png)};
}

std::string_view setup_emblem_png() {
  return {bw_setup_emblem_png, static_cast<size_t>(bw_setup_emblem_png_end - bw_setup_emblem_png)};
}

}  // namespace bw
