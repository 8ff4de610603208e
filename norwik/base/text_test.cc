#include "norwik/base/text.h"

#include <gtest/gtest.h>

namespace norwik {
namespace {

// Text from outside can't start a line of its own, move the cursor or fill
// the log: what a hostile reply would put there comes out inert.
TEST(TextTest, LogSafeTextEscapesControlsAndCuts) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case kCases[] = {
      {"登录失败", "登录失败"},
      {"a\nb", "a\\x0ab"},
      {"x\n2030/01/01 00:00:00 公网IP：6.6.6.6，域名记录：www.example.com，刷新成功",
       "x\\x0a2030/01/01 00:00:00 公网IP：6.6.6.6，域名记录：www.example.com，刷新成功"},
      {"\r\t\x1b[2J\x7f", "\\x0d\\x09\\x1b[2J\\x7f"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\xc2\x85\xc2\x9bok\xc2\xa0", "\\u0085\\u009bok\xc2\xa0"},
      {"\xff\xfe", "\\xff\\xfe"},
      {"\xe2\x80", "\\xe2\\x80"},  // a cut sequence
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(c.want, LogSafeText(c.text));
  }
  // Cut between characters, never inside one, with a mark.
  EXPECT_EQ("abc…", LogSafeText("abcdef", 3));
  EXPECT_EQ("登…", LogSafeText("登录失败", 5));
  EXPECT_EQ("a…", LogSafeText("a\n", 3));  // an escape is not split either
  const std::string longText(100000, 'x');
  EXPECT_EQ(std::string(kMaxLogText, 'x') + "…", LogSafeText(longText));
}

TEST(TextTest, EqualFoldAsciiFoldsAsciiLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case kCases[] = {
      {"home", "HOME", true},     {"Home", "home", true},  {"a-b_1", "A-B_1", true},
      {"home", "homes", false},   {"", "", true},          {"[", "{", false},
      {"\xC3\x89", "\xC3\xA9", false},  // É and é: not ASCII, not folded
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.equal, EqualFoldAscii(c.a, c.b)) << c.a << " " << c.b;
  }
}

TEST(TextTest, OctalModeIsFourDigits) {
  EXPECT_EQ("0644", OctalMode(0100644));
  EXPECT_EQ("1777", OctalMode(041777));
  EXPECT_EQ("0000", OctalMode(0));
  EXPECT_EQ("7777", OctalMode(07777));
}

}  // namespace
}  // namespace norwik
