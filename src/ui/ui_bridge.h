#pragma once
// The pages' messages as the dispatcher reads them: their type, the worker results no page may
// send, the command types of the stages that are offered only their own, a preview request's
// defaults, and the checks and encodings of window and address requests.

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "random/random_editor.h"

namespace bw {

struct AppSettings;

// History, rules and diagnostics: the bridge's own commands.
inline constexpr std::array<std::string_view, 16> BRIDGE_COMMAND_TYPES = {
    "clear_history",          "skip_rule_add",         "window_closed",
    "history_request",        "stop_diagnostic",       "diagnostic_copy",
    "skip_rule_update",       "skip_rule_delete",      "start_diagnostic",
    "app_effect_upsert",      "app_effect_delete",     "diagnostic_request",
    "history_set_excluded",   "skip_rule_set_enabled", "app_effect_set_enabled",
    "diagnostic_to_feedback",
};

inline constexpr std::array<std::string_view, 4> FEEDBACK_TYPES = {
    "feedback_hello", "feedback_submit", "feedback_submit_done", "feedback_open_diagnostics"};

// Worker results that only the host side may post (empty page label); a page that sends one is
// ignored.
bool is_host_only_message(std::string_view type);

// The message's "type" when it is an object with a string "type", else empty.
std::string message_type(const nlohmann::json& message);

// A string member of an object message; none for anything else.
std::optional<std::string> string_member(const nlohmann::json& message, const char* key);
// A boolean member of an object message; none for anything else.
std::optional<bool> bool_member(const nlohmann::json& message, const char* key);

// A "preview" message's variant: "effect", "style" and "sound" where given, else the settings'
// effect, that effect's style and that variant's sound.
VariantPreview preview_request(const AppSettings& settings, const nlohmann::json& message);

// Query text of an "open_window" message's params.
std::string encode_query_params(const nlohmann::json& params);
std::string percent_encode(std::string_view text);

// Only https, mail and steam links leave the program, and only as one plain address.
bool is_openable_url(std::string_view url);

}  // namespace bw
