#include "norwik/providers/table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "norwik/testing/await.h"
#include "norwik/testing/fake_http.h"

namespace norwik {
namespace {

size_t countOf(std::string_view text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// Each row is whole: a name of its own, keys that are named, documented and
// listed once, and messages whose Chinese keeps every "%s".
TEST(ProviderTableTest, EveryRowIsWhole) {
  std::set<std::string> names;
  for (const ProviderRow& row : Providers()) {
    SCOPED_TRACE(row.Name);
    EXPECT_TRUE(names.insert(row.Name).second) << "a second row of that name";
    EXPECT_EQ(&row, FindProvider(row.Name));
    EXPECT_NE(nullptr, row.Parse);
    EXPECT_NE(nullptr, row.Make);
    EXPECT_GT(row.Changes.Most, 0u);
    std::set<std::string> keys;
    for (const ProviderKey& key : row.Keys) {
      EXPECT_TRUE(keys.insert(key.Name).second) << key.Name;
      EXPECT_STRNE("", key.Doc) << key.Name;
    }
    for (const Translation& t : row.Messages) {
      EXPECT_EQ(countOf(t.English, "%s"), countOf(t.Chinese, "%s")) << t.English;
    }
  }
  EXPECT_EQ(nullptr, FindProvider("nonesuch"));
  EXPECT_NE(nullptr, FindProvider(kDefaultProvider));
}

// The default row's client speaks the API that the keys are for, at its URL.
TEST(ProviderTableTest, DnspodsKeysChooseTheApi) {
  struct Case {
    const char* what;
    std::map<std::string, std::string, std::less<>> values;
    std::string wantUrl;  // of the first request
  };
  const Case kCases[] = {
      {"id and token: the legacy API",
       {{"id", "1"}, {"token", "t"}, {"api_url", "https://legacy.test/"}},
       "https://legacy.test/Record.List"},
      {"a key pair: API 3.0",
       {{"secret_id", "AKID"}, {"secret_key", "k"}, {"api3_url", "https://api3.test"}},
       "https://api3.test/"},
  };
  const ProviderRow& row = *FindProvider(kDefaultProvider);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ProviderInput input;
    input.Values = c.values;
    ProviderReading reading = row.Parse(input);
    ASSERT_FALSE(reading.Invalid.Failed()) << reading.Invalid.Text();
    ASSERT_NE(nullptr, reading.Settings) << reading.Lack;
    testing::FakeHttpClient http;
    const std::unique_ptr<RecordUpdater> client = MakeRecordUpdater({&row, reading.Settings}, http);
    ASSERT_NE(nullptr, client);
    (void)testing::Await(client->SetRecord({"example.com", "home", RecordType::kA}, "192.0.2.1"));
    ASSERT_FALSE(http.Requests().empty());
    EXPECT_EQ(c.wantUrl, http.Requests().front().Url);
  }
  testing::FakeHttpClient http;
  EXPECT_EQ(nullptr, MakeRecordUpdater({}, http)) << "no row, no client";
}

// Without a complete credential the row says why, in the input's language,
// with the hint that the configuration gives it.
TEST(ProviderTableTest, DnspodSaysWhatItLacks) {
  struct Case {
    std::map<std::string, std::string, std::less<>> values;
    Language lang;
    std::string want;
  };
  const Case kCases[] = {
      {{}, Language::kEnglish, "no id or token in [common] (is \"tokne\" meant?)"},
      {{}, Language::kChinese, "[common] 中缺少 id 和 token (is \"tokne\" meant?)"},
      {{{"id", "1"}}, Language::kEnglish, "no token in [common] (is \"tokne\" meant?)"},
      {{{"secret_key", "k"}}, Language::kChinese, "[common] 中缺少 secret_id"},
  };
  const ProviderRow& row = *FindProvider(kDefaultProvider);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.want);
    ProviderInput input;
    input.Values = c.values;
    input.Lang = c.lang;
    input.Meant = [](std::string_view wanted) {
      return wanted == "token" ? std::string(" (is \"tokne\" meant?)") : std::string();
    };
    const ProviderReading reading = row.Parse(input);
    EXPECT_EQ(nullptr, reading.Settings);
    EXPECT_EQ(c.want, reading.Lack);
  }
}

}  // namespace
}  // namespace norwik
