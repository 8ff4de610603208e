#include "norwik/base/language.h"

#include <gtest/gtest.h>

#include "norwik/testing/scoped_env.h"

namespace norwik {
namespace {

// As gettext chooses: LANGUAGE first unless the locale is C, then LC_ALL,
// LC_MESSAGES and LANG, the first set and not empty.
TEST(LanguageTest, ChosenFromTheEnvironmentAsGettextDoes) {
  struct Case {
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    Language want;
  };
  constexpr Language zh = Language::kChinese, en = Language::kEnglish;
  const Case kCases[] = {
      {"", "", "", "", en},
      {"", "", "", "zh_CN.UTF-8", zh},
      {"", "", "", "zh_TW", zh},
      {"", "", "", "en_US.UTF-8", en},
      {"", "C", "", "zh_CN.UTF-8", en},  // LC_ALL=C means English
      {"", "C.UTF-8", "", "zh_CN.UTF-8", en},
      {"zh_CN:en", "", "", "en_US.UTF-8", zh},  // LANGUAGE's first member
      {"en:zh_CN", "", "", "zh_CN.UTF-8", en},
      {"zh_CN", "", "", "", en},  // no locale: C, LANGUAGE aside
      {"zh_CN", "POSIX", "", "", en},
      {"", "", "zh_CN.UTF-8", "en_US.UTF-8", zh},
      {"", "en_US.UTF-8", "zh_CN.UTF-8", "", en},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.language) + "|" + c.lcAll + "|" + c.lcMessages + "|" + c.lang);
    testing::ScopedEnv env;
    env.Set("LANGUAGE", c.language);
    env.Set("LC_ALL", c.lcAll);
    env.Set("LC_MESSAGES", c.lcMessages);
    env.Set("LANG", c.lang);
    EXPECT_EQ(c.want, LanguageFromEnvironment());
  }
}

TEST(LanguageTest, SaysAMessageFromTheTable) {
  constexpr Translation kTable[] = {{"no %s in %s", "%s 中缺少 %s"}};
  EXPECT_EQ("no id in [common]",
            Say(Language::kEnglish, kTable, "no %s in %s", {"id", "[common]"}));
  EXPECT_EQ("id 中缺少 [common]",
            Say(Language::kChinese, kTable, "no %s in %s", {"id", "[common]"}));
  // A message without a row is said as it is.
  EXPECT_EQ("other x", Say(Language::kChinese, kTable, "other %s", {"x"}));
}

}  // namespace
}  // namespace norwik
