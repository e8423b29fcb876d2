#pragma once
// The front-end's files, compiled into the program, and the rules for serving them to the page
// web views under one fixed origin. The table itself is generated at build time from web/.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bw {

// WebKitGTK serves our custom scheme from memory; "brindlewick" never resolves on a network.
inline constexpr std::string_view PAGE_SCHEME = "app";
inline constexpr std::string_view PAGE_HOST = "brindlewick";
inline constexpr std::string_view PAGE_ORIGIN = "app://brindlewick";

// The page side of the bridge (web/src/core/bridge.js): pages post JSON text to the script
// message handler of this name, and the host delivers a message by evaluating
// "<PAGE_DELIVER_FUNCTION>(<JSON text>)".
inline constexpr std::string_view PAGE_MESSAGE_HANDLER = "bw";
inline constexpr std::string_view PAGE_DELIVER_FUNCTION = "window.__bwHostMessage";

// No inline script anywhere in the pages, so scripts need no 'unsafe-inline'.
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; "
    "media-src 'self' blob: data:";

struct Asset {
  std::string_view path;  // relative to the front-end root, "/" separators, no leading "/"
  std::span<const unsigned char> data;
  std::string_view mime;
};

// Content-Type by file extension; shared with the build tool that writes the table.
constexpr std::string_view mime_for_path(std::string_view path) {
  auto ends = [&](std::string_view ext) {
    return path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".json")) return "application/json; charset=utf-8";
  if (ends(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

// Every embedded file, sorted by path in ascending byte order (generated).
std::span<const Asset> asset_table();

// Exact, case-sensitive lookup; nullptr when the path is not in the table.
const Asset* find_asset(std::string_view path);

// Whether `uri` has exactly the origin `origin` ("scheme://host[:port]"): scheme and host compared
// without regard to ASCII case, the port exactly, and no user info. A text prefix is not enough:
// "https://host.example.evil" is not on the origin "https://host.example".
bool uri_has_origin(std::string_view uri, std::string_view origin);

// The table path a request URI names: the text after the origin, cut before the first "?" or "#",
// with every leading "/" removed; empty means "index.html". Nothing for a URI on another origin.
std::optional<std::string> asset_path_for_uri(std::string_view uri);

struct AssetResponse {
  int status = 404;
  std::string_view reason = "Not Found";
  std::string_view mime = "text/plain";
  std::span<const unsigned char> body;
  std::string headers;  // "Name: value" lines joined by CR LF, no trailing line break
};

// The response headers sent with every answer, for a body of type `mime`.
std::string asset_response_headers(std::string_view mime);

// Answers one request of a page web view from the asset table.
AssetResponse answer_asset_request(std::string_view uri);

// Navigation guard: a page may only navigate within the page origin.
bool is_navigation_allowed(std::string_view uri);

}  // namespace bw
