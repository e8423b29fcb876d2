#pragma once
// The maker's online service as settings sync, the usage upload and feedback reach it: its base
// address and one JSON POST on a short-lived worker thread. Request bodies carry the account
// token, so nothing here logs or prints a body.

#include <functional>
#include <string>
#include <string_view>

#include "base/http_client.h"
#include "base/result.h"
#include "base/service_urls.h"

namespace bw {

// One blocking POST of a JSON body; any status is an answer, an error means none came.
using ServicePost =
    std::function<Result<HttpResponse>(const std::string& url, const std::string& body)>;
// Runs one exchange's work; false when it could not be started (the work then never runs).
using ServiceWorkerStart = std::function<bool(std::function<void()> work)>;

Result<HttpResponse> post_json(const std::string& url, const std::string& body);
// A detached worker thread of its own, which nothing joins.
bool start_service_worker(std::function<void()> work);

struct ServiceClient {
  std::string base_url = service_base_url();
  ServicePost post = post_json;
  ServiceWorkerStart start_worker = start_service_worker;

  bool available() const { return !base_url.empty(); }
  std::string url(std::string_view path) const { return base_url + std::string(path); }

  // POSTs `body` to base_url + path on a worker, which then hands the answer to `done` (on the
  // worker's thread). False when no worker could be started: `done` is then never called.
  bool post_in_background(std::string_view path, std::string body,
                          std::function<void(Result<HttpResponse>)> done) const;
};

}  // namespace bw
