#include "sync/service_client.h"
#include "ui/feedback.h"

// Set by the build (cmake/parts/services.cmake); empty when the build names none.
#ifndef BW_SUPPORT_EMAIL
#define BW_SUPPORT_EMAIL ""
#endif

namespace bw {

FeedbackConfig build_feedback_config() { return {api_base_url(), BW_SUPPORT_EMAIL}; }

}  // namespace bw
