#include "updater/update_config.h"

#include "base/http_client.h"
#include "base/service_urls.h"

// Set by the build, which checks their form; empty when the build names none.
#ifndef BW_UPDATE_KID
#define BW_UPDATE_KID ""
#endif
#ifndef BW_UPDATE_PUBKEY
#define BW_UPDATE_PUBKEY ""
#endif

namespace bw {

const UpdateKey& built_in_update_key() {
  static const UpdateKey KEY{BW_UPDATE_KID, BW_UPDATE_PUBKEY};
  return KEY;
}

const std::string& update_download_url() { return download_base_url(); }

const std::string& update_download_host() {
  static const std::string HOST = [] {
    auto url = parse_http_url(update_download_url());
    return url ? url->host : std::string();
  }();
  return HOST;
}

bool updates_offered_by_build() {
  return !update_download_url().empty() && !built_in_update_key().public_key.empty();
}

}  // namespace bw
