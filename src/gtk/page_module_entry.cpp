// Built into the page module only; the program reaches it through make_module_page_platform().
#include "base/version.h"
#include "gtk/page_module.h"
#include "gtk/webview_host.h"

extern "C" bw::PagePlatform* bw_pages_make_platform() {
  return bw::make_webkit_page_platform().release();
}

extern "C" const char* bw_pages_version() { return bw::APP_VERSION; }
