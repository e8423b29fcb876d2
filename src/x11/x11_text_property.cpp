#include "x11/x11_text_property.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "base/text.h"

namespace bw {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;
constexpr unsigned char ESC = 0x1B, CSI = 0x9B, STX = 0x02;

// `bytes` in `charset` (an iconv name) as UTF-8; each undecodable unit of `unit` bytes becomes
// U+FFFD, as does everything when the C library lacks the charset.
std::string convert(const char* charset, std::string_view bytes, size_t unit) {
  std::string out;
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd == iconv_t(-1)) {
    for (size_t i = 0; i < bytes.size(); i += unit) append_utf8(out, REPLACEMENT);
    return out;
  }
  std::string in(bytes);
  char* src = in.data();
  size_t left = in.size();
  char buffer[256];
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof buffer;
    const size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, size_t(dst - buffer));
    if (r == size_t(-1) && errno != E2BIG) {
      append_utf8(out, REPLACEMENT);
      const size_t skip = std::min(unit, left);
      src += skip;
      left -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

// The iconv name of an extended segment's encoding ("iso8859-14", "big5-0", "koi8-r").
std::string extended_charset(std::string_view name) {
  std::string n = ascii_lower(name);
  if (n.starts_with("iso8859-")) return "ISO-8859-" + n.substr(8);
  if (n.ends_with("-0")) n.resize(n.size() - 2);
  for (char& c : n) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return n;
}

enum class SetKind { Ascii, JisRoman, Katakana, Single96, Double94, Unknown };

struct CharSet {
  SetKind kind = SetKind::Ascii;
  const char* iconv = nullptr;  // for Single96 and Double94
  bool jis0212 = false;         // Double94 as EUC-JP's third code set
};

CharSet set94(unsigned char f) {
  switch (f) {
    case 'B':
      return {SetKind::Ascii};
    case 'J':
      return {SetKind::JisRoman};
    case 'I':
      return {SetKind::Katakana};
    default:
      return {SetKind::Unknown};
  }
}

// The 96-character sets by their final byte.
constexpr std::pair<char, const char*> SETS_96[] = {
    {'A', "ISO-8859-1"},  {'B', "ISO-8859-2"},  {'C', "ISO-8859-3"},  {'D', "ISO-8859-4"},
    {'F', "ISO-8859-7"},  {'G', "ISO-8859-6"},  {'H', "ISO-8859-8"},  {'L', "ISO-8859-5"},
    {'M', "ISO-8859-9"},  {'T', "TIS-620"},     {'V', "ISO-8859-10"}, {'Y', "ISO-8859-13"},
    {'_', "ISO-8859-14"}, {'b', "ISO-8859-15"}, {'f', "ISO-8859-16"},
};

CharSet set96(unsigned char f) {
  for (const auto& [final_byte, name] : SETS_96) {
    if (final_byte == char(f)) return {SetKind::Single96, name};
  }
  return {SetKind::Unknown};
}

CharSet set94x94(unsigned char f) {
  switch (f) {
    case '@':
    case 'B':
      return {SetKind::Double94, "EUC-JP"};
    case 'A':
      return {SetKind::Double94, "EUC-CN"};
    case 'C':
      return {SetKind::Double94, "EUC-KR"};
    case 'D':
      return {SetKind::Double94, "EUC-JP", true};
    default:
      return {SetKind::Unknown};
  }
}

class CompoundTextDecoder {
 public:
  explicit CompoundTextDecoder(std::string_view s) : s_(s) {}

  std::string run() {
    while (i_ < s_.size()) {
      const unsigned char b = byte(i_);
      if (b == ESC) {
        escape();
      } else if (b == CSI) {
        control_sequence();
      } else if (b == ' ' || b == '\t' || b == '\n') {
        code_point(b);
        ++i_;
      } else if (b < 0x20 || (b >= 0x7F && b < 0xA0)) {
        ++i_;  // other controls mean nothing in a title
      } else {
        graphic(b >= 0xA0 ? gr_ : gl_, b);
      }
    }
    flush();
    return std::move(out_);
  }

 private:
  unsigned char byte(size_t i) const { return static_cast<unsigned char>(s_[i]); }

  void code_point(char32_t c) {
    flush();
    append_utf8(out_, c);
  }

  void encoded(const char* charset, size_t unit, std::string_view bytes) {
    if (charset != run_charset_) flush();
    run_charset_ = charset;
    run_unit_ = unit;
    run_.append(bytes);
  }

  void flush() {
    if (!run_.empty()) out_ += convert(run_charset_, run_, run_unit_);
    run_.clear();
    run_charset_ = nullptr;
  }

  // One character of the set `cs` at i_, whichever half it is written in.
  void graphic(const CharSet& cs, unsigned char b) {
    const unsigned char low = b & 0x7F;
    ++i_;
    switch (cs.kind) {
      case SetKind::Ascii:
        code_point(low);
        return;
      case SetKind::JisRoman:
        code_point(low == 0x5C ? U'\u00A5' : low == 0x7E ? U'\u203E' : char32_t(low));
        return;
      case SetKind::Katakana:
        code_point(low >= 0x21 && low <= 0x5F ? char32_t(U'\uFF61' + (low - 0x21)) : REPLACEMENT);
        return;
      case SetKind::Single96: {
        const char c = char(low | 0x80);
        encoded(cs.iconv, 1, std::string_view(&c, 1));
        return;
      }
      case SetKind::Double94: {
        // Both bytes in the same half; the second one missing or elsewhere is a broken character.
        if (i_ >= s_.size() || (byte(i_) & 0x80) != (b & 0x80) || (byte(i_) & 0x7F) < 0x21 ||
            (byte(i_) & 0x7F) == 0x7F) {
          code_point(REPLACEMENT);
          return;
        }
        const char pair[3] = {'\x8F', char(low | 0x80), char(byte(i_) | 0x80)};
        ++i_;
        if (cs.jis0212) {
          encoded(cs.iconv, 3, std::string_view(pair, 3));
        } else {
          encoded(cs.iconv, 2, std::string_view(pair + 1, 2));
        }
        return;
      }
      case SetKind::Unknown:
        code_point(REPLACEMENT);
        return;
    }
  }

  void control_sequence() {
    size_t j = i_ + 1;
    while (j < s_.size() && byte(j) >= 0x20 && byte(j) <= 0x3F) ++j;
    i_ = j < s_.size() && byte(j) >= 0x40 && byte(j) <= 0x7E ? j + 1 : j;
  }

  void escape() {
    size_t j = i_ + 1;
    while (j < s_.size() && byte(j) >= 0x20 && byte(j) <= 0x2F) ++j;
    if (j >= s_.size() || byte(j) < 0x30 || byte(j) > 0x7E) {
      i_ = j;  // a cut escape: nothing to show
      return;
    }
    const std::string_view inter = s_.substr(i_ + 1, j - i_ - 1);
    const unsigned char f = byte(j);
    i_ = j + 1;
    if (inter == "%" && f == 'G') {
      const size_t end = s_.find("\x1b%@", i_);
      const std::string_view text = s_.substr(i_, end == std::string_view::npos ? end : end - i_);
      flush();
      out_ += lossy_utf8(text);
      i_ = end == std::string_view::npos ? s_.size() : end + 3;
    } else if (inter == "%/" && f >= '0' && f <= '4') {
      extended_segment();
    } else if (inter == "(") {
      gl_ = set94(f);
    } else if (inter == ")") {
      gr_ = set94(f);
    } else if (inter == "-") {
      gr_ = set96(f);
    } else if (inter == "$(" || (inter == "$" && f >= '@' && f <= 'B')) {
      gl_ = set94x94(f);
    } else if (inter == "$)") {
      gr_ = set94x94(f);
    }
  }

  // ESC % / F M L, then M L bytes: the encoding's name, STX, the text in that encoding.
  void extended_segment() {
    if (i_ + 2 > s_.size()) {
      i_ = s_.size();
      return;
    }
    const size_t length = size_t(byte(i_) & 0x7F) << 7 | (byte(i_ + 1) & 0x7F);
    const std::string_view segment = s_.substr(i_ + 2, length);
    i_ = i_ + 2 + segment.size();
    const size_t stx = segment.find(char(STX));
    if (stx == std::string_view::npos) {
      code_point(REPLACEMENT);
      return;
    }
    flush();
    const std::string charset = extended_charset(segment.substr(0, stx));
    out_ += charset == "UTF-8" ? lossy_utf8(segment.substr(stx + 1))
                               : convert(charset.c_str(), segment.substr(stx + 1), 1);
  }

  std::string_view s_;
  size_t i_ = 0;
  CharSet gl_ = {SetKind::Ascii};
  CharSet gr_ = set96('A');
  std::string out_;
  std::string run_;
  const char* run_charset_ = nullptr;
  size_t run_unit_ = 1;
};

}  // namespace

std::string compound_text_to_utf8(std::string_view bytes) {
  return CompoundTextDecoder(bytes).run();
}

std::string text_property_utf8(TextPropertyEncoding encoding, std::string_view bytes) {
  std::string out;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view item = bytes.substr(start, end - start);
    if (start > 0) out += ' ';
    switch (encoding) {
      case TextPropertyEncoding::Latin1:
        for (unsigned char ch : item) append_utf8(out, char32_t(ch));
        break;
      case TextPropertyEncoding::CompoundText:
        out += compound_text_to_utf8(item);
        break;
      case TextPropertyEncoding::Utf8:
      case TextPropertyEncoding::Unknown:
        out += lossy_utf8(item);
        break;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace bw
