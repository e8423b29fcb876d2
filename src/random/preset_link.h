#pragma once
// A saved preset as one line of text: "brindlewick-preset://v1/" and the preset's compact JSON
// in URL-safe base64. The writer and the strict reader agree on every field.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "settings/preset_records.h"

namespace bw {

inline constexpr std::string_view PRESET_LINK_PREFIX = "brindlewick-preset://v1/";
inline constexpr size_t PRESET_LINK_MAX_TOKEN = 32768;
inline constexpr size_t PRESET_LINK_MAX_LIST = 200;
// Only this much of the clipboard text is looked at.
inline constexpr size_t PRESET_LINK_CLIPBOARD_UNITS = 4096;

std::string encode_preset_link(const RandomPreset& preset);

// The preset of the first link in the text, checked and normalised; none for any defect (no
// link, bad token, bad JSON, bad id, empty name, fewer than two variants). Only the first link
// is tried.
std::optional<RandomPreset> read_preset_link(std::string_view text);

// The clipboard's text as the reader sees it: up to its first NUL, at most 4096 UTF-16 units.
std::string clipboard_text_window(std::string_view text);

// RFC 4648 section 5 without padding; the decoder refuses padding, foreign characters and
// stray bits in the last character.
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view token);

// 36 characters, "-" at 8, 13, 18 and 23, hexadecimal digits elsewhere.
bool has_uuid_shape(std::string_view id);

}  // namespace bw
