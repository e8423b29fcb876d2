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

// The script that hands one message (JSON text of an object) to the page's bridge.
std::string page_delivery_script(const std::string& json);

}  // namespace bw
