#include "base/service_urls.h"

#include <cstdlib>
#include <string_view>

#include "base/http_client.h"

// Set by the build; empty when it names no host. BW_TEST_OVERRIDES is defined only in builds
// with tests, and the variables' names appear only inside its #ifdef blocks.
#ifndef BW_DOWNLOAD_HOST
#define BW_DOWNLOAD_HOST ""
#endif
#ifndef BW_SERVICE_HOST
#define BW_SERVICE_HOST ""
#endif

namespace bw {
namespace {

std::string base_url(std::string_view host) {
  return host.empty() ? std::string() : "https://" + std::string(host);
}

#ifdef BW_TEST_OVERRIDES
// The variable's value without trailing "/"; empty when unset.
std::string test_override(const char* name) {
  const char* value = std::getenv(name);
  std::string url = value ? value : "";
  while (url.ends_with('/')) url.pop_back();
  return url;
}
#endif

}  // namespace

const std::string& download_base_url() {
  static const std::string URL = [] {
#ifdef BW_TEST_OVERRIDES
    if (std::string url = test_override("BW_TEST_DOWNLOAD_URL"); !url.empty()) return url;
#endif
    return base_url(BW_DOWNLOAD_HOST);
  }();
  return URL;
}

const std::string& service_base_url() {
  static const std::string URL = [] {
#ifdef BW_TEST_OVERRIDES
    if (std::string url = test_override("BW_TEST_SERVICE_URL"); !url.empty()) return url;
#endif
    return base_url(BW_SERVICE_HOST);
  }();
  return URL;
}

void apply_test_ca_file() {
#ifdef BW_TEST_OVERRIDES
  const char* file = std::getenv("BW_TEST_CA_FILE");
  if (file && *file) set_http_ca_file_for_tests(file);
#endif
}

bool warmup_at_idle_priority() {
#ifdef BW_TEST_OVERRIDES
  static const bool ordinary = !test_override("BW_TEST_WARMUP_ORDINARY").empty();
  return !ordinary;
#else
  return true;
#endif
}

bool test_overrides_compiled_in() {
#ifdef BW_TEST_OVERRIDES
  return true;
#else
  return false;
#endif
}

}  // namespace bw
