// Built into the page module only; the program reaches it through make_module_page_platform().
#include "gtk/page_module.h"
#include "gtk/webview_host.h"

extern "C" bw::PagePlatform* bw_pages_make_platform() {
  return bw::make_webkit_page_platform().release();
}
