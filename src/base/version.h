#pragma once

namespace bw {

inline constexpr const char* APP_VERSION = "1.7.1";
inline constexpr int APP_BUILD = 110;
inline constexpr const char* APP_CHANNEL = "release";

}  // namespace bw
