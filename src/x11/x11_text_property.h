#pragma once
// Text properties as other programs set them (WM_NAME, _NET_WM_NAME): the bytes mean what their
// type says. Older toolkits and xterm set WM_NAME as COMPOUND_TEXT (ISO 2022 escapes naming the
// character sets, or UTF-8 between ESC % G and ESC % @) or as STRING (Latin-1); read as UTF-8
// either shows escapes and broken letters.

#include <cstdint>
#include <string>
#include <string_view>

namespace bw {

enum class TextPropertyEncoding { Utf8, Latin1, CompoundText, Unknown };

// A property's bytes as UTF-8. Several strings of a text list (NUL-separated) are joined by a
// space; a final NUL ends the text. Unknown types are read as UTF-8 as far as it goes; anything
// undecodable becomes U+FFFD.
std::string text_property_utf8(TextPropertyEncoding encoding, std::string_view bytes);

// COMPOUND_TEXT as UTF-8: the 94, 96 and 94x94 character sets X programs designate (ISO 8859
// parts, JIS, GB 2312, KS C 5601), extended segments naming an encoding, UTF-8 segments; the
// direction markers are dropped, as are control characters other than tab and newline.
std::string compound_text_to_utf8(std::string_view bytes);

}  // namespace bw
