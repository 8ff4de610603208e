#include "norwik/providers/dnspod/tc3.h"

#include <gtest/gtest.h>

namespace norwik {
namespace {

// Tencent Cloud's published example of the signature: DescribeInstances of
// the cvm service at 1551113065, which was 2019-02-25 in UTC (already the
// 26th in China): the scope takes the UTC date.
TEST(Tc3Test, MatchesThePublishedExample) {
  const Tc3Request request{
      .Service = "cvm",
      .Host = "cvm.tencentcloudapi.com",
      .ContentType = "application/json; charset=utf-8",
      .Body = R"({"Limit": 1, "Filters": [{"Values": ["\u672a\u547d\u540d"], "Name": "instance-name"}]})",
      .Timestamp = 1551113065,
  };
  EXPECT_EQ("2019-02-25", Tc3Date(request.Timestamp));
  EXPECT_EQ("72e494ea809ad7a8c8f7a4507b9bddcbaa8e581f516e8da2f66e2c5a96525168",
            Tc3Signature(request, "Gu5t9xGARNpq86cd98joQYCN3EXAMPLE"));
  EXPECT_EQ(
      "TC3-HMAC-SHA256 Credential=AKIDz8krbsJ5yKBZQpn74WFkmLPx3EXAMPLE/2019-02-25/cvm/tc3_request, "
      "SignedHeaders=content-type;host, "
      "Signature=72e494ea809ad7a8c8f7a4507b9bddcbaa8e581f516e8da2f66e2c5a96525168",
      Tc3Authorization(request, "AKIDz8krbsJ5yKBZQpn74WFkmLPx3EXAMPLE",
                       "Gu5t9xGARNpq86cd98joQYCN3EXAMPLE"));
}

TEST(Tc3Test, EverySignedPartChangesTheSignature) {
  const Tc3Request base{.Service = "dnspod",
                        .Host = "dnspod.tencentcloudapi.com",
                        .ContentType = "application/json; charset=utf-8",
                        .Body = R"({"Domain":"example.com"})",
                        .Timestamp = 1765843200};
  const std::string signature = Tc3Signature(base, "key");
  // Header values are compared trimmed and in lower case.
  Tc3Request same = base;
  same.Host = " DNSPod.TencentCloudAPI.com";
  EXPECT_EQ(signature, Tc3Signature(same, "key"));
  Tc3Request body = base, time = base, service = base, host = base;
  body.Body = R"({"Domain":"example.org"})";
  time.Timestamp += 1;
  service.Service = "cvm";
  host.Host = "example.com";
  for (const Tc3Request* changed : {&body, &time, &service, &host}) {
    EXPECT_NE(signature, Tc3Signature(*changed, "key"));
  }
  EXPECT_NE(signature, Tc3Signature(base, "other key"));
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", Sha256Hex(""));
}

}  // namespace
}  // namespace norwik
