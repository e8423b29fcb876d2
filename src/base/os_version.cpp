#include "base/os_version.h"

#include <sys/utsname.h>

namespace bw {

std::string kernel_version_digits(std::string_view release) {
  size_t n = 0;
  while (n < release.size() && ((release[n] >= '0' && release[n] <= '9') || release[n] == '.')) {
    ++n;
  }
  while (n > 0 && release[n - 1] == '.') --n;
  return std::string(release.substr(0, n));
}

std::string windows_version_string() {
  utsname name{};
  if (uname(&name) != 0) return {};
  return kernel_version_digits(name.release);
}

}  // namespace bw
