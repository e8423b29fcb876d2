// A file named like the page module, as an older install or someone else may leave it beside the
// program: loading it runs its constructor, which leaves a mark in $BW_FOREIGN_MODULE_MARK.
#include <cstdio>
#include <cstdlib>

namespace bw {
class PagePlatform;
}

__attribute__((constructor)) static void leave_mark() {
  if (const char* mark = std::getenv("BW_FOREIGN_MODULE_MARK")) {
    if (FILE* f = std::fopen(mark, "w")) std::fclose(f);
  }
}

extern "C" bw::PagePlatform* bw_pages_make_platform() { return nullptr; }
