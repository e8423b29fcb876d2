#include "sync/canonical_profile.h"

#include <openssl/evp.h>

#include <algorithm>
#include <map>

#include "base/json.h"
#include "base/text.h"

namespace bw {
namespace {

using json = nlohmann::json;

bool listed(std::span<const std::string_view> keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool append_compact(std::string& out, const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      out += "null";
      return true;
    case json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return true;
    case json::value_t::number_integer:
      out += std::to_string(v.get<int64_t>());
      return true;
    case json::value_t::number_unsigned:
      out += std::to_string(v.get<uint64_t>());
      return true;
    case json::value_t::number_float:
      out += format_json_f64(v.get<double>());
      return true;
    case json::value_t::string: {
      const auto& text = v.get_ref<const std::string&>();
      if (!is_valid_utf8(text)) return false;
      append_json_string(out, text);
      return true;
    }
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const json& e : v) {
        if (!first) out += ',';
        first = false;
        if (!append_compact(out, e)) return false;
      }
      out += ']';
      return true;
    }
    case json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (!is_valid_utf8(it.key())) return false;
        append_json_string(out, it.key());
        out += ':';
        if (!append_compact(out, it.value())) return false;
      }
      out += '}';
      return true;
    }
    default:
      // Binary values and discarded parses have no JSON text.
      return false;
  }
}

}  // namespace

bool is_excluded_profile_key(std::string_view key) { return listed(EXCLUDED_PROFILE_KEYS, key); }

bool is_local_only_key(std::string_view key) { return listed(LOCAL_ONLY_KEYS, key); }

json canonical_json(json value) {
  if (value.is_array()) {
    for (json& e : value) e = canonical_json(std::move(e));
    return value;
  }
  if (!value.is_object()) return value;
  // std::string compares as unsigned bytes, so the map's order is the byte order.
  std::map<std::string, json> sorted;
  for (auto& [key, member] : value.items()) sorted.emplace(key, canonical_json(std::move(member)));
  json out = json::object();
  for (auto& [key, member] : sorted) out[key] = std::move(member);
  return out;
}

Result<std::string> compact_json_text(const json& value) {
  std::string out;
  out.reserve(128);
  if (!append_compact(out, value)) return Err("the value has no JSON text (a text is not UTF-8)");
  return out;
}

Result<json> canonical_profile_json(const SyncProfile& profile) {
  auto value = sync_profile_to_json(profile);
  if (!value) return Err(value.error());
  if (value->is_object()) {
    for (std::string_view key : EXCLUDED_PROFILE_KEYS) value->erase(std::string(key));
  }
  return canonical_json(std::move(*value));
}

std::string sync_profile_hash(const SyncProfile& profile) {
  auto value = canonical_profile_json(profile);
  if (!value) return {};
  auto text = compact_json_text(*value);
  if (!text) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text->data(), text->size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    return {};
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex += HEX[digest[i] >> 4];
    hex += HEX[digest[i] & 0xF];
  }
  return hex;
}

bool contains_local_only_keys(const json& value) {
  if (value.is_array()) {
    return std::any_of(value.begin(), value.end(), contains_local_only_keys);
  }
  if (!value.is_object()) return false;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (is_local_only_key(it.key()) || contains_local_only_keys(it.value())) return true;
  }
  return false;
}

BackupProfileCheck check_backup_profile(const SyncProfile& profile) {
  if (profile.schema_version != 1) return BackupProfileCheck::UnsupportedSchema;
  auto value = sync_profile_to_json(profile);
  if (!value) return BackupProfileCheck::NotWritable;
  if (contains_local_only_keys(*value)) return BackupProfileCheck::LocalOnlyKeys;
  return BackupProfileCheck::Accepted;
}

}  // namespace bw
