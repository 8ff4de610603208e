#include "norwik/providers/alidns/signature.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace norwik {
namespace {

// The worked examples of Alibaba Cloud's documentation of the signature,
// AccessKey ID "testid" and secret "testsecret": AliDNS's
// DescribeDomainRecords, and ECS's DescribeRegions (the common example of
// the RPC signature pages).
TEST(AliSignatureTest, MatchesTheDocumentedExamples) {
  struct Case {
    const char* what;
    Form params;
    const char* wantToSign;
    const char* wantSignature;
  };
  const Case kCases[] = {
      {"AliDNS DescribeDomainRecords",
       {{"AccessKeyId", "testid"},
        {"Action", "DescribeDomainRecords"},
        {"DomainName", "example.com"},
        {"Format", "XML"},
        {"SignatureMethod", "HMAC-SHA1"},
        {"SignatureNonce", "f59ed6a9-83fc-473b-9cc6-99c95df3856e"},
        {"SignatureVersion", "1.0"},
        {"Timestamp", "2016-03-24T16:41:54Z"},
        {"Version", "2015-01-09"}},
       "GET&%2F&AccessKeyId%3Dtestid%26Action%3DDescribeDomainRecords%26DomainName%3Dexample.com"
       "%26Format%3DXML%26SignatureMethod%3DHMAC-SHA1%26SignatureNonce%3Df59ed6a9-83fc-473b-9cc6-"
       "99c95df3856e%26SignatureVersion%3D1.0%26Timestamp%3D2016-03-24T16%253A41%253A54Z%26Version"
       "%3D2015-01-09",
       "uRpHwaSEt3J+6KQD//svCh/x+pI="},
      {"ECS DescribeRegions",
       {{"AccessKeyId", "testid"},
        {"Action", "DescribeRegions"},
        {"Format", "XML"},
        {"SignatureMethod", "HMAC-SHA1"},
        {"SignatureNonce", "3ee8c1b8-83d3-44af-a94f-4e0ad82fd6cf"},
        {"SignatureVersion", "1.0"},
        {"TimeStamp", "2016-02-23T12:46:24Z"},
        {"Version", "2014-05-26"}},
       "GET&%2F&AccessKeyId%3Dtestid%26Action%3DDescribeRegions%26Format%3DXML%26SignatureMethod"
       "%3DHMAC-SHA1%26SignatureNonce%3D3ee8c1b8-83d3-44af-a94f-4e0ad82fd6cf%26SignatureVersion%3D"
       "1.0%26TimeStamp%3D2016-02-23T12%253A46%253A24Z%26Version%3D2014-05-26",
       "CT9X0VtwR86fNWSnsc6v8YGOjuE="},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.wantToSign, AliStringToSign("GET", c.params));
    EXPECT_EQ(c.wantSignature, AliSignature("GET", c.params, "testsecret"));
  }
}

TEST(AliSignatureTest, PercentEncodesAsRfc3986) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case kCases[] = {
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a%20b"},
      {"*", "%2A"},
      {"+/=&", "%2B%2F%3D%26"},
      {"2016-03-24T16:41:54Z", "2016-03-24T16%3A41%3A54Z"},
      {"电信", "%E7%94%B5%E4%BF%A1"},
      {"%7E", "%257E"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, AliPercentEncode(c.text)) << c.text;
  // Names as well as values, in byte order: upper case before lower.
  EXPECT_EQ("RR=%40&Type=A&a%20b=c%2Ad",
            AliCanonicalQuery({{"a b", "c*d"}, {"Type", "A"}, {"RR", "@"}}));
}

TEST(AliSignatureTest, TimestampIsUtcInTheApisForm) {
  EXPECT_EQ("1970-01-01T00:00:00Z", AliTimestamp(0));
  EXPECT_EQ("2016-03-24T16:41:54Z", AliTimestamp(1458837714));
}

TEST(AliSignatureTest, EachNonceIsAFreshUuid) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto [nonce, err] = AliNonce();
    ASSERT_FALSE(err.Failed()) << err.Text();
    ASSERT_EQ(36u, nonce.size()) << nonce;
    for (size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ('-', nonce[at]) << nonce;
    EXPECT_EQ('4', nonce[14]) << nonce;
    EXPECT_NE(std::string::npos, std::string("89ab").find(nonce[19])) << nonce;
    EXPECT_TRUE(seen.insert(nonce).second) << nonce;
  }
}

}  // namespace
}  // namespace norwik
