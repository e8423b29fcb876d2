#include "sync/service_client.h"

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
    const std::string host = BW_SERVICE_HOST;
    return host.empty() ? std::string() : "https://" + host;
  }();
  return URL;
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
