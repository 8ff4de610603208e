#include "norwik/net/proxy.h"

#include <gtest/gtest.h>

#include "norwik/testing/scoped_env.h"

namespace norwik {
namespace {

TEST(ProxyTest, ChoosesProxyFromEnvironment) {
  struct Case {
    const char* what;
    ProxyEnvironment env;
    std::string url;
    std::string want;  // proxy, "" for direct, "!" for kCgiProxyRefused
  };
  const ProxyEnvironment both{"http://hp:3128", "https://sp:3129", "", false};
  const Case kCases[] = {
      {"nothing set", {}, "https://dnsapi.cn/Record.List", ""},
      {"https uses HTTPS_PROXY", both, "https://dnsapi.cn/x", "https://sp:3129"},
      {"http uses HTTP_PROXY", both, "http://echo.example/", "http://hp:3128"},
      {"https falls back to HTTP_PROXY", {"hp:3128", "", "", false}, "https://a.example/",
       "http://hp:3128"},
      {"http ignores HTTPS_PROXY", {"", "sp:1", "", false}, "http://a.example/", ""},
      {"scheme added", {"", "sp:1", "", false}, "https://a.example/", "http://sp:1"},
      {"socks kept", {"", "socks5://s:1080", "", false}, "https://a.example/",
       "socks5://s:1080"},
      {"loopback v4 never", both, "https://127.0.0.1:8443/", ""},
      {"loopback range never", both, "http://127.9.9.9/", ""},
      {"loopback v6 never", both, "https://[::1]:8443/", ""},
      {"localhost never", both, "http://localhost:8080/", ""},
      {"localhost upper case never", both, "http://LOCALHOST/", ""},
      {"star exempts all", {"h:1", "s:1", "*", false}, "https://dnsapi.cn/", ""},
      {"host exempt", {"h:1", "s:1", "dnsapi.cn", false}, "https://dnsapi.cn/", ""},
      {"host covers sub-domain", {"h:1", "s:1", "example.com", false}, "https://a.b.example.com/",
       ""},
      {"dot form covers sub-domain", {"h:1", "s:1", ".example.com", false},
       "https://a.example.com/", ""},
      {"dot form covers the domain", {"h:1", "s:1", ".example.com", false},
       "https://example.com/", ""},
      {"suffix is not a sub-domain", {"h:1", "s:1", "example.com", false},
       "https://badexample.com/", "http://s:1"},
      {"list with spaces and case", {"h:1", "s:1", " foo.org , DNSAPI.CN ", false},
       "https://dnsapi.cn/", ""},
      {"port must match", {"h:1", "s:1", "dnsapi.cn:8443", false}, "https://dnsapi.cn/",
       "http://s:1"},
      {"default port matches", {"h:1", "s:1", "dnsapi.cn:443", false}, "https://dnsapi.cn/", ""},
      {"ip exempt", {"h:1", "s:1", "192.0.2.1", false}, "http://192.0.2.1/", ""},
      {"ip not a prefix", {"h:1", "s:1", "192.0.2.1", false}, "http://192.0.2.10/", "http://h:1"},
      {"cidr v4", {"h:1", "s:1", "10.0.0.0/8", false}, "http://10.1.2.3/", ""},
      {"cidr v4 outside", {"h:1", "s:1", "10.0.0.0/8", false}, "http://11.1.2.3/", "http://h:1"},
      {"cidr v6", {"h:1", "s:1", "2001:db8::/32", false}, "http://[2001:db8::5]/", ""},
      {"v6 with port", {"h:1", "s:1", "[2001:db8::5]:80", false}, "http://[2001:db8::5]/", ""},
      {"cgi refuses HTTP_PROXY", {"h:1", "", "", true}, "http://a.example/", "!"},
      {"cgi refuses HTTP_PROXY as fallback", {"h:1", "", "", true}, "https://a.example/", "!"},
      {"cgi keeps HTTPS_PROXY", {"h:1", "s:1", "", true}, "https://a.example/", "http://s:1"},
      {"cgi with exempt host is direct", {"h:1", "", "a.example", true}, "http://a.example/", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto [proxy, err] = ChooseProxy(c.env, c.url);
    if (c.want == "!") {
      EXPECT_TRUE(err.Failed());
      EXPECT_EQ(kCgiProxyRefused, err.Text());
    } else {
      EXPECT_FALSE(err.Failed()) << err.Text();
      EXPECT_EQ(c.want, proxy);
    }
  }
}

TEST(ProxyTest, BadUrlIsAnError) {
  EXPECT_TRUE(ChooseProxy({}, "not a url at all").Err.Failed());
}

TEST(ProxyTest, ReadsUpperCaseFirst) {
  testing::ScopedEnv vars;
  vars.Set("HTTPS_PROXY", "upper:1");
  vars.Set("https_proxy", "lower:1");
  vars.Set("http_proxy", "lowerhttp:1");
  vars.Unset("HTTP_PROXY");
  vars.Set("NO_PROXY", "");
  vars.Set("no_proxy", "x.example");
  vars.Set("REQUEST_METHOD", "GET");
  ProxyEnvironment env = ProxyEnvironment::FromProcess();
  EXPECT_EQ("upper:1", env.HttpsProxy);
  EXPECT_EQ("lowerhttp:1", env.HttpProxy);
  EXPECT_EQ("x.example", env.NoProxy);
  EXPECT_TRUE(env.Cgi);
}

}  // namespace
}  // namespace norwik
