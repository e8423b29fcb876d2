#include "sync/service_client.h"

#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

// Set by the build (cmake/parts/services.cmake); empty when the build names none.
#ifndef BW_SERVICE_HOST
#define BW_SERVICE_HOST ""
#endif

namespace bw {

const std::string& api_base_url() {
  static const std::string URL = [] {
#ifdef BW_TEST_OVERRIDES
    // The end-to-end tests point the program at a local service.
    if (const char* url = std::getenv("BW_TEST_SERVICE_URL"); url && *url) {
      std::string base = url;
      while (base.ends_with('/')) base.pop_back();
      return base;
    }
#endif
    const std::string host = BW_SERVICE_HOST;
    return host.empty() ? std::string() : "https://" + host;
  }();
  return URL;
}

void apply_test_ca_file() {
#ifdef BW_TEST_OVERRIDES
  const char* file = std::getenv("BW_TEST_CA_FILE");
  if (file && *file) set_http_ca_file_for_tests(file);
#endif
}

Result<HttpResponse> post_json(const std::string& url, const std::string& body) {
  return http_request("POST", url, body);
}

bool start_service_worker(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

bool ServiceClient::post_in_background(std::string_view path, std::string body,
                                       std::function<void(Result<HttpResponse>)> done) const {
  auto work = [post = post, target = url(path), body = std::move(body),
               done = std::move(done)]() mutable { done(post(target, body)); };
  return start_worker(std::move(work));
}

}  // namespace bw
