#pragma once
// Images the pages send as data URLs. Only PNG in standard base64 is taken, within the PNG
// reader's limits for untrusted input.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/picture.h"

namespace bw {

// Standard base64 with its padding; none for any other character or a wrong length.
std::optional<std::string> base64_decode(std::string_view text);

// The member `key` of the message as "data:image/png;base64,..." decoded to premultiplied
// B, G, R, A; none on any failure.
std::optional<BgraPicture> decode_data_url_image(const nlohmann::json& message, const char* key);

}  // namespace bw
