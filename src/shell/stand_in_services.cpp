#include "shell/stand_in_services.h"

#include <cstdio>
#include <string_view>

#include "base/text.h"

namespace bw {

int StandInServices::run_test_mode(const LaunchOptions&) {
  std::fputs("此版本尚未包含测试模式。\n", stderr);
  return 1;
}

std::array<uint32_t, 3> StandInServices::parse_version(const std::string& text) const {
  std::array<uint32_t, 3> out{0, 0, 0};
  std::string_view rest = text;
  for (size_t part = 0; part < 3; ++part) {
    const size_t dot = rest.find('.');
    std::string_view piece = trim_unicode(rest.substr(0, dot));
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
