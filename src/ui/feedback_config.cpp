#include "base/service_urls.h"
#include "ui/feedback.h"

// Set by the build (cmake/parts/services.cmake); empty when it names none.
#ifndef BW_SUPPORT_EMAIL
#define BW_SUPPORT_EMAIL ""
#endif

namespace bw {

FeedbackConfig build_feedback_config() { return {service_base_url(), BW_SUPPORT_EMAIL}; }

}  // namespace bw
