#pragma once
// The operating system's version as reports and the environment summary show it.

#include <string>
#include <string_view>

namespace bw {

// The leading run of digits and dots of a kernel release, without trailing dots:
// "6.1.0-18-amd64" gives "6.1.0". Empty when the release starts with neither.
std::string kernel_version_digits(std::string_view release);

// The running kernel's version ("6.1.0"), from uname; empty when it cannot be read.
std::string windows_version_string();

}  // namespace bw
