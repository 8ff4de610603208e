#include "norwik/config.h"

#include <gtest/gtest.h>

#include "norwik/testing/temp_dir.h"

namespace norwik {
namespace {

using Domains = std::vector<DomainConfig>;

TEST(ConfigTest, ReadsCredentialAndDomainSections) {
  struct Case {
    const char* what;
    std::string text;
    std::string wantToken;
    Domains wantDomains;
  };
  const Case kCases[] = {
      {"complete", "[common]\nid=123\ntoken=abc\n[domain<1>]\ndomain=example.com\nprefix=home",
       "123,abc", {{"example.com", "home"}}},
      {"credential outside common", "id=1\ntoken=t\n[domain<1>]\ndomain=d.com\nprefix=p", "",
       {{"d.com", "p"}}},
      {"missing token", "[common]\nid=1\n[domain<1>]\ndomain=d.com\nprefix=p", "",
       {{"d.com", "p"}}},
      {"Common is not common", "[Common]\nid=1\ntoken=t", "", {}},
      {"quoted token", "[common]\nid=\"1\"\ntoken=\"t t\"", "1,t t", {}},
      {"domain sections in file order, others ignored",
       "[domain<b>]\ndomain=b.com\nprefix=x\n[Domain<1>]\ndomain=c.com\nprefix=x\n"
       "[domain<>]\ndomain=c.com\nprefix=x\n[domain<1>x]\ndomain=c.com\nprefix=x\n"
       "[domain<a><b>]\ndomain=a.com\nprefix=y",
       "", {{"b.com", "x"}, {"a.com", "y"}}},
      {"incomplete sections passed over",
       "[domain<1>]\ndomain=a.com\n[domain<2>]\nprefix=p\n[domain<3>]\ndomain=c.com\nprefix=\"\"\n"
       "[domain<4>]\ndomain=d.com\nprefix=p",
       "", {{"d.com", "p"}}},
      {"identical entries kept twice",
       "[domain<1>]\ndomain=a.com\nprefix=p\n[domain<2>]\ndomain=a.com\nprefix=p", "",
       {{"a.com", "p"}, {"a.com", "p"}}},
      {"repeated header merges, first value wins",
       "[domain<1>]\ndomain=a.com\n[common]\nid=1\n[domain<1>]\nprefix=p\ndomain=b.com", "",
       {{"a.com", "p"}}},
      {"byte-order mark loses the common header",
       "\xEF\xBB\xBF[common]\nid=1\ntoken=t\n[domain<1>]\ndomain=a.com\nprefix=p", "",
       {{"a.com", "p"}}},
      {"byte-order mark before a blank line is harmless",
       "\xEF\xBB\xBF\n[common]\nid=1\ntoken=t", "1,t", {}},
  };
  testing::TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Config config = GetIniConfig(dir.Write("norwik.ini", c.text));
    EXPECT_EQ(c.wantToken, config.LoginToken);
    EXPECT_EQ(c.wantDomains, config.DomainList);
    EXPECT_EQ(c.wantToken.empty() || c.wantDomains.empty(), config.Empty());
  }
}

TEST(ConfigTest, ServiceUrlsDefaultWhenAbsentOrEmpty) {
  struct Case {
    const char* what;
    std::string text;
    std::string wantApi;
    std::string wantIp;
  };
  const Case kCases[] = {
      {"absent", "[common]\nid=1", kDefaultApiUrl, kDefaultIpUrl},
      {"empty", "[common]\napi_url=\"\"\nip_url=\"\"", kDefaultApiUrl, kDefaultIpUrl},
      {"set, trailing slash dropped",
       "[common]\napi_url=https://api.dnspod.com/\nip_url=http://127.0.0.1:8080/",
       "https://api.dnspod.com", "http://127.0.0.1:8080/"},
      {"only in common", "api_url=https://x\n[other]\nip_url=https://y", kDefaultApiUrl,
       kDefaultIpUrl},
  };
  testing::TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Config config = GetIniConfig(dir.Write("norwik.ini", c.text));
    EXPECT_EQ(c.wantApi, config.ApiUrl);
    EXPECT_EQ(c.wantIp, config.IpUrl);
  }
}

TEST(ConfigTest, ApiUrlMustBeHttps) {
  struct Case {
    std::string apiUrl;
    bool wantInvalid;
  };
  const Case kCases[] = {
      {"https://dnsapi.cn", false},
      {"HTTPS://dnsapi.cn/", false},
      {"http://dnsapi.cn", true},
      {"dnsapi.cn", true},
      {"ftp://dnsapi.cn", true},
      {"https:/dnsapi.cn", true},
  };
  testing::TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.apiUrl);
    const std::string path =
        dir.Write("norwik.ini", "[common]\nid=1\ntoken=t\napi_url=" + c.apiUrl + "\n");
    Config config = GetIniConfig(path);
    if (c.wantInvalid) {
      EXPECT_EQ("norwik: " + path + ": api_url = \"" + c.apiUrl +
                    "\": the API takes the token, so it must be an https:// URL\n",
                config.Invalid);
    } else {
      EXPECT_EQ("", config.Invalid);
    }
  }
}

TEST(ConfigTest, UnreadableFileGivesEmptyConfig) {
  testing::TempDir dir;
  for (const std::string& path : {dir.Path() + "/missing.ini", dir.Path(), std::string()}) {
    SCOPED_TRACE(path);
    Config config = GetIniConfig(path);
    EXPECT_TRUE(config.Empty());
    EXPECT_EQ("", config.LoginToken);
    EXPECT_TRUE(config.DomainList.empty());
  }
}

}  // namespace
}  // namespace norwik
