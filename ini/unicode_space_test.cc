#include "ini/unicode_space.h"

#include <gtest/gtest.h>

#include <string>

namespace ini {
namespace {

TEST(UnicodeSpaceTest, TrimsTheWhiteSpaceSetOnly) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case kCases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a b  ", "a b"},
      {"\r\nx\r\n", "x"},
      {"\xC2\x85x\xC2\xA0", "x"},                   // U+0085, U+00A0
      {"\xE1\x9A\x80x\xE2\x80\x8A", "x"},           // U+1680, U+200A
      {"\xE2\x80\xA8\xE2\x80\xA9x\xE2\x80\xAF", "x"},  // U+2028, U+2029, U+202F
      {"\xE2\x81\x9F\xE3\x80\x80x\xE3\x80\x80", "x"},  // U+205F, U+3000
      {"\xEF\xBB\xBFx ", "\xEF\xBB\xBFx"},          // U+FEFF is no white space
      {"\xE2\x80\x8B x", "\xE2\x80\x8B x"},         // U+200B (zero width) is none either
      {"\xE2\x80\x8C", "\xE2\x80\x8C"},
      {"\x85 x", "\x85 x"},       // a lone continuation byte stops trimming
      {"x \xA0", "x \xA0"},       // so does a truncated U+00A0 at the end
      {"x \xC2", "x \xC2"},       // and a lead byte with nothing after it
      {" \xE3\x80 x", "\xE3\x80 x"},  // a cut U+3000 is not white space
      {"\xC2\xA0\xC2\xA0", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(c.want, TrimSpace(c.in));
  }
}

}  // namespace
}  // namespace ini
