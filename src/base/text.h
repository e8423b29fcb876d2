#pragma once
// Text helpers on UTF-8 strings: the program's texts are UTF-8, but several limits are counted
// in UTF-16 code units, and trimming follows Unicode's White_Space property.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

bool is_valid_utf8(std::string_view s);

// Invalid sequences become U+FFFD; sets *had_invalid when one was replaced.
std::string lossy_utf8(std::string_view s, bool* had_invalid = nullptr);

// UTF-16 code units of a valid UTF-8 string (supplementary characters count two).
size_t utf16_length(std::string_view s);

// The longest prefix of at most max_units UTF-16 units that ends on a code-point boundary.
std::string cut_utf16(std::string_view s, size_t max_units);

// Unicode White_Space: tab..CR, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t c);
std::string_view trim_unicode(std::string_view s);
bool is_blank(std::string_view s);

// Whether `list` holds `item` as a whole entry.
bool list_has(const std::vector<std::string>& list, std::string_view item);

// Unicode's full case mappings ("ß" upper-cases to "SS"), for comparing and showing outside
// text; invalid sequences become U+FFFD first.
std::string unicode_lower(std::string_view s);
std::string unicode_upper(std::string_view s);

char ascii_lower_char(char c);
std::string ascii_lower(std::string_view s);
// Equal lengths and equal bytes after ASCII case folding.
bool ascii_iequals(std::string_view a, std::string_view b);

// Control characters (below 0x20 and 0x7F) as \n, \r, \t or \xNN, so outside text cannot forge
// log lines.
std::string escape_controls(std::string_view s);

// Decodes one code point at s[i], advancing i; returns U+FFFD and advances one byte on an
// invalid sequence.
char32_t next_code_point(std::string_view s, size_t& i);
void append_utf8(std::string& out, char32_t c);

}  // namespace bw
