#include "norwik/net/probe.h"

#include <gtest/gtest.h>

#include "norwik/testing/await.h"
#include "norwik/testing/fake_http.h"

namespace norwik {
namespace {

TEST(ProbeTest, CanonicalizesAddresses) {
  struct Case {
    std::string body;
    std::string want;  // "" for "ip not found"
  };
  const Case kCases[] = {
      {"   203.0.113.7\r\n", "203.0.113.7"},
      {"010.000.000.001", "10.0.0.1"},
      {"\xE3\x80\x80" "1.2.3.4\xC2\xA0", "1.2.3.4"},
      {"255.255.255.255", "255.255.255.255"},
      {"0.0.0.0", "0.0.0.0"},
      {"0000000001.2.3.4", "1.2.3.4"},
      {"256.1.1.1", ""},
      {"1.2.3", ""},
      {"1.2.3.4.5", ""},
      {"1..2.3", ""},
      {"1.2.3.4.", ""},
      {"+1.2.3.4", ""},
      {"1.2.3.4 5", ""},
      {"0x1.2.3.4", ""},
      {"::ffff:192.0.2.1", "192.0.2.1"},
      {"::FFFF:c000:0201", "192.0.2.1"},
      {"0:0:0:0:0:ffff:1.2.3.4", "1.2.3.4"},
      {"2001:0DB8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"00000001::1", "1::1"},
      {"2001:db8:0:0:1:0:0:0", "2001:db8:0:0:1::"},
      {"1:0:0:1:0:0:1:1", "1::1:0:0:1:1"},
      {"2001:db8:0:1:0:0:0:1", "2001:db8:0:1::1"},
      {"1:0:1:1:1:1:1:1", "1:0:1:1:1:1:1:1"},
      {"0:0:0:0:0:0:0:0", "::"},
      {"::", "::"},
      {"::1", "::1"},
      {"1::", "1::"},
      {"::1.2.3.4", "::102:304"},
      {"1::1.2.3.4", "1::102:304"},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
      {"::2:3:4:5:6:7:8", "0:2:3:4:5:6:7:8"},
      {"ABCD:EF01:2345:6789:ABCD:EF01:2345:6789", "abcd:ef01:2345:6789:abcd:ef01:2345:6789"},
      {"1:2:3:4:5:6:7:8:9", ""},
      {"1:2:3:4:5:6:7", ""},
      {"1:2:3:4:5:6:7::8", ""},
      {"1:2:3:4:5:6:7:8::", ""},
      {"1:2:3:4:5:1.2.3.4", ""},
      {"1:2:3:4:5:6:7:1.2.3.4", ""},
      {"1.2.3.4::", ""},
      {"::1.2.3.4:1", ""},
      {"::1.2.3.256", ""},
      {":::", ""},
      {"1::2::3", ""},
      {":1::2", ""},
      {"1::2:", ""},
      {"1:::2", ""},
      {"fe80::1%eth0", ""},
      {"10000::1", ""},
      {"0ffff::1", "ffff::1"},
      {"g::1", ""},
      {"[::1]", ""},
      {"", ""},
      {" \r\n", ""},
      {"<html><body>502 Bad Gateway</body></html>", ""},
      {"\xEF\xBB\xBF" "1.2.3.4", ""},
      {std::string(1024 * 1024, '.'), ""},
      {"  " + std::string(60, '0') + "1.2.3.4\n", ""},  // longer than any address text
      {std::string(56, '0') + "1.2.3.4", "1.2.3.4"},      // 63: still read
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.body));
    auto [ip, err] = ParseProbeBody(c.body);
    if (c.want.empty()) {
      EXPECT_TRUE(err.Failed());
      EXPECT_EQ(kIpNotFound, err.Text());
      EXPECT_EQ("", ip);
    } else {
      EXPECT_FALSE(err.Failed()) << err.Text();
      EXPECT_EQ(c.want, ip);
      // The canonical text parses back to itself.
      EXPECT_EQ(c.want, CanonicalIp(ip).Value);
    }
  }
}

TEST(ProbeTest, CanonicalTextRoundTripsOverManyAddresses) {
  // Every pattern of zero and non-zero groups, so every "::" placement occurs.
  for (unsigned mask = 0; mask < 256; ++mask) {
    std::string text;
    for (int g = 0; g < 8; ++g) {
      if (g) text += ':';
      text += (mask >> g) & 1 ? "0" : "a0" + std::to_string(g);
    }
    SCOPED_TRACE(text);
    auto [canonical, err] = CanonicalIp(text);
    ASSERT_FALSE(err.Failed());
    EXPECT_EQ(canonical, CanonicalIp(canonical).Value);
    EXPECT_LE(canonical.size(), text.size());
  }
}

TEST(ProbeTest, GetsTheEndpointAndParsesTheBody) {
  testing::FakeHttpClient http;
  http.Reply("https://echo.test/", " 203.0.113.7\n", 503);
  auto [ip, err] = testing::Await(
      GetPublicNetworkIp(http, "https://echo.test/", IpFamily::kAny, std::chrono::milliseconds(200)));
  ASSERT_FALSE(err.Failed()) << err.Text();
  EXPECT_EQ("203.0.113.7", ip);
  std::vector<HttpRequest> requests = http.Requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(HttpMethod::kGet, requests[0].Method);
  EXPECT_TRUE(requests[0].Headers.empty());
  EXPECT_EQ(kMaxProbeBody, requests[0].MaxBody);
  EXPECT_EQ(std::chrono::milliseconds(200), requests[0].Timeout);

  http.Fail("https://echo.test/", "Connection refused");
  EXPECT_EQ("Connection refused",
            testing::Await(GetPublicNetworkIp(http, "https://echo.test/")).Err.Text());
}

// Each family's probe takes only an address of its own family; an
// IPv4-mapped address is IPv4.
TEST(ProbeTest, TakesOnlyTheAskedFamily) {
  struct Case {
    std::string body;
    IpFamily family;
    std::string want;       // "" when refused
    std::string wantError;  // when refused
  };
  const Case kCases[] = {
      {"203.0.113.7\n", IpFamily::kIpv4, "203.0.113.7", ""},
      {"::ffff:203.0.113.7", IpFamily::kIpv4, "203.0.113.7", ""},
      {"::FFFF:cb00:7107", IpFamily::kIpv4, "203.0.113.7", ""},
      {"2001:db8::7", IpFamily::kIpv4, "", "not an IPv4 address: 2001:db8::7"},
      {"2001:DB8:0:0::7", IpFamily::kIpv6, "2001:db8::7", ""},
      {"::1.2.3.4", IpFamily::kIpv6, "::102:304", ""},
      {"203.0.113.7", IpFamily::kIpv6, "", "not an IPv6 address: 203.0.113.7"},
      {"::ffff:203.0.113.7", IpFamily::kIpv6, "", "not an IPv6 address: 203.0.113.7"},
      {"garbage", IpFamily::kIpv6, "", kIpNotFound},
      {"garbage", IpFamily::kIpv4, "", kIpNotFound},
      {"2001:db8::7", IpFamily::kAny, "2001:db8::7", ""},
      {"203.0.113.7", IpFamily::kAny, "203.0.113.7", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body + " as " + FamilyName(c.family));
    auto [ip, err] = ParseProbeBody(c.body, c.family);
    EXPECT_EQ(c.want, ip);
    EXPECT_EQ(!c.wantError.empty(), err.Failed());
    EXPECT_EQ(c.wantError, err.Text());
  }
}

// An echo answer that can't be the host's public address is a failed probe,
// never published; the ranges that a user may mean are taken.
TEST(ProbeTest, RefusesAnswersThatCannotBePublic) {
  struct Case {
    const char* answer;
    IpFamily family;
    std::string wantError;  // "" when taken
  };
  const Case kCases[] = {
      {"127.0.0.1", IpFamily::kIpv4, "not a public address: 127.0.0.1"},
      {"127.8.9.10", IpFamily::kIpv4, "not a public address: 127.8.9.10"},
      {"0.0.0.0", IpFamily::kIpv4, "not a public address: 0.0.0.0"},
      {"169.254.3.4", IpFamily::kIpv4, "not a public address: 169.254.3.4"},
      {"224.0.0.1", IpFamily::kIpv4, "not a public address: 224.0.0.1"},
      {"239.255.255.250", IpFamily::kIpv4, "not a public address: 239.255.255.250"},
      {"::ffff:127.0.0.1", IpFamily::kIpv4, "not a public address: 127.0.0.1"},
      {"::1", IpFamily::kIpv6, "not a public address: ::1"},
      {"::", IpFamily::kIpv6, "not a public address: ::"},
      {"fe80::1", IpFamily::kIpv6, "not a public address: fe80::1"},
      {"febf::1", IpFamily::kIpv6, "not a public address: febf::1"},
      {"ff02::1", IpFamily::kIpv6, "not a public address: ff02::1"},
      {"203.0.113.7", IpFamily::kIpv4, ""},
      {"10.1.2.3", IpFamily::kIpv4, ""},
      {"192.168.1.2", IpFamily::kIpv4, ""},
      {"100.64.0.1", IpFamily::kIpv4, ""},
      {"223.255.255.255", IpFamily::kIpv4, ""},
      {"1.0.0.0", IpFamily::kIpv4, ""},
      {"fec0::1", IpFamily::kIpv6, ""},
      {"fd00::1", IpFamily::kIpv6, ""},
      {"2001:db8::1", IpFamily::kIpv6, ""},
      {"::2", IpFamily::kIpv6, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.answer);
    testing::FakeHttpClient http;
    http.Reply("https://echo.test/", std::string(c.answer) + "\n");
    auto [ip, err] = testing::Await(GetPublicNetworkIp(http, "https://echo.test/", c.family));
    EXPECT_EQ(c.wantError, err.Text());
    EXPECT_EQ(c.wantError.empty(), !ip.empty());
  }
}

TEST(ProbeTest, TriesTheListInOrderOverTheAskedFamily) {
  testing::FakeHttpClient http;
  http.Fail("https://a.test/x?key=secret", "Connection refused");
  http.Reply("https://b.test/", "203.0.113.7\n");  // the wrong family for an IPv6 probe
  http.Reply("https://c.test/", "2001:db8::7\n");
  http.Reply("https://d.test/", "2001:db8::8\n");

  auto [ip, err] = testing::Await(GetPublicNetworkIp(
      http, {"https://a.test/x?key=secret", "https://b.test/", "https://c.test/", "https://d.test/"},
      IpFamily::kIpv6));
  ASSERT_FALSE(err.Failed()) << err.Text();
  EXPECT_EQ("2001:db8::7", ip);
  std::vector<std::string> asked;
  for (const HttpRequest& r : http.Requests()) {
    asked.push_back(r.Url);
    EXPECT_EQ(IpFamily::kIpv6, r.Family);
  }
  EXPECT_EQ((std::vector<std::string>{"https://a.test/x?key=secret", "https://b.test/",
                                      "https://c.test/"}),
            asked);

  // When every one fails, each host says why; never the path or query.
  EXPECT_EQ("a.test：Connection refused；b.test：not an IPv6 address: 203.0.113.7",
            testing::Await(GetPublicNetworkIp(
                               http,
                               std::vector<std::string>{"https://a.test/x?key=secret",
                                                        "https://b.test/"},
                               IpFamily::kIpv6))
                .Err.Text());
  // One URL alone fails with its own error, as it always has.
  EXPECT_EQ("Connection refused",
            testing::Await(GetPublicNetworkIp(http,
                                              std::vector<std::string>{"https://a.test/x?key=secret"},
                                              IpFamily::kIpv4))
                .Err.Text());
}

}  // namespace
}  // namespace norwik
