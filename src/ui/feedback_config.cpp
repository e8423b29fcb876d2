#include "ui/feedback.h"

// Set by the build (cmake/parts/services.cmake); empty when the build names none.
#ifndef BW_SERVICE_HOST
#define BW_SERVICE_HOST ""
#endif
#ifndef BW_SUPPORT_EMAIL
#define BW_SUPPORT_EMAIL ""
#endif

namespace bw {

FeedbackConfig build_feedback_config() {
  const std::string host = BW_SERVICE_HOST;
  return {host.empty() ? std::string() : "https://" + host, BW_SUPPORT_EMAIL};
}

}  // namespace bw
