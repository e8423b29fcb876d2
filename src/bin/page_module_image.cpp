// The page module's bytes inside the program (see gtk/page_module.h): linked into the program
// only, so a rebuilt module relinks the program and nothing else.

#ifndef BW_PAGE_MODULE_PATH
#error "BW_PAGE_MODULE_PATH names the built page module"
#endif

__asm__(
    ".section .rodata.bw_page_module,\"a\",@progbits\n"
    ".balign 64\n"
    ".globl bw_page_module_image\n"
    ".type bw_page_module_image, @object\n"
    "bw_page_module_image:\n"
    ".incbin \"" BW_PAGE_MODULE_PATH "\"\n"
    ".globl bw_page_module_image_end\n"
    ".type bw_page_module_image_end, @object\n"
    "bw_page_module_image_end:\n"
    ".previous\n");
