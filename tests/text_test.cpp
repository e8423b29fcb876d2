#include <gtest/gtest.h>

#include "base/text.h"

namespace bw {
namespace {

TEST(Text, Utf16LengthAndCut) {
  struct Case {
    std::string in;
    size_t max;
    size_t units;
    std::string cut;
  };
  const Case cases[] = {
      {"abc", 2, 3, "ab"},
      {"a\xC3\xA9z", 2, 3, "a\xC3\xA9"},                  // é is one unit
      {"a\xF0\x9F\x98\x80z", 2, 4, "a"},                   // emoji is a pair: never split
      {"a\xF0\x9F\x98\x80z", 3, 4, "a\xF0\x9F\x98\x80"},
      {"\xE4\xB8\xAD\xE6\x96\x87", 1, 2, "\xE4\xB8\xAD"},  // CJK, one unit each
      {"", 5, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16_length(c.in), c.units) << c.in;
    EXPECT_EQ(cut_utf16(c.in, c.max), c.cut) << c.in;
  }
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode(" \t\r\nab c\v\f "), "ab c");
  EXPECT_EQ(trim_unicode("\xC2\xA0x\xE3\x80\x80"), "x");        // U+00A0, U+3000
  EXPECT_EQ(trim_unicode("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");    // U+200B is not White_Space
  EXPECT_EQ(trim_unicode("\xE2\x80\xAFx\xE2\x81\x9F"), "x");    // U+202F, U+205F
  EXPECT_TRUE(is_blank("\xC2\x85 \xE1\x9A\x80"));               // U+0085, U+1680
  EXPECT_FALSE(is_blank(" a "));
}

TEST(Text, Utf8ValidityAndLossyRepair) {
  EXPECT_TRUE(is_valid_utf8("h\xC3\xA9llo"));
  EXPECT_FALSE(is_valid_utf8("\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // encoded surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
  bool bad = false;
  EXPECT_EQ(lossy_utf8("a\xFF" "b", &bad), "a\xEF\xBF\xBD" "b");
  EXPECT_TRUE(bad);
  lossy_utf8("ok", &bad);
  EXPECT_FALSE(bad);
}

TEST(Text, AsciiCaseFoldingLeavesOtherBytes) {
  EXPECT_TRUE(ascii_iequals("Chrome.EXE", "chrome.exe"));
  EXPECT_FALSE(ascii_iequals("abc", "abcd"));
  EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9"));  // É vs é: not ASCII
  EXPECT_EQ(ascii_lower("MiXeD-1"), "mixed-1");
}

TEST(Text, EscapesControlCharacters) {
  EXPECT_EQ(escape_controls("1.7.0\n[2026] forged"), "1.7.0\\n[2026] forged");
  EXPECT_EQ(escape_controls(std::string("a\x01\x7F", 3)), "a\\x01\\x7f");
  EXPECT_EQ(escape_controls("plain \xC3\xA9"), "plain \xC3\xA9");
}

}  // namespace
}  // namespace bw
