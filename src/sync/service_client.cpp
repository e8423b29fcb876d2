#include "sync/service_client.h"

#include <system_error>
#include <thread>
#include <utility>

namespace bw {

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
