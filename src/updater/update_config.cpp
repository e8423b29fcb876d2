#include "updater/update_config.h"

// Set by the build, which checks their form; empty when the build names none.
#ifndef BW_UPDATE_KID
#define BW_UPDATE_KID ""
#endif
#ifndef BW_UPDATE_PUBKEY
#define BW_UPDATE_PUBKEY ""
#endif
#ifndef BW_DOWNLOAD_HOST
#define BW_DOWNLOAD_HOST ""
#endif

namespace bw {

const UpdateKey& built_in_update_key() {
  static const UpdateKey KEY{BW_UPDATE_KID, BW_UPDATE_PUBKEY};
  return KEY;
}

const std::string& update_download_host() {
  static const std::string HOST = BW_DOWNLOAD_HOST;
  return HOST;
}

}  // namespace bw
