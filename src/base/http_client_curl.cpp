// http_request on libcurl: one easy handle per call, certificate and host checks on, https only
// (plain http only to a literal loopback address), no redirects, a capped body.

#include <algorithm>
#include <memory>
#include <mutex>

#include "base/curl_api.h"
#include "base/http_client.h"
#include "base/text.h"

namespace bw {
namespace {

std::mutex CA_MUTEX;
std::string CA_FILE_OVERRIDE;
std::chrono::milliseconds TOTAL_TIMEOUT_OVERRIDE{0};  // under CA_MUTEX

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Hosts are passed to curl inside a URL text, so anything that could move the URL's parts
// (user info, another path, spaces) is refused before it gets there.
bool is_plain_host(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    for (char c : host.substr(1, host.size() - 2)) {
      const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hex && c != ':' && c != '.') return false;
    }
    return true;
  }
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool has_control_or_space(std::string_view s) {
  for (unsigned char c : s) {
    if (c <= 0x20 || c == 0x7F) return true;
  }
  return false;
}

struct BodySink {
  std::string bytes;
  bool too_large = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t n = size * count;
  if (sink->bytes.size() + n > HTTP_MAX_BODY_BYTES) {
    sink->too_large = true;
    return 0;  // makes curl stop with a write error
  }
  sink->bytes.append(data, n);
  return n;
}

}  // namespace

void set_http_ca_file_for_tests(const std::string& path) {
  std::lock_guard<std::mutex> lock(CA_MUTEX);
  CA_FILE_OVERRIDE = path;
}

std::string http_ca_file_for_tests() {
  std::lock_guard<std::mutex> lock(CA_MUTEX);
  return CA_FILE_OVERRIDE;
}

void set_http_total_timeout_for_tests(std::chrono::milliseconds timeout) {
  std::lock_guard<std::mutex> lock(CA_MUTEX);
  TOTAL_TIMEOUT_OVERRIDE = timeout;
}

Result<HttpResponse> http_request(std::string_view method, std::string_view url,
                                  const std::optional<std::string>& body) {
  auto parsed = parse_http_url(url);
  if (!parsed) return Err(parsed.error());
  const HttpUrl& u = *parsed;
  if (method.empty() || !std::all_of(method.begin(), method.end(), is_token_char)) {
    return Err("无效的 HTTP 方法: " + escape_controls(method));
  }
  if (!is_plain_host(u.host)) return Err("无效的主机名: " + escape_controls(u.host));
  if (has_control_or_space(u.path)) return Err("无效的 URL 路径: " + escape_controls(u.path));
  const bool loopback = is_loopback_host(u.host);
  if (!u.secure && !loopback) return Err("拒绝不加密的 HTTP 地址: " + std::string(url));

  const Result<CurlApi>& loaded = curl_api();
  if (!loaded) return Err(loaded.error());
  const CurlApi& api = *loaded;
  std::unique_ptr<CURL, CurlDeleter> curl(api.easy_init(), CurlDeleter{&api});
  if (!curl) return Err("HTTP 会话创建失败");
  CURL* c = curl.get();

  const std::string full = std::string(u.secure ? "https://" : "http://") + u.host + ":" +
                           std::to_string(u.port) + u.path;
  const std::string method_text(method);
  BodySink sink;
  const std::string ca_file = http_ca_file_for_tests();
  std::chrono::milliseconds total_timeout = HTTP_TOTAL_TIMEOUT;
  {
    std::lock_guard<std::mutex> lock(CA_MUTEX);
    if (TOTAL_TIMEOUT_OVERRIDE.count() > 0) total_timeout = TOTAL_TIMEOUT_OVERRIDE;
  }

  std::unique_ptr<curl_slist, CurlDeleter> headers(nullptr, CurlDeleter{&api});
  auto add_header = [&](const char* line) {
    headers.reset(api.slist_append(headers.release(), line));
  };
  if (body) {
    add_header("Content-Type: application/json");
    add_header("Accept: application/json");
    add_header("Expect:");
  } else {
    // No JSON headers without a body; curl would add its own defaults unless told not to.
    add_header("Accept:");
    add_header("Content-Type:");
  }

  bool setup_ok = true;
  auto set = [&](CURLcode rc) { setup_ok = setup_ok && rc == CURLE_OK; };
  set(curl_set<CURLOPT_URL>(api, c, full.c_str()));
  set(curl_set<CURLOPT_PROTOCOLS_STR>(api, c, u.secure ? "https" : "http"));
  set(curl_set<CURLOPT_FOLLOWLOCATION>(api, c, 0L));
  set(curl_set<CURLOPT_SSL_VERIFYPEER>(api, c, 1L));
  set(curl_set<CURLOPT_SSL_VERIFYHOST>(api, c, 2L));
  if (!ca_file.empty()) set(curl_set<CURLOPT_CAINFO>(api, c, ca_file.c_str()));
  set(curl_set<CURLOPT_USERAGENT>(api, c, HTTP_USER_AGENT));
  set(curl_set<CURLOPT_HTTPHEADER>(api, c, headers.get()));
  set(curl_set<CURLOPT_NOSIGNAL>(api, c, 1L));
  set(curl_set<CURLOPT_CONNECTTIMEOUT>(api, c, 15L));
  // No byte for 15 s in any phase ends the exchange, like the per-phase time-outs it replaces.
  set(curl_set<CURLOPT_LOW_SPEED_LIMIT>(api, c, 1L));
  set(curl_set<CURLOPT_LOW_SPEED_TIME>(api, c, 15L));
  // A trickle of bytes passes the low-speed check; the whole exchange still has an end.
  set(curl_set<CURLOPT_TIMEOUT_MS>(api, c, static_cast<long>(total_timeout.count())));
  set(curl_set<CURLOPT_MAXFILESIZE_LARGE>(api, c, static_cast<curl_off_t>(HTTP_MAX_BODY_BYTES)));
  if (loopback) set(curl_set<CURLOPT_NOPROXY>(api, c, "*"));
  set(curl_set<CURLOPT_WRITEFUNCTION>(api, c, write_body));
  set(curl_set<CURLOPT_WRITEDATA>(api, c, &sink));
  if (body) {
    set(curl_set<CURLOPT_POSTFIELDSIZE_LARGE>(api, c, static_cast<curl_off_t>(body->size())));
    set(curl_set<CURLOPT_POSTFIELDS>(api, c, body->data()));
    if (method_text != "POST") set(curl_set<CURLOPT_CUSTOMREQUEST>(api, c, method_text.c_str()));
  } else if (method_text == "GET") {
    set(curl_set<CURLOPT_HTTPGET>(api, c, 1L));
  } else if (method_text == "HEAD") {
    set(curl_set<CURLOPT_NOBODY>(api, c, 1L));
  } else {
    // Another method without a body still states its empty length.
    set(curl_set<CURLOPT_POSTFIELDSIZE_LARGE>(api, c, static_cast<curl_off_t>(0)));
    set(curl_set<CURLOPT_POSTFIELDS>(api, c, ""));
    set(curl_set<CURLOPT_CUSTOMREQUEST>(api, c, method_text.c_str()));
  }
  if (!setup_ok) return Err("HTTP 请求创建失败");

  const CURLcode rc = curl_perform(api, c);
  long status = 0;
  api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK) {
    if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) return Err("网络响应超过 16 MiB 上限");
    // A response whose body stopped early is a failure: a cut-off feed or profile must never
    // pass for a complete one.
    if (status != 0) return Err("网络响应不完整");
    return Err("网络请求发送或接收失败");
  }
  HttpResponse response;
  response.status = static_cast<uint16_t>(status & 0xFFFF);
  response.body = lossy_utf8(sink.bytes);
  return response;
}

}  // namespace bw
