#pragma once
// The program's one HTTP client: a blocking exchange of one request and one complete response.
// Used from short-lived worker threads by the updater and the online services.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace bw {

inline constexpr const char* HTTP_USER_AGENT = "Brindlewick-Windows/0.1";
inline constexpr size_t HTTP_MAX_BODY_BYTES = 16u << 20;
// The whole exchange ends after this long however slowly bytes keep coming: the four phases of
// 15 s each (resolve, connect, send, receive) one after the other.
inline constexpr std::chrono::seconds HTTP_TOTAL_TIMEOUT{60};

struct HttpUrl {
  bool secure = false;
  std::string host;  // as written, brackets of an IPv6 address included
  uint16_t port = 0;
  std::string path;  // from the first "/" after the host, query and fragment included
  bool operator==(const HttpUrl&) const = default;
};

struct HttpResponse {
  uint16_t status = 0;
  std::string body;  // UTF-8; invalid sequences replaced by U+FFFD
};

// Splits an "https://" or "http://" URL (scheme case-sensitive); the port is checked, the host
// is not.
Result<HttpUrl> parse_http_url(std::string_view url);

// Whether the host is a literal loopback address (127.0.0.0/8 or [::1]); the only hosts that
// may be reached over plain http.
bool is_loopback_host(std::string_view host);

// One exchange. Any status is a response; an error is a text. `body`, when given, goes out as
// JSON with Content-Type and Accept headers.
Result<HttpResponse> http_request(std::string_view method, std::string_view url,
                                  const std::optional<std::string>& body);

// Tests only: trust this CA file instead of the system's store (empty: back to the system).
void set_http_ca_file_for_tests(const std::string& path);
// The CA file set above; empty for the system's store.
std::string http_ca_file_for_tests();
// Tests only: another total time-out than HTTP_TOTAL_TIMEOUT (zero: back to it).
void set_http_total_timeout_for_tests(std::chrono::milliseconds timeout);

}  // namespace bw
