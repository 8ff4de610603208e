#include "norwik/probe.h"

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
  EXPECT_EQ("GET", requests[0].Method);
  EXPECT_TRUE(requests[0].Headers.empty());
  EXPECT_EQ(kMaxProbeBody, requests[0].MaxBody);
  EXPECT_EQ(std::chrono::milliseconds(200), requests[0].Timeout);

  http.Fail("https://echo.test/", "Connection refused");
  EXPECT_EQ("Connection refused",
            testing::Await(GetPublicNetworkIp(http, "https://echo.test/")).Err.Text());
}

}  // namespace
}  // namespace norwik
