#include "updater/version.h"

#include "base/text.h"

namespace bw {

AppVersionParts parse_version(std::string_view text) {
  AppVersionParts out{0, 0, 0};
  std::string_view rest = text;
  for (size_t part = 0; part < out.size(); ++part) {
    const size_t dot = rest.find('.');
    const std::string_view piece = trim_unicode(rest.substr(0, dot));
    uint64_t value = 0;
    bool ok = !piece.empty();
    for (char c : piece) {
      if (c < '0' || c > '9' || value > UINT32_MAX) {
        ok = false;
        break;
      }
      value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    out[part] = ok && value <= UINT32_MAX ? static_cast<uint32_t>(value) : 0;
    if (dot == std::string_view::npos) break;
    rest = rest.substr(dot + 1);
  }
  return out;
}

}  // namespace bw
