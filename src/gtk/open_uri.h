#pragma once

#include <string>

namespace bw {

// Opens an address with the desktop's handler for its scheme; failures are reported on standard
// error.
void open_uri_with_desktop(const std::string& uri);

}  // namespace bw
