#include "ui/data_url.h"

#include <array>
#include <span>

#include "render/png.h"

namespace bw {
namespace {

constexpr std::string_view PNG_DATA_URL = "data:image/png;base64,";
// Base64 of the largest PNG file the reader takes.
constexpr size_t MAX_DATA_URL_CHARS = PNG_MAX_FILE_BYTES / 3 * 4 + 4;

constexpr std::array<int8_t, 256> base64_table() {
  std::array<int8_t, 256> t{};
  t.fill(-1);
  constexpr std::string_view ALPHABET =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < ALPHABET.size(); ++i) t[uint8_t(ALPHABET[i])] = int8_t(i);
  return t;
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  static constexpr auto TABLE = base64_table();
  if (text.size() % 4 != 0) return std::nullopt;
  size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  int count = 0;
  for (size_t i = 0; i < text.size() - pad; ++i) {
    const int8_t v = TABLE[uint8_t(text[i])];
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | uint32_t(v);
    if (++count == 4) {
      out.push_back(char(bits >> 16));
      out.push_back(char(bits >> 8));
      out.push_back(char(bits));
      bits = 0;
      count = 0;
    }
  }
  if (count == 3) {
    out.push_back(char(bits >> 10));
    out.push_back(char(bits >> 2));
  } else if (count == 2) {
    out.push_back(char(bits >> 4));
  }
  return out;
}

std::optional<BgraPicture> decode_data_url_image(const nlohmann::json& message, const char* key) {
  if (!message.is_object()) return std::nullopt;
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return std::nullopt;
  const std::string& url = it->get_ref<const std::string&>();
  if (!url.starts_with(PNG_DATA_URL) || url.size() > MAX_DATA_URL_CHARS) return std::nullopt;
  auto bytes = base64_decode(std::string_view(url).substr(PNG_DATA_URL.size()));
  if (!bytes) return std::nullopt;
  auto image =
      decode_png(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  if (!image.ok()) return std::nullopt;
  return BgraPicture{std::move(image->pixels), image->width, image->height};
}

}  // namespace bw
