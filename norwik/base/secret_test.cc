#include "norwik/base/secret.h"

#include <gtest/gtest.h>

namespace norwik {
namespace {

TEST(SecretsTest, BlotsEverySpellingOfEachSecret) {
  Secrets secrets;
  secrets.Add("123456,fake token/x");
  secrets.Add("fake token/x");
  secrets.Add("");
  struct Case {
    std::string text;
    std::string want;
  };
  const Case kCases[] = {
      {"login failed for 123456,fake token/x", "login failed for ***"},
      {"login failed for token fake token/x", "login failed for token ***"},
      {"last read: '\"login failed for token fake token/x'",
       "last read: '\"login failed for token ***'"},
      {"login_token=123456%2Cfake+token%2Fx&format=json", "login_token=***&format=json"},
      {"login_token=123456%2cfake%20token%2fx", "login_token=***"},
      {"t=fake+token%2Fx;u=fake token/x", "t=***;u=***"},
      {"123456 alone is no secret", "123456 alone is no secret"},
      {"fake token/", "fake token/"},
      {"fake+token%2", "fake+token%2"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.want, secrets.Blot(c.text));
  }
  EXPECT_EQ("nothing to hide", Secrets().Blot("nothing to hide"));
}

}  // namespace
}  // namespace norwik
