#pragma once
// The page windows on GTK with one WebKitGTK web view each: one shared web context serving the
// embedded pages through the custom URI scheme, the navigation and new-window guards, the page
// message handler, and script evaluation for messages to the page.

#include <filesystem>
#include <memory>
#include <string>

#include "ui/page_platform.h"

namespace bw {

// The pages' browser profile: "webview2-data" in the cache folder.
std::filesystem::path webview_data_dir();

std::unique_ptr<PagePlatform> make_webkit_page_platform();

// Opens an address with the desktop's handler for its scheme; failures are reported on standard
// error.
void open_uri_with_desktop(const std::string& uri);

// The script that hands one message (JSON text of an object) to the page's bridge.
std::string page_delivery_script(const std::string& json);

}  // namespace bw
