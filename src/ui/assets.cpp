#include "ui/assets.h"

#include <algorithm>

#include "base/text.h"

namespace bw {

namespace {

struct UriOrigin {
  std::string_view scheme;
  std::string_view authority;
  size_t end = 0;  // index just past the authority
};

// "scheme://authority" at the start of `uri`, the authority ending at the first "/", "?" or "#".
std::optional<UriOrigin> split_origin(std::string_view uri) {
  size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  if (uri.substr(colon + 1, 2) != "//") return std::nullopt;
  size_t start = colon + 3;
  size_t end = uri.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = uri.size();
  return UriOrigin{uri.substr(0, colon), uri.substr(start, end - start), end};
}

// Host compared without case, port (after the last ":") byte for byte.
bool authority_equals(std::string_view a, std::string_view b) {
  if (a.find('@') != std::string_view::npos || b.find('@') != std::string_view::npos) return false;
  size_t pa = a.rfind(':');
  size_t pb = b.rfind(':');
  std::string_view host_a = a.substr(0, pa);
  std::string_view host_b = b.substr(0, pb);
  std::string_view port_a = pa == std::string_view::npos ? "" : a.substr(pa);
  std::string_view port_b = pb == std::string_view::npos ? "" : b.substr(pb);
  return !host_a.empty() && ascii_iequals(host_a, host_b) && port_a == port_b;
}

}  // namespace

const Asset* find_asset(std::string_view path) {
  auto table = asset_table();
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const Asset& a, std::string_view p) { return a.path < p; });
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

bool uri_has_origin(std::string_view uri, std::string_view origin) {
  auto u = split_origin(uri);
  auto o = split_origin(origin);
  if (!u || !o || o->end != origin.size()) return false;
  return ascii_iequals(u->scheme, o->scheme) && authority_equals(u->authority, o->authority);
}

std::optional<std::string> asset_path_for_uri(std::string_view uri) {
  if (!uri_has_origin(uri, PAGE_ORIGIN)) return std::nullopt;
  std::string_view rest = uri.substr(split_origin(uri)->end);
  rest = rest.substr(0, rest.find_first_of("?#"));
  rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
  if (rest.empty()) return std::string("index.html");
  return std::string(rest);
}

std::string asset_response_headers(std::string_view mime) {
  std::string h;
  h.append("Content-Type: ").append(mime).append("\r\n");
  h.append("Cache-Control: no-cache\r\n");
  h.append("Content-Security-Policy: ").append(CONTENT_SECURITY_POLICY);
  return h;
}

AssetResponse answer_asset_request(std::string_view uri) {
  AssetResponse r;
  auto path = asset_path_for_uri(uri);
  const Asset* asset = path ? find_asset(*path) : nullptr;
  if (asset) {
    r.status = 200;
    r.reason = "OK";
    r.mime = asset->mime;
    r.body = asset->data;
  }
  r.headers = asset_response_headers(r.mime);
  return r;
}

bool is_navigation_allowed(std::string_view uri) { return uri_has_origin(uri, PAGE_ORIGIN); }

}  // namespace bw
