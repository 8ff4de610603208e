#include "norwik/base/form.h"

#include <gtest/gtest.h>

namespace norwik {
namespace {

TEST(FormTest, EncodesInKeyOrderWithEscapes) {
  struct Case {
    Form form;
    std::string want;
  };
  const Case kCases[] = {
      {{}, ""},
      {{{"login_token", "123,abc"}, {"format", "json"}, {"domain", "example.com"}},
       "domain=example.com&format=json&login_token=123%2Cabc"},
      {{{"a", "x y"}, {"b", "-_.~"}, {"c", "/?&=+%"}}, "a=x+y&b=-_.~&c=%2F%3F%26%3D%2B%25"},
      {{{"record_line", ""}, {"value", "默认"}}, "record_line=&value=%E9%BB%98%E8%AE%A4"},
      {{{"B", "1"}, {"a", "2"}, {"_", "3"}}, "B=1&_=3&a=2"},
      {{{"k", std::string("\0\xff", 2)}}, "k=%00%FF"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.want, EncodeForm(c.form));
  }
}

TEST(FormTest, DecodeGivesBackWhatWasEncoded) {
  const Form kForms[] = {
      {},
      {{"login_token", "1,t"}, {"value", "203.0.113.7"}, {"record_line", ""}},
      {{"k y", "a b+c%d&e=f"}, {"中", "文\n"}, {std::string("\0", 1), "\x80\xff"}},
  };
  for (const Form& form : kForms) {
    auto [decoded, err] = DecodeForm(EncodeForm(form));
    ASSERT_FALSE(err.Failed()) << err.Text();
    EXPECT_EQ(form, decoded);
  }
  for (const char* bad : {"a=%", "a=%4", "a=%zz", "%g1=1"}) {
    EXPECT_TRUE(DecodeForm(bad).Err.Failed()) << bad;
  }
}

}  // namespace
}  // namespace norwik
