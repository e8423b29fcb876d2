#include "updater/update_download.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/curl_api.h"
#include "base/http_client.h"
#include "base/text.h"
#include "base/version.h"

namespace bw {
namespace {

struct Transfer {
  const CurlApi* api = nullptr;
  CURL* curl = nullptr;
  const UiEventSender* sender = nullptr;
  std::string bytes;
  uint64_t announced = 0;  // 0: no length given
  bool accepted = false;   // the status and the announced length passed
  int last_posted = 0;
};

void post_progress(const UiEventSender& sender, int percent) {
  post_ui_event(sender, nlohmann::json{{"type", "update_progress"}, {"percent", percent}});
}

// The end of the response's headers decides: a 200 within the limit goes on, anything else ends
// the transfer before its body.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (std::string_view(data, n) != "\r\n" && std::string_view(data, n) != "\n") return n;
  long status = 0;
  curl_off_t length = -1;
  t->api->easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  t->api->easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (status != 200 || length > curl_off_t(INSTALL_DOWNLOAD_LIMIT)) return 0;
  t->accepted = true;
  t->announced = length > 0 ? uint64_t(length) : 0;
  t->bytes.reserve(size_t(std::min<uint64_t>(t->announced, INSTALL_INITIAL_BUFFER)));
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t->accepted || t->bytes.size() + n > INSTALL_DOWNLOAD_LIMIT) return 0;
  t->bytes.append(data, n);
  if (t->announced > 0) {
    const int percent = int(std::min<uint64_t>(t->bytes.size() * 100 / t->announced, 99));
    if (percent >= t->last_posted + PROGRESS_STEP) {
      post_progress(*t->sender, percent);
      t->last_posted = percent;
    }
  }
  return n;
}

bool same_host(const HttpUrl& a, const HttpUrl& b) {
  return a.secure && b.secure && a.port == b.port && ascii_iequals(a.host, b.host);
}

}  // namespace

std::string update_user_agent() { return std::string("Brindlewick-Windows/") + APP_VERSION; }

bool is_download_host_url(std::string_view url, std::string_view download_url) {
  auto wanted = parse_http_url(url);
  auto host = parse_http_url(std::string(download_url) + "/");
  return wanted && host && !wanted->host.empty() && same_host(*wanted, *host);
}

std::optional<std::string> download_update_bytes(const std::string& url,
                                                 std::string_view download_url,
                                                 const UiEventSender& sender) {
  if (!is_download_host_url(url, download_url)) return std::nullopt;
  auto u = parse_http_url(url);
  for (unsigned char c : u->host + u->path) {
    if (c <= 0x20 || c == 0x7F || c == '@') return std::nullopt;
  }
  const Result<CurlApi>& loaded = curl_api();
  if (!loaded) {
    std::fprintf(stderr, "下载更新失败：%s\n", loaded.error().c_str());
    return std::nullopt;
  }
  const CurlApi& api = *loaded;
  std::unique_ptr<CURL, CurlDeleter> handle(api.easy_init(), CurlDeleter{&api});
  if (!handle) return std::nullopt;
  CURL* c = handle.get();
  // The address exactly as checked: the host and port that passed, nothing curl would resolve
  // from user info or another scheme.
  const std::string full = "https://" + u->host + ":" + std::to_string(u->port) + u->path;
  const std::string agent = update_user_agent();
  const std::string ca_file = http_ca_file_for_tests();
  Transfer t;
  t.api = &api;
  t.curl = c;
  t.sender = &sender;
  bool ok = true;
  auto set = [&](CURLcode rc) { ok = ok && rc == CURLE_OK; };
  set(curl_set<CURLOPT_URL>(api, c, full.c_str()));
  set(curl_set<CURLOPT_PROTOCOLS_STR>(api, c, "https"));
  set(curl_set<CURLOPT_FOLLOWLOCATION>(api, c, 0L));
  set(curl_set<CURLOPT_SSL_VERIFYPEER>(api, c, 1L));
  set(curl_set<CURLOPT_SSL_VERIFYHOST>(api, c, 2L));
  if (!ca_file.empty()) set(curl_set<CURLOPT_CAINFO>(api, c, ca_file.c_str()));
  set(curl_set<CURLOPT_USERAGENT>(api, c, agent.c_str()));
  set(curl_set<CURLOPT_HTTPGET>(api, c, 1L));
  set(curl_set<CURLOPT_NOSIGNAL>(api, c, 1L));
  set(curl_set<CURLOPT_CONNECTTIMEOUT>(api, c, 30L));
  set(curl_set<CURLOPT_LOW_SPEED_LIMIT>(api, c, 1L));
  set(curl_set<CURLOPT_LOW_SPEED_TIME>(api, c, 300L));
  set(curl_set<CURLOPT_MAXFILESIZE_LARGE>(api, c, curl_off_t(INSTALL_DOWNLOAD_LIMIT)));
  set(curl_set<CURLOPT_HEADERFUNCTION>(api, c, on_header));
  set(curl_set<CURLOPT_HEADERDATA>(api, c, &t));
  set(curl_set<CURLOPT_WRITEFUNCTION>(api, c, on_body));
  set(curl_set<CURLOPT_WRITEDATA>(api, c, &t));
  if (!ok || curl_perform(api, c) != CURLE_OK || !t.accepted) return std::nullopt;
  // A body shorter than its announced length ends curl with an error above; a longer one cannot
  // pass curl either.
  post_progress(sender, 100);
  return std::move(t.bytes);
}

}  // namespace bw
