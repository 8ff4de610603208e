// Cloudflare's row as the configuration reads it: its keys, the keys of
// another provider, a credential that is not there, the URL, the lines and
// the names.
#include "norwik/providers/cloudflare/row.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "norwik/config.h"

namespace norwik {
namespace {

constexpr char kPath[] = "/etc/norwik/norwik.ini";
constexpr char kToken[] = "Yo5tt9Jm0hZfCk3lGqQ2x8bWvNRaE4sPdU6iT1oL";

TEST(CloudflareRowTest, ReadsItsKeys) {
  struct Case {
    const char* what;
    std::string common;   // lines of [common]
    std::string section;  // more lines of the one domain section
    Language lang;
    std::string wantProvider;  // "" for none
    std::string wantToken;
    std::string wantUrl;
    std::string wantInvalid;  // after "PATH: "; "" when valid
    std::string wantQuiet;    // after "norwik: PATH: " and before "\n"; "" for none
    std::string wantNote;     // a note, after "norwik: PATH: "; "" for none
  };
  const std::string token = std::string("api_token = ") + kToken + "\n";
  const Case kCases[] = {
      {"a token", "provider = cloudflare\n" + token, "", Language::kEnglish, "cloudflare", kToken,
       kCloudflareApiUrl, "", "", ""},
      {"named in capitals, an API of its own",
       "provider = Cloudflare\n" + token + "api_url = https://cf.example.test/client/v4/\n", "",
       Language::kEnglish, "cloudflare", kToken, "https://cf.example.test/client/v4", "", "", ""},
      {"a URL in clear text", "provider = cloudflare\n" + token + "api_url = http://cf.test/\n", "",
       Language::kEnglish, "cloudflare", kToken, "http://cf.test",
       "api_url = \"http://cf.test/\": the API takes the token, so it must be an https:// URL", "",
       ""},
      {"no token", "provider = cloudflare\n", "", Language::kEnglish, "", "", "", "",
       "no api_token in [common]", ""},
      {"no token, in Chinese", "provider = cloudflare\n", "", Language::kChinese, "", "", "", "",
       "[common] 中缺少 api_token", ""},
      {"a misspelt token", "provider = cloudflare\napi_tokn = x\n", "", Language::kEnglish, "", "",
       "", "", "no api_token in [common] (is \"api_tokn\" meant?)",
       "[common] api_tokn: unknown key"},
      {"the Global API Key and its e-mail: not taken",
       "provider = cloudflare\napi_key = 0123456789abcdef0123456789abcdef01234\n"
       "email = me@example.com\n",
       "", Language::kEnglish, "", "", "", "", "no api_token in [common]",
       "[common] api_key: unknown key"},
      {"the Global API Key as the token",
       "provider = cloudflare\napi_token = 0123456789abcdef0123456789abcdef01234\n", "",
       Language::kEnglish, "cloudflare", "0123456789abcdef0123456789abcdef01234", kCloudflareApiUrl,
       "", "",
       "[common] api_token looks like the Global API Key, which norwik does not take; make an API "
       "token with Zone Read and DNS Edit (My Profile → API Tokens)"},
      {"DNSPod's keys", "provider = cloudflare\n" + token + "id = 1\ntoken = t\n", "",
       Language::kEnglish, "cloudflare", kToken, kCloudflareApiUrl,
       "id: a key of dnspod, not of the chosen provider cloudflare", "", ""},
      {"a token without naming the provider", token, "", Language::kEnglish, "", "", "",
       "api_token: a key of cloudflare, not of the chosen provider dnspod",
       "no id or token in [common]", ""},
      {"the default line", "provider = cloudflare\n" + token, "line = 默认\n", Language::kEnglish,
       "cloudflare", kToken, kCloudflareApiUrl, "", "", ""},
      {"another line", "provider = cloudflare\n" + token, "line = 电信\n", Language::kEnglish,
       "cloudflare", kToken, kCloudflareApiUrl,
       "[domain<1>] line = \"电信\": Cloudflare has no lines; only 默认 (or no line key) is taken",
       "", ""},
      {"another line, in Chinese", "provider = cloudflare\n" + token, "line = 境外\n",
       Language::kChinese, "cloudflare", kToken, kCloudflareApiUrl,
       "[domain<1>] line = \"境外\": Cloudflare 不分线路；只能写 默认（或者不写 line）", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ConfigSystem system;
    system.Lang = c.lang;
    const LoadedConfig config = ParseConfig(
        "[common]\n" + c.common + "[domain<1>]\ndomain = example.com\nprefix = home\n" + c.section,
        kPath, system);
    EXPECT_EQ(c.wantInvalid.empty() ? "" : kPath + (": " + c.wantInvalid),
              config.Said.Invalid.Text());
    const std::string here = std::string("norwik: ") + kPath + ": ";
    EXPECT_EQ(c.wantQuiet.empty() ? "" : here + c.wantQuiet + "\n", config.Said.QuietReason);
    const std::vector<std::string>& notes = config.Said.Notes;
    if (c.wantNote.empty()) {
      EXPECT_TRUE(notes.empty()) << notes.front();
    } else {
      EXPECT_NE(notes.end(), std::find(notes.begin(), notes.end(), here + c.wantNote + "\n"))
          << (notes.empty() ? "no notes" : notes.front());
    }
    const ProviderChoice& chosen = config.Value.Provider;
    EXPECT_EQ(c.wantProvider, chosen.Row && chosen.Settings ? chosen.Row->Name : "");
    if (c.wantProvider.empty() || !chosen.Settings) continue;
    const auto& settings = static_cast<const CloudflareSettings&>(*chosen.Settings);
    EXPECT_EQ(c.wantToken, settings.ApiToken);
    EXPECT_EQ(c.wantUrl, settings.ApiUrl);
  }
}

// Cloudflare answers with a name's punycode form: a name written in other
// letters would never be found, so it is refused at start-up. DNSPod takes
// it as before.
TEST(CloudflareRowTest, TakesNamesInTheirPunycodeForm) {
  struct Case {
    const char* what;
    std::string provider;
    std::string domain;
    std::string prefix;
    Language lang;
    std::string wantInvalid;  // after "PATH: "; "" when valid
  };
  const Case kCases[] = {
      {"punycode", "cloudflare", "xn--fsqu00a.xn--fiqs8s", "xn--nwq", Language::kEnglish, ""},
      {"a zone in Chinese", "cloudflare", "例子.中国", "home", Language::kEnglish,
       "[domain<1>] domain = \"例子.中国\": Cloudflare lists names in their punycode (xn--) form "
       "only; write it so"},
      {"a prefix in Chinese, said in Chinese", "cloudflare", "example.com", "家",
       Language::kChinese,
       "[domain<1>] prefix = \"家\": Cloudflare 只用 punycode（xn--）形式的名字；请这样写"},
      {"DNSPod", "dnspod", "例子.中国", "家", Language::kEnglish, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ConfigSystem system;
    system.Lang = c.lang;
    const std::string credential = c.provider == "dnspod"
                                       ? "id = 1\ntoken = t\n"
                                       : std::string("api_token = ") + kToken + "\n";
    const LoadedConfig config =
        ParseConfig("[common]\nprovider = " + c.provider + "\n" + credential +
                        "[domain<1>]\ndomain = " + c.domain + "\nprefix = " + c.prefix + "\n",
                    kPath, system);
    EXPECT_EQ(c.wantInvalid.empty() ? "" : kPath + (": " + c.wantInvalid),
              config.Said.Invalid.Text());
  }
}

// The token is a secret: a file that others may read is warned of. A key
// that two providers read is one key of the table.
TEST(CloudflareRowTest, TheTokenIsASecretAndApiUrlOneKey) {
  ConfigSystem system;
  system.FileMode = 0644;
  const LoadedConfig config =
      ParseConfig(std::string("[common]\nprovider = cloudflare\napi_token = ") + kToken +
                      "\n[domain<1>]\ndomain = example.com\nprefix = home\n",
                  kPath, system);
  ASSERT_EQ(1u, config.Said.Warnings.size());
  EXPECT_NE(std::string::npos, config.Said.Warnings[0].find("holds a secret"));
  EXPECT_EQ(std::string::npos, config.Said.Warnings[0].find(kToken));
  const std::span<const ConfigKey> keys = ConfigKeys();
  EXPECT_EQ(1, std::count_if(keys.begin(), keys.end(), [](const ConfigKey& k) {
              return k.Kind == SectionKind::kCommon && std::string_view(k.Name) == "api_url";
            }));
  EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [](const ConfigKey& k) {
    return std::string_view(k.Name) == "api_token" && k.Secret;
  }));
}

// The row's budgets: Cloudflare's 1,200 requests in 5 minutes per token.
TEST(CloudflareRowTest, KeepsToTheTokensBudget) {
  const ProviderRow& row = CloudflareRow();
  EXPECT_EQ(1200u, row.Requests.Most);
  EXPECT_EQ(std::chrono::milliseconds(std::chrono::minutes(5)), row.Requests.Window);
  EXPECT_EQ(20u, row.Changes.Most);
  ASSERT_NE(nullptr, row.LineFault);
  EXPECT_EQ("", row.LineFault(kDefaultLineName, Language::kEnglish));
}

}  // namespace
}  // namespace norwik
