#include "ui/ui_bridge.h"

#include <algorithm>
#include <array>

#include "base/json.h"
#include "settings/app_settings.h"
#include "settings/catalog_lookup.h"
#include "settings/play_choice.h"

namespace bw {

namespace {

// Results of worker threads. Pages never produce them, so one that arrives with a page label
// was forged by a page script.
constexpr std::array<std::string_view, 12> HOST_ONLY_TYPES = {
    "update_result",           "update_progress",        "update_install_ready",
    "update_install_failed",   "update_in_place_ready",  "update_background_check",
    "update_reset_up_to_date", "changelog_result",       "sync_net_result",
    "feedback_submit_done",    "theater_export_enc_ack", "theater_export_enc_done",
};

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

bool is_host_only_message(std::string_view type) { return contains(HOST_ONLY_TYPES, type); }

std::optional<std::string> string_member(const nlohmann::json& message, const char* key) {
  if (!message.is_object()) return std::nullopt;
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<bool> bool_member(const nlohmann::json& message, const char* key) {
  if (!message.is_object()) return std::nullopt;
  auto it = message.find(key);
  if (it == message.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

VariantPreview preview_request(const AppSettings& s, const nlohmann::json& message) {
  EffectKind effect = s.effect;
  if (auto id = string_member(message, "effect")) {
    if (auto parsed = parse_effect_id(*id)) effect = *parsed;
  }
  std::string style = string_member(message, "style").value_or(style_for_effect(s, effect));
  std::string sound = string_member(message, "sound").value_or(sound_for_variant(s, effect, style));
  return VariantPreview{effect, std::move(style), std::move(sound)};
}

std::string message_type(const nlohmann::json& message) {
  return string_member(message, "type").value_or("");
}

std::string percent_encode(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

std::string encode_query_params(const nlohmann::json& params) {
  std::string out;
  if (!params.is_object()) return out;
  for (auto it = params.begin(); it != params.end(); ++it) {
    if (!out.empty()) out += '&';
    const std::string value = it->is_string() ? it->get<std::string>() : to_compact_json(*it);
    out += percent_encode(it.key()) + "=" + percent_encode(value);
  }
  return out;
}

bool is_openable_url(std::string_view url) {
  const bool allowed =
      url.starts_with("https://") || url.starts_with("mailto:") || url.starts_with("steam://");
  if (!allowed) return false;
  // One plain address: no spaces or control characters that a handler could read as more.
  return std::none_of(url.begin(), url.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
}

}  // namespace bw
