#pragma once
// The feedback exchange of the feedback page and the settings page's inline form: the
// environment summary, the message sent to the maker's service on a worker thread, and the
// result handed back to the page that asked. The service's address and the support address are
// build settings.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/http_client.h"
#include "base/page_message.h"
#include "base/result.h"
#include "base/ui_event.h"

namespace bw {

struct AppSettings;

struct FeedbackConfig {
  // "https://" and the service host, without a trailing slash; empty when the build names no
  // service, and then nothing is ever sent.
  std::string api_base_url;
  // The maker's support address the e-mail tab composes to; empty hides the channel.
  std::string support_email;
};

// What this build was configured with.
FeedbackConfig build_feedback_config();

// Where a submission's result goes: a clone of the loop's sender and the label of the page
// that sent it.
struct FeedbackDone {
  UiEventSender sender;
  std::string label;
};

struct FeedbackState {
  FeedbackConfig config = build_feedback_config();
  // The loop's channel; workers post their results on clones of it.
  UiEventSender sender;
  // Runs a submission's work; a detached thread unless a test waits for it.
  std::function<void(std::function<void()>)> run_worker;
};

// What a feedback command asks of the program besides its posts.
struct FeedbackReplies {
  PageReplies pages;
  // Hide the feedback page, start a fresh 15 s capture and open the history's diagnostics.
  bool open_diagnostics = false;
};

// "x64" on x86-64, "arm64" on aarch64; any other machine name as it stands.
std::string feedback_arch(std::string_view machine);

// "v{version} ({build}) [{track}] · Linux {kernel} · {arch}".
std::string environment_summary(const AppSettings& settings, std::string_view kernel,
                                std::string_view arch);
// The same for the running system.
std::string environment_summary(const AppSettings& settings);

// The request body: category folded to "bug", "idea" or "other", message and e-mail trimmed,
// the summary only when asked for, the resolved interface language.
nlohmann::json feedback_body(const AppSettings& settings, const nlohmann::json& submit,
                             const std::string& summary);

// "ok" for a 2xx status, "rate_limited" for 429, "offline" for anything else.
std::string feedback_outcome(const Result<HttpResponse>& response);

// Posts {"type":"feedback_submit_done","outcome":…,"label":…} with the empty (worker) label.
void post_feedback_done(const FeedbackDone& done, const std::string& outcome);

// The worker's whole job: POST, print the outcome, post it back.
void feedback_submit_thread(const std::string& url, const std::string& body,
                            const FeedbackDone& done);

// "feedback_hello", "feedback_submit", "feedback_submit_done", "feedback_open_diagnostics";
// true when the message was one of them.
bool handle_feedback_command(FeedbackState& state, AppSettings& settings,
                             const PageMessage& message, FeedbackReplies& out);

// A mail link may leave the program only from a page that shows the feedback form, only to the
// support address, and with no fields but "subject" and "body" in URI component encoding.
bool mail_link_allowed(std::string_view label, std::string_view url, std::string_view support);

}  // namespace bw
