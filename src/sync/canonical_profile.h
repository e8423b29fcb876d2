#pragma once
// The one exact text of a profile and its hash, which the sync service compares with its own, so
// the text is fixed to the byte; and the guards on keys that must not leave the machine. Pure
// functions, usable on any thread.

#include <cstdint>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sync/sync_profile.h"

namespace bw {

// Top-level keys of settings that stay on the machine; a hashed or sent profile never has them.
inline constexpr std::string_view EXCLUDED_PROFILE_KEYS[] = {
    "appearance",    "language",       "soundEnabled",         "volume",        "effect", "styles",
    "randomEnabled", "randomVariants", "activeRandomPresetId", "variantWeights"};
static_assert(std::size(EXCLUDED_PROFILE_KEYS) == 10);

// Keys naming machine-local data (history, host and device names, skip and application rules,
// excluded programs and titles, meeting programs); none may appear at any depth of a profile or a
// backup file. Matched exactly; only the forms listed here.
// clang-format off
inline constexpr std::string_view LOCAL_ONLY_KEYS[] = {
    "history",
    "hostname", "hostName",
    "skipRules", "app_rules",
    "skip_rules", "deviceName",
    "device_name",
    "excludedApps", "appSkipRules", "meeting_exes", "closeHistory", "computerName",
    "excluded_apps", "excluded_exes", "titleContains", "recentHistory", "close_history",
    "computer_name",
    "app_skip_rules", "appEffectRules", "title_contains", "recent_history",
    "app_effect_rules",
    "meetingQuietCustomApps",
    "excluded_title_keywords",
    "meeting_quiet_custom_apps",
};
// clang-format on
static_assert(std::size(LOCAL_ONLY_KEYS) == 27);

bool is_excluded_profile_key(std::string_view key);
bool is_local_only_key(std::string_view key);

// The same data with every object's keys, at every depth, in ascending byte order.
nlohmann::json canonical_json(nlohmann::json value);

// The compact text: no white space; texts as UTF-8 with only '"', '\' and the control characters
// escaped (\b \t \n \f \r, else \u00XX); integers in decimal; other numbers in their shortest
// round-trip form with a fraction or an exponent (plain from 1e-5 to below 1e16, else like
// 1.5e-7 or 1e16), null when not finite. Fails on a text that is not UTF-8.
Result<std::string> compact_json_text(const nlohmann::json& value);

// The profile's canonical value without the excluded top-level keys.
Result<nlohmann::json> canonical_profile_json(const SyncProfile& profile);

// SHA-256 of the canonical compact text, 64 lower-case hexadecimal digits; empty when the text
// cannot be made (never equal to a stored hash).
std::string sync_profile_hash(const SyncProfile& profile);

// True when an object at any depth has a local-only key.
bool contains_local_only_keys(const nlohmann::json& value);

enum class BackupProfileCheck : uint8_t { Accepted, NotWritable, UnsupportedSchema, LocalOnlyKeys };

// The acceptance of an imported profile, checked in this order: schema 1, writable, no local-only
// key.
BackupProfileCheck check_backup_profile(const SyncProfile& profile);

}  // namespace bw
