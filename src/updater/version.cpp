#include "updater/version.h"

#include <charconv>

#include "base/text.h"

namespace bw {

uint64_t parse_version_piece(std::string_view piece) {
  piece = trim_unicode(piece);
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return 0;
  uint64_t value = 0;
  // from_chars takes no sign of its own and reports a value beyond u64 as out of range.
  const auto [end, err] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (err != std::errc() || end != piece.data() + piece.size()) return 0;
  return value;
}

AppVersionParts parse_version(std::string_view text) {
  AppVersionParts out{0, 0, 0};
  std::string_view rest = text;
  for (size_t part = 0; part < out.size(); ++part) {
    const size_t dot = rest.find('.');
    out[part] = parse_version_piece(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest = rest.substr(dot + 1);
  }
  return out;
}

std::vector<uint64_t> parse_dotted_version(std::string_view text) {
  std::vector<uint64_t> out;
  for (;;) {
    const size_t dot = text.find('.');
    out.push_back(parse_version_piece(text.substr(0, dot)));
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace bw
