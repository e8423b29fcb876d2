#include "ui/feedback.h"

#include <sys/utsname.h>

#include <cstdio>
#include <system_error>
#include <thread>

#include "base/json.h"
#include "base/l10n.h"
#include "base/os_version.h"
#include "base/text.h"
#include "base/ui_event.h"
#include "base/version.h"
#include "settings/app_settings.h"
#include "settings/enums.h"
#include "ui/page_table.h"
#include "ui/ui_bridge.h"

namespace bw {
namespace {

std::string text_member(const nlohmann::json& message, const char* key) {
  return string_member(message, key).value_or("");
}

bool flag_member(const nlohmann::json& message, const char* key) {
  auto it = message.find(key);
  return it != message.end() && it->is_boolean() && it->get<bool>();
}

std::string uname_machine() {
  utsname u{};
  return uname(&u) == 0 ? std::string(u.machine) : std::string();
}

void run_detached(std::function<void()> work) { std::thread(std::move(work)).detach(); }

}  // namespace

std::string feedback_arch(std::string_view machine) {
  if (machine == "x86_64" || machine == "amd64") return "x64";
  if (machine == "aarch64" || machine == "arm64") return "arm64";
  return std::string(machine);
}

std::string environment_summary(const AppSettings& settings, std::string_view kernel,
                                std::string_view arch) {
  std::string out = "v";
  out += APP_VERSION;
  out += " (" + std::to_string(APP_BUILD) + ") [";
  out += update_track_to_json(settings.update_track);
  out += "] \u00b7 Linux ";
  out += kernel;
  out += " \u00b7 ";
  out += arch;
  return out;
}

std::string environment_summary(const AppSettings& settings) {
  return environment_summary(settings, windows_version_string(), feedback_arch(uname_machine()));
}

nlohmann::json feedback_body(const AppSettings& settings, const nlohmann::json& submit,
                             const std::string& summary) {
  std::string category = text_member(submit, "category");
  if (category != "bug" && category != "idea") category = "other";
  // Keys in byte order, as the service reads them.
  return nlohmann::json{
      {"category", category},
      {"email", std::string(trim_unicode(text_member(submit, "email")))},
      {"environment", flag_member(submit, "include_environment") ? summary : std::string()},
      {"locale", resolve_ui_language(settings.language)},
      {"message", std::string(trim_unicode(text_member(submit, "message")))},
  };
}

std::string feedback_outcome(const Result<HttpResponse>& response) {
  if (!response.ok()) return "offline";
  const uint16_t status = response.value().status;
  if (status >= 200 && status < 300) return "ok";
  if (status == 429) return "rate_limited";
  return "offline";
}

void post_feedback_done(const FeedbackDone& done, const std::string& outcome) {
  post_ui_event(done.sender,
                {{"type", "feedback_submit_done"}, {"outcome", outcome}, {"label", done.label}});
}

void feedback_submit_thread(const std::string& url, const std::string& body,
                            const FeedbackDone& done) {
  const std::string outcome = feedback_outcome(http_request("POST", url, body));
  std::printf("反馈发送结果：%s\n", outcome.c_str());
  std::fflush(stdout);
  post_feedback_done(done, outcome);
}

bool handle_feedback_command(FeedbackState& state, AppSettings& settings, const PageMessage& m,
                             FeedbackReplies& out) {
  if (m.type == "feedback_hello") {
    out.pages.posts.push_back({m.label,
                               {{"type", "feedback_env"},
                                {"summary", environment_summary(settings)},
                                {"support_email", state.config.support_email},
                                {"sends", !state.config.api_base_url.empty()}}});
    return true;
  }
  if (m.type == "feedback_submit") {
    const FeedbackDone done{state.sender, m.label};
    // Nothing leaves the machine without a service, nor before the privacy notice is accepted;
    // the page says which, rather than blaming the connection.
    if (state.config.api_base_url.empty()) {
      post_feedback_done(done, "unavailable");
      return true;
    }
    if (!privacy_notice_accepted(settings)) {
      post_feedback_done(done, "consent_required");
      return true;
    }
    const std::string summary =
        flag_member(m.body, "include_environment") ? environment_summary(settings) : "";
    const std::string body = to_compact_json(feedback_body(settings, m.body, summary));
    const std::string url = state.config.api_base_url + "/v1/feedback";
    auto work = [url, body, done] { feedback_submit_thread(url, body, done); };
    try {
      if (state.run_worker) {
        state.run_worker(std::move(work));
      } else {
        run_detached(std::move(work));
      }
    } catch (const std::system_error&) {
      post_feedback_done(done, "offline");
    }
    return true;
  }
  if (m.type == "feedback_submit_done") {
    // Only the worker's own result counts (the dispatcher drops one a page sends); it names the
    // page that asked.
    if (!m.label.empty()) return true;
    auto to = string_member(m.body, "label");
    if (!to || to->empty()) return true;
    out.pages.posts.push_back(
        {*to,
         {{"type", "feedback_result"},
          {"outcome", string_member(m.body, "outcome").value_or("offline")}}});
    return true;
  }
  if (m.type == "feedback_open_diagnostics") {
    out.open_diagnostics = true;
    return true;
  }
  return false;
}

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A value as standard URI component encoding writes it: unreserved characters and %XX escapes.
// A raw "?", "&", "=", "#" or "," could start another field or recipient in some mail program.
bool is_encoded_component(std::string_view v) {
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '%') {
      if (i + 2 >= v.size() || !is_hex(v[i + 1]) || !is_hex(v[i + 2])) return false;
      i += 2;
      continue;
    }
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') ||
                            std::string_view("-_.!~*'()").find(c) != std::string_view::npos;
    if (!unreserved) return false;
  }
  return true;
}

}  // namespace

bool mail_link_allowed(std::string_view label, std::string_view url, std::string_view support) {
  if (label != PAGE_FEEDBACK && label != PAGE_SETTINGS) return false;
  if (support.empty() || !url.starts_with("mailto:")) return false;
  std::string_view rest = url.substr(7);
  const size_t query = rest.find('?');
  if (!ascii_iequals(rest.substr(0, query), support)) return false;
  if (query == std::string_view::npos) return true;
  // Only a subject and a body: no field (cc, bcc, to, an encoded name) may add a recipient.
  std::string_view fields = rest.substr(query + 1);
  while (!fields.empty()) {
    const size_t amp = fields.find('&');
    const std::string_view field = fields.substr(0, amp);
    fields = amp == std::string_view::npos ? std::string_view() : fields.substr(amp + 1);
    const size_t eq = field.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view name = field.substr(0, eq);
    if (name != "subject" && name != "body") return false;
    if (!is_encoded_component(field.substr(eq + 1))) return false;
    if (amp != std::string_view::npos && fields.empty()) return false;  // a trailing "&"
  }
  return true;
}

}  // namespace bw
