#include <arpa/inet.h>

#include "base/http_client.h"

namespace bw {

Result<HttpUrl> parse_http_url(std::string_view url) {
  HttpUrl out;
  std::string_view rest;
  if (url.starts_with("https://")) {
    out.secure = true;
    out.port = 443;
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    out.port = 80;
    rest = url.substr(7);
  } else {
    return Err("不支持的 URL 协议: " + std::string(url));
  }
  const size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  out.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  const size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) {
    out.host = std::string(authority);
    return out;
  }
  out.host = std::string(authority.substr(0, colon));
  const std::string_view port_text = authority.substr(colon + 1);
  std::string_view digits = port_text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  uint32_t value = 0;
  bool ok = !digits.empty();
  for (char c : digits) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) {
      ok = false;
      break;
    }
  }
  if (!ok) return Err("无效端口: " + std::string(port_text));
  out.port = static_cast<uint16_t>(value);
  return out;
}

bool is_loopback_host(std::string_view host) {
  if (host == "[::1]") return true;
  in_addr v4{};
  const std::string h(host);
  if (inet_pton(AF_INET, h.c_str(), &v4) != 1) return false;
  return (ntohl(v4.s_addr) >> 24) == 127;
}

}  // namespace bw
